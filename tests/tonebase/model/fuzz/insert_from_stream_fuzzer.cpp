// libFuzzer target for the event-stream reader: arbitrary bytes handed to InsertFromStream on a
// fresh track, as a paste, a drop or a file would hand them. The first byte chooses the
// insertion parameters, so that the transform rules are reached too. Beyond the sanitizers'
// checks it traps when the track comes out of time order, when the writer refuses a track it
// can write, or when a written chunk of an input up to kReadBackLimit bytes does not read back.

#include <cstddef>
#include <cstdint>
#include <span>

#include "platform/com/memory_stream.h"
#include "tonebase/model/local_track.h"
#include "tonebase/model/stream_io.h"
#include "tonebase/sequence/midi_sequence.h"

namespace {

using tonebase::InsertionParameters;

// Reading the written chunk back costs as much as the insertion itself. Past this size an input
// holds more of the same events rather than other ones, so the read-back is left to the smaller
// inputs and the larger ones run at twice the speed.
constexpr std::size_t kReadBackLimit = 1024;

constexpr InsertionParameters kPresets[] = {
    {},
    {480, 72, 3, -1},
    {tonebase::kKeepTimes, -1, 0, tonebase::kPitchBendController},
    {0, -1, 9, tonebase::kTempoController},
    {100, 0, -1, 7},
    {tonebase::kKeepTimes, 127, 15, 1},
};

// Traps when the track's events come out of time order; answers whether every gap between two
// neighbours fits in a delta time, as the writer needs (2^28 ticks or more have no form in a
// chunk).
bool CheckTimeOrder(const tonebase::CLocalMIDITrack& track) {
  std::uint32_t previous = 0;
  bool representable = true;
  for (auto it = track.list().begin(); !it.at_end(); ++it) {
    const std::uint32_t t = track.Find(*it)->time_stamp();
    if (t < previous) __builtin_trap();
    representable = representable && t - previous <= tonebase::kMaxVariableLength;
    previous = t;
  }
  return representable;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::size_t choice = data[0] % std::size(kPresets);
  auto bytes = std::span<const std::uint8_t>(data + 1, size - 1);

  // Two sequences for every input, each set back to one empty track: making sequences costs
  // more than reading a small stream.
  static const auto sequence = com::make<tonebase::CMIDISequence>();
  static const auto other = com::make<tonebase::CMIDISequence>();
  sequence->ResetToDefaults();
  other->ResetToDefaults();
  tonebase::CLocalMIDITrack& track = *sequence->FirstTrack();
  auto stream = com::CreateMemoryStream(bytes);
  std::uint32_t first = tonebase::kNoEvent;
  track.InsertFromStream(stream.get(), kPresets[choice], choice % 2 == 1, &first);
  const bool representable = CheckTimeOrder(track);

  // Written without running status, every event reads back as one event.
  sequence->set_optimised_save_mode(choice % 3 == 0 ? 1 : 0);
  // The writer refuses a track with a gap that no delta time holds rather than shorten the gap.
  // Any other refusal is a fault.
  auto chunk = com::CreateMemoryStream();
  if (com::failed(track.WriteTrackChunk(chunk.get(), true))) {
    if (representable) __builtin_trap();
    return 0;
  }
  if (size > kReadBackLimit) return 0;
  chunk->Seek(0, com::STREAM_SEEK_SET, nullptr);
  tonebase::CLocalMIDITrack& copy = *other->FirstTrack();
  copy.InsertFromStream(chunk.get(), InsertionParameters{}, false, &first);
  if (!CheckTimeOrder(copy)) __builtin_trap();
  if (sequence->optimised_save_mode() == 0 && copy.event_count() != track.event_count())
    __builtin_trap();
  return 0;
}
