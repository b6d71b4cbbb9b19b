// Importing an OTA ringtone of 1,000 notes (four patterns of 250 notes and pauses of mixed
// lengths, tempo and volume changes) into a sequence: the parse alone, and the whole import with
// its note insertions. Items are notes.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "platform/com/memory_stream.h"
#include "tonebase/sequence/midi_sequence.h"
#include "tonebase/sequence/ota_import.h"
#include "tonebase/sequence/ota_writer.h"

namespace tonebase {
namespace {

// Must be a multiple of 4: each pattern gets kNotes / 4 notes, so a remainder would be counted as
// items but never written.
constexpr int kNotes = 1000;

std::vector<std::uint8_t> ThousandNoteRingtone() {
  OtaSong song;
  song.title = u"Bench";
  for (std::uint8_t slot = 0; slot < 4; ++slot) {
    OtaPattern pattern{slot,
                       0,
                       {OtaInstruction::Tempo(static_cast<std::uint8_t>(10 + slot)),
                        OtaInstruction::Volume(static_cast<std::uint8_t>(8 + slot))}};
    // The three arguments cycle through 1 to 12, 2 to 5 and 0 to 2, so the same twelve notes
    // repeat through the pattern.
    for (int i = 0; i < kNotes / 4; ++i)
      pattern.instructions.push_back(OtaInstruction::Note(static_cast<std::uint8_t>(1 + i % 12),
                                                          static_cast<std::uint8_t>(2 + i % 4),
                                                          static_cast<std::uint8_t>(i % 3)));
    // Two settings and 250 notes make 252 instructions, so this appends three pauses. Above 253
    // notes per pattern it would cut notes off instead, with the item count unchanged.
    pattern.instructions.resize(255, OtaInstruction::Pause(3));
    song.patterns.push_back(pattern);
  }
  return WriteOtaRingtone({song});
}

void BM_ParseThousandNoteRingtone(benchmark::State& state) {
  const std::vector<std::uint8_t> bytes = ThousandNoteRingtone();
  for (auto _ : state) {
    // Parsing moves the read position, so each pass needs a new stream; making it is part of the
    // measured time.
    com::ComPtr<com::MemoryStream> stream = com::CreateMemoryStream(bytes);
    OtaRingtone tone = ParseOtaRingtone(*stream, 480);
    benchmark::DoNotOptimize(tone.events.data());
  }
  state.SetItemsProcessed(state.iterations() * kNotes);
}
BENCHMARK(BM_ParseThousandNoteRingtone);

void BM_ImportThousandNoteRingtone(benchmark::State& state) {
  const std::vector<std::uint8_t> bytes = ThousandNoteRingtone();
  // One sequence takes every import, so from the second pass on the time includes dealing with
  // what the previous import left.
  com::ComPtr<CMIDISequence> sequence = com::make<CMIDISequence>();
  for (auto _ : state) {
    com::ComPtr<com::MemoryStream> stream = com::CreateMemoryStream(bytes);
    if (sequence->ImportOtaRingtone(static_cast<com::IStream*>(stream.get())) != com::S_OK)
      state.SkipWithError("import failed");
  }
  state.SetItemsProcessed(state.iterations() * kNotes);
}
BENCHMARK(BM_ImportThousandNoteRingtone);

}  // namespace
}  // namespace tonebase
