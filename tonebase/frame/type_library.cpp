// The type library TonebaseLib: the dispatch table of every dual and outgoing interface, with
// the member names, dispatch IDs and argument names that late-bound clients and listeners use,
// the enumerations, and the library object that holds them all.

#include "tonebase/frame/type_library.h"

#include "platform/com/dispatch_table.h"
#include "tonebase/identifiers.h"
#include "tonebase/midi_collections.h"
#include "tonebase/midi_event.h"
#include "tonebase/midi_events.h"
#include "tonebase/midi_sequence.h"
#include "tonebase/midi_track.h"
#include "tonebase/midi_types.h"

namespace tonebase {

using com::dispatch_method;
using com::dispatch_property_get;
using com::dispatch_property_put;
using com::DispatchTable;

// --- Events ----------------------------------------------------------------------------------

const DispatchTable& IMIDIEvent::dispatch_table() {
  // The table is a function-local static: the first call builds it, later calls return the same
  // object, and concurrent first calls wait until it is complete. If building throws, the static
  // stays unbuilt and the next call tries again. A property that can be read and written takes two
  // rows with one ID and one name, as Status does with 1. EventID and TrackID have a read row
  // alone, so this table offers no way to set them.
  static const DispatchTable table(
      iid, "IMIDIEvent",
      {
          dispatch_property_get<&IMIDIEvent::get_Status>(1, "Status"),
          dispatch_property_put<&IMIDIEvent::put_Status>(1, "Status"),
          dispatch_property_get<&IMIDIEvent::get_EventID>(2, "EventID"),
          dispatch_property_get<&IMIDIEvent::get_TrackID>(3, "TrackID"),
          dispatch_property_get<&IMIDIEvent::get_TimeStamp>(4, "TimeStamp"),
          dispatch_property_put<&IMIDIEvent::put_TimeStamp>(4, "TimeStamp"),
          dispatch_property_get<&IMIDIEvent::get_DeltaTime>(5, "DeltaTime"),
          dispatch_property_put<&IMIDIEvent::put_DeltaTime>(5, "DeltaTime"),
      });
  return table;
}

// Extends the event table: IDs 1 to 5 are taken by the rows of IMIDIEvent, so the rows here run
// from 6 to 10. Reusing a lower number would make it stand for two members, 5 for DeltaTime and
// for the newcomer.
const DispatchTable& IMIDIChannelEvent::dispatch_table() {
  using E = IMIDIChannelEvent;
  // Calling IMIDIEvent::dispatch_table() in the initializer completes the base table before this
  // one is built, whichever of the two is asked for first. The dependency has to stay one-way: if
  // the base table's initializer called back here, a static would be entered again during its own
  // initialization, which is undefined behaviour.
  static const DispatchTable table(
      iid, "IMIDIChannelEvent", IMIDIEvent::dispatch_table(),
      {
          dispatch_property_get<&E::get_Channel>(6, "Channel"),
          dispatch_property_get<&E::get_Data1>(7, "Data1"),
          dispatch_property_put<&E::put_Data1>(7, "Data1"),
          dispatch_property_get<&E::get_Data2>(8, "Data2"),
          dispatch_property_put<&E::put_Data2>(8, "Data2"),
          dispatch_property_get<&E::get_StopTimeStamp>(9, "StopTimeStamp"),
          dispatch_property_put<&E::put_StopTimeStamp>(9, "StopTimeStamp"),
          dispatch_property_get<&E::get_EventStopID>(10, "EventStopID"),
          dispatch_property_put<&E::put_EventStopID>(10, "EventStopID"),
      });
  return table;
}

// Numbering starts at 6 again, because this table and the channel event's extend the same base
// separately. An ID above 5 therefore means something only together with its interface: 6 is
// Channel in IMIDIChannelEvent, MetaType here and MetaData in IMIDISystemEvent.
const DispatchTable& IMIDIMetaEvent::dispatch_table() {
  using E = IMIDIMetaEvent;
  static const DispatchTable table(iid, "IMIDIMetaEvent", IMIDIEvent::dispatch_table(),
                                   {
                                       dispatch_property_get<&E::get_MetaType>(6, "MetaType"),
                                       dispatch_property_get<&E::get_MetaData>(7, "MetaData"),
                                       dispatch_property_put<&E::put_MetaData>(7, "MetaData"),
                                   });
  return table;
}

// MetaData is 6 here but 7 in IMIDIMetaEvent, so a number looked up on one kind of event must not
// be reused on the other: 7 here is ManufacturerID. MetaData also has no write row here, while the
// meta event's table has one.
const DispatchTable& IMIDISystemEvent::dispatch_table() {
  using E = IMIDISystemEvent;
  static const DispatchTable table(
      iid, "IMIDISystemEvent", IMIDIEvent::dispatch_table(),
      {
          dispatch_property_get<&E::get_MetaData>(6, "MetaData"),
          dispatch_property_get<&E::get_ManufacturerID>(7, "ManufacturerID"),
      });
  return table;
}

// --- Track -----------------------------------------------------------------------------------

// GetProgChangeID [19] has no row: it answers through two out-parameters, and a late-bound call
// returns at most one value (arguments travel by value, there is no by-reference VARIANT). A
// script finds the same program changes with GetProgChanges and the events' TimeStamp.
const DispatchTable& IMIDITrack::dispatch_table() {
  using T = IMIDITrack;
  // A row's place carries no meaning, since each ID is written out. Besides 19, the numbers 5, 6,
  // 26 to 29 and 35 have no row, and the highest is 40. A client that has stored an ID calls by
  // number, so renumbering a row sends it to another member or to none. Argument names belong to
  // their own method: the time is ulTimeStamp in InsertChannelEvent but ulTime in InsertMetaEvent.
  // Their order counts too: counted from zero, byPitch is argument 4 in SetNote, which starts with
  // ulNoteOnID, and 3 in InsertNote.
  static const DispatchTable table(
      iid, "IMIDITrack",
      {
          dispatch_method<&T::EnumEvents>(1, "EnumEvents", {"nChannelFilter", "nCommandFilter"}),
          dispatch_property_get<&T::get_Instruments>(16, "Instruments"),
          dispatch_property_get<&T::get_ProgChanges>(18, "ProgChanges"),
          dispatch_method<&T::GetProgChangesTest>(30, "GetProgChangesTest", {"byChannel"}),
          dispatch_method<&T::GetEvent>(2, "GetEvent", {"ulEventID"}),
          dispatch_property_get<&T::get_TrackID>(3, "TrackID"),
          dispatch_method<&T::InsertChannelEvent>(
              4, "InsertChannelEvent",
              {"stStatus", "byChannel", "ulTimeStamp", "byData1", "byData2"}),
          dispatch_method<&T::InsertMetaEvent>(14, "InsertMetaEvent",
                                               {"byMetaType", "ulTime", "psData"}),
          dispatch_method<&T::InsertSystemEvent>(15, "InsertSystemEvent",
                                                 {"stStatus", "ulTimeStamp", "psData"}),
          dispatch_method<&T::DestroyEvent>(25, "DestroyEvent", {"dwEventID"}),
          dispatch_method<&T::SetNote>(
              10, "SetNote",
              {"ulNoteOnID", "byChannel", "ulOnTime", "ulOffTime", "byPitch", "byVelocity"}),
          dispatch_method<&T::DestroyNote>(9, "DestroyNote", {"ulEventID"}),
          dispatch_method<&T::InsertNote>(
              8, "InsertNote", {"byChannel", "ulOnTime", "ulOffTime", "byPitch", "byVelocity"}),
          dispatch_method<&T::IsVibraAlert>(20, "IsVibraAlert", {"byChannel"}),
          dispatch_method<&T::EnableVibraAlert>(23, "EnableVibraAlert", {"byChannel", "bEnable"}),
          dispatch_method<&T::ShowAllEvents>(21, "ShowAllEvents"),
          dispatch_method<&T::SwapChannels>(24, "SwapChannels", {"byChannelA", "byChannelB"}),
          dispatch_property_get<&T::get_Trackname>(7, "Trackname"),
          dispatch_property_put<&T::put_Trackname>(7, "Trackname"),
          dispatch_method<&T::InsertStream>(
              11, "InsertStream",
              {"pStream", "ulStart", "nStartPitch", "nNewChannel", "nNewController"}),
          dispatch_method<&T::InsertTrack>(
              13, "InsertTrack", {"pOtherTrack", "ulStart", "nStartPitch", "nNewChannel"}),
          dispatch_method<&T::SaveEvents>(12, "SaveEvents", {"pStream", "sarrayIDs"}),
          dispatch_method<&T::GetProgChanges>(17, "GetProgChanges", {"byChannel"}),
          dispatch_method<&T::RemoveInstrument>(22, "RemoveInstrument", {"byChannel"}),
          dispatch_method<&T::FindEvent>(31, "FindEvent", {"pEvent"}),
          dispatch_method<&T::GetParentSequence>(32, "GetParentSequence"),
          dispatch_method<&T::GetFinalEventID>(33, "GetFinalEventID"),
          dispatch_method<&T::ComputeDeltaTimes>(34, "ComputeDeltaTimes"),
          dispatch_method<&T::GetPolyphony>(36, "GetPolyphony", {"nChannel"}),
          dispatch_method<&T::ReplaceDataFromStream>(37, "ReplaceDataFromStream", {"pStream"}),
          dispatch_method<&T::EnumControllers>(38, "EnumControllers", {"nChannel", "byController"}),
          dispatch_method<&T::IsLED>(39, "IsLED", {"byChannel"}),
          dispatch_method<&T::EnableLED>(40, "EnableLED", {"byChannel", "bEnable"}),
      });
  return table;
}

// --- Sequence --------------------------------------------------------------------------------

const DispatchTable& IMIDISequence::dispatch_table() {
  using S = IMIDISequence;
  // IDs run up to 34, with no row for 5 to 11 and 15. The time signature is read through two
  // properties, 23 and 30, that have no write rows; SetTimeSignature takes numerator and
  // denominator in one call, so a late-bound client cannot set one without giving the other. A
  // name shared with the track keeps no common number: SwapChannels is 26 here and 24 in
  // IMIDITrack, where 26 has no row. A client has to look names up on the interface that it is
  // going to call.
  static const DispatchTable table(
      iid, "IMIDISequence",
      {
          dispatch_method<&S::EnumMIDITracks>(1, "EnumMIDITracks", {"dwFlags"}),
          dispatch_method<&S::EnumMIDIEvents>(13, "EnumMIDIEvents",
                                              {"nChannelFilter", "nCommandFilter", "dwFlags"}),
          dispatch_property_get<&S::get_TimeDivisionType>(2, "TimeDivisionType"),
          dispatch_property_get<&S::get_TicksPerQuarterNote>(3, "TicksPerQuarterNote"),
          dispatch_property_put<&S::put_TicksPerQuarterNote>(3, "TicksPerQuarterNote"),
          dispatch_method<&S::GetTrack>(4, "GetTrack", {"ulTrackID"}),
          dispatch_method<&S::AddTrack>(14, "AddTrack"),
          dispatch_method<&S::DestroyTrack>(16, "DestroyTrack", {"ulTrackID"}),
          dispatch_property_get<&S::get_Tracks>(12, "Tracks"),
          dispatch_method<&S::GetSPPriority>(17, "GetSPPriority", {"byChannel"}),
          dispatch_method<&S::GetMIP>(18, "GetMIP", {"byChannel", "bCumulative"}),
          dispatch_method<&S::PutSPPriority>(19, "PutSPPriority", {"byChannel", "nPriority"}),
          dispatch_method<&S::Reset>(20, "Reset"),
          dispatch_method<&S::GetChannelEventCount>(21, "GetChannelEventCount", {"byChannel"}),
          dispatch_method<&S::DestroyMIPEvent>(22, "DestroyMIPEvent"),
          dispatch_property_get<&S::get_TimeSigNumerator>(23, "TimeSigNumerator"),
          dispatch_property_get<&S::get_PersistType>(24, "PersistType"),
          dispatch_property_put<&S::put_PersistType>(24, "PersistType"),
          dispatch_method<&S::IsSPMIDI>(25, "IsSPMIDI"),
          dispatch_method<&S::SwapChannels>(26, "SwapChannels", {"byChannelA", "byChannelB"}),
          dispatch_method<&S::GetChannelByPriority>(27, "GetChannelByPriority", {"nPriority"}),
          dispatch_property_get<&S::get_Duration>(28, "Duration"),
          dispatch_method<&S::SetTimeSignature>(29, "SetTimeSignature",
                                                {"nNumerator", "nDenominator"}),
          dispatch_property_get<&S::get_TimeSigDenominator>(30, "TimeSigDenominator"),
          dispatch_method<&S::ImportOtaRingtone>(31, "ImportOtaRingtone", {"pStream"}),
          dispatch_property_get<&S::get_OptimisedSaveMode>(32, "OptimisedSaveMode"),
          dispatch_property_put<&S::put_OptimisedSaveMode>(32, "OptimisedSaveMode"),
          dispatch_property_get<&S::get_SequenceName>(33, "SequenceName"),
          dispatch_property_put<&S::put_SequenceName>(33, "SequenceName"),
          dispatch_property_get<&S::get_CopyrightNotice>(34, "CopyrightNotice"),
          dispatch_property_put<&S::put_CopyrightNotice>(34, "CopyrightNotice"),
      });
  return table;
}

const DispatchTable& IMIDIAsyncCommand::dispatch_table() {
  using C = IMIDIAsyncCommand;
  // Exec and StartCommand take the same argument names in the same order, so the ID alone, 1 or 2,
  // tells the two calls apart. Swapping these numbers would still leave every call well formed,
  // yet clients that stored an ID would reach the other method.
  static const DispatchTable table(
      iid, "IMIDIAsyncCommand",
      {
          dispatch_method<&C::Exec>(1, "Exec", {"ulCommandID", "ulParam1", "ulParam2"}),
          dispatch_method<&C::StartCommand>(2, "StartCommand",
                                            {"ulCommandID", "ulParam1", "ulParam2"}),
          dispatch_method<&C::Abort>(3, "Abort"),
          dispatch_method<&C::SetProgressRange>(4, "SetProgressRange", {"nLow", "nHigh"}),
          dispatch_method<&C::SetAbortTimeout>(5, "SetAbortTimeout", {"nTimeout"}),
      });
  return table;
}

// --- Collections -----------------------------------------------------------------------------

const DispatchTable& IDispCollection::dispatch_table() {
  using C = IDispCollection;
  // Two of the three rows use reserved dispatch IDs that automation clients look for by number.
  // DISPID_NEWENUM is how a script's For Each loop obtains its enumerator, and DISPID_VALUE marks
  // the default member, so that writing collection(i) means collection.Item(i). Giving either
  // member an ordinary number would leave it callable by name but break those two forms. Count is
  // found by name and has the ordinary ID 1.
  static const DispatchTable table(
      iid, "IDispCollection",
      {
          dispatch_property_get<&C::get_NewEnum>(com::DISPID_NEWENUM, "_NewEnum"),
          dispatch_method<&C::Item>(com::DISPID_VALUE, "Item", {"Index"}),
          dispatch_property_get<&C::get_Count>(1, "Count"),
      });
  return table;
}

// Has the same three names and IDs as IDispCollection, but is a table of its own: it carries a
// different interface identifier, and its rows point to the members of this interface. It does not
// extend the other table, so a row added there does not appear here.
const DispatchTable& IVARIANTCollection::dispatch_table() {
  using C = IVARIANTCollection;
  static const DispatchTable table(
      iid, "IVARIANTCollection",
      {
          dispatch_property_get<&C::get_NewEnum>(com::DISPID_NEWENUM, "_NewEnum"),
          dispatch_method<&C::Item>(com::DISPID_VALUE, "Item", {"Index"}),
          dispatch_property_get<&C::get_Count>(1, "Count"),
      });
  return table;
}

const DispatchTable& IEnumMIDISequenceEvents::dispatch_table() {
  // The empty list is deliberate in form: the table gives the interface its identifier and name
  // but has no members to call by name or number. It still has to exist, because the library below
  // takes the address of a table for this interface as for the others.
  static const DispatchTable table(iid, "IEnumMIDISequenceEvents", {});
  return table;
}

// --- Outgoing interfaces ---------------------------------------------------------------------

const DispatchTable& IMIDISequenceEvents::dispatch_table() {
  using E = IMIDISequenceEvents;
  // The published name starts with an underscore that the C++ name lacks, so a lookup by name has
  // to use _IMIDISequenceEvents. Numbers 1 and 3 have no row. These IDs are what a late-bound
  // listener receives to tell one event from another, so a changed number would run the wrong
  // handler or none. The events that concern a track name ulTrackID first, since one listener
  // hears about several tracks; DataChanged and Loaded carry no arguments.
  static const DispatchTable table(
      iid, "_IMIDISequenceEvents",
      {
          dispatch_method<&E::DataChanged>(2, "DataChanged"),
          dispatch_method<&E::Loaded>(4, "Loaded"),
          dispatch_method<&E::EventPropertyChanged>(5, "EventPropertyChanged",
                                                    {"ulTrackID", "dwEventID", "pOldState"}),
          dispatch_method<&E::EventAdded>(6, "EventAdded", {"ulTrackID", "dwEventID"}),
          dispatch_method<&E::EventRemoved>(7, "EventRemoved",
                                            {"ulTrackID", "dwEventID", "nChannel", "pOldEvent"}),
          dispatch_method<&E::InstrumentAdded>(8, "InstrumentAdded", {"ulTrackID", "byChannel"}),
          dispatch_method<&E::TrackPropertyChanged>(9, "TrackPropertyChanged", {"ulTrackID"}),
          dispatch_method<&E::SequencePropertyChanged>(10, "SequencePropertyChanged", {"sptType"}),
          dispatch_method<&E::EventOrderChanged>(11, "EventOrderChanged", {"ulTrackID"}),
          dispatch_method<&E::InstrumentRemoved>(12, "InstrumentRemoved",
                                                 {"ulTrackID", "byChannel"}),
          dispatch_method<&E::NoteAdded>(13, "NoteAdded", {"ulTrackID", "dwEventID"}),
          dispatch_method<&E::NoteRemoved>(14, "NoteRemoved",
                                           {"ulTrackID", "dwNoteOnID", "nChannel", "pOldNote"}),
          dispatch_method<&E::NotePropertyChanged>(15, "NotePropertyChanged",
                                                   {"ulTrackID", "dwNoteOnID", "pOldState"}),
          dispatch_method<&E::EventsAdded>(16, "EventsAdded",
                                           {"ulTrackID", "nChannel", "varEventArray", "pStm"}),
          dispatch_method<&E::GlobalChange>(17, "GlobalChange", {"ulTrackID", "pOldState"}),
      });
  return table;
}

// Shares many event names with the sequence's table but neither their numbers nor their arguments.
// EventAdded is 11 here with dwEventID and nChannel, and 6 there with ulTrackID and dwEventID; 6
// here is Loaded. A listener attached to both a track and a sequence therefore needs a separate
// mapping for each, and the first argument is an event ID in one case and a track ID in the other.
// DataChanged is 2 in both. Numbers 1 and 5 have no row.
const DispatchTable& IMIDITrackEvents::dispatch_table() {
  using E = IMIDITrackEvents;
  static const DispatchTable table(
      iid, "_IMIDITrackEvents",
      {
          dispatch_method<&E::DataChanged>(2, "DataChanged"),
          dispatch_method<&E::EventPropertyChanged>(3, "EventPropertyChanged",
                                                    {"dwEventID", "nChannel"}),
          dispatch_method<&E::NoteAdded>(4, "NoteAdded", {"dwEventID", "nChannel"}),
          dispatch_method<&E::Loaded>(6, "Loaded"),
          dispatch_method<&E::EventOrderChanged>(7, "EventOrderChanged"),
          dispatch_method<&E::EventsChanged>(8, "EventsChanged"),
          dispatch_method<&E::SwapChannels>(9, "SwapChannels", {"byChannelA", "byChannelB"}),
          dispatch_method<&E::EventRemoved>(10, "EventRemoved", {"dwEventID", "nChannel"}),
          dispatch_method<&E::EventAdded>(11, "EventAdded", {"dwEventID", "nChannel"}),
          dispatch_method<&E::EventsAdded>(12, "EventsAdded", {"nChannel"}),
      });
  return table;
}

// Events number their rows apart from the commands: 1 and 2 are Progress and End here, but Exec
// and StartCommand in IMIDIAsyncCommand. An object that calls the one interface and listens on the
// other must keep the two sets separate.
const DispatchTable& IMIDIAsyncCommandEvents::dispatch_table() {
  using E = IMIDIAsyncCommandEvents;
  static const DispatchTable table(
      iid, "_IMIDIAsyncCommandEvents",
      {
          dispatch_method<&E::Progress>(1, "Progress", {"nProg"}),
          dispatch_method<&E::End>(2, "End"),
          dispatch_method<&E::SetString>(
              3, "SetString", {"dwPlacementID", "dwStringID", "nContextItem", "nItemCount"}),
      });
  return table;
}

// --- Enumerations ----------------------------------------------------------------------------

const com::EnumTable& MidiStatusTable() {
  // Each row pairs a name with the enumerator itself instead of a written-out number, so a value
  // changed in the enumeration is followed here on the next build. The names are plain strings and
  // are not checked by the compiler: a renamed enumerator needs its string changed by hand, and
  // one newly added to the enumeration stays absent from the type library until it gets a row.
  static const com::EnumTable table("MIDISTATUS",
                                    {
                                        {"mcUnknown", mcUnknown},
                                        {"mcNoteOff", mcNoteOff},
                                        {"mcNoteOn", mcNoteOn},
                                        {"mcPolyPressure", mcPolyPressure},
                                        {"mcControlChange", mcControlChange},
                                        {"mcProgramChange", mcProgramChange},
                                        {"mcChannelPressure", mcChannelPressure},
                                        {"mcPitchBend", mcPitchBend},
                                        {"msSystemExclusive", msSystemExclusive},
                                        {"msMidiTimeCode", msMidiTimeCode},
                                        {"msSongPositionPointer", msSongPositionPointer},
                                        {"msSongSelect", msSongSelect},
                                        {"msTuneRequest", msTuneRequest},
                                        {"msEndOfExclusive", msEndOfExclusive},
                                        {"msTimingClock", msTimingClock},
                                        {"msStart", msStart},
                                        {"msContinue", msContinue},
                                        {"msStop", msStop},
                                        {"msActiveSensing", msActiveSensing},
                                        {"msMeta", msMeta},
                                    });
  return table;
}

const com::EnumTable& MidiDivTypeTable() {
  // Both rows fit the pattern of the status table: the string is what clients see, and the
  // enumerator supplies the value.
  static const com::EnumTable table("MIDIDIVTYPE", {{"mdtTPQ", mdtTPQ}, {"mdtSMPTE", mdtSMPTE}});
  return table;
}

const com::EnumTable& MidiTypesTable() {
  // mtUnknown is listed like the other three, so a client can compare against it by name instead
  // of writing its number.
  static const com::EnumTable table(
      "MIDITYPES",
      {{"mtZero", mtZero}, {"mtOne", mtOne}, {"mtTwo", mtTwo}, {"mtUnknown", mtUnknown}});
  return table;
}

// Kept as a function, like the other enumeration tables, so that the library's initializer can ask
// for it and get a finished object, whatever order the translation units are initialized in.
const com::EnumTable& SequencePropTypeTable() {
  static const com::EnumTable table("SEQUENCEPROPTYPE", {
                                                            {"sptTPQN", sptTPQN},
                                                            {"sptTrackCount", sptTrackCount},
                                                            {"sptGlobal", sptGlobal},
                                                            {"sptTempo", sptTempo},
                                                            {"sptPriority", sptPriority},
                                                            {"sptGMMode", sptGMMode},
                                                            {"sptMIPEvent", sptMIPEvent},
                                                            {"sptTimeSig", sptTimeSig},
                                                        });
  return table;
}

// --- The library -----------------------------------------------------------------------------

const com::TypeLibrary& TonebaseTypeLibrary() {
  using com::dispatch_table_of;
  // The library is given addresses, so the tables must outlive it. The enumeration tables do: they
  // are completed inside this initializer, and statics are destroyed in the reverse order of their
  // completion. A new interface or enumeration needs its own table and an entry here; writing the
  // table alone does not put it into the library. The identifier and the two version numbers are
  // the same constants that UnregisterServer passes to UnRegisterTypeLib, so after a version
  // change it asks for the new version's entries, not for those registered under the old number.
  static const com::TypeLibrary library(
      LIBID_TonebaseLib, kTypeLibraryMajorVersion, kTypeLibraryMinorVersion, kTypeLibraryName,
      kTypeLibraryHelpString,
      {
          &dispatch_table_of<IMIDISequence>(),
          &dispatch_table_of<IMIDIAsyncCommand>(),
          &dispatch_table_of<IMIDITrack>(),
          &dispatch_table_of<IMIDIEvent>(),
          &dispatch_table_of<IMIDIChannelEvent>(),
          &dispatch_table_of<IMIDIMetaEvent>(),
          &dispatch_table_of<IMIDISystemEvent>(),
          &dispatch_table_of<IDispCollection>(),
          &dispatch_table_of<IVARIANTCollection>(),
          &dispatch_table_of<IEnumMIDISequenceEvents>(),
          &dispatch_table_of<IMIDISequenceEvents>(),
          &dispatch_table_of<IMIDITrackEvents>(),
          &dispatch_table_of<IMIDIAsyncCommandEvents>(),
      },
      {&MidiStatusTable(), &MidiDivTypeTable(), &MidiTypesTable(), &SequencePropTypeTable()});
  // kPublication in library_exports.cpp calls this while the shared library is being loaded. A
  // namespace-scope object here might not be constructed by then; the local static is built on
  // demand and, being complete before kPublication is, also outlives it at unload.
  return library;
}

}  // namespace tonebase
