// `ringtone render` as a whole process on ringtones of 1, 5 and 20 minutes: the peak resident
// memory of the process (every page it held, from the kernel's count), which stays flat because
// the audio streams to the file block by block; the WAV file's size beside it for scale. (The
// start of a command that neither plays nor renders, `ringtone info` of a small file, is measured
// beside the convert figures in bench/tonebase/sequence/convert_process_bench.cpp.)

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

ProcessRun Ringtone(const std::vector<std::string>& args) {
  std::vector<std::string> argv = {RINGTONE_BINARY};
  argv.insert(argv.end(), args.begin(), args.end());
  return RunProcess(argv, {"RINGSMITH_CONFIG_DIR=" + Folder().path() + "/config"});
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

}  // namespace
