// libFuzzer target for the file reader alone (IPersistStream::Load): arbitrary bytes, as a file
// would hand them. Beyond the sanitizers' checks it traps when the load answers anything but
// S_OK or E_FAIL, or when a track comes out of time order. The round trip through the writer
// has a target of its own (midi_round_trip_fuzzer), so that this one reaches depth fast.

#include <cstddef>
#include <cstdint>
#include <span>

#include "platform/com/memory_stream.h"
#include "tests/tonebase/model/fuzz/reset_after_input.h"
#include "tonebase/sequence/midi_sequence.h"

namespace {

void Check(bool condition) {
  if (!condition) __builtin_trap();
}

void CheckTimeOrder(const tonebase::CMIDISequence& sequence) {
  for (const auto& [id, track] : sequence.tracks()) {
    std::uint32_t previous = 0;
    for (auto it = track->list().begin(); !it.at_end(); ++it) {
      const std::uint32_t t = track->Find(*it)->time_stamp();
      Check(t >= previous);
      previous = t;
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const auto sequence = com::make<tonebase::CMIDISequence>();
  const tonebase::fuzzing::ResetAfterInput reset{*sequence};
  auto stream = com::CreateMemoryStream(std::span<const std::uint8_t>(data, size));
  const com::HRESULT hr = sequence->Load(stream.get());
  Check(hr == com::S_OK || hr == com::E_FAIL);
  CheckTimeOrder(*sequence);
  return 0;
}
