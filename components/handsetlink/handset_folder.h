#pragma once
// A folder of a phone: it answers the items of its last listing by ID, creates new files,
// deletes its entries, and lists itself on the worker, telling its sinks each item found.

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "components/handsetlink/device_context.h"
#include "components/handsetlink/event_source.h"
#include "components/handsetlink/handset_file.h"
#include "handsetlink/handset_link.h"
#include "platform/com/connection_point.h"
#include "platform/com/dispatch_object.h"
#include "platform/com/object.h"

namespace handsetlink {

class CHandsetFolder final
    : public com::ConnectionPointContainer<
          com::Object<com::Dispatch<IHandsetItem>, com::Dispatch<IHandsetFolder>,
                      com::IConnectionPointContainer>> {
 public:
  CHandsetFolder(std::shared_ptr<const DeviceContext> context, std::u16string id,
                 std::u16string name);

  // IHandsetItem
  com::HRESULT GetID(com::VARIANT* id) override;
  com::HRESULT GetKind(std::int32_t* kind) override;
  com::HRESULT GetSize(std::uint32_t* size) override;
  com::HRESULT GetName(com::BSTR* name) override;
  com::HRESULT Read(com::IStream** stream) override;
  com::HRESULT Write(com::IStream* source) override;
  com::HRESULT GetMimeType(com::BSTR* type) override;
  com::HRESULT Abort() override;

  // IHandsetFolder
  com::HRESULT GetItem(const com::VARIANT& id, IHandsetItem** item) override;
  com::HRESULT DeleteItem(const com::VARIANT& id) override;
  com::HRESULT CreateFile(com::BSTR name, IHandsetItem** file) override;
  com::HRESULT ReadFolder() override;

 private:
  void ListingDone(const Status& status, const Listing& listing);
  // The entry of this folder with that phone ID: listed, or created here and written since.
  com::ComPtr<IHandsetItem> Find(const com::VARIANT& id, std::u16string* phone_id);

  std::shared_ptr<const DeviceContext> context_;
  std::u16string id_;
  std::u16string name_;
  std::map<std::u16string, com::ComPtr<IHandsetItem>> items_;  // by phone ID
  std::vector<com::ComPtr<CHandsetFile>> created_;
  com::ConnectionPointFor<IHandsetLinkEvents> events_point_{*this};
  EventSource events_{events_point_};
};

}  // namespace handsetlink
