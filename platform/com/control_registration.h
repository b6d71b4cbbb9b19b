#pragma once
// The classes-registry entries of a control that a component library serves: the ProgID and the
// version-independent ProgID (each naming the class), and CLSID\{class} with its ProgIDs, the
// Control mark and its in-process server (the library's path, apartment threaded). What the
// library's DllRegisterServer writes and DllUnregisterServer removes.

#include <string_view>

#include "platform/com/guid.h"
#include "platform/com/hresult.h"

namespace com {

struct ControlClass {
  CLSID clsid;
  std::string_view description;                  // the default value of its keys: "GridCtrl Class"
  std::string_view prog_id;                      // "Ringsmith.GridCtrl.1"
  std::string_view version_independent_prog_id;  // "Ringsmith.GridCtrl"
};

// Writes the entries; the class key is replaced whole, so nothing of an older registration stays
// behind. Stops at the first failing write and answers it.
HRESULT register_control_class(const ControlClass& control, std::string_view library_path);

// Removes the three keys; keys already gone are no failure. Goes on after a failure and answers
// the first one.
HRESULT unregister_control_class(const ControlClass& control);

}  // namespace com
