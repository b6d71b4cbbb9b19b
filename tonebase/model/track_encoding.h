#pragma once
// The track-body encoding of the Standard MIDI File format as this library reads and writes it:
// each event as a delta time (variable-length quantity) and the event's bytes, channel events
// with running status, meta events and system exclusive with a length, the other system
// statuses with their fixed data lengths. The same encoding without chunk header is the event
// stream in which copies, undo data and old states travel. The track's own readers and writers
// (CLocalMIDITrack::ReadEvents, WriteTrackChunk and the rest) are built on what is here.

#include <cstdint>
#include <memory>
#include <optional>
#include <span>

#include "platform/com/stream.h"
#include "tonebase/model/local_event.h"
#include "tonebase/model/stream_io.h"

namespace tonebase {

class CLocalMIDITrack;

// The end-of-track event that closes every chunk written: delta 0, meta type 0x2F, no data.
inline constexpr std::uint8_t kEndOfTrackBytes[4] = {0x00, 0xFF, meta_type::kEndOfTrack, 0x00};

// The factor by which delta times of a source resolution are scaled into a target resolution
// (both in ticks per quarter note): exactly 1 when they are equal, nullopt when the source is 0
// and the target is not, since nothing can be scaled from a resolution of zero.
std::optional<double> ResolutionScale(std::uint32_t target_ticks, std::uint32_t source_ticks);

// Reads one event: its delta time, scaled by `scale` and truncated, becomes the record's delta
// time, and previous_time plus that delta its time stamp. running_status is the reader's
// running-status byte (0 when none is in force), updated as the event says.
//   Ok:     *event holds the event read (its record, delta time and data).
//   End:    not one byte of a delta time was left: the normal end of the events.
//   Broken: the stream failed or ended inside the event, a data byte stands where no running
//           status is in force, a length or data byte is malformed, or the time would pass
//           2^32 - 1 ticks (which would break the time order of the events read).
ReadResult ReadEventRecord(BufferedReader& in, std::uint32_t previous_time, double scale,
                           std::uint8_t& running_status, DetachedEvent* event);

// A note-on or note-off as note pairing sees it: on is a note-on of velocity above 0, anything
// else of the two statuses ends a note.
struct NoteKey {
  std::uint32_t id;
  std::uint8_t channel;
  std::uint8_t pitch;
  bool on;
};

// The pairing of CLocalMIDITrack::PairNotes over notes already taken from their records (in the
// order of reading), so that a reader which has the records at hand need not find them again.
void PairNoteKeys(CLocalMIDITrack& track, std::span<const NoteKey> notes);

}  // namespace tonebase
