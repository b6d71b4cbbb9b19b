// Whole processes on the generated files: the tool's convert command against portSMF's load and
// save of the same file in the same run (time and peak resident memory of each), the bytes per
// event a loaded model holds at one and four million events (resident growth in a fresh
// process), and the tool's info command on a small file.

#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <map>
#include <string>

#include "bench/tonebase/support/generated_midi_file.h"
#include "bench/tonebase/support/process_figures.h"

namespace tonebase::bench {
namespace {

constexpr double kMiB = 1024.0 * 1024.0;

const RunFolder& Folder() {
  static const RunFolder folder("convert-bench");
  return folder;
}

// The generated file of that many events, written once per run.
const std::string& FileOf(std::size_t events) {
  static std::map<std::size_t, std::string> paths;
  auto [it, fresh] = paths.try_emplace(events);
  if (fresh) {
    it->second = Folder().path() + "/generated-" + std::to_string(events) + ".mid";
    if (!WriteFile(it->second, GeneratedMidiFile(events))) it->second.clear();
  }
  return it->second;
}

std::vector<std::string> ToolEnvironment() {
  return {"RINGSMITH_CONFIG_DIR=" + Folder().path() + "/config"};
}

ProcessRun Ringtone(const std::vector<std::string>& args) {
  std::vector<std::string> argv = {RINGTONE_BINARY};
  argv.insert(argv.end(), args.begin(), args.end());
  return RunProcess(argv, ToolEnvironment());
}

void BM_ConvertAgainstPortSmf(benchmark::State& state) {
  const std::string& in = FileOf(1'000'000);
  const std::string out = Folder().path() + "/converted.mid";
  const std::string portsmf_out = Folder().path() + "/portsmf.mid";
  // The first run registers the component library in the run's registry.
  if (in.empty() || !Ringtone({"convert", in, out}).ok) {
    state.SkipWithError("ringtone convert failed");
    return;
  }
  double ringtone_seconds = 0, portsmf_seconds = 0;
  std::size_t ringtone_peak = 0, portsmf_peak = 0;
  for (auto _ : state) {
    const ProcessRun ours = Ringtone({"convert", in, out});
    const ProcessRun theirs = RunProcess({PORTSMF_CONVERT_BINARY, in, portsmf_out});
    if (!ours.ok || !theirs.ok) {
      state.SkipWithError("a conversion failed");
      return;
    }
    state.SetIterationTime(ours.seconds);
    ringtone_seconds += ours.seconds;
    portsmf_seconds += theirs.seconds;
    ringtone_peak = std::max(ringtone_peak, ours.peak_resident_bytes);
    portsmf_peak = std::max(portsmf_peak, theirs.peak_resident_bytes);
  }
  const auto n = static_cast<double>(state.iterations());
  state.counters["ringtone_ms"] = 1000 * ringtone_seconds / n;
  state.counters["portsmf_ms"] = 1000 * portsmf_seconds / n;
  state.counters["ratio"] = ringtone_seconds / portsmf_seconds;
  state.counters["ringtone_peak_MiB"] = static_cast<double>(ringtone_peak) / kMiB;
  state.counters["portsmf_peak_MiB"] = static_cast<double>(portsmf_peak) / kMiB;
}
BENCHMARK(BM_ConvertAgainstPortSmf)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_ModelBytesPerEvent(benchmark::State& state) {
  const std::string& in = FileOf(static_cast<std::size_t>(state.range(0)));
  std::size_t events = 0, held = 0, peak = 0;
  for (auto _ : state) {
    const ProcessRun run = RunProcess({MODEL_MEMORY_BINARY, in});
    std::size_t run_events = 0, run_held = 0;
    if (!run.ok || std::sscanf(run.output.c_str(), "%zu %zu", &run_events, &run_held) != 2) {
      state.SkipWithError("model_memory failed");
      return;
    }
    // The least of the runs: noise of a shared machine only ever adds pages.
    held = held == 0 ? run_held : std::min(held, run_held);
    events = run_events;
    peak = std::max(peak, run.peak_resident_bytes);
  }
  state.counters["events"] = static_cast<double>(events);
  state.counters["bytes_per_event"] = static_cast<double>(held) / static_cast<double>(events);
  state.counters["held_MiB"] = static_cast<double>(held) / kMiB;
  state.counters["peak_MiB"] = static_cast<double>(peak) / kMiB;
}
BENCHMARK(BM_ModelBytesPerEvent)
    ->ArgName("events")
    ->Arg(1'000'000)
    ->Arg(4'000'000)
    ->Iterations(3)
    ->Unit(benchmark::kMillisecond);

void BM_InfoProcess(benchmark::State& state) {
  const std::string in = std::string(SAMPLES_DIR) + "/ringsmith-polyphony.mid";
  if (!Ringtone({"info", in}).ok) {
    state.SkipWithError("ringtone info failed");
    return;
  }
  std::size_t peak = 0;
  for (auto _ : state) {
    const ProcessRun run = Ringtone({"info", in});
    if (!run.ok) {
      state.SkipWithError("ringtone info failed");
      return;
    }
    state.SetIterationTime(run.seconds);
    peak = std::max(peak, run.peak_resident_bytes);
  }
  state.counters["peak_MiB"] = static_cast<double>(peak) / kMiB;
}
BENCHMARK(BM_InfoProcess)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace tonebase::bench
