/*
 * Moves whole event streams between COM streams and either the stored bytes_ or a QMimeData. Both
 * ways in go through ReadAll, which measures, bounds and reads the source, and both ways out go
 * through StreamOf. The Put methods change their target only after a complete read, so a failed
 * one leaves the earlier contents alone. Having no events to give is S_FALSE with a null stream,
 * not a failure.
 */
#include "components/grid/process_clipboard.h"

#include <QMimeData>
#include <new>
#include <span>

#include "platform/com/memory_stream.h"

namespace grid {
namespace {

// The stream's bytes from its start to its end; E_OUTOFMEMORY beyond kMaxBytes.
com::HRESULT ReadAll(com::IStream& stream, std::vector<std::uint8_t>* bytes) {
  std::uint64_t end = 0;
  if (const com::HRESULT hr = stream.Seek(0, com::STREAM_SEEK_END, &end); com::failed(hr))
    return hr;
  // Checked before the resize, so an oversized stream costs no allocation; exactly kMaxBytes still
  // passes.
  if (end > ProcessClipboard::kMaxBytes) return com::E_OUTOFMEMORY;
  std::vector<std::uint8_t> read_bytes;
  try {
    read_bytes.resize(static_cast<std::size_t>(end));
  } catch (const std::bad_alloc&) {
    return com::E_OUTOFMEMORY;
  }
  if (const com::HRESULT hr = stream.Seek(0, com::STREAM_SEEK_SET, nullptr); com::failed(hr))
    return hr;
  std::size_t done = 0;
  // Read may deliver less than asked, so the loop goes on from done. An empty stream skips it and
  // succeeds with no bytes.
  while (done < read_bytes.size()) {
    std::uint32_t read = 0;
    const std::uint32_t chunk =
        static_cast<std::uint32_t>(std::min<std::size_t>(read_bytes.size() - done, 1u << 30));
    if (const com::HRESULT hr = stream.Read(read_bytes.data() + done, chunk, &read);
        com::failed(hr))
      return hr;
    // The stream ended before the length Seek reported; without this exit the loop would never
    // finish.
    if (read == 0) return com::E_FAIL;
    done += read;
  }
  *bytes = std::move(read_bytes);
  return com::S_OK;
}

com::HRESULT StreamOf(std::span<const std::uint8_t> bytes, com::IStream** stream) {
  com::ComPtr<com::MemoryStream> copy = com::CreateMemoryStream(bytes);
  if (!copy) return com::E_OUTOFMEMORY;
  *stream = copy.detach();
  return com::S_OK;
}

}  // namespace

ProcessClipboard& ProcessClipboard::Instance() {
  // Never released: the clipboard lives as long as the process.
  static ProcessClipboard* const instance = new ProcessClipboard();
  return *instance;
}

com::HRESULT ProcessClipboard::PutEvents(com::IStream* stream) {
  if (!stream) return com::E_POINTER;
  std::vector<std::uint8_t> bytes;
  if (const com::HRESULT hr = ReadAll(*stream, &bytes); com::failed(hr)) return hr;
  // An empty stream also replaces the contents, after which GetEvents answers S_FALSE.
  bytes_ = std::move(bytes);
  return com::S_OK;
}

com::HRESULT ProcessClipboard::GetEvents(com::IStream** stream) {
  if (!stream) return com::E_POINTER;
  *stream = nullptr;
  if (bytes_.empty()) return com::S_FALSE;
  return StreamOf(bytes_, stream);
}

com::HRESULT ProcessClipboard::PutEventsOn(com::IStream* stream, QMimeData* data) {
  if (!stream || !data) return com::E_POINTER;
  std::vector<std::uint8_t> bytes;
  if (const com::HRESULT hr = ReadAll(*stream, &bytes); com::failed(hr)) return hr;
  // QByteArray makes its own copy, so the data outlives the local vector.
  data->setData(QString::fromLatin1(kEventListMimeType),
                QByteArray(reinterpret_cast<const char*>(bytes.data()),
                           static_cast<qsizetype>(bytes.size())));
  return com::S_OK;
}

com::HRESULT ProcessClipboard::GetEventsOf(const QMimeData* data, com::IStream** stream) {
  if (!data || !stream) return com::E_POINTER;
  *stream = nullptr;
  const QString own = QString::fromLatin1(kEventListMimeType);
  if (!data->hasFormat(own)) return com::S_FALSE;
  const QByteArray events = data->data(own);
  // These bytes did not come through ReadAll, so the limit is applied here again.
  if (static_cast<std::uint64_t>(events.size()) > kMaxBytes) return com::E_OUTOFMEMORY;
  if (events.isEmpty()) return com::S_FALSE;
  return StreamOf(
      std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(events.constData()),
                                    static_cast<std::size_t>(events.size())),
      stream);
}

}  // namespace grid
