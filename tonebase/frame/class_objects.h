#pragma once
// The class objects of the three classes that clients create (MIDISequence, EnumProgChanges,
// EnumMIDISequenceEvents): what DllGetClassObject hands out. Each is made once and kept for the
// library's life; it does not keep the library loaded, the objects it makes and its locks do.

#include "platform/com/guid.h"
#include "platform/com/hresult.h"

namespace tonebase {

// The class object of clsid queried for riid, in *object (null on failure). E_POINTER for a
// null object, CLASS_E_CLASSNOTAVAILABLE for a class that clients cannot create here.
com::HRESULT GetClassObject(const com::CLSID& clsid, const com::IID& riid, void** object);

}  // namespace tonebase
