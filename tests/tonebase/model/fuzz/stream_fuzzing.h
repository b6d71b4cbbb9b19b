#pragma once
// What the two libFuzzer targets of the event-stream reader share: the first byte of an input
// chooses the insertion parameters, so that the transform rules are reached too, and the rest
// is handed to InsertFromStream on the one empty track of a sequence, as a paste, a drop or a
// file would hand it.

#include <cstddef>
#include <cstdint>
#include <iterator>
#include <span>

#include "platform/com/memory_stream.h"
#include "tests/tonebase/model/fuzz/reset_after_input.h"
#include "tonebase/model/local_track.h"
#include "tonebase/model/stream_io.h"
#include "tonebase/sequence/midi_sequence.h"

namespace tonebase::stream_fuzzing {

inline constexpr InsertionParameters kPresets[] = {
    {},
    {480, 72, 3, -1},
    {kKeepTimes, -1, 0, kPitchBendController},
    {0, -1, 9, kTempoController},
    {100, 0, -1, 7},
    {kKeepTimes, 127, 15, 1},
};

// The preset an input chose; a preset of odd number inserts with notifications.
inline std::size_t PresetOf(const std::uint8_t* data) {
  return data[0] % std::size(kPresets);
}

using fuzzing::ResetAfterInput;

// Inserts the input's stream (all of it but the selector byte, which the input must have) into
// the one empty track of a sequence at its defaults; answers that track.
inline CLocalMIDITrack& InsertInput(CMIDISequence& sequence, const std::uint8_t* data,
                                    std::size_t size) {
  const std::size_t preset = PresetOf(data);
  CLocalMIDITrack& track = *sequence.FirstTrack();
  auto stream = com::CreateMemoryStream(std::span<const std::uint8_t>(data + 1, size - 1));
  std::uint32_t first = kNoEvent;
  // A broken event ends the read with E_FAIL and keeps what came before it; the presets are
  // valid, so nothing else may come back.
  const com::HRESULT hr =
      track.InsertFromStream(stream.get(), kPresets[preset], preset % 2 == 1, &first);
  if (hr != com::S_OK && hr != com::E_FAIL) __builtin_trap();
  return track;
}

// Traps when the track's events come out of time order; answers whether every gap between two
// neighbours fits in a delta time, as the writer needs (2^28 ticks or more have no form in a
// chunk).
inline bool CheckTimeOrder(const CLocalMIDITrack& track) {
  std::uint32_t previous = 0;
  bool representable = true;
  for (auto it = track.list().begin(); !it.at_end(); ++it) {
    const std::uint32_t t = track.Find(*it)->time_stamp();
    if (t < previous) __builtin_trap();
    representable = representable && t - previous <= kMaxVariableLength;
    previous = t;
  }
  return representable;
}

}  // namespace tonebase::stream_fuzzing
