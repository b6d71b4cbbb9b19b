#pragma once
// The component object: it binds the component to the host's thread, keeps the connection
// settings, lists the phones (the configured gammu phone, mounted phones, added folders) under
// IDs that stay the same for the object's life, and opens them.

#include <cstdint>
#include <map>
#include <memory>
#include <string>

#include "components/handsetlink/connection_settings.h"
#include "components/handsetlink/device_context.h"
#include "components/handsetlink/phone_backend.h"
#include "handsetlink/handset_link.h"
#include "platform/com/dispatch_object.h"
#include "platform/com/object.h"

namespace handsetlink {

class CHandsetLink final : public com::Object<com::Dispatch<IHandsetLink>> {
 public:
  CHandsetLink() = default;
  ~CHandsetLink() override;

  com::HRESULT Start(std::int32_t flags) override;
  com::HRESULT Shutdown(std::int32_t flags) override;
  com::HRESULT EnumDevices(std::int32_t flags, com::IEnumUnknown** devices) override;
  com::HRESULT GetLastError(com::BSTR* text) override;
  com::HRESULT OpenDevice(std::uint32_t id, IHandsetDevice** device) override;
  com::HRESULT GetConnectionSetting(com::BSTR name, com::BSTR* value) override;
  com::HRESULT PutConnectionSetting(com::BSTR name, com::BSTR value) override;
  com::HRESULT AddFolder(com::BSTR path) override;
  com::HRESULT RemoveFolder(com::BSTR path) override;
  com::HRESULT GetFolders(com::BSTR* paths) override;

 private:
  struct KnownDevice {
    DeviceSpec spec;
    std::u16string name;
  };

  com::HRESULT Fail(com::HRESULT hr, std::u16string text);
  bool Running() const { return state_ && !stopped_; }
  std::uint32_t IdOf(const DeviceSpec& spec);
  std::string* SettingOf(std::u16string_view name);

  std::shared_ptr<ComponentState> state_;
  bool stopped_ = false;
  std::u16string last_error_;  // before Start, when there is no state yet
  ConnectionSettings settings_;
  std::map<std::string, std::uint32_t> ids_;  // by kind and location
  std::map<std::uint32_t, KnownDevice> devices_;
};

}  // namespace handsetlink
