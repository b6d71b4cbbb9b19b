// libFuzzer target for the event-stream reader alone: arbitrary bytes handed to InsertFromStream
// on a fresh track (see stream_fuzzing.h). Beyond the sanitizers' checks it traps when the
// insertion answers anything but S_OK or E_FAIL or when the track comes out of time order. The
// check that what was inserted can be written and read back has a target of its own
// (stream_round_trip_fuzzer), so that this one reaches depth fast.

#include <cstddef>
#include <cstdint>

#include "tests/tonebase/model/fuzz/stream_fuzzing.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace tonebase::stream_fuzzing;
  if (size == 0) return 0;
  static const auto sequence = com::make<tonebase::CMIDISequence>();
  const ResetAfterInput reset{*sequence};
  CheckTimeOrder(InsertInput(*sequence, data, size));
  return 0;
}
