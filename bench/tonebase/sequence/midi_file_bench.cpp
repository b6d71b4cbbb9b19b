// Loading and saving a Standard MIDI File of a million events in 16 tracks (a conductor track
// and 15 tracks of notes, controllers and pitch bends, one channel each) through the sequence's
// IPersistStream, with and without the optimised save mode, with the chunks handled on several
// threads (as a big file is) or one after another: events per second and the process's peak. Also a
// file of 65535 empty track chunks and what each of them holds, and files of tempo events that all
// stand at tick 0.

#include <benchmark/benchmark.h>
#include <malloc.h>
#include <sys/resource.h>

#include <cstdint>
#include <vector>

#include "bench/tonebase/support/generated_midi_file.h"
#include "platform/com/memory_stream.h"
#include "tonebase/sequence/midi_sequence.h"

namespace tonebase {
namespace {

constexpr std::size_t kEvents = 1'000'000;

using Bytes = std::vector<std::uint8_t>;

const Bytes& TheFile() {
  static const Bytes file = bench::GeneratedMidiFile(kEvents);
  return file;
}

// Bytes the allocator hands out, mapped blocks included. Only for the empty-track file, whose
// tracks hold no records; the model's bytes per event are measured as resident
// growth in a process of their own (convert_process_bench).
std::size_t AllocatedBytes() {
  const struct mallinfo2 info = mallinfo2();
  return info.uordblks + info.hblkhd;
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

ChunkThreads ThreadsOf(std::int64_t arg) {
  return arg ? ChunkThreads::kBySize : ChunkThreads::kNever;
}

void BM_Load(benchmark::State& state) {
  const auto input = com::CreateMemoryStream(TheFile());
  std::size_t events = 0;
  for (auto _ : state) {
    auto sequence = com::make<CMIDISequence>();
    sequence->set_chunk_threads(ThreadsOf(state.range(0)));
    if (sequence->Load(input.get()) != com::S_OK) state.SkipWithError("load failed");
    events = EventCount(*sequence);
    state.PauseTiming();
    sequence = nullptr;
    state.ResumeTiming();
  }
  if (events != kEvents) state.SkipWithError("events lost");
  Report(state, kEvents);
}
BENCHMARK(BM_Load)->ArgName("threads")->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);

// Saves into a memory stream reserved to the size estimate, as a file save does.
void BM_Save(benchmark::State& state) {
  const auto sequence = Loaded(static_cast<std::int32_t>(state.range(0)));
  sequence->set_chunk_threads(ThreadsOf(state.range(1)));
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
BENCHMARK(BM_Save)
    ->ArgNames({"optimised", "threads"})
    ->Args({1, 1})
    ->Args({1, 0})
    ->Args({0, 1})
    ->Unit(benchmark::kMillisecond);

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
    const std::size_t before = AllocatedBytes();
    if (sequence->Load(input.get()) != com::S_OK || sequence->tracks().size() != 0xFFFF)
      state.SkipWithError("load failed");
    held = AllocatedBytes() - before;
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

// 160,000 tempo events at tick 0 in one chunk (a file of 1.1 MB): each takes its place in the
// sequence's tempo list after those of its time, which must not cost a walk of the list.
void BM_LoadEqualTimeTempos(benchmark::State& state) {
  const auto tempos = static_cast<std::size_t>(state.range(0));
  Bytes body;
  body.reserve(tempos * 7 + 4);
  for (std::size_t i = 0; i < tempos; ++i)
    body.insert(body.end(), {0x00, 0xFF, 0x51, 0x03, 0x07, 0xA1, static_cast<std::uint8_t>(i)});
  body.insert(body.end(), {0x00, 0xFF, 0x2F, 0x00});
  const auto length = static_cast<std::uint32_t>(body.size());
  Bytes file = {'M',
                'T',
                'h',
                'd',
                0,
                0,
                0,
                6,
                0,
                0,
                0,
                1,
                0x01,
                0xE0,
                'M',
                'T',
                'r',
                'k',
                static_cast<std::uint8_t>(length >> 24),
                static_cast<std::uint8_t>(length >> 16),
                static_cast<std::uint8_t>(length >> 8),
                static_cast<std::uint8_t>(length)};
  file.insert(file.end(), body.begin(), body.end());
  const auto input = com::CreateMemoryStream(file);
  for (auto _ : state) {
    auto sequence = com::make<CMIDISequence>();
    if (sequence->Load(input.get()) != com::S_OK || sequence->tempo_list().size() != tempos)
      state.SkipWithError("load failed");
    state.PauseTiming();
    sequence = nullptr;
    state.ResumeTiming();
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * tempos));
  state.counters["file_MB"] = static_cast<double>(file.size()) / (1024.0 * 1024.0);
}
BENCHMARK(BM_LoadEqualTimeTempos)->Arg(160'000)->Arg(1'000'000)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace tonebase
