#pragma once
// The type library TonebaseLib as one object: its ID and version, the dispatch table of every
// dual and outgoing interface, and the four enumerations with their member names and values.
// The component library publishes it while it is loaded and registers it together with its
// classes, so that a client that knows only LIBID_TonebaseLib reaches it through
// com::LoadRegTypeLib and does everything else by name.

#include "platform/com/enum_table.h"
#include "platform/com/type_library.h"

namespace tonebase {

// The enumerations of midi_types.h, by their type library names.
const com::EnumTable& MidiStatusTable();
const com::EnumTable& MidiDivTypeTable();
const com::EnumTable& MidiTypesTable();
const com::EnumTable& SequencePropTypeTable();

const com::TypeLibrary& TonebaseTypeLibrary();

}  // namespace tonebase
