#pragma once
// The fixed identifiers of the Tonebase library: its type library, its application entry, the
// class identifiers of every coclass and the ProgIDs of the three classes that clients may
// create. Clients and stored registrations depend on these values; they never change. The
// interface identifiers live with their interfaces (the iid member of each).

#include <array>
#include <cstdint>
#include <string_view>

#include "platform/com/guid.h"

namespace tonebase {

// --- Type library and application ------------------------------------------------------------

inline constexpr com::GUID LIBID_TonebaseLib =
    com::make_guid("{2ADC2CF5-8EC6-4A73-9378-1F0FEE7F647F}");
inline constexpr std::uint16_t kTypeLibraryMajorVersion = 1;
inline constexpr std::uint16_t kTypeLibraryMinorVersion = 0;
inline constexpr std::string_view kTypeLibraryName = "TonebaseLib";
inline constexpr std::string_view kTypeLibraryHelpString = "Tonebase 1.0 Type Library";

inline constexpr com::GUID APPID_Tonebase =
    com::make_guid("{2A28D255-25FE-4FA2-8971-7BD6556F88A8}");
inline constexpr std::string_view kApplicationName = "Tonebase";
// The name under AppID that points back at the application entry.
inline constexpr std::string_view kApplicationModuleName = "Tonebase.DLL";

// --- Classes that clients create -------------------------------------------------------------

inline constexpr com::CLSID CLSID_MIDISequence =
    com::make_guid("{CB2E5100-B76B-4523-8E03-1C44680A896A}");
inline constexpr com::CLSID CLSID_EnumProgChanges =
    com::make_guid("{E4ADEA77-E4E4-48B8-81DB-8321A2B917C2}");
inline constexpr com::CLSID CLSID_EnumMIDISequenceEvents =
    com::make_guid("{A8D143FF-4FE3-4BC1-B7C4-B966D68C7B99}");

// --- Classes that only the library makes -----------------------------------------------------

inline constexpr com::CLSID CLSID_MIDITrack =
    com::make_guid("{7684BA9C-90D6-4492-AAED-803FD3789331}");
inline constexpr com::CLSID CLSID_MIDIChannelEvent =
    com::make_guid("{6259C489-16A1-4F2F-9043-D5A50C7B4F69}");
inline constexpr com::CLSID CLSID_MIDIMetaEvent =
    com::make_guid("{0D02800F-0BDE-4BE3-8B22-048724647EC7}");
inline constexpr com::CLSID CLSID_MIDISystemEvent =
    com::make_guid("{9B682545-1555-49E2-94F6-CE4541EC36B3}");
inline constexpr com::CLSID CLSID_EnumMIDIEvents =
    com::make_guid("{C4AE7F98-774D-4BD4-8918-49EB6682FAC4}");
inline constexpr com::CLSID CLSID_EnumMIDITracks =
    com::make_guid("{F534850A-7C74-44AC-A762-65C7C537B5FC}");
inline constexpr com::CLSID CLSID_EnumInstruments =
    com::make_guid("{D4A2BBBC-AA4C-445E-8373-2FC1F81A5534}");

// --- What registration writes for a creatable class ------------------------------------------

struct CreatableClass {
  std::string_view name;  // "MIDISequence"
  com::CLSID clsid;
  std::string_view description;  // the default value of its keys: "MIDISequence Class"
  std::string_view prog_id;      // "Tonebase.MIDISequence.1"
  std::string_view version_independent_prog_id;  // "Tonebase.MIDISequence"
};

inline constexpr CreatableClass kMIDISequenceClass{"MIDISequence", CLSID_MIDISequence,
                                                   "MIDISequence Class", "Tonebase.MIDISequence.1",
                                                   "Tonebase.MIDISequence"};
inline constexpr CreatableClass kEnumProgChangesClass{
    "EnumProgChanges", CLSID_EnumProgChanges, "EnumProgChanges Class", "Tonebase.EnumProgChanges.1",
    "Tonebase.EnumProgChanges"};
inline constexpr CreatableClass kEnumMIDISequenceEventsClass{
    "EnumMIDISequenceEvents", CLSID_EnumMIDISequenceEvents, "EnumMIDISequenceEvents Class",
    "Tonebase.EnumMIDISequenceEvents.1", "Tonebase.EnumMIDISequenceEvents"};

// In the order the library registers them.
inline constexpr std::array<CreatableClass, 3> kCreatableClasses{
    kEnumMIDISequenceEventsClass, kMIDISequenceClass, kEnumProgChangesClass};

}  // namespace tonebase
