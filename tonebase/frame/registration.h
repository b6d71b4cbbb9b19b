#pragma once
// The registry entries that make the library's classes creatable by class identifier and its
// type library findable by ID: what DllRegisterServer writes and DllUnregisterServer removes in
// the classes registry. Both run under the system's default locale on the calling thread and
// give the thread its own locale back on every path.
//
// Registering writes, in this order: the application entries (AppID\{application},
// AppID\Tonebase.DLL); for EnumMIDISequenceEvents, MIDISequence and EnumProgChanges the two
// ProgID keys and the class key CLSID\{class} (replaced whole); the type library. Unregistering
// removes the class entries, the type library and the application entries, and never the CLSID,
// AppID or TypeLib keys themselves.

#include <string_view>

#include "platform/com/hresult.h"

namespace tonebase {

// library_path is the full path of the library file, written under InprocServer32 and as the
// type library's location. Stops at the first failing write and answers it.
com::HRESULT RegisterServer(std::string_view library_path);

// Removes what RegisterServer writes; entries already gone are no failure. Goes on after a
// failure and answers the first one.
com::HRESULT UnregisterServer();

}  // namespace tonebase
