// The ringtone tool as whole processes:
// - `ringtone render` on ringtones of 1, 5 and 20 minutes: the peak resident memory of the
//   process (every page it held, from the kernel's count), which stays flat because the audio
//   streams to the file block by block; the WAV file's size beside it for scale;
// - `ringtone info` of a small file against the same run with FluidSynth and its libraries
//   preloaded, as every run loaded them before the synthesizer had a library of its own: the two
//   alternate, so that a busy machine slows both alike and their ratio stays meaningful. (The
//   info figure alone stands beside the convert figures in convert_process_bench.)
// - `ringtone info` of that file against an empty C++ program, alternating likewise: the
//   difference is what the tool's own libraries and work add to the start of any C++ process,
//   the figure that stays put while the machine's load moves both.

#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "bench/tonebase/support/process_figures.h"

namespace {

using tonebase::bench::ProcessRun;
using tonebase::bench::RunFolder;
using tonebase::bench::RunProcess;

constexpr double kMiB = 1024.0 * 1024.0;

const RunFolder& Folder() {
  static const RunFolder folder("ringtone-bench");
  return folder;
}

ProcessRun Ringtone(const std::vector<std::string>& args,
                    const std::vector<std::string>& extra_env = {}) {
  std::vector<std::string> argv = {RINGTONE_BINARY};
  argv.insert(argv.end(), args.begin(), args.end());
  std::vector<std::string> env = {"RINGSMITH_CONFIG_DIR=" + Folder().path() + "/config"};
  env.insert(env.end(), extra_env.begin(), extra_env.end());
  return RunProcess(argv, env);
}

void PutQuantity(std::vector<unsigned char>& out, std::uint32_t value) {
  unsigned char groups[5];
  int count = 0;
  do {
    groups[count++] = static_cast<unsigned char>(value & 0x7F);
    value >>= 7;
  } while (value);
  while (count > 1)
    out.push_back(static_cast<unsigned char>(0x80 | groups[--count]));
  out.push_back(groups[0]);
}

// A ringtone of `minutes` at the default tempo, 96 ticks per quarter note: four voices on four
// channels, each starting a note every quarter note, eight notes a second in all.
std::string TuneOf(int minutes) {
  const std::string path = Folder().path() + "/tune-" + std::to_string(minutes) + ".mid";
  if (std::filesystem::exists(path)) return path;
  std::vector<unsigned char> track;
  const std::uint32_t quarters = static_cast<std::uint32_t>(minutes) * 120;
  for (int channel = 0; channel < 4; ++channel) {
    PutQuantity(track, 0);
    track.insert(track.end(), {static_cast<unsigned char>(0xC0 + channel),
                               static_cast<unsigned char>(channel * 8)});
  }
  for (std::uint32_t q = 0; q < quarters; ++q) {
    for (int voice = 0; voice < 4; ++voice) {
      const auto status = static_cast<unsigned char>(0x90 + voice);
      const auto pitch = static_cast<unsigned char>(48 + voice * 7 + q % 5);
      PutQuantity(track, voice == 0 ? 0 : 24);  // voices 24 ticks apart
      track.insert(track.end(), {status, pitch, 100});
    }
    for (int voice = 0; voice < 4; ++voice) {
      const auto pitch = static_cast<unsigned char>(48 + voice * 7 + q % 5);
      PutQuantity(track, voice == 0 ? 20 : 0);
      track.insert(track.end(), {static_cast<unsigned char>(0x80 + voice), pitch, 64});
    }
  }
  PutQuantity(track, 0);
  track.insert(track.end(), {0xFF, 0x2F, 0x00});
  std::vector<unsigned char> file = {'M', 'T', 'h', 'd', 0,  0,   0,   6,   0,
                                     0,   0,   1,   0,   96, 'M', 'T', 'r', 'k'};
  const auto size = static_cast<std::uint32_t>(track.size());
  for (int shift = 24; shift >= 0; shift -= 8)
    file.push_back(static_cast<unsigned char>(size >> shift));
  file.insert(file.end(), track.begin(), track.end());
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(file.data()), static_cast<std::streamsize>(file.size()));
  return path;
}

void BM_RenderPeakMemory(benchmark::State& state) {
  const int minutes = static_cast<int>(state.range(0));
  const std::string in = TuneOf(minutes);
  const std::string out = Folder().path() + "/tune.wav";
  std::size_t peak = 0;
  for (auto _ : state) {
    const ProcessRun run = Ringtone({"--quiet", "render", in, "-o", out, "--max-length", "1h"});
    if (!run.ok) {
      state.SkipWithError("ringtone render failed");
      return;
    }
    state.SetIterationTime(run.seconds);
    peak = std::max(peak, run.peak_resident_bytes);
  }
  std::error_code error;
  const auto wav = std::filesystem::file_size(out, error);
  state.counters["peak_MiB"] = static_cast<double>(peak) / kMiB;
  state.counters["wav_MiB"] = error ? 0.0 : static_cast<double>(wav) / kMiB;
  std::filesystem::remove(out, error);
}
BENCHMARK(BM_RenderPeakMemory)
    ->ArgName("minutes")
    ->Arg(1)
    ->Arg(5)
    ->Arg(20)
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values.empty() ? 0.0 : values[values.size() / 2];
}

void BM_InfoAgainstEmptyProgram(benchmark::State& state) {
  const std::string in = std::string(SAMPLES_DIR) + "/ringsmith-polyphony.mid";
  if (!Ringtone({"info", in}).ok || !RunProcess({EMPTY_PROGRAM}).ok) {
    state.SkipWithError("ringtone info or the empty program failed");
    return;
  }
  std::vector<double> info, empty;
  for (auto _ : state) {
    const ProcessRun a = Ringtone({"info", in});
    const ProcessRun b = RunProcess({EMPTY_PROGRAM});
    if (!a.ok || !b.ok) {
      state.SkipWithError("ringtone info or the empty program failed");
      return;
    }
    state.SetIterationTime(a.seconds);
    info.push_back(a.seconds);
    empty.push_back(b.seconds);
  }
  state.counters["median_ms"] = Median(info) * 1e3;
  state.counters["empty_median_ms"] = Median(empty) * 1e3;
  state.counters["beyond_empty_ms"] = (Median(info) - Median(empty)) * 1e3;
}
BENCHMARK(BM_InfoAgainstEmptyProgram)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(2.0);

void BM_InfoAgainstSynthesizerLoaded(benchmark::State& state) {
  const std::string in = std::string(SAMPLES_DIR) + "/ringsmith-polyphony.mid";
  const std::vector<std::string> preloaded = {"LD_PRELOAD=" FLUIDSYNTH_LIBRARY};
  if (!Ringtone({"info", in}).ok || !Ringtone({"info", in}, preloaded).ok) {
    state.SkipWithError("ringtone info failed");
    return;
  }
  std::vector<double> alone, loaded;
  for (auto _ : state) {
    const ProcessRun a = Ringtone({"info", in});
    const ProcessRun b = Ringtone({"info", in}, preloaded);
    if (!a.ok || !b.ok) {
      state.SkipWithError("ringtone info failed");
      return;
    }
    state.SetIterationTime(a.seconds);
    alone.push_back(a.seconds);
    loaded.push_back(b.seconds);
  }
  state.counters["median_ms"] = Median(alone) * 1e3;
  state.counters["with_synth_median_ms"] = Median(loaded) * 1e3;
  state.counters["ratio"] = Median(loaded) > 0 ? Median(alone) / Median(loaded) : 0.0;
}
BENCHMARK(BM_InfoAgainstSynthesizerLoaded)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->MinTime(2.0);

}  // namespace
