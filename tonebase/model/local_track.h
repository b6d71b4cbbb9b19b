#pragma once
// The storage of one track: owns its event records, keeps them in one time-ordered list under
// the ordering rule, hands out event IDs, and keeps the per-channel indexes (program changes,
// controllers, vibra-alert and LED set-ups) that the channel queries read. Every editing
// operation on a track's events ends in AddEvent, FindInsertPosition, RemoveEvent,
// RepositionEvent and CheckInstrumentStart. The COM face of the track (CMIDITrack) is a thin
// layer over this class; the sequence owns the tracks.
//
// Not thread-safe: a track is used on its sequence's thread, or by the worker of an
// asynchronous command while that thread leaves the sequence alone.

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/com/com_ptr.h"
#include "platform/com/hresult.h"
#include "tonebase/model/chunk_bytes.h"
#include "tonebase/model/controller_list.h"
#include "tonebase/model/event_list.h"
#include "tonebase/model/event_table.h"
#include "tonebase/model/event_transform.h"
#include "tonebase/model/id_map.h"
#include "tonebase/model/local_event.h"
#include "tonebase/model/payload_arena.h"
#include "tonebase/model/program_change_list.h"

namespace com {
struct IDispatch;
struct IStream;
class VARIANT;
}  // namespace com

namespace tonebase {

class CMIDISequence;
class CMIDITrack;
struct IMIDIEvent;
struct IMIDITrack;

// The channel events that make a channel a vibra-alert or an LED channel: a bank select MSB, a
// bank select LSB and a program change, each recorded by event ID (kNoEvent where none).
struct ChannelRoleTable {
  std::uint8_t bank_msb_value;
  std::uint8_t bank_lsb_value;
  std::uint8_t program;
  std::array<std::uint32_t, 16> bank_msb;
  std::array<std::uint32_t, 16> bank_lsb;
  std::array<std::uint32_t, 16> program_change;

  static ChannelRoleTable Make(std::uint8_t msb, std::uint8_t lsb, std::uint8_t program);
  bool complete(unsigned channel) const {
    return bank_msb[channel] != kNoEvent && bank_lsb[channel] != kNoEvent &&
           program_change[channel] != kNoEvent;
  }
  void forget(unsigned channel, std::uint32_t id);
  void swap_channels(unsigned a, unsigned b);
};

class CLocalMIDITrack {
 public:
  using Position = EventList::Position;
  static constexpr Position kNone = EventList::kEnd;  // "no position": append without search

  CLocalMIDITrack(std::uint32_t track_id, CMIDISequence* owner);
  ~CLocalMIDITrack();
  CLocalMIDITrack(const CLocalMIDITrack&) = delete;
  CLocalMIDITrack& operator=(const CLocalMIDITrack&) = delete;

  std::uint32_t track_id() const { return track_id_; }
  CMIDISequence* owner() const { return owner_; }

  // --- Records and the list ---------------------------------------------------------------

  CLocalMIDIEvent* Find(std::uint32_t event_id) const { return table_.find(event_id); }
  const EventList& list() const { return list_; }
  std::size_t event_count() const { return list_.size(); }
  std::uint32_t next_event_id() const { return next_event_id_; }
  // The head of the list: where searches from the start begin (kNone for an empty track).
  Position head() const { return list_.front(); }

  // Adds a copy of a record with its data (meta and system events) and delta time: gives it the
  // next event ID, puts it into the list (directly before start when exact, else where the
  // ordering rule says searching from start), updates the indexes and the sequence hooks and,
  // with notify, fires EventAdded. E_OUTOFMEMORY when the data cannot be stored.
  com::HRESULT AddEvent(const CLocalMIDIEvent& record, std::span<const std::uint8_t> data,
                        std::uint32_t delta_time, Position start, bool exact, bool notify,
                        std::uint32_t* out_id = nullptr, Position* out_position = nullptr);
  com::HRESULT AddEvent(const DetachedEvent& event, Position start, bool exact, bool notify,
                        std::uint32_t* out_id = nullptr, Position* out_position = nullptr) {
    return AddEvent(event.record, event.data, event.delta_time, start, exact, notify, out_id,
                    out_position);
  }

