// Loading and saving a Standard MIDI File of a million events in 16 tracks (a conductor track
// and 15 tracks of notes, controllers and pitch bends, one channel each) through the sequence's
// IPersistStream, with and without the optimised save mode: events per second, and the memory
// a loaded sequence holds and the process's peak. Also a file of 65535 empty track chunks.

#include <benchmark/benchmark.h>
#include <malloc.h>
#include <sys/resource.h>

#include <cstdint>
#include <random>
#include <vector>

#include "platform/com/memory_stream.h"
#include "tonebase/model/stream_io.h"
#include "tonebase/sequence/midi_sequence.h"

namespace tonebase {
namespace {

constexpr std::size_t kEvents = 1'000'000;
constexpr std::size_t kTracks = 16;

using Bytes = std::vector<std::uint8_t>;

void PutBigEndian(Bytes& out, std::uint32_t value, int bytes) {
  for (int shift = 8 * (bytes - 1); shift >= 0; shift -= 8)
    out.push_back(static_cast<std::uint8_t>(value >> shift));
}

void PutVariableLength(Bytes& out, std::uint32_t value) {
  std::uint8_t bytes[4];
  out.insert(out.end(), bytes, bytes + EncodeVariableLength(value, bytes));
}

void PutChunk(Bytes& file, const Bytes& body) {
  file.insert(file.end(), {'M', 'T', 'r', 'k'});
  PutBigEndian(file, static_cast<std::uint32_t>(body.size() + 4), 4);
  file.insert(file.end(), body.begin(), body.end());
  file.insert(file.end(), {0x00, 0xFF, 0x2F, 0x00});
}

// A format 1 file of exactly kEvents events (end-of-track events not counted), as a sequencer
// would write it: status bytes always, note-offs as note-offs.
Bytes MillionEventFile() {
  std::mt19937 rng(11);
  Bytes file = {'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 1};
  PutBigEndian(file, kTracks, 2);
  PutBigEndian(file, 480, 2);

  // The conductor: a name, a time signature and a tempo change every four bars.
  constexpr std::size_t kConductorEvents = 200;
  Bytes conductor = {0x00, 0xFF, 0x03, 0x05, 'B',  'e',  'n',  'c', 'h',
                     0x00, 0xFF, 0x58, 0x04, 0x04, 0x02, 0x18, 0x08};
  for (std::size_t i = 2; i < kConductorEvents; ++i) {
    PutVariableLength(conductor, i == 2 ? 0 : 480 * 16);
    const std::uint32_t tempo = 400'000 + static_cast<std::uint32_t>(rng() % 200'000);
    conductor.insert(conductor.end(), {0xFF, 0x51, 0x03});
    PutBigEndian(conductor, tempo, 3);
  }
  PutChunk(file, conductor);

  const std::size_t per_track = (kEvents - kConductorEvents) / (kTracks - 1);
  for (std::size_t t = 1; t < kTracks; ++t) {
    const std::size_t events =
        per_track + (t == kTracks - 1 ? (kEvents - kConductorEvents) % (kTracks - 1) : 0);
    const auto channel = static_cast<std::uint8_t>(t - 1);
    Bytes body = {0x00, static_cast<std::uint8_t>(0xC0 | channel),
                  static_cast<std::uint8_t>(rng() % 128)};
    std::size_t written = 1;
    while (written < events) {
      if (written + 2 <= events && rng() % 8 != 0) {
        const auto pitch = static_cast<std::uint8_t>(36 + rng() % 48);
        PutVariableLength(body, rng() % 120);
        body.insert(body.end(), {static_cast<std::uint8_t>(0x90 | channel), pitch,
                                 static_cast<std::uint8_t>(1 + rng() % 127)});
        PutVariableLength(body, 30 + rng() % 240);
        body.insert(body.end(), {static_cast<std::uint8_t>(0x80 | channel), pitch, 0x40});
        written += 2;
      } else {
        PutVariableLength(body, rng() % 60);
        if (rng() % 2) {
          body.insert(body.end(), {static_cast<std::uint8_t>(0xB0 | channel), 7,
                                   static_cast<std::uint8_t>(rng() % 128)});
        } else {
          body.insert(body.end(), {static_cast<std::uint8_t>(0xE0 | channel), 0,
                                   static_cast<std::uint8_t>(rng() % 128)});
        }
        written += 1;
      }
    }
    PutChunk(file, body);
  }
  return file;
}

const Bytes& TheFile() {
  static const Bytes file = MillionEventFile();
  return file;
}

std::size_t HeapInUse() {
  return mallinfo2().uordblks;
}

double PeakResidentMegabytes() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return static_cast<double>(usage.ru_maxrss) / 1024.0;
}

com::ComPtr<CMIDISequence> Loaded(std::int32_t save_mode) {
  auto sequence = com::make<CMIDISequence>();
  sequence->put_OptimisedSaveMode(save_mode);
  sequence->Load(com::CreateMemoryStream(TheFile()).get());
  return sequence;
}

std::size_t EventCount(const CMIDISequence& sequence) {
  std::size_t count = 0;
  for (const auto& [id, track] : sequence.tracks())
    count += track->event_count();
  return count;
}

void Report(benchmark::State& state, std::size_t events) {
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * events));
  state.counters["peak_rss_MB"] = PeakResidentMegabytes();
}

