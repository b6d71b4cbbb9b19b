#pragma once
// The edits the grid makes, each one user action: it announces the action (EditBegins), then
// changes the track only through the track's own operations (InsertNote, SetNote, DestroyNote,
// InsertChannelEvent, DestroyEvent, SaveEvents, InsertStream). It never touches the channel
// index: the track's notifications bring every change back to it.

#include <cstdint>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

#include "components/grid/channel_index.h"
#include "grid/grid_clipboard.h"
#include "platform/com/com_ptr.h"
#include "platform/com/hresult.h"
#include "tonebase/midi_track.h"

namespace grid {

class GridNotifier;

// Which lane of the lower pane a value edit is for.
enum class Lane : std::uint8_t { Velocity, Volume, PitchBend };

class GridEditor {
 public:
  GridEditor(ChannelIndex& index, GridNotifier& notifier) : index_(index), notifier_(notifier) {}

  void Attach(tonebase::IMIDITrack* track, std::uint8_t channel) {
    track_ = com::ComPtr<tonebase::IMIDITrack>::share(track);
    channel_ = channel;
  }
  void SetChannel(std::uint8_t channel) { channel_ = channel; }
  tonebase::IMIDITrack* track() const { return track_.get(); }

  // The note-on ID of the new note in *id.
  com::HRESULT DrawNote(std::uint32_t on, std::uint32_t off, std::uint8_t pitch,
                        std::uint8_t velocity, std::uint32_t* id);
  // Moves the notes by delta_time ticks and delta_pitch semitones; notes stop at time 0 and at
  // the ends of the keyboard together, so that chords keep their shape.
  com::HRESULT MoveNotes(std::span<const std::uint32_t> ids, std::int64_t delta_time,
                         std::int32_t delta_pitch, std::u16string_view name);
  // Moves the notes' ends by delta_time; a note keeps at least min_length ticks.
  com::HRESULT ResizeNotes(std::span<const std::uint32_t> ids, std::int64_t delta_time,
                           std::uint32_t min_length);
  com::HRESULT DeleteNotes(std::span<const std::uint32_t> ids, std::u16string_view name);
  // (note-on ID, velocity 1..127) pairs.
  com::HRESULT SetVelocities(std::span<const std::pair<std::uint32_t, std::uint8_t>> values);

  // Sets the lane's value at time (replacing an event at exactly that time). name is announced
  // first unless empty (a drag announces once, at its start).
  com::HRESULT SetLaneValue(Lane lane, std::uint32_t time, std::int32_t value,
                            std::u16string_view name);
  // Removes the lane's events with a time in [from, to].
  com::HRESULT EraseLane(Lane lane, std::uint32_t from, std::uint32_t to);

  // The notes as an event stream (SaveEvents), positioned at its end; S_FALSE and null when
  // none of the IDs is a note of the channel.
  com::HRESULT SaveNotes(std::span<const std::uint32_t> ids, com::ComPtr<com::IStream>* stream);
  // Inserts the stream's events on this channel with its first event at time and, unless pitch
  // is -1, its first note at pitch, announcing name first. The new IDs are collected as for
  // Paste.
  com::HRESULT InsertEvents(com::IStream& stream, std::uint32_t time, std::int32_t pitch,
                            std::u16string_view name);

  com::HRESULT Copy(std::span<const std::uint32_t> ids, IGridClipboard& clipboard);
  com::HRESULT Cut(std::span<const std::uint32_t> ids, IGridClipboard& clipboard);
  // Puts the clipboard's events at time on this channel; S_FALSE when it holds none. The
  // note-on IDs of the pasted notes are collected through NoteArrived.
  com::HRESULT Paste(std::uint32_t time, IGridClipboard& clipboard);

  // The track announced an event: while pasting, the grid keeps the new IDs to select them.
  void EventArrived(std::uint32_t id);
  std::vector<std::uint32_t> TakeArrived() { return std::exchange(arrived_, {}); }

 private:
  std::span<const ValueItem> LaneItems(Lane lane) const;

  ChannelIndex& index_;
  GridNotifier& notifier_;
  com::ComPtr<tonebase::IMIDITrack> track_;
  std::uint8_t channel_ = 0;
  bool collecting_ = false;
  std::vector<std::uint32_t> arrived_;
};

}  // namespace grid