  // Fills an empty track with events whose places are already known, the way an importer that
  // applied the ordering rule itself hands them over: events[i] takes the ID next_event_id() + i
  // (a note-on names its note-off by that ID), and order lists the indexes of the events in list
  // order, which must be time order. The records, indexes, marker, counts, size estimate,
  // sequence hooks and delta times (all 0) end as AddEvent of each event, in the order of their
  // IDs, leaves them; nothing is announced (AnnounceNoteAdded and AnnounceEventAdded do that).
  // E_INVALIDARG for a track that is not empty or an order of another length; E_OUTOFMEMORY when
  // data cannot be stored, with the events before that one added.
  com::HRESULT AppendPlaced(std::span<const DetachedEvent> events,
                            std::span<const std::uint32_t> order);
  // What InsertNote and AddEvent with notify announce, for events added without it.
  void AnnounceNoteAdded(std::uint32_t note_on_id, std::uint8_t channel, bool instrument_changed);
  void AnnounceEventAdded(std::uint32_t event_id);

  // The data of a meta or system record of this track (empty for none, and for channel records);
  // valid until the track's data changes.
  std::span<const std::uint8_t> DataOf(const CLocalMIDIEvent& record) const {
    return record.is_channel() ? std::span<const std::uint8_t>{} : payloads_.view(record.payload());
  }
  // Replaces the data of a meta or system record of this track (nothing else: no marking, no
  // notification). E_OUTOFMEMORY, with the data unchanged, when it cannot be stored.
  com::HRESULT SetData(CLocalMIDIEvent& record, std::span<const std::uint8_t> data);
  // A copy of a record of this track with its data and delta time, belonging to no track.
  DetachedEvent Detach(std::uint32_t event_id) const;

  // The delta time of an event: as last set (SetDeltaTime, a read, ComputeDeltaTimes, a chunk
  // write), which is the distance from the event before it in the list unless something moved
  // since. 0 for an ID the track does not hold.
  std::uint32_t DeltaTime(std::uint32_t event_id) const;
  // Stores the delta time only: no marking, no notification.
  void SetDeltaTime(std::uint32_t event_id, std::uint32_t delta_time);
  // Writes the event as WriteEvent does, with its delta time; with clear_modified the record's
  // own modified flag is cleared after writing. E_FAIL for an unknown ID or a failing write.
  com::HRESULT WriteEventTo(com::IStream& stream, std::uint32_t event_id, bool clear_modified,
                            bool write_status);
  // The meta and system events of the track in list order, when the track holds exactly what
  // reads into it since it was cleared brought, unchanged (the case after a load); else null.
  const std::vector<std::uint32_t>* events_read_besides_channels() const {
    return read_only_since_clear_ ? &read_besides_channels_ : nullptr;
  }
  // Clears the own modified flag of every event (a pass only when one is set).
  void ClearEventModifiedFlags();
  // The upper bound of the event's encoded size (MaxEncodedSize).
  std::uint32_t MaxSizeOf(const CLocalMIDIEvent& record) const {
    return MaxEncodedSize(record, DataOf(record).size());
  }
  // Where the ordering rule puts the event (which must not be in the list) when searching from
  // start: the element to insert before, or the list's end to append.
  EventList::Iterator FindInsertPosition(const CLocalMIDIEvent& event, Position start) const;
  com::HRESULT RepositionEvent(std::uint32_t event_id, bool notify);
  com::HRESULT RemoveEvent(std::uint32_t event_id, bool notify);
  // Rechecks the implicit-instrument marker of a channel; answers whether it changed, or whether
  // the present order of the channel's program-change list was broken.
  bool CheckInstrumentStart(unsigned channel);
  void SortProgChanges(unsigned channel);

  com::HRESULT InsertChannelEvent(std::int32_t status, std::uint8_t channel, std::uint32_t time,
                                  std::uint8_t data1, std::uint8_t data2, bool notify,
                                  std::uint32_t* out_id = nullptr,
                                  bool* out_instrument_changed = nullptr);
  com::HRESULT InsertMetaEvent(std::uint8_t meta_type, std::uint32_t time, const std::uint8_t* data,
                               std::size_t length, bool before_first_channel_event, bool notify,
                               std::uint32_t* out_id = nullptr);
  com::HRESULT InsertSystemEvent(std::int32_t status, std::uint32_t time, const std::uint8_t* data,
                                 std::size_t length, bool notify, std::uint32_t* out_id = nullptr);

