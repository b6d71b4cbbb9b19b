// A program that keeps a sequence of notes in a static, as a long-running tool or a fuzzing
// target does, and ends normally: the sequence's records are freed while the statics go, and
// the program must still end with status 0 whatever the order in which they go.

#include "platform/com/com_ptr.h"
#include "tonebase/model/local_track.h"
#include "tonebase/sequence/midi_sequence.h"

int main() {
  // Made before any record, so that the record storage is made after it and, were it an
  // ordinary static, would go first.
  static const com::ComPtr<tonebase::CMIDISequence> kept = com::make<tonebase::CMIDISequence>();
  for (std::uint32_t i = 0; i < 1000; ++i)
    kept->FirstTrack()->InsertChannelEvent(0x90, 0, 10 * i, 60, 100, false);
  return kept->FirstTrack()->event_count() >= 1000 ? 0 : 1;
}
