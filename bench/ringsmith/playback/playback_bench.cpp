// What playback costs and how well it keeps time.
//
// RefillAt renders a sequence of 1,000,000 events through the stream player onto the capture
// device timed by a virtual clock, from its start, its middle and its end, and reports buffers per
// second: the cost of a buffer must not depend on where it lies. FillAt does the same for the
// rendering alone, without stream and clock. StartAt reports what starting
// there costs (the walk to the start position, once per Play). SchedulerLateness plays on the
// real clock and measures how late each message reaches the capture device after its due time
// (median, 99th percentile, worst, in microseconds). RenderAudio renders a thirty-second ringtone
// to samples as `ringtone render` does and reports how many times faster than real time it runs.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "platform/com/com_ptr.h"
#include "platform/com/safe_array.h"
#include "platform/com/variant.h"
#include "platform/midi/capture_log.h"
#include "platform/midi/midi_out.h"
#include "platform/midi/virtual_clock.h"
#include "platform/msgqueue/message_queue.h"
#include "platform/msgqueue/window.h"
#include "ringsmith/playback/midi_stream_player.h"
#include "ringsmith/playback/offline_playback.h"
#include "ringsmith/playback/playback_renderer.h"
#include "ringsmith/playback/playback_transport.h"
#include "ringsmith/playback/player_messages.h"
#include "tonebase/sequence/midi_sequence.h"

namespace {

using namespace std::chrono_literals;
using ringsmith::playback::CMIDIStreamPlayer;
using ringsmith::playback::PlaybackTransport;

constexpr std::uint32_t kDivision = 480;
constexpr std::uint32_t kTempo = 500000;  // a quarter note is half a second
constexpr std::uint32_t kBufferSpan = 4 * kDivision;

std::uint32_t CaptureDevice() {
  setenv("RINGSMITH_MIDI_CAPTURE", "1", 1);
  const std::uint32_t count = midi::midiOutGetNumDevs();
  for (std::uint32_t id = 0; id < count; ++id) {
    midi::MIDIOUTCAPSA caps;
    if (midi::midiOutGetDevCapsA(id, &caps, sizeof caps) == midi::MMSYSERR_NOERROR &&
        std::string(caps.szPname) == midi::kCaptureDeviceName) {
      return id;
    }
  }
  std::abort();
}

// notes_per_track notes on each of four tracks and channels, one every `every` ticks (a
// sixteenth note unless told), each lasting 100 ticks, with a tempo event at the start:
// 8 * notes_per_track events.
com::ComPtr<tonebase::IMIDISequence> MakeSequence(std::uint32_t notes_per_track,
                                                  std::uint32_t every = kDivision / 4) {
  auto sequence = com::make<tonebase::CMIDISequence>().query<tonebase::IMIDISequence>();
  sequence->put_TicksPerQuarterNote(kDivision);
  std::vector<com::ComPtr<tonebase::IMIDITrack>> tracks(4);
  sequence->GetTrack(0, tracks[0].put());
  for (std::size_t t = 1; t < tracks.size(); ++t)
    sequence->AddTrack(tracks[t].put());
  com::ComPtr<tonebase::IMIDIEvent> tempo;
  tracks[0]->InsertMetaEvent(
      0x51, 0, com::VARIANT(com::SafeArray::of<std::uint8_t>({0x07, 0xA1, 0x20})), tempo.put());
  for (std::uint32_t i = 0; i < notes_per_track; ++i) {
    for (std::uint8_t t = 0; t < 4; ++t) {
      const std::uint32_t on = i * every + t * 7;
      com::ComPtr<tonebase::IMIDIChannelEvent> note;
      tracks[t]->InsertNote(t, on, on + 100, static_cast<std::uint8_t>(48 + (i + t * 5) % 36), 90,
                            note.put());
    }
  }
  return sequence;
}

class BenchOwner final : public ringsmith::playback::PlayerOwner,
                         public ringsmith::playback::TransportHost {
 public:
  explicit BenchOwner(tonebase::IMIDISequence* sequence) : sequence_(sequence) {
    settings_.enable_profile = false;
  }
  ringsmith::playback::PlaybackSettings GetPlaybackSettings() const override { return settings_; }
  const ringsmith::profiles::PhoneProfile& GetPhoneProfile() const override { return profile_; }
  bool IsMuted(std::uint32_t, std::uint8_t) const override { return false; }
  void OnPlayerPositionChanged(std::uint32_t) override {}
  void OnNoChannelFits() override {}
  tonebase::IMIDISequence* GetDocumentSequence() override { return sequence_; }
  std::uint32_t GetEditingCursor() override { return cursor; }
  ringsmith::playback::TimeSelection GetTimeSelection() override { return {}; }
  void MoveEditingCursor(std::uint32_t) override {}
  void SetTransportDisplay(ringsmith::playback::TransportState) override {}
  void ShowPlayFailure() override {}
  void ShowEndOfPlayback() override {}

  std::uint32_t cursor = 0;

 private:
  tonebase::IMIDISequence* sequence_;
  ringsmith::playback::PlaybackSettings settings_;
  ringsmith::profiles::PhoneProfile profile_;
};

// The player and the transport on the capture device, with the calling thread as the UI thread.
struct Rig {
  explicit Rig(tonebase::IMIDISequence* sequence)
      : owner(sequence), player(nullptr, owner), transport(player, nullptr, owner) {
    window = msgqueue::Window::create([this](const msgqueue::Message& message) {
      if (message.number == ringsmith::playback::WM_PLAYER_BUFFER_DONE &&
          message.wparam != ringsmith::playback::kStartBuffer) {
        ++refills;
      }
      transport.HandleMessage(message);
      return msgqueue::LResult{0};
    });
    player.SetOwnerWindow(window->id());
    player.SelectDevice(static_cast<int>(CaptureDevice()));
  }

