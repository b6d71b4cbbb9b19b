/*
 * Lets the host read, upload and abort one file while the backend works on another thread. Read
 * and Write post a job to the worker and return E_PENDING; the job's result comes back through the
 * mailbox to ReadDone or WriteDone on the host's thread, where the members change and events fire.
 * transfer_ marks the running transfer: it admits one at a time, and callbacks compare against it
 * to drop results that arrive after Abort. A Progress event with two equal numbers tells the host
 * of success, TransferFailed of failure.
 */
#include "components/handsetlink/handset_file.h"

#include <algorithm>
#include <array>

#include "handsetlink/mime_type.h"

namespace handsetlink {

// One transfer: its cancellation flag, shared with the worker, and what an upload left on the
// phone, so that an abort that comes after the last part still removes the file.
struct CHandsetFile::Transfer {
  TransferControl control;
  bool upload = false;
  std::mutex mutex;
  bool written = false;   // guarded by mutex
  std::u16string new_id;  // guarded by mutex
};

namespace {

constexpr std::u16string_view kShutDown = u"The phone connection has been shut down.";

// The whole of source from its start, at most kMaxFileSize - 1 bytes.
com::HRESULT ReadSource(com::IStream* source, std::vector<std::uint8_t>* data) {
  if (com::HRESULT hr = source->Seek(0, com::STREAM_SEEK_SET, nullptr); com::failed(hr)) return hr;
  std::array<std::uint8_t, 65536> part{};
  for (;;) {
    std::uint32_t read = 0;
    if (com::HRESULT hr = source->Read(part.data(), part.size(), &read); com::failed(hr)) return hr;
    if (read == 0) return com::S_OK;
    // Write recognises the size limit by this code and words its message accordingly.
    if (data->size() + read >= kMaxFileSize) return com::E_INVALIDARG;
    data->insert(data->end(), part.begin(), part.begin() + read);
  }
}

// Caps the value before narrowing it to the signed 32-bit numbers of the Progress event.
std::int32_t Clamp(std::uint64_t value) {
  return static_cast<std::int32_t>(std::min<std::uint64_t>(value, kMaxFileSize));
}

}  // namespace

CHandsetFile::CHandsetFile(std::shared_ptr<const DeviceContext> context, std::u16string folder_id,
                           std::u16string id, std::u16string name, std::uint64_t size,
                           std::u16string mime, bool on_phone)
    : context_(std::move(context)),
      folder_id_(std::move(folder_id)),
      id_(std::move(id)),
      name_(std::move(name)),
      size_(size),
      mime_(std::move(mime)),
      on_phone_(on_phone) {
  add_connection_point(events_point_);
}

com::HRESULT CHandsetFile::GetID(com::VARIANT* id) {
  if (!id) return com::E_POINTER;
  *id = com::VARIANT(std::u16string_view(id_));
  return com::S_OK;
}

com::HRESULT CHandsetFile::GetKind(std::int32_t* kind) {
  if (!kind) return com::E_POINTER;
  *kind = kItemFile;
  return com::S_OK;
}

// Larger sizes are reported as 4294967295. A plain cast would wrap, and a file of exactly 4 GiB
// would show as 0.
com::HRESULT CHandsetFile::GetSize(std::uint32_t* size) {
  if (!size) return com::E_POINTER;
  *size = static_cast<std::uint32_t>(std::min<std::uint64_t>(size_, UINT32_MAX));
  return com::S_OK;
}

com::HRESULT CHandsetFile::GetName(com::BSTR* name) {
  return com::Bstr(std::u16string_view(name_)).copy_to(name);
}

com::HRESULT CHandsetFile::GetMimeType(com::BSTR* type) {
  return com::Bstr(std::u16string_view(mime_)).copy_to(type);
}

std::function<void(std::uint64_t, std::uint64_t)> CHandsetFile::ProgressReporter(
    const std::shared_ptr<Transfer>& transfer) {
  // Runs on the worker: each report holds a reference on this file, released on the host.
  // The transfer holds this reporter, so the reporter holds the transfer only weakly.
  std::weak_ptr<HostMailbox> mailbox = context_->component->mailbox;
  std::weak_ptr<Transfer> weak = transfer;
  // The bare this relies on the posted job, which holds a reference on the file for as long as the
  // backend can call the reporter.
  return [this, weak, mailbox](std::uint64_t done, std::uint64_t total) {
    if (done >= total) return;  // the end is reported once the data is in place
    const auto box = mailbox.lock();
    const auto running = weak.lock();
    if (!box || !running) return;
    box->Deliver([self = com::ComPtr<CHandsetFile>::share(this), running, done, total] {
      self->ReportProgress(running, done, total);
    });
  };
}

void CHandsetFile::ReportProgress(const std::shared_ptr<Transfer>& transfer, std::uint64_t done,
                                  std::uint64_t total) {
  if (transfer != transfer_) return;  // aborted meanwhile
  events_.Progress(Clamp(done), Clamp(total));
}

com::HRESULT CHandsetFile::Read(com::IStream** stream) {
  if (!stream) return com::E_POINTER;
  *stream = nullptr;
  // A file made for an upload has nothing to read until WriteDone sets on_phone_.
  if (!on_phone_) return com::E_UNEXPECTED;
  if (transfer_) return com::E_UNEXPECTED;
  const std::shared_ptr<ComponentState>& component = context_->component;
  auto transfer = std::make_shared<Transfer>();
  transfer->control.progress = ProgressReporter(transfer);
  com::ComPtr<com::MemoryStream> target = com::make<com::MemoryStream>();
  const bool posted = component->worker->Post(
      [self = com::ComPtr<CHandsetFile>::share(this), backend = context_->backend,
       mailbox = component->mailbox, transfer, id = id_]() mutable {
        auto data = std::make_shared<std::vector<std::uint8_t>>();
        const Status status = backend->ReadFile(id, transfer->control, data.get());
        mailbox->Deliver([self = std::move(self), transfer, status, data] {
          self->ReadDone(transfer, status, *data);
        });
      });
  if (!posted) {
    context_->SetError(std::u16string(kShutDown));
    return com::E_UNEXPECTED;
  }
  // Reached only once the job is accepted, so a refused one leaves no state behind. The list gets
  // a pointer to control that shares ownership of the whole Transfer. The worker may be done
  // already, but ReadDone runs on this same thread and so finds transfer_ set.
  component->transfers.Add(std::shared_ptr<TransferControl>(transfer, &transfer->control));
  transfer_ = transfer;
  // The host receives this stream empty, and ReadDone later fills the same object. Its content
  // counts only after the final Progress event.
  read_stream_ = target;
  *stream = target.detach();
  return com::E_PENDING;
}

void CHandsetFile::ReadDone(const std::shared_ptr<Transfer>& transfer, const Status& status,
                            const std::vector<std::uint8_t>& data) {
  if (transfer != transfer_) return;
  // Both members are cleared before any event fires, so a host that starts another transfer from
  // its handler is not refused and does not have its new stream overwritten.
  transfer_.reset();
  com::ComPtr<com::MemoryStream> stream = std::move(read_stream_);
  if (!status.ok()) {
    context_->SetError(status.message);
    events_.TransferFailed(status.hr, status.message);
    return;
  }
  std::uint32_t written = 0;
  // Writing leaves the position at the end, where the host would read nothing, so the stream is
  // wound back to its start.
  if (com::failed(stream->Write(data.data(), static_cast<std::uint32_t>(data.size()), &written)) ||
      com::failed(stream->Seek(0, com::STREAM_SEEK_SET, nullptr))) {
    events_.TransferFailed(com::E_OUTOFMEMORY, u"Out of memory.");
    return;
  }
  size_ = data.size();
  const std::size_t head = std::min(data.size(), kMimeSniffLength);
  const std::u16string_view sniffed = MimeTypeOfContent(std::span(data.data(), head));
  // Content that no reader recognises keeps the type its name gave.
  if (sniffed != kMimeOther) mime_ = sniffed;
  // The one report with equal numbers, as ProgressReporter holds back the backend's own. It comes
  // last so that stream, size and type are in place when the host reacts.
  events_.Progress(Clamp(size_), Clamp(size_));
}

com::HRESULT CHandsetFile::Write(com::IStream* source) {
  if (!source) return com::E_POINTER;
  if (transfer_) return com::E_UNEXPECTED;
  auto data = std::make_shared<std::vector<std::uint8_t>>();
  // The source is copied in full before the job is posted, so the worker never touches the host's
  // stream.
  if (com::HRESULT hr = ReadSource(source, data.get()); com::failed(hr)) {
    context_->SetError(hr == com::E_INVALIDARG ? u"The file is larger than 16 MiB."
                                               : u"The data to send cannot be read.");
    return hr;
  }
  const std::shared_ptr<ComponentState>& component = context_->component;
  auto transfer = std::make_shared<Transfer>();
  // Makes Abort queue a job that removes the finished file.
  transfer->upload = true;
  transfer->control.progress = ProgressReporter(transfer);
  const bool posted = component->worker->Post(
      [self = com::ComPtr<CHandsetFile>::share(this), backend = context_->backend,
       mailbox = component->mailbox, transfer, folder = folder_id_, name = name_, data]() mutable {
        std::u16string id;
        const Status status = backend->WriteFile(folder, name, *data, transfer->control, &id);
        if (status.ok()) {
          // Recorded on the worker and not in WriteDone, because after an abort WriteDone returns
          // early and the cleanup job still needs the ID.
          const std::lock_guard lock(transfer->mutex);
          transfer->written = true;
          transfer->new_id = id;
        }
        const std::uint64_t size = data->size();
        mailbox->Deliver([self = std::move(self), transfer, status, size] {
          self->WriteDone(transfer, status, size);
        });
      });
  if (!posted) {
    context_->SetError(std::u16string(kShutDown));
    return com::E_UNEXPECTED;
  }
  component->transfers.Add(std::shared_ptr<TransferControl>(transfer, &transfer->control));
  transfer_ = transfer;
  return com::E_PENDING;
}

void CHandsetFile::WriteDone(const std::shared_ptr<Transfer>& transfer, const Status& status,
                             std::uint64_t size) {
  if (transfer != transfer_) return;
  transfer_.reset();
  if (!status.ok()) {
    context_->SetError(status.message);
    events_.TransferFailed(status.hr, status.message);
    return;
  }
  {
    const std::lock_guard lock(transfer->mutex);
    // From here on the file goes by the ID the backend returned, and Read becomes possible.
    id_ = transfer->new_id;
  }
  on_phone_ = true;
  size_ = size;
  events_.Progress(Clamp(size), Clamp(size));
}

com::HRESULT CHandsetFile::Abort() {
  if (!transfer_) return com::S_FALSE;
  // Emptying transfer_ makes reports and results already on their way fail their comparison, so an
  // aborted transfer fires no more events and a new one can start at once.
  std::shared_ptr<Transfer> transfer = std::move(transfer_);
  // Gives up this object's reference only; the stream the host holds stays empty.
  read_stream_ = nullptr;
  transfer->control.cancelled = true;
  if (transfer->upload) {
    // Runs after the write's own job: removes a file whose last part was already written.
    context_->component->worker->Post([backend = context_->backend, transfer] {
      std::u16string id;
      {
        const std::lock_guard lock(transfer->mutex);
        // A write that failed or was cancelled midway has done its own tidying in the backend, so
        // nothing is left to delete.
        if (!transfer->written) return;
        id = transfer->new_id;
      }
      backend->Delete(id);
    });
  }
  return com::S_OK;
}

}  // namespace handsetlink
