#pragma once
// HandsetLink, the phone file-transfer component: the interfaces a host reaches it through, its
// outgoing interface and its identifiers. A host creates one HandsetLink object by class
// identifier, starts it on its user-interface thread (which must own a msgqueue message queue
// that the host pumps), lists phones, opens one, browses its folders and reads or writes one file
// at a time. Listing and transfers run on the component's worker thread; every event reaches the
// sinks on the thread that called Start. Dispatch IDs are the members' slot numbers.

#include <cstdint>

#include "platform/com/bstr.h"
#include "platform/com/dispatch.h"
#include "platform/com/dispatch_table.h"
#include "platform/com/enum_unknown.h"
#include "platform/com/guid.h"
#include "platform/com/stream.h"
#include "platform/com/variant.h"

namespace handsetlink {

// --- Identifiers ------------------------------------------------------------------------------

inline constexpr com::GUID LIBID_HandsetLinkLib =
    com::make_guid("{E5223CE8-58A5-42A1-A4EA-29242C199C56}");
inline constexpr com::CLSID CLSID_HandsetLink =
    com::make_guid("{F38CF92D-30A6-4542-A747-CFC5E5AC74A3}");
// The connection-settings page of the component (model, connection, device, added folders).
inline constexpr com::CLSID CLSID_HandsetLinkSettingsPage =
    com::make_guid("{392610C2-50BF-441E-930F-6E3B896962EF}");
inline constexpr const char* kProgId = "HandsetLink.HandsetLink.1";
inline constexpr const char* kVersionIndependentProgId = "HandsetLink.HandsetLink";

// The MIME types of the files a ringtone editor reads and writes.
inline constexpr char16_t kMimeMidi[] = u"audio/midi";
inline constexpr char16_t kMimeOtaRingtone[] = u"application/vnd.nokia.ringing-tone";
// The names under which GetFolder answers a phone's top folder.
inline constexpr char16_t kDefaultFolder[] = u"FS_Folder_Default:";

// The names of the connection settings (GetConnectionSetting, PutConnectionSetting): the gammu
// phone model ("dummy", "at", "" for none), its connection ("at115200", "bluetooth", "none")
// and its device (a serial device, a Bluetooth address, or a folder for the dummy phone).
inline constexpr char16_t kSettingModel[] = u"Model";
inline constexpr char16_t kSettingConnection[] = u"Connection";
inline constexpr char16_t kSettingDevice[] = u"Device";

// Kinds of device (IHandsetDeviceInfo::GetKind) and of item (IHandsetItem::GetKind).
enum DeviceKind : std::int32_t {
  kDeviceGammu = 0,
  kDeviceMountedFolder = 1,
  kDeviceAddedFolder = 2
};
enum ItemKind : std::int32_t { kItemFile = 0, kItemFolder = 1 };

struct IHandsetItem;

// --- Outgoing interface -------------------------------------------------------------------------

// What a folder tells while it is read and what a file tells while it is transferred. Every
// event is delivered on the host's thread.
struct IHandsetLinkEvents : com::IDispatch {
  using Base = com::IDispatch;
  static constexpr com::IID iid = com::make_guid("{D9B2E750-C391-4DD9-818E-819AE9BE392F}");
  static const com::DispatchTable& dispatch_table();

  // A folder's listing found item (a file or a folder answering IHandsetFolder).
  virtual com::HRESULT ItemFound(IHandsetItem* item) = 0;
  // Bytes done of total; done == total ends the transfer (a read's stream is then filled and
  // positioned at its start).
  virtual com::HRESULT Progress(std::int32_t done, std::int32_t total) = 0;
  // The listing that ReadFolder started has ended: S_OK, or the failure that stopped it.
  virtual com::HRESULT ListingDone(std::int32_t status) = 0;
  // The transfer stopped on a failure and will send no further progress; an upload that failed
  // has left nothing on the phone. description is a full sentence for the user.
  virtual com::HRESULT TransferFailed(std::int32_t status, com::BSTR description) = 0;
  // The listing skipped an entry whose name cannot be used safely; reason says why.
  virtual com::HRESULT ItemRefused(com::BSTR name, com::BSTR reason) = 0;
};

// --- Incoming interfaces ------------------------------------------------------------------------

// One entry of a folder: a file, or a folder that also answers IHandsetFolder. Objects are
// owned by their callers (counted references); all members are called on the host's thread.
struct IHandsetItem : com::IDispatch {
  using Base = com::IDispatch;
  static constexpr com::IID iid = com::make_guid("{3F0DDF22-2D49-45DA-A2E3-28C52A347610}");
  static const com::DispatchTable& dispatch_table();

