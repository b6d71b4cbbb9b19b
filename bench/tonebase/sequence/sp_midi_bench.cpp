// The MIP computation over a large SP-MIDI sequence: 16 tracks on 16 channels, a million events
// in all, every channel listed. GetMIP walks every event once per call in the order of the
// sequence-wide event enumerator; RefreshMIP (before every save) answers all 16 entries in one
// walk. Items are events walked.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <random>

#include "tonebase/model/local_track.h"
#include "tonebase/sequence/midi_sequence.h"

namespace tonebase {
namespace {

constexpr std::uint32_t kTracks = 16;
constexpr std::uint32_t kEvents = 1'000'000;

// Each track a run of overlapping notes on its own channel at its own random pace.
com::ComPtr<CMIDISequence> SpMidiSequence() {
  com::ComPtr<CMIDISequence> sequence = com::make<CMIDISequence>();
  for (std::uint32_t t = 1; t < kTracks; ++t)
    sequence->CreateTrack();
  std::mt19937 rng(7);
  std::uint8_t channel = 0;
  for (const auto& [id, track] : sequence->tracks()) {
    std::uint32_t time = 0;
    for (std::uint32_t i = 0; i < kEvents / kTracks; i += 2) {
      const auto pitch = static_cast<std::uint8_t>(40 + rng() % 48);
      track->InsertNote(channel, time, time + 60 + rng() % 900, pitch, 100, false);
      time += 30 + rng() % 300;
    }
    ++channel;
  }
  CMIDISequence::PriorityList list;
  for (std::uint8_t c = 0; c < 16; ++c)
    list.push_back({static_cast<std::uint8_t>((c * 5) % 16), 0});
  sequence->WritePriorityList(list);
  return sequence;
}

void BM_GetMipOfEveryChannel(benchmark::State& state) {
  com::ComPtr<CMIDISequence> sequence = SpMidiSequence();
  const bool cumulative = state.range(0) != 0;
  for (auto _ : state) {
    for (std::uint8_t c = 0; c < 16; ++c) {
      std::int32_t mip = 0;
      sequence->GetMIP(c, cumulative ? 1 : 0, &mip);
      benchmark::DoNotOptimize(mip);
    }
  }
  state.SetItemsProcessed(state.iterations() * 16 * std::int64_t{kEvents});
}
BENCHMARK(BM_GetMipOfEveryChannel)
    ->ArgName("cumulative")
    ->Arg(1)
    ->Arg(0)
    ->Unit(benchmark::kMillisecond);

void BM_RefreshMipBeforeASave(benchmark::State& state) {
  com::ComPtr<CMIDISequence> sequence = SpMidiSequence();
  for (auto _ : state) {
    // A changed value each time, so that the message is rewritten as after an edit.
    sequence->WritePriorityList({});
    CMIDISequence::PriorityList list;
    for (std::uint8_t c = 0; c < 16; ++c)
      list.push_back({c, 0});
    sequence->WritePriorityList(list);
    sequence->RefreshMIP();
  }
  state.SetItemsProcessed(state.iterations() * std::int64_t{kEvents});
}
BENCHMARK(BM_RefreshMipBeforeASave)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace tonebase
