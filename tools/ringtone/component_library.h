#pragma once
// How the tool reaches Tonebase: by class identifier through the component runtime, as the editor
// does, never by linking it. On a machine where the library has not been registered yet the tool
// registers the copy that ships beside it and tries once more, so that a fresh build works at once.

#include <string>

#include "platform/com/com_ptr.h"
#include "platform/com/hresult.h"
#include "tonebase/midi_sequence.h"

namespace ringtone {

// The Tonebase library that ships with this program, ../lib/ringsmith/libtonebase.so beside its
// folder in the build tree as after installing; empty when it does not exist.
std::string ShippedLibraryPath();

// Calls the library's DllRegisterServer (or DllUnregisterServer). *detail says what failed.
com::HRESULT RegisterLibrary(const std::string& path, bool unregister, std::string* detail);

// A new document sequence. *detail says what failed.
com::HRESULT CreateSequence(com::ComPtr<tonebase::IMIDISequence>* out, std::string* detail);

}  // namespace ringtone
