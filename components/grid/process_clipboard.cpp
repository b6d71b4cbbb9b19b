/*
 * Keeps one event stream as plain bytes. PutEvents measures the source by seeking to its end,
 * rewinds it and reads it whole into a local buffer; GetEvents builds a new stream from the stored
 * bytes for each successful call.
 */
#include "components/grid/process_clipboard.h"

#include <new>

#include "platform/com/memory_stream.h"

namespace grid {

ProcessClipboard& ProcessClipboard::Instance() {
  // Never released: the clipboard lives as long as the process.
  static ProcessClipboard* const instance = new ProcessClipboard();
  return *instance;
}

com::HRESULT ProcessClipboard::PutEvents(com::IStream* stream) {
  if (!stream) return com::E_POINTER;
  std::uint64_t end = 0;
  if (const com::HRESULT hr = stream->Seek(0, com::STREAM_SEEK_END, &end); com::failed(hr))
    return hr;
  if (end > kMaxBytes) return com::E_OUTOFMEMORY;
  std::vector<std::uint8_t> bytes;
  try {
    bytes.resize(static_cast<std::size_t>(end));
  } catch (const std::bad_alloc&) {
    return com::E_OUTOFMEMORY;
  }
  if (const com::HRESULT hr = stream->Seek(0, com::STREAM_SEEK_SET, nullptr); com::failed(hr))
    return hr;
  std::size_t done = 0;
  while (done < bytes.size()) {
    std::uint32_t read = 0;
    const std::uint32_t chunk =
        static_cast<std::uint32_t>(std::min<std::size_t>(bytes.size() - done, 1u << 30));
    if (const com::HRESULT hr = stream->Read(bytes.data() + done, chunk, &read); com::failed(hr))
      return hr;
    // Read may deliver less than asked, so done advances by what arrived; a zero read before the
    // measured end fails here instead of looping forever.
    if (read == 0) return com::E_FAIL;
    done += read;
  }
  // Reached only after a complete read, so a failed put keeps the old content. An empty source
  // clears it, and GetEvents then answers S_FALSE.
  bytes_ = std::move(bytes);
  return com::S_OK;
}

com::HRESULT ProcessClipboard::GetEvents(com::IStream** stream) {
  if (!stream) return com::E_POINTER;
  *stream = nullptr;
  if (bytes_.empty()) return com::S_FALSE;
  com::ComPtr<com::MemoryStream> copy = com::CreateMemoryStream(bytes_);
  if (!copy) return com::E_OUTOFMEMORY;
  *stream = copy.detach();
  return com::S_OK;
}

}  // namespace grid
