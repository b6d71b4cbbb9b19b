#pragma once
// Changes to many events of one track made at once, for the asynchronous commands: on a track
// of a million events they cannot pay an index search per event. Each operation leaves the
// event list, the ID map, the track's indexes and the sequence's hooks as the same changes made
// one event at a time without notifications would (RemoveEvent without notify), and announces
// nothing. Used on the sequence's thread, or by a command's worker while that thread leaves the
// sequence alone.

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <utility>
#include <vector>

namespace tonebase {

class CLocalMIDITrack;

class TrackBatchEdit {
 public:
  explicit TrackBatchEdit(CLocalMIDITrack& track) : track_(track) {}

  // Destroys the events `doomed` (IDs of the track, each once; unknown IDs are skipped) and lays
  // the list out again as `order`, which must hold every remaining event exactly once, in time
  // order of the records' present time stamps: a caller that changes times stores them in the
  // records first. Controller lists stay in their order; one that was in time order and no
  // longer is stops being kept sorted, as after a time change of one event.
  void Relayout(std::span<const std::uint32_t> doomed, std::span<const std::uint32_t> order);

  // Destroys the events `doomed` and leaves the order of the others alone.
  void Destroy(std::span<const std::uint32_t> doomed);

  // Tells the sequence which events are about to go, while the list still stands as it was
  // (the MIP message's place is kept for a replay that puts it back). Relayout's caller calls it
  // before it stores changed times; Destroy does it itself.
  void AnnounceGoing(std::span<const std::uint32_t> doomed);

  // Takes note of every event's delta time, which Relayout gives back to the events that stay
  // (a change made one event at a time leaves them as they were). A caller that changes times
  // calls it before it stores them; otherwise Relayout takes note itself.
  void KeepDeltaTimes();

 private:
  // What a removal leaves for the sequence to hear.
  struct Removed {
    std::array<std::int32_t, 16> channel_events{};
    std::vector<std::uint32_t> tempo_events;
  };

  // The index side of a removal: program-change lists (a list left empty gets its channel's
  // marker), controller lists, the vibra-alert and LED tables; then the records are deleted.
  // Runs once the list no longer holds the doomed events.
  Removed Forget(std::span<const std::uint32_t> doomed);
  // The sequence's channel counters and tempo list, once per channel and once for all tempo
  // events, when the track is whole again: the SP-MIDI upkeep behind the counters reads it.
  void TellSequence(const Removed& removed);
  void RecheckControllerOrder();

  // After Relayout: the events' delta times as KeepDeltaTimes found them.
  void RestoreDeltaTimes();
  std::optional<std::uint32_t> KeptDelta(std::uint32_t id) const;

  CLocalMIDITrack& track_;
  // The delta time of each event by (ID - kept_base_), kNoEvent for IDs not in the list; or,
  // when the IDs lie far apart, (ID, delta time) pairs in ID order.
  std::vector<std::uint32_t> kept_deltas_;
  std::vector<std::pair<std::uint32_t, std::uint32_t>> kept_pairs_;
  std::uint32_t kept_base_ = 0;
  bool dense_ = true;
  bool kept_ = false;
};

}  // namespace tonebase