  std::unique_ptr<msgqueue::MessageQueue> queue = msgqueue::MessageQueue::create();
  BenchOwner owner;
  CMIDIStreamPlayer player;
  PlaybackTransport transport;
  std::unique_ptr<msgqueue::Window> window;
  std::int64_t refills = 0;
};

tonebase::IMIDISequence* MillionEvents() {
  static const auto sequence = MakeSequence(125'000);  // 1,000,000 events and the tempo
  return sequence.get();
}

tonebase::IMIDISequence* FourMillionEvents() {
  static const auto sequence = MakeSequence(500'000);
  return sequence.get();
}

std::uint32_t StartTick(int where, tonebase::IMIDISequence* sequence = MillionEvents()) {
  std::uint32_t duration = 0;
  sequence->get_Duration(&duration);
  return static_cast<std::uint32_t>(std::uint64_t{duration} * static_cast<std::uint64_t>(where) /
                                    100 / kBufferSpan * kBufferSpan);
}

void Settle(midi::VirtualClock& clock, msgqueue::MessageQueue& queue) {
  clock.advance(0ms);
  while (queue.pump_pending() > 0)
    clock.advance(0ms);
}

// Buffers per second from a start at where percent of the sequence.
void RefillAt(benchmark::State& state) {
  auto clock = std::make_shared<midi::VirtualClock>();
  midi::ScopedClock installed(clock);
  Rig rig(MillionEvents());
  rig.owner.cursor = StartTick(static_cast<int>(state.range(0)));
  rig.transport.Play();
  Settle(*clock, *rig.queue);
  const midi::ClockTime buffer_time = 4 * std::chrono::microseconds(kTempo);
  for (auto _ : state) {
    // One buffer plays out and comes back; the UI side fills the next.
    clock->advance(buffer_time);
    Settle(*clock, *rig.queue);
    state.PauseTiming();
    midi::clear_captured_messages();
    state.ResumeTiming();
  }
  state.counters["buffers_per_second"] =
      benchmark::Counter(static_cast<double>(rig.refills), benchmark::Counter::kIsRate);
  state.counters["start_tick"] = rig.owner.cursor;
  rig.transport.Stop();
  midi::clear_captured_messages();
}
BENCHMARK(RefillAt)->Arg(0)->Arg(50)->Arg(95)->Unit(benchmark::kMicrosecond)->UseRealTime();

// The rendering alone, without the stream: one Fill per iteration from a start at where
// percent of the sequence.
void FillAt(benchmark::State& state) {
  BenchOwner owner(MillionEvents());
  ringsmith::playback::PlaybackRenderer renderer(owner);
  renderer.SetTicksPerQuarterNote(kDivision);
  const std::uint32_t start = StartTick(static_cast<int>(state.range(0)));
  renderer.set_emit_cursor(start);
  if (com::failed(renderer.Seek(*MillionEvents(), start, 1))) {
    state.SkipWithError("no event after the start");
    return;
  }
  std::vector<midi::MIDIStreamEvent> records;
  std::size_t events = 0;
  for (auto _ : state) {
    if (com::failed(renderer.Fill(1, records))) {
      state.SkipWithError("fill failed");
      return;
    }
    events += records.size();
    benchmark::DoNotOptimize(records.data());
  }
  state.counters["buffers_per_second"] =
      benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
  state.counters["records_per_buffer"] =
      static_cast<double>(events) / static_cast<double>(state.iterations());
}
BENCHMARK(FillAt)->Arg(0)->Arg(50)->Arg(95)->Iterations(300)->Unit(benchmark::kMicrosecond);

// A Play at where percent: the positioning at the start and the first three buffers.
// The second argument is the size in millions of events (1 or 4); a pass of a loop over a time
// selection starts the same way.
void StartAt(benchmark::State& state) {
  auto clock = std::make_shared<midi::VirtualClock>();
  midi::ScopedClock installed(clock);
  tonebase::IMIDISequence* sequence = state.range(1) == 4 ? FourMillionEvents() : MillionEvents();
  Rig rig(sequence);
  rig.owner.cursor = StartTick(static_cast<int>(state.range(0)), sequence);
  for (auto _ : state) {
    rig.transport.Play();
    Settle(*clock, *rig.queue);
    state.PauseTiming();
    rig.transport.Stop();
    midi::clear_captured_messages();
    state.ResumeTiming();
  }
}
BENCHMARK(StartAt)
    ->Args({0, 1})
    ->Args({50, 1})
    ->Args({95, 1})
    ->Args({95, 4})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// Two seconds of a dense ringtone on the real clock: a note-on or note-off every few
// milliseconds on four channels.
void SchedulerLateness(benchmark::State& state) {
  const auto sequence = MakeSequence(16);  // 16 notes a track: two seconds
  std::vector<double> lateness_us;
  for (auto _ : state) {
    Rig rig(sequence.get());
    midi::clear_captured_messages();
    rig.transport.Play();
    rig.queue->pump_until(
        [&] { return rig.transport.state() == ringsmith::playback::TransportState::stopped; },
        msgqueue::deadline_after(10s));
    state.PauseTiming();
    rig.transport.Stop();
    std::vector<std::uint64_t> due_ticks;
    for (std::uint32_t i = 0; i < 16; ++i) {
      for (std::uint32_t t = 0; t < 4; ++t) {
        due_ticks.push_back(i * (kDivision / 4) + t * 7);
        due_ticks.push_back(i * (kDivision / 4) + t * 7 + 100);
      }
    }
    std::sort(due_ticks.begin(), due_ticks.end());
    std::vector<midi::TimedMessage> notes;
    for (const auto& m : midi::captured_messages()) {
      const std::uint32_t status = m.message & 0xF0;
      if (status == 0x90 || status == 0x80) notes.push_back(m);
    }
    // The stream starts timing when its first buffer arrives, and its first note is due then.
    const midi::ClockTime origin = notes.empty() ? midi::ClockTime(0) : notes.front().time;
    for (std::size_t i = 0; i < notes.size() && i < due_ticks.size(); ++i) {
      const midi::ClockTime due =
          origin + std::chrono::nanoseconds(due_ticks[i] * kTempo * 1000 / kDivision);
      lateness_us.push_back(std::chrono::duration<double, std::micro>(notes[i].time - due).count());
    }
    midi::clear_captured_messages();
    state.ResumeTiming();
  }
  std::sort(lateness_us.begin(), lateness_us.end());
  const auto quantile = [&](double q) {
    return lateness_us.empty()
               ? 0.0
               : lateness_us[static_cast<std::size_t>(q * double(lateness_us.size() - 1))];
  };
  state.counters["median_us"] = quantile(0.5);
  state.counters["p99_us"] = quantile(0.99);
  state.counters["max_us"] = lateness_us.empty() ? 0.0 : lateness_us.back();
  state.counters["messages"] = static_cast<double>(lateness_us.size());
}
BENCHMARK(SchedulerLateness)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();

// Thirty seconds of a busy four-part ringtone (sixteen notes a second) rendered to samples, the
// loading of the SoundFont included.
void RenderAudio(benchmark::State& state) {
  setenv("RINGSMITH_MIDI_CAPTURE", "1", 1);
  const auto sequence = MakeSequence(120, kDivision / 2);  // 120 eighths at 120 a minute: 30 s
  ringsmith::profiles::PhoneProfile profile;
  ringsmith::playback::PlaybackSettings settings;
  settings.enable_profile = false;
  double audio_seconds = 0;
  for (auto _ : state) {
    std::vector<std::int16_t> pcm;
    ringsmith::playback::OfflinePlayback playback;
    std::string detail;
    if (com::failed(ringsmith::playback::RenderPlaybackAudio(*sequence, settings, profile, {}, &pcm,
                                                             &playback, &detail))) {
      state.SkipWithError(detail.c_str());
      return;
    }
    audio_seconds += static_cast<double>(pcm.size() / 2) / 44100.0;
    benchmark::DoNotOptimize(pcm.data());
  }
  state.counters["times_real_time"] =
      benchmark::Counter(audio_seconds, benchmark::Counter::kIsRate);
}
BENCHMARK(RenderAudio)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
