#include "tonebase/frame/class_objects.h"

#include "platform/com/class_factory.h"
#include "tonebase/identifiers.h"
#include "tonebase/model/enum_prog_changes.h"
#include "tonebase/sequence/enum_midi_sequence_events.h"
#include "tonebase/sequence/midi_sequence.h"

namespace tonebase {

// The sequence is the class that clients may aggregate (its class is not final); the two
// collections are final, so their class objects refuse an outer object.
com::HRESULT GetClassObject(const com::CLSID& clsid, const com::IID& riid, void** object) {
  if (!object) return com::E_POINTER;
  *object = nullptr;
  if (clsid == CLSID_MIDISequence) return com::get_class_object<CMIDISequence>(riid, object);
  if (clsid == CLSID_EnumProgChanges) return com::get_class_object<CEnumProgChanges>(riid, object);
  if (clsid == CLSID_EnumMIDISequenceEvents)
    return com::get_class_object<CEnumMIDISequenceEvents>(riid, object);
  return com::CLASS_E_CLASSNOTAVAILABLE;
}

}  // namespace tonebase
