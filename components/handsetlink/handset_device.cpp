/*
 * Answers the host's questions about a phone from values stored when the objects were made,
 * without contacting the phone, and hands out the folder object where browsing starts. An opened
 * phone takes its values from the device context that it shares with that folder.
 */
#include "components/handsetlink/handset_device.h"

#include "components/handsetlink/handset_folder.h"

namespace handsetlink {

com::HRESULT CHandsetDeviceInfo::GetID(std::uint32_t* id) {
  if (!id) return com::E_POINTER;
  *id = id_;
  return com::S_OK;
}

com::HRESULT CHandsetDeviceInfo::GetKind(std::int32_t* kind) {
  if (!kind) return com::E_POINTER;
  *kind = kind_;
  return com::S_OK;
}

com::HRESULT CHandsetDeviceInfo::GetLocation(com::BSTR* location) {
  return com::Bstr(std::u16string_view(location_)).copy_to(location);
}

com::HRESULT CHandsetDeviceInfo::GetName(com::BSTR* name) {
  return com::Bstr(std::u16string_view(name_)).copy_to(name);
}

com::HRESULT CHandsetDevice::GetID(std::uint32_t* id) {
  if (!id) return com::E_POINTER;
  *id = context_->device_id;
  return com::S_OK;
}

com::HRESULT CHandsetDevice::GetName(com::BSTR* name) {
  return com::Bstr(std::u16string_view(context_->device_name)).copy_to(name);
}

com::HRESULT CHandsetDevice::GetFolder(com::BSTR name, IHandsetItem** folder) {
  if (!folder) return com::E_POINTER;
  *folder = nullptr;
  // Phones reached here keep their files in one tree; its top is the default folder.
  if (com::bstr_view(name) != kDefaultFolder) return com::STG_E_PATHNOTFOUND;
  // The empty ID stands for the top of the tree, and the phone's name doubles as the folder's
  // name. detach passes the reference to the caller, who has to release it.
  auto top = com::make<CHandsetFolder>(context_, u"", context_->device_name);
  *folder = com::ComPtr<IHandsetItem>(top).detach();
  return com::S_OK;
}

}  // namespace handsetlink