  // --- Changing one event (the record setters with the track's bookkeeping) -----------------

  // Moves an event to a new time: snapshot (with notify), store, mark modified, reposition, and
  // with notify the property notifications.
  com::HRESULT SetEventTime(std::uint32_t event_id, std::uint32_t time, bool notify);
  // The property change protocol for Data1, Data2 and MetaData puts: snapshot, change(record)
  // stores the new value, mark modified, then (with announce_data_changed, for the program of a
  // program change) DataChanged, then the property notifications. E_FAIL for an unknown ID.
  com::HRESULT ChangeEventProperty(std::uint32_t event_id,
                                   const std::function<void(CLocalMIDIEvent&)>& change,
                                   bool announce_data_changed = false);
  // Sets the status of a channel event as Status put does: unchecked, unmarked, unnotified. An
  // event taken out of program-change status stays in its program-change list.
  com::HRESULT PutChannelStatus(std::uint32_t event_id, std::int32_t status);
  // Events of the program-change lists moved in time by a batch edit that set their times
  // directly: the lists take the changed ones as moved.
  void ListedElsewhereMoved();

  // --- Queries ---------------------------------------------------------------------------

  com::HRESULT GetEvent(std::uint32_t event_id, com::IUnknown* keep_alive, IMIDIEvent** out) const;
  com::HRESULT FindEvent(IMIDIEvent* event, std::uint32_t* out_id) const;
  // FindEvent preferring the equal event at place among the events of its time
  // (tonebase/event_places.h); kAnyPlace prefers none.
  static constexpr std::uint32_t kAnyPlace = 0xFFFFFFFFu;
  com::HRESULT FindEventAt(IMIDIEvent* event, std::uint32_t place, std::uint32_t* out_id) const;
  // The place of an event among the events of its time; kAnyPlace when there is no such event.
  std::uint32_t PlaceOf(std::uint32_t event_id) const;
  com::HRESULT GetFinalEventID(std::uint32_t* out_id) const;
  // Delta times from the element at first up to (not including) stop; kNone = the end.
  void ComputeDeltaTimes(Position first, Position stop);
  void ComputeDeltaTimes() { ComputeDeltaTimes(head(), kNone); }

  // The track name as UTF-16: "Unknown" unless the track-name event exists.
  std::u16string GetTrackname() const;
  com::HRESULT PutTrackname(std::u16string_view name);
  std::uint32_t trackname_event_id() const { return trackname_event_id_; }
  void set_trackname_event_id(std::uint32_t id) { trackname_event_id_ = id; }

  // The text ShowAllEvents shows.
  std::string DescribeAllEvents() const;
  void ShowAllEvents() const;

  // Deletes every event and forgets what was found in them (the channel indexes and tables, the
  // track-name event); the next event ID and the modified flag stay.
  com::HRESULT ClearEvents();
  // A copy for another sequence: the same IDs, indexes and records, no COM object.
  std::unique_ptr<CLocalMIDITrack> Copy(CMIDISequence* new_owner) const;

  std::uint64_t GetSizeMax() const;
  com::HRESULT IsDirty() const { return modified_ ? com::S_OK : com::S_FALSE; }
  bool modified() const { return modified_; }
  void set_modified(bool m) { modified_ = m; }
  // Marks the track and its sequence modified.
  void MarkModified();

  // --- Indexes ---------------------------------------------------------------------------

  const ProgramChangeList& program_changes(unsigned channel) const {
    return program_changes_[channel];
  }
  ProgramChangeList& program_changes(unsigned channel) { return program_changes_[channel]; }
  const ControllerList& controllers(unsigned controller, unsigned channel) const {
    static const ControllerList kNoControlChanges;
    const ControllerList* list = controllers_.find(controller, channel);
    return list ? *list : kNoControlChanges;
  }
  const ChannelRoleTable& vibra_table() const { return vibra_; }
  const ChannelRoleTable& led_table() const { return led_; }

