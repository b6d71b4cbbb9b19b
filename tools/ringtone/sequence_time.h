#pragma once
// How long a stretch of a sequence plays, through its tempo map: what info shows and what render
// checks against its length limit before it starts.

#include <cstdint>

#include "tonebase/midi_sequence.h"

namespace ringtone {

// Seconds from tick 0 to duration at the sequence's tempos (500,000 microseconds per quarter
// note until the first Set Tempo); 0 when ticks_per_quarter_note is 0.
double PlayingSeconds(tonebase::IMIDISequence& sequence, std::uint32_t duration,
                      std::uint32_t ticks_per_quarter_note);

}  // namespace ringtone