void BM_Load(benchmark::State& state) {
  const auto input = com::CreateMemoryStream(TheFile());
  std::size_t held = 0, events = 0;
  for (auto _ : state) {
    auto sequence = com::make<CMIDISequence>();
    const std::size_t before = HeapInUse();
    if (sequence->Load(input.get()) != com::S_OK) state.SkipWithError("load failed");
    held = HeapInUse() - before;
    events = EventCount(*sequence);
    state.PauseTiming();
    sequence = nullptr;
    state.ResumeTiming();
  }
  if (events != kEvents) state.SkipWithError("events lost");
  Report(state, kEvents);
  state.counters["held_MB"] = static_cast<double>(held) / (1024.0 * 1024.0);
  state.counters["bytes_per_event"] = static_cast<double>(held) / kEvents;
}
BENCHMARK(BM_Load)->Unit(benchmark::kMillisecond);

// Saves into a memory stream reserved to the size estimate, as a file save does.
void BM_Save(benchmark::State& state) {
  const auto sequence = Loaded(static_cast<std::int32_t>(state.range(0)));
  std::size_t bytes = 0;
  for (auto _ : state) {
    std::uint64_t estimate = 0;
    sequence->GetSizeMax(&estimate);
    auto out = com::CreateMemoryStream();
    out->reserve(estimate);
    if (sequence->Save(out.get(), true) != com::S_OK) state.SkipWithError("save failed");
    bytes = out->bytes().size();
  }
  Report(state, kEvents);
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes));
}
BENCHMARK(BM_Save)->ArgName("optimised")->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);

// The figure the target is set for: a load and a save of the file together.
void BM_LoadAndSave(benchmark::State& state) {
  const auto input = com::CreateMemoryStream(TheFile());
  const auto mode = static_cast<std::int32_t>(state.range(0));
  for (auto _ : state) {
    auto sequence = com::make<CMIDISequence>();
    sequence->put_OptimisedSaveMode(mode);
    sequence->Load(input.get());
    std::uint64_t estimate = 0;
    sequence->GetSizeMax(&estimate);
    auto out = com::CreateMemoryStream();
    out->reserve(estimate);
    if (sequence->Save(out.get(), true) != com::S_OK) state.SkipWithError("save failed");
    state.PauseTiming();
    sequence = nullptr;
    state.ResumeTiming();
  }
  Report(state, kEvents);
}
BENCHMARK(BM_LoadAndSave)->ArgName("optimised")->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);

// A file of as many empty chunks as a header can announce: what the tracks themselves cost.
void BM_LoadEmptyTracks(benchmark::State& state) {
  Bytes file = {'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 1, 0xFF, 0xFF, 0x01, 0xE0};
  for (int i = 0; i < 0xFFFF; ++i)
    file.insert(file.end(), {'M', 'T', 'r', 'k', 0, 0, 0, 4, 0x00, 0xFF, 0x2F, 0x00});
  const auto input = com::CreateMemoryStream(file);
  std::size_t held = 0;
  for (auto _ : state) {
    auto sequence = com::make<CMIDISequence>();
    const std::size_t before = HeapInUse();
    if (sequence->Load(input.get()) != com::S_OK || sequence->tracks().size() != 0xFFFF)
      state.SkipWithError("load failed");
    held = HeapInUse() - before;
    state.PauseTiming();
    sequence = nullptr;
    state.ResumeTiming();
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * 0xFFFF));
  state.counters["held_MB"] = static_cast<double>(held) / (1024.0 * 1024.0);
  state.counters["bytes_per_track"] = static_cast<double>(held) / 0xFFFF;
  state.counters["peak_rss_MB"] = PeakResidentMegabytes();
}
BENCHMARK(BM_LoadEmptyTracks)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace tonebase