  // Exchanges two channels in every channel event and in every index; fires the track's
  // SwapChannels (when the COM object exists) and the sequence's TrackPropertyChanged, and answers
  // the result of the latter.
  com::HRESULT SwapChannels(std::uint8_t a, std::uint8_t b);

  // --- Channel queries (channel_queries.cpp) ---------------------------------------------
  // Collections are snapshots made now; keep_alive is the counted sequence reference they (and
  // the objects they hand out) hold. A channel argument above 15 answers E_INVALIDARG and
  // changes nothing, except where said otherwise.

  // The channels 0..15 that carry at least one channel event, ascending.
  std::vector<std::uint32_t> InstrumentChannels() const;
  // The program-change lists, sorted: one channel's, or all 16 one after another, channel 0
  // first. Event IDs and implicit-instrument markers alike.
  std::vector<std::int32_t> SortedProgChanges(unsigned channel);
  std::vector<std::int32_t> AllSortedProgChanges();
  // The events EnumEvents holds, in list order: every event when both filters are -1, else the
  // channel events whose channel and command (status / 16) pass the filters (-1 = any).
  std::vector<std::uint32_t> FilteredEventIds(std::int32_t channel_filter,
                                              std::int32_t command_filter) const;
  // Calls f(iterator) for each of the channel events that FilteredEventIds holds when a filter
  // is given, in list order.
  template <class F>
  void ForEachFilteredEvent(std::int32_t channel_filter, std::int32_t command_filter, F&& f) const {
    for (EventList::Iterator it = list_.first_channel_event(); !it.at_end(); ++it) {
      const CLocalChannelEvent* e = AsChannel(table_.find(*it));
      if (!e) continue;
      if (channel_filter != -1 && channel_filter != e->channel()) continue;
      if (command_filter != -1 && command_filter != e->status() / 16) continue;
      f(it);
    }
  }

  com::HRESULT Instruments(com::IUnknown* keep_alive, com::IUnknown** out) const;
  com::HRESULT ProgChanges(com::IUnknown* keep_alive, com::IUnknown** out);
  com::HRESULT GetProgChangesTest(std::uint8_t channel, com::IUnknown* keep_alive,
                                  com::IDispatch** out);
  // A VARIANT of VT_ARRAY | VT_I4 with the channel's sorted entries (lower bound 0).
  com::HRESULT GetProgChanges(std::uint8_t channel, com::VARIANT* out);
  // The last program change at or before time (previous) and the first after it (next); either
  // is the channel's marker value (-1 - channel) when there is none. Sorts before it checks the
  // out-pointers (E_POINTER).
  com::HRESULT GetProgChangeID(std::uint32_t time, std::uint8_t channel, std::int32_t* previous,
                               std::int32_t* next);
  // Removes every channel event of the channel with notifications, then fires the sequence's
  // InstrumentRemoved and marks modified. Meta and system events stay.
  com::HRESULT RemoveInstrument(std::uint8_t channel);
  // The control changes of (controller, channel) in time order; E_INVALIDARG for a channel
  // outside 0..15 or a controller of 128 or more.
  com::HRESULT EnumControllers(std::int32_t channel, std::uint8_t controller,
                               com::IUnknown* keep_alive, com::IUnknown** out) const;
  com::HRESULT EnumEvents(std::int32_t channel_filter, std::int32_t command_filter,
                          com::IUnknown* keep_alive, com::IUnknown** out) const;
  // The most notes that sound at once on the channel, counted in list order (note-ons up,
  // note-offs down); 0 for a channel outside 0..15.
  std::int32_t GetPolyphony(std::int32_t channel) const;
  // Whether the channel's entries in the vibra-alert (LED) table are complete; false above 15.
  bool IsVibraAlert(std::uint8_t channel) const;
  bool IsLED(std::uint8_t channel) const;
  // Makes the channel a vibra-alert (LED) channel or stops it being one, with notifications.
  // Answers E_FAIL when the closing notification failed (the events stay changed), the error
  // of an insert that failed, or S_OK. Marking modified is the caller's.
  com::HRESULT EnableVibraAlert(std::uint8_t channel, std::int32_t enable);
  com::HRESULT EnableLED(std::uint8_t channel, std::int32_t enable);

