#pragma once
// What the grid knows of its channel: the notes, program changes and controller events of one
// channel of a track, ordered by time, so that a screen asks only for the events of its time
// range. It is read from the track once and then kept true by the track's notifications: a
// notification names an event, which is marked stale and read back from the track the next
// time the index is used, so the index always shows what the track holds, never a guess.

#include <cstdint>
#include <span>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "platform/com/com_ptr.h"
#include "platform/com/hresult.h"
#include "tonebase/midi_track.h"

namespace grid {

struct NoteItem {
  std::uint32_t on = 0;               // note-on time
  std::uint32_t off = 0;              // note-off time (the note-on's own time while unpaired)
  std::uint32_t id = 0;               // note-on event ID
  std::uint32_t off_id = 0xFFFFFFFF;  // its note-off, 0xFFFFFFFF while unpaired
  std::uint8_t pitch = 0;
  std::uint8_t velocity = 0;
};

// A control change, pitch bend or program change of the channel.
struct ValueItem {
  std::uint32_t time = 0;
  std::uint32_t id = 0;
  std::int32_t value = 0;  // controller value, 14-bit pitch bend, or program
};

class ChannelIndex {
 public:
  // The controllers the index keeps lanes for, beside pitch bend.
  static constexpr std::uint8_t kVolumeController = 7;

  // Reads every event of channel from track. Drops what was held first; on failure the index
  // is empty.
  com::HRESULT Load(tonebase::IMIDITrack* track, std::uint8_t channel);
  void Clear();

  // An event of the track changed, came or went (any channel: it may have left this one).
  void MarkStale(std::uint32_t event_id) { stale_.insert(event_id); }
  // Reads the stale events back from the track; true when the index changed.
  bool Refresh(tonebase::IMIDITrack* track);
  bool HasStale() const { return !stale_.empty(); }
  // True when the index shows the event (a note-on, a note's note-off or a lane event).
  bool Holds(std::uint32_t event_id) const {
    return where_.count(event_id) != 0 || note_of_off_.count(event_id) != 0;
  }

  // Notes that sound at some time in [from, to), by on time.
  std::vector<NoteItem> NotesIn(std::uint32_t from, std::uint32_t to) const;
  std::span<const NoteItem> Notes() const { return notes_; }
  const NoteItem* FindNote(std::uint32_t note_on_id) const;

  // Events of a lane: program changes, volume, pitch bend, by time.
  std::span<const ValueItem> ProgramChanges() const { return programs_; }
  std::span<const ValueItem> Volume() const { return volume_; }
  std::span<const ValueItem> PitchBend() const { return bends_; }
  // The items of lane with a time in [from, to), plus the one before from (its value holds at
  // from).
  static std::span<const ValueItem> Window(std::span<const ValueItem> lane, std::uint32_t from,
                                           std::uint32_t to);
  // The program change in effect at time: its event ID, or -1 when there is none before it.
  std::int32_t ProgramAt(std::uint32_t time) const;

  std::uint8_t channel() const { return channel_; }

 private:
  enum class Kind : std::uint8_t { Note, NoteOff, Program, Volume, Bend };
  struct Where {
    Kind kind;
    std::uint32_t time;
  };

  void Erase(std::uint32_t event_id);
  void Read(tonebase::IMIDIEvent* event);
  void InsertNote(const NoteItem& note);
  std::vector<ValueItem>* LaneOf(Kind kind);

  std::uint8_t channel_ = 0;
  std::vector<NoteItem> notes_;                                   // by (on, id)
  std::vector<ValueItem> programs_, volume_, bends_;              // by (time, id)
  std::unordered_map<std::uint32_t, Where> where_;                // every event held, by ID
  std::unordered_map<std::uint32_t, std::uint32_t> note_of_off_;  // note-off ID -> note-on ID
  std::unordered_set<std::uint32_t> stale_;
  std::uint32_t longest_note_ = 0;  // never shrinks until Load: bounds the NotesIn search
};

}  // namespace grid
