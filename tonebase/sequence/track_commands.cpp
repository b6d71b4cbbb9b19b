#include "tonebase/sequence/track_commands.h"

#include <array>
#include <vector>

#include "platform/com/memory_stream.h"
#include "tonebase/model/local_track.h"
#include "tonebase/sequence/midi_sequence.h"
#include "tonebase/sequence/track_batch_edit.h"
#include "tonebase/sequence/track_time_shift.h"

namespace tonebase {

namespace {

constexpr std::uint8_t kChannelVolume = 7;
constexpr std::uint8_t kFullVolume = 127;
constexpr std::uint8_t kFullVelocity = 127;

std::int32_t Count(std::size_t n) {
  return static_cast<std::int32_t>(n);
}

// Commands 1 to 3: the same walk over the tracks, each moved in time by ShiftTrackTime.
com::HRESULT ShiftTracks(CMIDISequence& sequence, const CommandRequest& request,
                         const msgqueue::ManualResetEvent& abort, CommandReporter& reporter) {
  reporter.SetString(kPlacementHeading, request.command, -1, -1);
  const std::int32_t count = Count(sequence.tracks().size());
  std::int32_t number = 0;
  const std::int64_t param1 = request.param1;
  const std::int64_t param2 = request.param2;
  for (const auto& [id, track] : sequence.tracks()) {
    reporter.SetString(kPlacementDetail, request.command, ++number, count);
    const com::ComPtr<com::IStream> snapshot = SnapshotTrack(sequence, *track);
    if (!snapshot) continue;
    // The results are not looked at: after an abort every track is left as it is and still
    // reported.
    switch (request.command) {
      case kCommandInsertTime:
        // Inserting nothing changes nothing; as a shift by 0 it would delete what lies at the
        // position, as deleting an empty stretch does.
        if (param2 > 0) ShiftTrackTime(*track, param1, param2, false, &abort, &reporter);
        break;
      case kCommandDeleteTime:
        ShiftTrackTime(*track, param1, -param2, false, &abort, &reporter);
        break;
      case kCommandCrop: {
        std::uint32_t duration = 0;
        if (com::failed(sequence.get_Duration(&duration))) return com::E_FAIL;
        // Everything after the kept stretch goes, then everything before it.
        const std::int64_t end = param1 + param2;
        ShiftTrackTime(*track, end, end - duration, true, &abort, &reporter);
        ShiftTrackTime(*track, 0, -param1, false, &abort, &reporter);
        break;
      }
      default:
        break;
    }
    reporter.TrackState(id, snapshot.get());
  }
  return com::S_OK;
}

// Destroys every channel volume controller of the channel and leaves one at full volume at
// time 0. `events` is the number of channel events of the channel, the measure of progress.
void ResetChannelVolume(CLocalMIDITrack& track, std::uint8_t channel, std::int32_t events,
                        CommandReporter& reporter) {
  // The new controller goes in before the old ones go, so that the channel never drops out of
  // use, which on an SP-MIDI sequence would move it to the lowest priority. The list, the
  // indexes and the new event's ID come out as with the insertion last.
  std::uint32_t added = kNoEvent;
  track.InsertChannelEvent(status::kControlChange, channel, 0, kChannelVolume, kFullVolume, false,
                           &added);
  std::vector<std::uint32_t> doomed;
  for (const std::uint32_t id : track.controllers(kChannelVolume, channel).ids)
    if (id != added) doomed.push_back(id);
  ProgressStep progress(&reporter);
  for (std::size_t k = 1; k <= doomed.size(); ++k)
    progress.Report(100 * static_cast<std::int64_t>(k) / events);
  TrackBatchEdit(track).Destroy(doomed);
  track.MarkModified();
}

// Sets every note-on and note-off to full velocity; false when aborted on the way. *changed
// tells whether a velocity was set, aborted or not.
bool SetFullVelocities(CLocalMIDITrack& track, const msgqueue::ManualResetEvent& abort,
                       CommandReporter& reporter, bool* changed) {
  const std::int64_t total = static_cast<std::int64_t>(track.event_count());
  ProgressStep progress(&reporter);
  std::int64_t k = 0;
  for (EventList::Iterator it = track.list().begin(); !it.at_end(); ++it) {
    if (CLocalChannelEvent* e = AsChannel(track.Find(*it));
        e && (e->status() == status::kNoteOn || e->status() == status::kNoteOff)) {
      e->set_data2(kFullVelocity);
      *changed = true;
    }
    const std::int64_t percent = 100 * ++k / total;
    if (percent == progress.last()) continue;
    if (abort.is_set()) return false;
    progress.Report(percent);
  }
  progress.Force(0);
  return true;
}

com::HRESULT MaximizeVolume(CMIDISequence& sequence, std::uint32_t options,
                            const msgqueue::ManualResetEvent& abort, CommandReporter& reporter) {
  reporter.SetString(kPlacementHeading, kStringMaximizeVolume, -1, -1);
  MIDITYPES type = mtZero;
  sequence.get_PersistType(&type);
  const std::int32_t count = Count(sequence.tracks().size());
  std::int32_t number = 0;
  for (const auto& [id, track] : sequence.tracks()) {
    ++number;
    const com::ComPtr<com::IStream> snapshot = SnapshotTrack(sequence, *track);
    if (!snapshot) continue;
    // An abort ends the command at once. The track keeps what was done to it so far, and that
    // is marked and reported like a whole track's change, so that it can be saved and undone.
    bool changed = false;
    const auto aborted = [&, track_id = id, &edited = *track] {
      if (changed) {
        edited.MarkModified();
        reporter.TrackState(track_id, snapshot.get());
      }
      return com::S_FALSE;
    };
    if (options & kResetVolumeControllers) {
      std::array<std::int32_t, 16> events{};
      for (EventList::Iterator it = track->list().begin(); !it.at_end(); ++it)
        if (const CLocalChannelEvent* e = AsChannel(track->Find(*it)); e && e->channel() < 16)
          ++events[e->channel()];
      for (std::uint8_t channel = 0; channel < 16; ++channel) {
        if (events[channel] == 0) continue;
        reporter.SetString(kPlacementDetail, kStringChannel, channel, -1);
        if (abort.is_set()) return aborted();
        ResetChannelVolume(*track, channel, events[channel], reporter);
        changed = true;
      }
    }
    if (options & kSetVelocities) {
      if (type == mtZero)
        reporter.SetString(kPlacementDetail, kStringNoteVelocities, -1, -1);
      else
        reporter.SetString(kPlacementDetail, kStringNoteVelocities, number, count);
      if (!SetFullVelocities(*track, abort, reporter, &changed)) return aborted();
    }
    if (options & kSetVelocities) track->MarkModified();
    reporter.TrackState(id, snapshot.get());
  }
  return com::S_OK;
}

}  // namespace

com::ComPtr<com::IStream> SnapshotTrack(CMIDISequence& sequence, CLocalMIDITrack& track) {
  com::ComPtr<com::IStream> stream = com::CreateMemoryStream();
  if (!stream) return nullptr;
  const std::int32_t mode = sequence.optimised_save_mode();
  sequence.set_optimised_save_mode(0);
  const com::HRESULT hr = track.WriteTrackChunk(stream.get(), false);
  sequence.set_optimised_save_mode(mode);
  return com::succeeded(hr) ? stream : nullptr;
}

com::HRESULT RunCommand(CMIDISequence& sequence, const CommandRequest& request,
                        const msgqueue::ManualResetEvent& abort, CommandReporter& reporter) {
  switch (request.command) {
    case kCommandInsertTime:
    case kCommandDeleteTime:
    case kCommandCrop: {
      const com::HRESULT hr = ShiftTracks(sequence, request, abort, reporter);
      // Every track moved alike keeps the tempo list in order; an abort or a track left alone
      // on the way may not.
      sequence.RestoreTempoOrder();
      return hr;
    }
    case kCommandMaximizeVolume:
      return MaximizeVolume(sequence, request.param1, abort, reporter);
    default:
      return com::S_OK;
  }
}

}  // namespace tonebase
