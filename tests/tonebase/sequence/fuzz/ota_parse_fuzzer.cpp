// libFuzzer target for the OTA ringtone parser alone: arbitrary bytes handed to
// ParseOtaRingtone, at a resolution the first byte chooses, so that the length rules and the
// time limit are reached at every scale. Beyond the sanitizers' checks it traps when the status
// is neither S_OK nor E_FAIL or disagrees with the error, when a note's pitch lies outside 60 to
// 107 or its velocity above 119, when the notes or tempo events exceed their caps, or when the
// notes come out of time order or end beyond the last 32-bit tick. The import into a sequence
// has a target of its own (ota_import_fuzzer), so that this one reaches depth fast.

#include <cstddef>
#include <cstdint>
#include <span>

#include "platform/com/memory_stream.h"
#include "tonebase/sequence/ota_import.h"

namespace {

constexpr std::uint32_t kResolutions[] = {480, 96, 1, 0, 0x7FFF, 0x80000000u, 0xFFFFFFFFu};

void Check(bool condition) {
  if (!condition) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::uint32_t resolution = kResolutions[data[0] % std::size(kResolutions)];
  auto stream = com::CreateMemoryStream(std::span<const std::uint8_t>(data + 1, size - 1));
  // One list of events for every input, which keeps its room: growing a list of tens of
  // thousands of events anew was a third of the time of a big input.
  static tonebase::OtaRingtone tone;
  tonebase::ParseOtaRingtone(*stream, resolution, &tone);

  const com::HRESULT hr = tone.status();
  Check(hr == com::S_OK || hr == com::E_FAIL);
  Check((hr == com::S_OK) == (tone.error == tonebase::OtaError::None));
  std::size_t notes = 0, tempos = 0;
  std::uint64_t previous = 0;
  for (const tonebase::OtaEvent& e : tone.events) {
    if (e.kind == tonebase::OtaEvent::Kind::Tempo) {
      ++tempos;
      // 60,000,000 / beats per minute, for the table's 25 to 900.
      Check(e.microseconds_per_quarter >= 60'000'000 / 900 &&
            e.microseconds_per_quarter <= 60'000'000 / 25);
      continue;
    }
    ++notes;
    Check(e.pitch >= 60 && e.pitch <= 107);
    Check(e.velocity <= 119);
    Check(e.time >= previous);
    Check(std::uint64_t{e.time} + e.length <= 0xFFFFFFFFu);
    previous = e.time;
  }
  Check(notes <= tonebase::kMaxOtaNotes);
  Check(tempos <= tonebase::kMaxOtaTempoEvents);
  return 0;
}
