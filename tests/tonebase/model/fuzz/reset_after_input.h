#pragma once
// The sequences the libFuzzer targets keep from input to input: one kept costs less than one
// made anew for every input.

#include "tonebase/sequence/midi_sequence.h"

namespace tonebase::fuzzing {

// Sets a kept sequence back to its defaults (one empty track) when an input is done with it, so
// that the input leaves behind no more memory than it found: libFuzzer's leak check runs an
// input a second time when it does.
struct ResetAfterInput {
  CMIDISequence& sequence;
  ~ResetAfterInput() { sequence.ResetToDefaults(); }
};

}  // namespace tonebase::fuzzing
