// libFuzzer target for the event-stream reader alone: arbitrary bytes handed to InsertFromStream
// on a fresh track (see stream_fuzzing.h). Beyond the sanitizers' checks it traps when the
// insertion answers anything but S_OK or E_FAIL or when the track comes out of time order. The
// check that what was inserted can be written and read back has a target of its own
// (stream_round_trip_fuzzer), so that this one reaches depth fast.

#include <cstddef>
#include <cstdint>

#include "tests/tonebase/model/fuzz/stream_fuzzing.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  // One sequence for every input, set back to one empty track: making a sequence costs more
  // than reading a small stream.
  static const auto sequence = com::make<tonebase::CMIDISequence>();
  tonebase::stream_fuzzing::CheckTimeOrder(
      tonebase::stream_fuzzing::InsertInput(*sequence, data, size));
  return 0;
}
