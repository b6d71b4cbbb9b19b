// The type library of the component: the dispatch table of each interface, with the dispatch
// IDs the hosts rely on (a member's slot number).

#include "handsetlink/handset_link.h"

namespace handsetlink {

using com::dispatch_method;
using com::DispatchTable;

// The numbers and the quoted names are what late-bound callers see, while the member pointer picks
// the C++ method to run. Renaming a method therefore need not change its quoted name, but changing
// a number or a quoted name breaks existing callers.
const DispatchTable& IHandsetLinkEvents::dispatch_table() {
  using E = IHandsetLinkEvents;
  // Built on the first call and kept for the life of the process; C++ makes this initialization
  // happen once even when threads race, and every call returns the same table. The table's name
  // starts with an underscore that the C++ interface name lacks. The IDs run from 4 to 8.
  static const DispatchTable table(
      iid, "_IHandsetLinkEvents",
      {
          dispatch_method<&E::ItemFound>(4, "ItemFound", {"item"}),
          dispatch_method<&E::Progress>(5, "Progress", {"done", "total"}),
          dispatch_method<&E::ListingDone>(6, "ListingDone", {"status"}),
          dispatch_method<&E::TransferFailed>(7, "TransferFailed", {"status", "description"}),
          dispatch_method<&E::ItemRefused>(8, "ItemRefused", {"name", "reason"}),
      });
  return table;
}

// An ID has meaning only within its own interface: GetName is 4 here, 6 in IHandsetDeviceInfo and
// 2 in IHandsetDevice, so an ID must not be carried from one table to another.
const DispatchTable& IHandsetItem::dispatch_table() {
  using I = IHandsetItem;
  // The IDs skip 5 to 8 and 12. Closing the gaps would renumber Read, Write, GetMimeType and Abort
  // for callers that hold the numbers.
  static const DispatchTable table(iid, "IHandsetItem",
                                   {
                                       dispatch_method<&I::GetID>(1, "GetID"),
                                       dispatch_method<&I::GetKind>(2, "GetKind"),
                                       dispatch_method<&I::GetSize>(3, "GetSize"),
                                       dispatch_method<&I::GetName>(4, "GetName"),
                                       dispatch_method<&I::Read>(9, "Read"),
                                       dispatch_method<&I::Write>(10, "Write", {"source"}),
                                       dispatch_method<&I::GetMimeType>(11, "GetMimeType"),
                                       dispatch_method<&I::Abort>(13, "Abort"),
                                   });
  return table;
}

const DispatchTable& IHandsetFolder::dispatch_table() {
  using I = IHandsetFolder;
  // ID 3 is skipped, so CreateFile stays at 4 and ReadFolder at 5.
  static const DispatchTable table(iid, "IHandsetFolder",
                                   {
                                       dispatch_method<&I::GetItem>(1, "GetItem", {"id"}),
                                       dispatch_method<&I::DeleteItem>(2, "DeleteItem", {"id"}),
                                       dispatch_method<&I::CreateFile>(4, "CreateFile", {"name"}),
                                       dispatch_method<&I::ReadFolder>(5, "ReadFolder"),
                                   });
  return table;
}

const DispatchTable& IHandsetDeviceInfo::dispatch_table() {
  using I = IHandsetDeviceInfo;
  // GetID and GetKind have the same numbers as in IHandsetItem, but 3 is GetLocation here and
  // GetSize there.
  static const DispatchTable table(iid, "IHandsetDeviceInfo",
                                   {
                                       dispatch_method<&I::GetID>(1, "GetID"),
                                       dispatch_method<&I::GetKind>(2, "GetKind"),
                                       dispatch_method<&I::GetLocation>(3, "GetLocation"),
                                       dispatch_method<&I::GetName>(6, "GetName"),
                                   });
  return table;
}

const DispatchTable& IHandsetDevice::dispatch_table() {
  using I = IHandsetDevice;
  // GetFolder sits at 9, well apart from the first two; the list's order does not set the IDs, the
  // explicit numbers do.
  static const DispatchTable table(iid, "IHandsetDevice",
                                   {
                                       dispatch_method<&I::GetID>(1, "GetID"),
                                       dispatch_method<&I::GetName>(2, "GetName"),
                                       dispatch_method<&I::GetFolder>(9, "GetFolder", {"name"}),
                                   });
  return table;
}

const DispatchTable& IHandsetLink::dispatch_table() {
  using I = IHandsetLink;
  // The IDs run from 1 to 10 without a gap. The names in braces label the arguments, so
  // PutConnectionSetting must list the setting's name before its value, matching the order of the
  // method's parameters.
  static const DispatchTable table(
      iid, "IHandsetLink",
      {
          dispatch_method<&I::Start>(1, "Start", {"flags"}),
          dispatch_method<&I::Shutdown>(2, "Shutdown", {"flags"}),
          dispatch_method<&I::EnumDevices>(3, "EnumDevices", {"flags"}),
          dispatch_method<&I::GetLastError>(4, "GetLastError"),
          dispatch_method<&I::OpenDevice>(5, "OpenDevice", {"id"}),
          dispatch_method<&I::GetConnectionSetting>(6, "GetConnectionSetting", {"name"}),
          dispatch_method<&I::PutConnectionSetting>(7, "PutConnectionSetting", {"name", "value"}),
          dispatch_method<&I::AddFolder>(8, "AddFolder", {"path"}),
          dispatch_method<&I::RemoveFolder>(9, "RemoveFolder", {"path"}),
          dispatch_method<&I::GetFolders>(10, "GetFolders"),
      });
  return table;
}

}  // namespace handsetlink