  // --- The COM object ----------------------------------------------------------------------

  CMIDITrack* com_object() const { return com_object_; }
  void set_com_object(CMIDITrack* object) { com_object_ = object; }

  // A one-event stream holding the event at its old time (its time stamp in place of the delta
  // time) and its place there, or null when no stream can be made.
  com::ComPtr<com::IStream> Snapshot(std::uint32_t event_id) const;

  // --- Notes, track chunks and event streams -----------------------------------------------
  // (note_operations.cpp, track_encoding.cpp, event_streams.cpp)

  // A note as a pair: a note-off, then a note-on of the same channel, pitch and velocity linked
  // to it (so the note-off has the lower ID). Errors of either insert are answered unchanged; a
  // note-off inserted before a failing note-on stays. E_INVALIDARG for a channel above 15.
  com::HRESULT InsertNote(std::uint8_t channel, std::uint32_t on_time, std::uint32_t off_time,
                          std::uint8_t pitch, std::uint8_t velocity, bool notify,
                          std::uint32_t* out_note_on = nullptr,
                          bool* out_instrument_changed = nullptr);
  // Moves and changes both halves of a note; a note-on without note-off gets one. E_INVALIDARG
  // (nothing changed) when the ID names no channel event, the channel is above 15, or no
  // note-off exists and none can be made.
  com::HRESULT SetNote(std::uint32_t note_on_id, std::uint8_t channel, std::uint32_t on_time,
                       std::uint32_t off_time, std::uint8_t pitch, std::uint8_t velocity,
                       bool notify);
  // Removes both halves; E_FAIL (nothing removed) unless the ID and its note-off ID both name
  // channel events.
  com::HRESULT DestroyNote(std::uint32_t note_on_id, bool notify);
  // Links the note-ons among ids (newly read events, in reading order) with the note-offs that
  // follow them, first in first out per channel and pitch. Events outside ids are not looked at.
  void PairNotes(std::span<const std::uint32_t> ids);

