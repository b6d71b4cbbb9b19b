#pragma once
// The phones as the component hands them out: a descriptor per phone from EnumDevices, and the
// opened phone, whose top folder is where browsing starts.

#include <cstdint>
#include <memory>
#include <string>

#include "components/handsetlink/device_context.h"
#include "handsetlink/handset_link.h"
#include "platform/com/dispatch_object.h"
#include "platform/com/object.h"

namespace handsetlink {

class CHandsetDeviceInfo final : public com::Object<com::Dispatch<IHandsetDeviceInfo>> {
 public:
  CHandsetDeviceInfo(std::uint32_t id, DeviceKind kind, std::u16string location,
                     std::u16string name)
      : id_(id), kind_(kind), location_(std::move(location)), name_(std::move(name)) {}

  com::HRESULT GetID(std::uint32_t* id) override;
  com::HRESULT GetKind(std::int32_t* kind) override;
  com::HRESULT GetLocation(com::BSTR* location) override;
  com::HRESULT GetName(com::BSTR* name) override;

 private:
  std::uint32_t id_;
  DeviceKind kind_;
  std::u16string location_;
  std::u16string name_;
};

class CHandsetDevice final : public com::Object<com::Dispatch<IHandsetDevice>> {
 public:
  explicit CHandsetDevice(std::shared_ptr<const DeviceContext> context)
      : context_(std::move(context)) {}

  com::HRESULT GetID(std::uint32_t* id) override;
  com::HRESULT GetName(com::BSTR* name) override;
  com::HRESULT GetFolder(com::BSTR name, IHandsetItem** folder) override;

 private:
  std::shared_ptr<const DeviceContext> context_;
};

}  // namespace handsetlink
