#pragma once
// The four commands that IMIDIAsyncCommand runs over every track of a sequence: insert time,
// delete time, crop and maximize volume. They run on the command's worker thread, change the
// tracks directly without notifications and tell their progress to a CommandReporter; the
// snapshot of each track taken before it changes is what the client's undo history keeps.

#include <cstdint>

#include "platform/com/com_ptr.h"
#include "platform/com/hresult.h"
#include "platform/com/stream.h"
#include "platform/msgqueue/manual_reset_event.h"
#include "tonebase/sequence/command_reporter.h"

namespace tonebase {

class CMIDISequence;
class CLocalMIDITrack;

// Command IDs of Exec and StartCommand, with what their parameters mean.
inline constexpr std::uint32_t kCommandInsertTime = 1;      // position, ticks to insert
inline constexpr std::uint32_t kCommandDeleteTime = 2;      // start, length of the stretch
inline constexpr std::uint32_t kCommandCrop = 3;            // start, length of the stretch kept
inline constexpr std::uint32_t kCommandMaximizeVolume = 4;  // option bits below, unused
// The option bits of maximize volume.
inline constexpr std::uint32_t kResetVolumeControllers = 1;  // one channel volume 127 at time 0
inline constexpr std::uint32_t kSetVelocities = 2;           // every note at velocity 127

struct CommandRequest {
  std::uint32_t command = 0;
  std::uint32_t param1 = 0;
  std::uint32_t param2 = 0;
};

// The track as an "MTrk" chunk in the plain form (no running status, note-offs as such), its
// dirty flags left alone: the sequence's optimised save mode is off for the write. Null when
// the chunk cannot be written.
com::ComPtr<com::IStream> SnapshotTrack(CMIDISequence& sequence, CLocalMIDITrack& track);

// Runs one command over the sequence's tracks in track ID order. `abort` is tested as each
// command says; once set, commands 1 to 3 leave the remaining tracks alone but still report
// them, command 4 ends at once (S_FALSE). E_FAIL when crop cannot read the duration. An
// unknown command does nothing (S_OK).
com::HRESULT RunCommand(CMIDISequence& sequence, const CommandRequest& request,
                        const msgqueue::ManualResetEvent& abort, CommandReporter& reporter);

}  // namespace tonebase