  // Reads events from the stream's position until its end or an end-of-track event, transforms
  // and adds them, pairs their notes and, with notify, announces them. source_ticks is the
  // resolution the delta times are in. *out_first receives the first event added (kNoEvent when
  // none). E_FAIL on broken input: what was added before stays, unpaired and unannounced.
  com::HRESULT ReadEvents(com::IStream& stream, const InsertionParameters& parameters,
                          std::uint32_t source_ticks, bool notify, std::uint32_t* out_first);
  // An "MTrk" chunk: E_FAIL for a missing or wrong header only; errors inside the events are
  // not passed on (what was read stays). The events are read within the chunk's stated length
  // (as far as the stream reaches), whose end ends the track as an end-of-track event does; the
  // stream is left at the end of the chunk, where the next one starts.
  com::HRESULT ReadTrackChunk(com::IStream& stream, const InsertionParameters& parameters,
                              std::uint32_t source_ticks, bool notify, std::uint32_t* out_first);
  // Reads whatever starts at the stream's position: a track chunk, a whole Standard MIDI File
  // (all its track chunks into this track, scaled from the file's resolution and always
  // announced) or a bare event stream. E_INVALIDARG for parameters that valid() refuses.
  com::HRESULT InsertFromStream(com::IStream* stream, const InsertionParameters& parameters,
                                bool notify, std::uint32_t* out_first);
  // Reads the whole event stream at its own times and adds each event at its place among the
  // events of its time (places in stream order), pairs the notes and, with notify, announces
  // them as a read does. E_INVALIDARG when the counts differ, E_FAIL for a broken stream; in
  // both cases nothing is added (event_places.cpp).
  com::HRESULT InsertEventsAt(com::IStream& stream, std::span<const std::uint32_t> places,
                              bool notify, std::uint32_t* out_first);
  // Gives the event the state of the stream's one event at the place among the events of its
  // time, keeping its ID and its indexes' view of it (event_places.cpp; IMIDITrackPlaces).
  com::HRESULT ChangeEventAt(std::uint32_t event_id, com::IStream& stream, std::uint32_t place);
  // What the vibra-alert and LED tables name, by what each named event is and where it stands.
  // A read of the whole track again gives the tables' view back to the events that come back
  // as they were, whatever their values would make of them now (event_places.cpp).
  struct RoleMark {
    ChannelRoleTable CLocalMIDITrack::*table;
    std::array<std::uint32_t, 16> ChannelRoleTable::*role;
    unsigned channel;
    // The event's time, and how many events equal to it come before it at that time.
    std::uint32_t time, nth;
    std::int32_t status;
    std::uint8_t data1, data2;
  };
  std::vector<RoleMark> MarkRoles() const;
  void RestoreRoles(const std::vector<RoleMark>& marks);
  // Writes the track as one "MTrk" chunk ending with an end-of-track event, with running status
  // and note-offs as note-ons of velocity 0 when the sequence's optimised save mode is on.
  // E_FAIL, with part of the chunk written, when a write fails or two neighbouring events lie
  // further apart than a delta time holds (0x0FFFFFFF ticks).
  //
  // A chunk already encoded by EncodeChunkAhead is written as those bytes (which it gives back),
  // with the same writes to the stream and the same answer as without.
  struct EncodedChunk {
    ChunkBytes bytes;
    com::HRESULT result = com::E_FAIL;
  };
  com::HRESULT WriteTrackChunk(com::IStream* stream, bool clear_dirty,
                               EncodedChunk* ahead = nullptr);
  // Whether writing the chunk leaves the events as they are (no delta time of their own to drop,
  // no modified flag to clear with clear_dirty), so that it may be encoded ahead.
  bool ChunkWriteLeavesEvents(bool clear_dirty) const;
  // Encodes the body of the chunk WriteTrackChunk writes (the events and the end-of-track event),
  // for a track whose write leaves its events as they are. Reads the track only, so the chunks
  // of several tracks can be encoded at once on several threads.
  void EncodeChunkAhead(bool optimised, EncodedChunk* out);
  // Replaces the events with those read from the stream (as read by a file load); the track is
  // then unmodified. E_INVALIDARG for a null stream, E_FAIL when the read fails.
  com::HRESULT Load(com::IStream* stream);
  // For a chunk of a big load read on another thread, into a new track made without a sequence:
  // reads the events of an "MTrk" chunk's body (the bytes after its length field, as far as the
  // length and the file reach) as Load reads the chunk, touching nothing outside the track, and
  // keeps what the read would tell the sequence until JoinSequence.
  void ReadChunkBodyAside(std::span<const std::uint8_t> body);
  // Makes the track read aside one of owner's (whose track table already holds it) and tells
  // owner what the read would have told it, in the same order: the tempo, name, time-signature
  // and copyright events, then the channel event counts.
  void JoinSequence(CMIDISequence* owner);

  // Writes the events named by ids (in any order, repeats and unknown IDs ignored) as an event
  // stream in the track's order, the first delta from 0. E_FAIL when a write fails; what was
  // written stays.
  com::HRESULT SaveEvents(com::IStream& stream, std::span<const std::uint32_t> ids);
  // Copies the events of another track object, event by event through its interface, scaled to
  // this sequence's resolution; notes are rebuilt from their note-ons. The start time, start
  // pitch and new channel of the parameters apply (the new controller is not used). E_FAIL at
  // the first failure; what was copied stays.
  com::HRESULT InsertTrack(IMIDITrack* other, const InsertionParameters& parameters, bool notify);

 private:
  // Changes many events at once for the asynchronous commands (tonebase/sequence/).
  friend class TrackBatchEdit;