  // The item's ID, a text that only this component reads: keep it and pass it back unchanged.
  virtual com::HRESULT GetID(com::VARIANT* id) = 0;
  virtual com::HRESULT GetKind(std::int32_t* kind) = 0;
  // Bytes, as the listing reported them (0 for folders and new files).
  virtual com::HRESULT GetSize(std::uint32_t* size) = 0;
  virtual com::HRESULT GetName(com::BSTR* name) = 0;
  // Files: starts reading and answers E_PENDING with a new stream in *stream that the data fills
  // before the last Progress event. Folders: E_NOTIMPL. E_UNEXPECTED while a transfer runs.
  virtual com::HRESULT Read(com::IStream** stream) = 0;
  // Files: starts writing source (from its start to its end, read at once) and answers
  // E_PENDING; the file appears on the phone complete or not at all. Files of 16 MiB or more
  // answer E_INVALIDARG.
  virtual com::HRESULT Write(com::IStream* source) = 0;
  // From the content when the component has read it, else from the name's extension:
  // kMimeMidi, kMimeOtaRingtone, "inode/directory" or "application/octet-stream".
  virtual com::HRESULT GetMimeType(com::BSTR* type) = 0;
  // Stops the running transfer: no further event comes for it, and an upload leaves nothing on
  // the phone. S_FALSE when no transfer runs.
  virtual com::HRESULT Abort() = 0;
};

// A folder of a phone: the items its last listing found, and the changes to them.
struct IHandsetFolder : com::IDispatch {
  using Base = com::IDispatch;
  static constexpr com::IID iid = com::make_guid("{62E1FBCB-68B9-4E4C-A8AF-1E8F014C8D0C}");
  static const com::DispatchTable& dispatch_table();

  // The item of the last listing with this ID; E_INVALIDARG for an ID it did not list.
  virtual com::HRESULT GetItem(const com::VARIANT& id, IHandsetItem** item) = 0;
  // Deletes the file (or empty folder) with this ID from the phone; waits for the worker.
  virtual com::HRESULT DeleteItem(const com::VARIANT& id) = 0;
  // A new file item for name in this folder; nothing reaches the phone before its Write.
  // E_INVALIDARG for a name that is not a plain file name (GetLastError says why).
  virtual com::HRESULT CreateFile(com::BSTR name, IHandsetItem** file) = 0;
  // Starts listing: answers E_PENDING; ItemFound events follow, then ListingDone.
  virtual com::HRESULT ReadFolder() = 0;
};

// What EnumDevices yields for each phone.
struct IHandsetDeviceInfo : com::IDispatch {
  using Base = com::IDispatch;
  static constexpr com::IID iid = com::make_guid("{4966BDD7-0C4F-4B71-A725-6A3207699AEA}");
  static const com::DispatchTable& dispatch_table();

  // Stable for the object's life: the same phone keeps its ID across enumerations.
  virtual com::HRESULT GetID(std::uint32_t* id) = 0;
  virtual com::HRESULT GetKind(std::int32_t* kind) = 0;
  // The gammu device or the folder's path.
  virtual com::HRESULT GetLocation(com::BSTR* location) = 0;
  virtual com::HRESULT GetName(com::BSTR* name) = 0;
};

// An opened phone.
struct IHandsetDevice : com::IDispatch {
  using Base = com::IDispatch;
  static constexpr com::IID iid = com::make_guid("{17E9E952-1831-4278-BF2B-F654F42E9876}");
  static const com::DispatchTable& dispatch_table();

  virtual com::HRESULT GetID(std::uint32_t* id) = 0;
  virtual com::HRESULT GetName(com::BSTR* name) = 0;
  // The top folder known by name (kDefaultFolder); STG_E_PATHNOTFOUND for other names.
  virtual com::HRESULT GetFolder(com::BSTR name, IHandsetItem** folder) = 0;
};

// The component object.
struct IHandsetLink : com::IDispatch {
  using Base = com::IDispatch;
  static constexpr com::IID iid = com::make_guid("{A75C25DB-6E09-44EE-B9A2-3DDA9F2DF027}");
  static const com::DispatchTable& dispatch_table();

  // Binds the component to the calling thread (its events are delivered there; the thread must
  // own a msgqueue::MessageQueue), reads the stored settings and starts the worker. flags: 0.
  virtual com::HRESULT Start(std::int32_t flags) = 0;
  // Stops the worker after the job it runs; transfers not yet done are dropped (an upload
  // leaves nothing behind). The object answers E_UNEXPECTED to further calls. flags: 0.
  virtual com::HRESULT Shutdown(std::int32_t flags) = 0;
  // The phones reachable now: the configured gammu phone, the phones mounted as folders under
  // the user's runtime folder, and the folders the user added. Never connects. flags: 0.
  virtual com::HRESULT EnumDevices(std::int32_t flags, com::IEnumUnknown** devices) = 0;
  // A sentence on the last failure of a call on this object, empty after a success.
  virtual com::HRESULT GetLastError(com::BSTR* text) = 0;
  virtual com::HRESULT OpenDevice(std::uint32_t id, IHandsetDevice** device) = 0;
  // name: kSettingModel, kSettingConnection or kSettingDevice; E_INVALIDARG for another.
  // Put stores the value at once; the next connection uses it.
  virtual com::HRESULT GetConnectionSetting(com::BSTR name, com::BSTR* value) = 0;
  virtual com::HRESULT PutConnectionSetting(com::BSTR name, com::BSTR value) = 0;
  // Folders the user lists as phones (full paths of existing folders), stored with the settings.
  virtual com::HRESULT AddFolder(com::BSTR path) = 0;
  virtual com::HRESULT RemoveFolder(com::BSTR path) = 0;
  // The added folders, one per line.
  virtual com::HRESULT GetFolders(com::BSTR* paths) = 0;
};

}  // namespace handsetlink
