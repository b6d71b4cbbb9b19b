#pragma once
// The classes-registry entries that make GridCtrl creatable by class identifier: the two ProgID
// keys and CLSID\{class} with its in-process server. What DllRegisterServer writes and
// DllUnregisterServer removes.

#include <string_view>

#include "platform/com/hresult.h"

namespace grid {

// library_path: the full path of the library file, written under InprocServer32. Stops at the
// first failing write and answers it.
com::HRESULT RegisterServer(std::string_view library_path);
// Removes what RegisterServer writes; entries already gone are no failure.
com::HRESULT UnregisterServer();

}  // namespace grid