  // The two-event old state of a note, in time order (note-on at its time, note-off at its
  // distance from it, or the other way round when the note-off stands first) with the places of
  // both; leaves those delta times in the events. Null when no stream can be made.
  com::ComPtr<com::IStream> NoteSnapshot(std::uint32_t on_id, std::uint32_t off_id);
  // Sets channel, pitch and velocity of a note half in the list, keeping the track's indexes
  // right; answers the channel the event left (-1 when it stayed), whose count in the sequence
  // the caller moves.
  std::int32_t SetNoteFields(std::uint32_t id, CLocalChannelEvent& event, std::uint8_t channel,
                             std::uint8_t pitch, std::uint8_t velocity);
  com::HRESULT InsertFileFromStream(com::IStream& stream, const InsertionParameters& parameters,
                                    std::uint32_t* out_first);
  // The body of the track's chunk into out, with the upkeep of the write (delta times of their
  // own dropped, with clear_dirty the records' modified flags cleared); E_FAIL when two
  // neighbouring events lie further apart than a delta time holds.
  com::HRESULT EncodeChunkBody(bool optimised, bool clear_dirty, ChunkBytes& out);
  // ReadEvents taking at most byte_limit bytes from the stream.
  com::HRESULT ReadEventsWithin(com::IStream& stream, const InsertionParameters& parameters,
                                std::uint32_t source_ticks, bool notify, std::uint32_t* out_first,
                                std::uint64_t byte_limit);
  // The read of a plain file chunk into an empty track that no listener hears during the read:
  // the events of `bytes` appended as ReadEventsWithin would add them, their indexes, counts
  // and note pairs kept chunk by chunk instead of event by event. *consumed receives how many
  // bytes were read (up to and with the broken event on failure).
  com::HRESULT AppendEventsRead(std::span<const std::uint8_t> bytes, double scale,
                                std::uint32_t* out_first, std::uint64_t* consumed);
  // Whether a read without notify into this track may take AppendEventsRead: nothing that the
  // read's own bookkeeping tells may reach a listener before the read ends.
  bool ReadsInBulk(const InsertionParameters& parameters) const;
  // The EventsAdded announcement at the end of a read with notify.
  void AnnounceEventsRead(const std::vector<std::uint32_t>& ids, std::int32_t new_channel);

 private:
  // EnableVibraAlert and EnableLED, on their table (channel_queries.cpp).
  com::HRESULT EnableChannelRole(ChannelRoleTable& table, std::uint8_t channel,
                                 std::int32_t enable);

  // The channel whose program-change list holds the event, or -1: its own channel for a
  // program change, the list's channel for an entry listed elsewhere.
  int ProgramListOf(std::uint32_t id, const CLocalChannelEvent& event) const;
  // The event's channel or status is about to change, or has: it stays in the list that held it
  // before (listed, -1 for none), now as an entry listed elsewhere unless it is again a program
  // change of that list's channel.
  void KeepListed(std::uint32_t id, const CLocalChannelEvent& event, int listed);
  // The controller list a record belongs in (controller * 16 + channel), or -1 for a record that
  // is not a control change of a controller below 128 on a channel below 16.
  static std::int32_t ControllerSlotOf(const CLocalMIDIEvent& record);
  // The record's status, channel or controller number changed in place from what put it in
  // slot `before`: its ID leaves that list and joins the one it belongs in now, where an insert
  // would put it, since a removal looks for it there.
  void KeepControllerListed(std::uint32_t id, std::int32_t before, const CLocalMIDIEvent& now);
  void IndexAdded(std::uint32_t id, CLocalMIDIEvent& record);
  // The sequence hooks of an added meta event (the owner must exist).
  void TellOwnerOfMeta(std::uint32_t id, const CLocalMetaEvent& meta);
  void IndexRemoved(std::uint32_t id, CLocalMIDIEvent& record);
  std::uint32_t TimeOf(std::uint32_t id) const;
  bool SequenceHeard() const;
  // An event of the list moves to new_time: keeps in_time_order true only while it holds.
  void NoteControllerMove(ControllerList& list, std::uint32_t id, std::uint32_t new_time);
  // The position of the first element that is a channel event on the channel with a program
  // change or note-on status, kNone when there is none.
  Position FirstInstrumentEvent(unsigned channel) const;
  ProgramChangeList::TimeOf TimeLookup() const;
  void FireEventAdded(std::uint32_t id, std::int32_t channel);
  void FireEventRemoved(std::uint32_t id, std::int32_t channel, com::IStream* snapshot,
                        bool instrument_changed, bool was_program_change);
  void FireEventPropertyChanged(std::uint32_t id, std::int32_t channel, com::IStream* snapshot);

