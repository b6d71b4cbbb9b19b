#pragma once
// The inside of the component: one phone's file system as a backend sees it, behind one
// abstract class so that gammu phones and folders mounted by the desktop are browsed alike.
// A backend is used from the component's worker thread only, one call at a time; every call
// answers a status with a sentence for the user, and none throws.

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "handsetlink/handset_link.h"
#include "platform/com/hresult.h"

namespace handsetlink {

// The largest file the component reads from or writes to a phone. Ringtones are a few KiB; the
// bound keeps a broken or hostile phone from filling memory.
inline constexpr std::uint64_t kMaxFileSize = 16u << 20;
// The most entries one listing takes; more are left out and the listing fails.
inline constexpr std::size_t kMaxListingEntries = 10000;

struct Status {
  com::HRESULT hr = com::S_OK;
  std::u16string message;  // empty on success

  bool ok() const { return com::succeeded(hr); }
  static Status Failure(com::HRESULT hr, std::u16string message) {
    return Status{hr, std::move(message)};
  }
};

struct PhoneEntry {
  std::u16string id;    // the backend's own path of the entry, never shown
  std::u16string name;  // checked with CheckFileName
  bool folder = false;
  std::uint64_t size = 0;
  std::u16string mime;  // from content where the backend could read it, else from the name
};

struct RefusedEntry {
  std::u16string name;  // as the phone gave it, for the message only
  std::u16string reason;
};

struct Listing {
  std::vector<PhoneEntry> entries;
  std::vector<RefusedEntry> refused;
};

// Shared by a transfer's job on the worker and the host that may abort it.
struct TransferControl {
  std::atomic<bool> cancelled{false};
  // Called on the worker after each part with the bytes done so far of total.
  std::function<void(std::uint64_t done, std::uint64_t total)> progress;
};

class PhoneBackend {
 public:
  virtual ~PhoneBackend() = default;

  // The entries of a folder; folder_id "" is the top folder.
  virtual Status List(const std::u16string& folder_id, Listing* listing) = 0;
  // The whole file; E_ABORT when control was cancelled.
  virtual Status ReadFile(const std::u16string& id, TransferControl& control,
                          std::vector<std::uint8_t>* data) = 0;
  // Writes a new file name (checked) into the folder and answers its ID. On failure or
  // cancellation (E_ABORT) nothing of it is left on the phone, as far as the phone still answers.
  virtual Status WriteFile(const std::u16string& folder_id, const std::u16string& name,
                           std::span<const std::uint8_t> data, TransferControl& control,
                           std::u16string* id) = 0;
  virtual Status Delete(const std::u16string& id) = 0;
};

// Where a device is and how to reach it.
struct DeviceSpec {
  DeviceKind kind = kDeviceGammu;
  std::string model;       // gammu only
  std::string connection;  // gammu only
  std::string location;    // gammu device, or the folder's path
};

// The backend for spec: gammu for kDeviceGammu, folders for the others. Never connects.
std::unique_ptr<PhoneBackend> MakeBackend(const DeviceSpec& spec);

}  // namespace handsetlink
