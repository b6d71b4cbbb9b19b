#pragma once
// A file of a phone: one listed by a folder, or a new one made by CreateFile that reaches the
// phone with its Write. It runs one transfer at a time on the worker and tells its sinks the
// progress, the end or the failure on the host's thread.

#include <cstdint>
#include <memory>
#include <string>

#include "components/handsetlink/device_context.h"
#include "components/handsetlink/event_source.h"
#include "handsetlink/handset_link.h"
#include "platform/com/connection_point.h"
#include "platform/com/dispatch_object.h"
#include "platform/com/memory_stream.h"
#include "platform/com/object.h"

namespace handsetlink {

class CHandsetFile final
    : public com::ConnectionPointContainer<
          com::Object<com::Dispatch<IHandsetItem>, com::IConnectionPointContainer>> {
 public:
  // on_phone: listed (id is its phone ID), or new (id empty until written).
  CHandsetFile(std::shared_ptr<const DeviceContext> context, std::u16string folder_id,
               std::u16string id, std::u16string name, std::uint64_t size, std::u16string mime,
               bool on_phone);

  com::HRESULT GetID(com::VARIANT* id) override;
  com::HRESULT GetKind(std::int32_t* kind) override;
  com::HRESULT GetSize(std::uint32_t* size) override;
  com::HRESULT GetName(com::BSTR* name) override;
  com::HRESULT Read(com::IStream** stream) override;
  com::HRESULT Write(com::IStream* source) override;
  com::HRESULT GetMimeType(com::BSTR* type) override;
  com::HRESULT Abort() override;

  // Host thread: its phone ID, empty while it is not on the phone.
  const std::u16string& phone_id() const { return id_; }
  bool on_phone() const { return on_phone_; }

 private:
  struct Transfer;

  void ReadDone(const std::shared_ptr<Transfer>& transfer, const Status& status,
                const std::vector<std::uint8_t>& data);
  void WriteDone(const std::shared_ptr<Transfer>& transfer, const Status& status,
                 std::uint64_t size);
  void ReportProgress(const std::shared_ptr<Transfer>& transfer, std::uint64_t done,
                      std::uint64_t total);
  std::function<void(std::uint64_t, std::uint64_t)> ProgressReporter(
      const std::shared_ptr<Transfer>& transfer);

  std::shared_ptr<const DeviceContext> context_;
  std::u16string folder_id_;
  std::u16string id_;
  std::u16string name_;
  std::uint64_t size_;
  std::u16string mime_;
  bool on_phone_;
  std::shared_ptr<Transfer> transfer_;  // the running transfer, null when none
  com::ComPtr<com::MemoryStream> read_stream_;
  com::ConnectionPointFor<IHandsetLinkEvents> events_point_{*this};
  EventSource events_{events_point_};
};

}  // namespace handsetlink