  // Delta times are not stored in the records: an event's is the distance from the element
  // before it unless deltas_ holds another value for it. Before a change of the list or of a
  // time alters that distance for an event, the event's present delta time is pinned in
  // deltas_; once the change is done, a pin equal to the new distance is dropped again.
  std::uint32_t DerivedDelta(std::uint32_t id) const;
  // Stores delta as the event's own value (a 0 as the record's zero-delta flag, anything else in
  // deltas_), or, when it equals derived, keeps no value of its own.
  void StoreDelta(CLocalMIDIEvent& r, std::uint32_t id, std::uint32_t delta);
  void KeepDelta(CLocalMIDIEvent& r, std::uint32_t id, std::uint32_t delta, std::uint32_t derived);
  void ForgetDelta(CLocalMIDIEvent& r, std::uint32_t id);
  void PinDelta(std::uint32_t id);
  void SettleDelta(std::uint32_t id);
  // SettleDelta with the distance from the element before, known to the caller.
  void SettleDeltaTo(CLocalMIDIEvent& r, std::uint32_t id, std::uint32_t derived);
  // The element after id in the list, kNone when it is the last or not in the list.
  Position NextOf(std::uint32_t id) const;
  // Inserts id into the list before `before` (`at` is list_.find(before), as the caller found
  // it), keeping the delta time of the element there; answers the time of the element now ahead
  // of id (0 when id is first), from which id's own delta time counts.
  std::uint32_t ListInsert(EventList::Iterator at, Position before, std::uint32_t id);
  // Takes id out of the list, keeping the delta time of the element after it (and its own).
  void ListErase(std::uint32_t id);
  void ForgetData(const CLocalMIDIEvent& record);
  void CompactPayloads();

  std::array<ProgramChangeList, 16> program_changes_;
  // Entries of the program-change lists whose event is no longer a program change of the list's
  // channel (a Status put, or SetNote moving it to another channel): event ID -> the list's
  // channel, so that the event's moves and its removal still reach the list that holds it.
  std::unordered_map<std::uint32_t, std::uint8_t> listed_elsewhere_;
  ChannelRoleTable vibra_;
  ChannelRoleTable led_;
  std::uint32_t next_event_id_ = 0;
  CMIDITrack* com_object_ = nullptr;
  ControllerLists controllers_;
  // The list of (controller, channel), or null while it has had no entry.
  ControllerList* ControllerListFor(unsigned controller, unsigned channel) {
    return controllers_.find(controller, channel);
  }
  bool modified_ = false;
  EventTable table_;
  PayloadArena payloads_;
  IdMap<std::uint32_t> deltas_;
  // How many records have their zero-delta flag set.
  std::size_t zero_deltas_ = 0;
  // The sum of MaxSizeOf over the events, kept as they come and go.
  std::uint64_t size_max_ = 0;
  // How many records have their own modified flag set.
  std::size_t flagged_records_ = 0;
  // The meta and system events added by reads since the last clear, and whether the track has
  // seen nothing else since: no other addition, removal or move.
  std::vector<std::uint32_t> read_besides_channels_;
  bool read_only_since_clear_ = true;
  // Set while a read into an empty track adds its events.
  bool reading_into_empty_ = false;
  // The channel event counts of a read aside, (channel, count) in the order the channels first
  // appeared, until the track joins its sequence.
  std::vector<std::pair<std::uint8_t, std::uint32_t>> counts_untold_;
  std::uint32_t trackname_event_id_ = kNoEvent;
  EventList list_;
  // The polyphony of every channel as of one revision of the list. The side pane and the status
  // bar ask for it channel by channel after each burst of edits, and each answer is a walk of
  // the whole track; one walk answers all sixteen until the list changes. Readers on other
  // threads (a render) may ask at the same time, hence the lock.
  struct Polyphony {
    std::uint64_t revision = ~std::uint64_t{0};
    std::array<std::int32_t, 16> most{};
  };
  mutable std::mutex polyphony_lock_;
  mutable Polyphony polyphony_;
  std::uint32_t track_id_;
  CMIDISequence* owner_;
};

}  // namespace tonebase
