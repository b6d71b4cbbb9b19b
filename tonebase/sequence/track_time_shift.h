#pragma once
// Moving the part of a track that lies after a point in time: the one edit behind the insert
// time, delete time and crop commands. The result is that of moving, destroying and resetting
// the events one by one in the order the commands define (each move placing its event by the
// ordering rule among the events of its new time, as things stand at that moment); it is
// computed in a few passes over the track instead, so that a track of a million events takes
// well under a second.

#include <cstdint>

#include "platform/com/hresult.h"
#include "platform/msgqueue/manual_reset_event.h"
#include "tonebase/sequence/command_reporter.h"

namespace tonebase {

class CLocalMIDITrack;

// Moves the part of the track after `at` by `delta` ticks. A positive delta inserts time at
// `at`; a negative one deletes the stretch from at to at + |delta|, both ends included for
// everything but notes:
// - events before `at` stay; later ones move by delta when they land after `at`;
// - of the events inside a deleted stretch, the last program change of each channel, the last
//   control change of each controller and channel and the last tempo event move to `at` (so the
//   state in force at the cut survives), as do the system common and real-time events, unless
//   delete_controllers, which destroys the program and control changes there too; everything
//   else inside is destroyed;
// - a note ending after `at` is stretched or shortened to keep its end at stop + delta (not
//   before `at`); one lying wholly inside a deleted stretch is destroyed with its note-off; one
//   starting inside it starts at `at`. A note-on without its note-off is handled as a note of
//   no length (no note-off is made for it); a note-off that ends no note is handled like any
//   other event.
// The walk asks `abort` before each event and answers S_FALSE, nothing changed, once it is set.
// `reporter` (may be null) gets 100 * k / N as the k-th of N notes is placed. E_INVALIDARG,
// nothing changed, for a negative `at`, or when an event would move past 2^32 - 1 ticks. No
// notifications; the track and the sequence are marked modified when anything changed.
com::HRESULT ShiftTrackTime(CLocalMIDITrack& track, std::int64_t at, std::int64_t delta,
                            bool delete_controllers, const msgqueue::ManualResetEvent* abort,
                            CommandReporter* reporter);

}  // namespace tonebase
