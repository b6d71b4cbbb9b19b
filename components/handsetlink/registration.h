#pragma once
// The classes-registry entries that make HandsetLink creatable by class identifier: its ProgID
// keys and CLSID\{class} with InprocServer32 naming the library file.

#include <string_view>

#include "platform/com/hresult.h"

namespace handsetlink {

// Replaces the class key whole; stops at the first failing write.
com::HRESULT RegisterServer(std::string_view library_path);
// Removes what RegisterServer writes; entries already gone are no failure.
com::HRESULT UnregisterServer();

}  // namespace handsetlink
