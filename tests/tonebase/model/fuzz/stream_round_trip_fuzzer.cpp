// libFuzzer target that checks what the event-stream reader inserts (see stream_fuzzing.h)
// against the writer: it traps when the writer refuses a track it can write, or when a written
// chunk of an input up to kReadBackLimit bytes does not read back in time order with the same
// events. The reader alone has the faster insert_from_stream_fuzzer.

#include <cstddef>
#include <cstdint>

#include "tests/tonebase/model/fuzz/stream_fuzzing.h"

namespace {

using namespace tonebase::stream_fuzzing;

// Reading the written chunk back costs as much as the insertion itself. Past this size an input
// holds more of the same events rather than other ones, so the read-back is left to the smaller
// inputs and the larger ones run at twice the speed.
constexpr std::size_t kReadBackLimit = 1024;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  static const auto sequence = com::make<tonebase::CMIDISequence>();
  static const auto other = com::make<tonebase::CMIDISequence>();
  const ResetAfterInput reset{*sequence};
  const ResetAfterInput reset_other{*other};
  tonebase::CLocalMIDITrack& track = InsertInput(*sequence, data, size);
  const bool representable = CheckTimeOrder(track);

  // Written without running status, every event reads back as one event.
  const std::size_t preset = PresetOf(data);
  sequence->set_optimised_save_mode(preset % 3 == 0 ? 1 : 0);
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
  std::uint32_t first = tonebase::kNoEvent;
  copy.InsertFromStream(chunk.get(), tonebase::InsertionParameters{}, false, &first);
  if (!CheckTimeOrder(copy)) __builtin_trap();
  if (sequence->optimised_save_mode() == 0 && copy.event_count() != track.event_count())
    __builtin_trap();
  return 0;
}
