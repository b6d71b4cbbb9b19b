#pragma once
// The registry entries that make the control creatable by class identifier: what the library's
// DllRegisterServer writes and DllUnregisterServer removes in the classes registry. Registering
// writes the two ProgID keys and the class key CLSID\{class} (replaced whole, with
// InprocServer32 naming the library); unregistering removes them and nothing else.

#include <string_view>

#include "platform/com/hresult.h"

namespace selector {

// library_path is the full path of the library file. Stops at the first failing write.
com::HRESULT RegisterServer(std::string_view library_path);

// Removes what RegisterServer writes; entries already gone are no failure. Goes on after a
// failure and answers the first one.
com::HRESULT UnregisterServer();

}  // namespace selector
