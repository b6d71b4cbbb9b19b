/*
 * Ties the host's thread to one worker and one mailbox and hands out phones by number. Start
 * builds the state that opened phones share; Shutdown ends it for good, and the object cannot be
 * started again. EnumDevices fills the table OpenDevice looks in, so a phone must be enumerated
 * before it is opened. The settings methods work at any time: before Start they reload the stored
 * settings first, afterwards they use the copy in memory.
 */
#include "components/handsetlink/handset_link_object.h"

#include <algorithm>
#include <filesystem>
#include <system_error>
#include <vector>

#include "components/handsetlink/handset_device.h"
#include "components/handsetlink/mount_table.h"
#include "platform/com/utf16.h"

namespace handsetlink {

namespace fs = std::filesystem;

// Stops the worker even if the host never called Shutdown; opened phones may still hold the shared
// state after this object is gone.
CHandsetLink::~CHandsetLink() {
  if (Running()) Shutdown(0);
}

com::HRESULT CHandsetLink::Fail(com::HRESULT hr, std::u16string text) {
  if (state_) {
    state_->last_error = std::move(text);
  } else {
    last_error_ = std::move(text);
  }
  return hr;
}

com::HRESULT CHandsetLink::Start(std::int32_t) {
  // state_ stays set after Shutdown, so it tells a second Start (S_FALSE) from one after the end
  // (E_UNEXPECTED).
  if (state_)
    return stopped_ ? Fail(com::E_UNEXPECTED, u"The component has been shut down.") : com::S_FALSE;
  // Made before anything is stored, so a thread without a queue leaves the object unstarted and
  // Start can be tried again.
  auto mailbox = HostMailbox::Create();
  if (!mailbox)
    return Fail(com::E_UNEXPECTED,
                u"The calling thread has no message queue to receive the phone's reports on.");
  auto state = std::make_shared<ComponentState>();
  state->mailbox = std::move(mailbox);
  state->worker = std::make_shared<TransferWorker>();
  state_ = std::move(state);
  settings_ = LoadConnectionSettings();
  return com::S_OK;
}

com::HRESULT CHandsetLink::Shutdown(std::int32_t) {
  if (!Running()) return com::S_FALSE;
  stopped_ = true;
  // Cancelling comes before Stop, so that jobs still queued find their transfers cancelled when
  // they run.
  state_->transfers.CancelAll();
  // The jobs still queued run (cancelled ones clean up after themselves); their reports are
  // dropped on this thread with the mailbox.
  state_->worker->Stop();
  // Closed after the worker has stopped, when no job is left to deliver a report.
  state_->mailbox->Close();
  return com::S_OK;
}

com::HRESULT CHandsetLink::GetLastError(com::BSTR* text) {
  return com::Bstr(std::u16string_view(state_ ? state_->last_error : last_error_)).copy_to(text);
}

std::uint32_t CHandsetLink::IdOf(const DeviceSpec& spec) {
  const std::string key =
      std::to_string(spec.kind) + ":" + spec.model + ":" + spec.connection + ":" + spec.location;
  // The size is taken before the insertion, so the first key gets 1, the next new one 2, and a
  // known key keeps its number. An added folder /mnt/a has the key "2:::/mnt/a". For the gammu
  // phone, a changed model or connection makes a new key and so a new ID.
  const auto [it, added] = ids_.emplace(key, static_cast<std::uint32_t>(ids_.size() + 1));
  (void)added;
  return it->second;
}

com::HRESULT CHandsetLink::EnumDevices(std::int32_t, com::IEnumUnknown** devices) {
  if (!devices) return com::E_POINTER;
  *devices = nullptr;
  if (!Running()) return Fail(com::E_UNEXPECTED, u"The component is not started.");
  std::vector<KnownDevice> found;
  if (!settings_.model.empty()) {
    found.push_back(
        {DeviceSpec{kDeviceGammu, settings_.model, settings_.connection, settings_.device},
         com::to_utf16(settings_.model + " phone (" + settings_.device + ")")});
  }
  for (const MountedPhone& phone : MountedPhonesNow()) {
    found.push_back(
        {DeviceSpec{kDeviceMountedFolder, "", "", phone.path}, com::to_utf16(phone.name)});
  }
  for (const std::string& folder : settings_.folders) {
    std::error_code error;
    // The error_code form does not throw. A folder that is absent now is skipped but stays in the
    // settings, and gets its old ID when it returns.
    if (!fs::is_directory(folder, error)) continue;
    std::string name = fs::path(folder).filename().string();
    // A path ending in a slash has no last part: /mnt/phone shows as "phone", but /mnt/phone/
    // shows in full.
    if (name.empty()) name = folder;
    found.push_back({DeviceSpec{kDeviceAddedFolder, "", "", folder}, com::to_utf16(name)});
  }
  std::vector<com::ComPtr<com::IUnknown>> items;
  // Phones no longer found cannot be opened from here on, while ids_ keeps their numbers.
  devices_.clear();
  for (KnownDevice& device : found) {
    const std::uint32_t id = IdOf(device.spec);
    items.push_back(com::ComPtr<com::IUnknown>(com::make<CHandsetDeviceInfo>(
        id, device.spec.kind, com::to_utf16(device.spec.location), device.name)));
    // Moved last, because the info object above still reads the device's fields.
    devices_[id] = std::move(device);
  }
  *devices = com::make_enum_unknown(std::move(items)).detach();
  state_->last_error.clear();
  return com::S_OK;
}

com::HRESULT CHandsetLink::OpenDevice(std::uint32_t id, IHandsetDevice** device) {
  if (!device) return com::E_POINTER;
  *device = nullptr;
  if (!Running()) return Fail(com::E_UNEXPECTED, u"The component is not started.");
  const auto it = devices_.find(id);
  if (it == devices_.end()) return Fail(com::E_INVALIDARG, u"No such phone is connected.");
  // The context gets its own backend and a copy of the name, so a later EnumDevices, which clears
  // devices_, does not disturb an opened phone.
  auto context = std::make_shared<DeviceContext>();
  context->component = state_;
  context->backend = MakeBackend(it->second.spec);
  context->device_id = id;
  context->device_name = it->second.name;
  *device = com::ComPtr<IHandsetDevice>(com::make<CHandsetDevice>(std::move(context))).detach();
  return com::S_OK;
}

// The pointer leads into settings_, so callers load the settings first and can change a value in
// place. Names must match exactly, case included.
std::string* CHandsetLink::SettingOf(std::u16string_view name) {
  if (name == kSettingModel) return &settings_.model;
  if (name == kSettingConnection) return &settings_.connection;
  if (name == kSettingDevice) return &settings_.device;
  return nullptr;
}

com::HRESULT CHandsetLink::GetConnectionSetting(com::BSTR name, com::BSTR* value) {
  if (!value) return com::E_POINTER;
  *value = nullptr;
  if (!state_) settings_ = LoadConnectionSettings();
  const std::string* setting = SettingOf(com::bstr_view(name));
  if (!setting) return Fail(com::E_INVALIDARG, u"No such connection setting.");
  return com::Bstr(com::to_utf16(*setting)).copy_to(value);
}

com::HRESULT CHandsetLink::PutConnectionSetting(com::BSTR name, com::BSTR value) {
  if (!state_) settings_ = LoadConnectionSettings();
  std::string* setting = SettingOf(com::bstr_view(name));
  if (!setting) return Fail(com::E_INVALIDARG, u"No such connection setting.");
  const std::string text = com::to_utf8(com::bstr_view(value));
  // The limit counts UTF-8 bytes: 1024 pass, 1025 do not. The cast matters where char is signed:
  // byte 0xC3 of an accented letter would be -61 and count as a control character.
  if (text.size() > 1024 || std::any_of(text.begin(), text.end(), [](char c) {
        return static_cast<unsigned char>(c) < 0x20;
      }))
    return Fail(com::E_INVALIDARG, u"The setting holds control characters or is too long.");
  *setting = text;
  if (com::HRESULT hr = SaveConnectionSettings(settings_); com::failed(hr))
    return Fail(hr, u"The settings cannot be stored.");
  return com::S_OK;
}

com::HRESULT CHandsetLink::AddFolder(com::BSTR path) {
  if (!state_) settings_ = LoadConnectionSettings();
  const std::string text = com::to_utf8(com::bstr_view(path));
  std::error_code error;
  // GetFolders joins the paths with line feeds, so a path holding one would read as two folders.
  if (text.empty() || text.find('\n') != std::string::npos || !fs::path(text).is_absolute() ||
      !fs::is_directory(text, error))
    return Fail(com::E_INVALIDARG, u"The folder does not exist.");
  // Makes spellings comparable: /mnt/a/../b becomes /mnt/b. This works on the text alone and
  // follows no symbolic links.
  const std::string normal = fs::path(text).lexically_normal().string();
  if (std::find(settings_.folders.begin(), settings_.folders.end(), normal) !=
      settings_.folders.end())
    return com::S_FALSE;
  settings_.folders.push_back(normal);
  if (com::HRESULT hr = SaveConnectionSettings(settings_); com::failed(hr))
    return Fail(hr, u"The settings cannot be stored.");
  return com::S_OK;
}

com::HRESULT CHandsetLink::RemoveFolder(com::BSTR path) {
  if (!state_) settings_ = LoadConnectionSettings();
  // Takes the same form AddFolder stores, without asking whether the folder exists, so one that
  // has vanished can still be removed.
  const std::string text = fs::path(com::to_utf8(com::bstr_view(path))).lexically_normal().string();
  if (std::erase(settings_.folders, text) == 0) return com::S_FALSE;
  if (com::HRESULT hr = SaveConnectionSettings(settings_); com::failed(hr))
    return Fail(hr, u"The settings cannot be stored.");
  return com::S_OK;
}

com::HRESULT CHandsetLink::GetFolders(com::BSTR* paths) {
  if (!state_) settings_ = LoadConnectionSettings();
  std::string text;
  // The line feed goes before each folder but the first, so the text does not end in one.
  for (const std::string& folder : settings_.folders)
    text += (text.empty() ? "" : "\n") + folder;
  return com::Bstr(com::to_utf16(text)).copy_to(paths);
}

}  // namespace handsetlink
