// How closely a stream keeps time on the real clock, and how fast offline rendering runs.
//
// SchedulerLateness plays buffers of notes on the capture device and measures, for each message,
// how long after its due time it was recorded (median, 99th percentile and worst, in
// microseconds). OfflineRendering renders ten seconds of chords and reports how many seconds of
// audio it makes per second (times real time).

#include <benchmark/benchmark.h>

#include <algorithm>
#include <condition_variable>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/midi/capture_log.h"
#include "platform/midi/clock.h"
#include "platform/midi/midi_out.h"
#include "platform/midi/offline_renderer.h"

namespace {

using namespace std::chrono_literals;

// 1,000 ticks per quarter note at 1,000,000 microseconds per quarter note: one tick per
// millisecond.
constexpr std::uint32_t kDivision = 1000;
constexpr std::uint32_t kTempo = 1000000;
constexpr int kBuffers = 4;
constexpr int kEventsPerBuffer = 150;

std::uint32_t capture_device() {
  setenv("RINGSMITH_MIDI_CAPTURE", "1", 1);
  const std::uint32_t count = midi::midiOutGetNumDevs();
  for (std::uint32_t id = 0; id < count; ++id) {
    midi::MIDIOUTCAPSA caps;
    if (midi::midiOutGetDevCapsA(id, &caps, sizeof caps) == 0 &&
        std::string(caps.szPname) == midi::kCaptureDeviceName) {
      return id;
    }
  }
  std::abort();
}

void SchedulerLateness(benchmark::State& state) {
  const std::uint32_t device = capture_device();
  // Deltas of 1 to 3 ms, so that some waits are short and some longer.
  std::vector<std::vector<midi::MIDIStreamEvent>> buffers(kBuffers);
  std::vector<std::uint64_t> due_ticks;
  std::uint64_t tick = 0;
  for (auto& events : buffers) {
    for (int i = 0; i < kEventsPerBuffer; ++i) {
      const std::uint32_t delta = 1 + static_cast<std::uint32_t>(i % 3);
      tick += delta;
      due_ticks.push_back(tick);
      const bool on = i % 2 == 0;
      events.push_back({delta, 0, midi::short_message_event(on ? 0x90 : 0x80, 60, on ? 100 : 0)});
    }
  }

  std::vector<double> lateness_us;
  for (auto _ : state) {
    std::mutex mutex;
    std::condition_variable all_back;
    int returned = 0;
    midi::HMIDISTRM stream{};
    std::uint32_t id = device;
    midi::midiStreamOpen(&stream, &id, 1,
                         [&](midi::HMIDISTRM, midi::MidiOutMessage message, midi::MIDIHDR*) {
                           if (message != midi::MOM_DONE) return;
                           std::lock_guard lock(mutex);
                           ++returned;
                           all_back.notify_all();
                         });
    midi::MIDIPROPTIMEDIV division;
    division.dwTimeDiv = kDivision;
    midi::midiStreamProperty(stream, &division, midi::MIDIPROP_SET | midi::MIDIPROP_TIMEDIV);
    midi::MIDIPROPTEMPO tempo;
    tempo.dwTempo = kTempo;
    midi::midiStreamProperty(stream, &tempo, midi::MIDIPROP_SET | midi::MIDIPROP_TEMPO);
    std::vector<midi::MIDIHDR> headers(kBuffers);
    for (int b = 0; b < kBuffers; ++b) {
      headers[b].lpData = reinterpret_cast<char*>(buffers[b].data());
      headers[b].dwBufferLength = headers[b].dwBytesRecorded =
          static_cast<std::uint32_t>(buffers[b].size() * sizeof(midi::MIDIStreamEvent));
      midi::midiOutPrepareHeader(stream, &headers[b], sizeof headers[b]);
      midi::midiStreamOut(stream, &headers[b], sizeof headers[b]);
    }
    midi::clear_captured_messages();
    // Taken before the stream starts, so every lateness measured includes the start itself.
    const midi::ClockTime start = midi::current_clock()->now();
    midi::midiStreamRestart(stream);
    {
      std::unique_lock lock(mutex);
      all_back.wait(lock, [&] { return returned == kBuffers; });
    }
    state.PauseTiming();
    const auto sent = midi::captured_messages();
    for (std::size_t i = 0; i < sent.size() && i < due_ticks.size(); ++i) {
      const midi::ClockTime due = start + std::chrono::milliseconds(due_ticks[i]);
      lateness_us.push_back(std::chrono::duration<double, std::micro>(sent[i].time - due).count());
    }
    midi::midiStreamClose(stream);
    state.ResumeTiming();
  }
  std::sort(lateness_us.begin(), lateness_us.end());
  const auto quantile = [&](double q) {
    return lateness_us[static_cast<std::size_t>(q * double(lateness_us.size() - 1))];
  };
  state.counters["median_us"] = quantile(0.5);
  state.counters["p99_us"] = quantile(0.99);
  state.counters["max_us"] = lateness_us.back();
  state.counters["messages"] = static_cast<double>(lateness_us.size());
}
BENCHMARK(SchedulerLateness)->Iterations(5)->Unit(benchmark::kMillisecond)->UseRealTime();

void OfflineRendering(benchmark::State& state) {
  std::unique_ptr<midi::OfflineRenderer> renderer;
  if (midi::OfflineRenderer::create({}, renderer) != 0) {
    state.SkipWithError("no SoundFont");
    return;
  }
  // Four-note chords every 250 ms for ten seconds, each held 200 ms.
  constexpr auto kLength = 10s;
  std::vector<midi::TimedMessage> messages;
  for (auto at = 0ms; at < kLength; at += 250ms) {
    const std::uint8_t root = static_cast<std::uint8_t>(48 + (at / 250ms) % 12);
    for (std::uint8_t step : {0, 4, 7, 12}) {
      messages.push_back({at, midi::short_message_event(0x90, root + step, 100)});
    }
    for (std::uint8_t step : {0, 4, 7, 12}) {
      messages.push_back({at + 200ms, midi::short_message_event(0x80, root + step, 0)});
    }
  }
  std::vector<std::int16_t> pcm;
  for (auto _ : state) {
    pcm.clear();
    renderer->render_messages(messages, 0ms, pcm);
    benchmark::DoNotOptimize(pcm.data());
  }
  const double audio_seconds = double(pcm.size() / 2) / renderer->sample_rate();
  state.counters["times_real_time"] =
      benchmark::Counter(audio_seconds * double(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(OfflineRendering)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
