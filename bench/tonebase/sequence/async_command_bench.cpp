// The asynchronous commands on a sequence of 1,000,000 events built in memory: a track of
// notes on four channels with volume and pan controllers, program changes, tempo changes and
// markers. BM_Exec runs each command as a client does (Exec, then dispatching until the window
// is gone); BM_ReportingShare runs it on a worker of its own whose reports go to the same
// window, timing every report, and gives the part of the command's time spent reporting.

#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <thread>
#include <vector>

#include "platform/com/dispatch_sink.h"
#include "platform/msgqueue/message_queue.h"
#include "platform/msgqueue/window.h"
#include "tonebase/model/local_track.h"
#include "tonebase/sequence/command_thread.h"
#include "tonebase/sequence/midi_sequence.h"
#include "tonebase/sequence/track_commands.h"

namespace tonebase {
namespace {

using Clock = std::chrono::steady_clock;

// The exact size of the test sequence: MillionEventSequence pads with markers to reach it, so
// results of different commands refer to the same content.
constexpr std::uint32_t kEvents = 1'000'000;
// Also the length of each note, since a note is ended at the time the next one starts.
constexpr std::uint32_t kStep = 30;  // ticks between notes

DetachedEvent ChannelRecord(std::uint32_t time, std::int32_t status, std::uint8_t channel,
                            std::uint8_t data1, std::uint8_t data2) {
  DetachedEvent e{CLocalMIDIEvent::Channel(time, status), 0, {}};
  e.record.set_channel(channel);
  e.record.set_data1(data1);
  e.record.set_data2(data2);
  return e;
}

DetachedEvent MetaRecord(std::uint32_t time, std::uint8_t type,
                         std::vector<std::uint8_t> data = {}) {
  return DetachedEvent{CLocalMIDIEvent::Meta(time, type), 0, std::move(data)};
}

// Appended in time order, as a file is read, and paired afterwards.
com::ComPtr<CMIDISequence> MillionEventSequence() {
  com::ComPtr<CMIDISequence> sequence = com::make<CMIDISequence>();
  CLocalMIDITrack& track = *sequence->FindTrack(0);
  std::vector<std::uint32_t> ids;
  ids.reserve(kEvents);
  // Collects the ids in the order added. The size of the list doubles as the event count that the
  // loops below test, and PairNotes needs the whole list at the end.
  const auto add = [&](const DetachedEvent& record) {
    std::uint32_t id = kNoEvent;
    track.AddEvent(record, CLocalMIDITrack::kNone, false, false, &id);
    ids.push_back(id);
  };
  std::uint32_t time = 0;
  std::uint32_t n = 0;
  // One pass adds at most six events and the closing note-off one more, so a margin of 8 can't
  // overshoot. Leaving the loop with between kEvents - 8 and kEvents - 3 events leaves 2 to 7
  // markers to add.
  for (; ids.size() + 8 < kEvents; ++n, time += kStep) {
    const auto channel = static_cast<std::uint8_t>(n % 4);
    const auto pitch = static_cast<std::uint8_t>(48 + n % 24);
    if (n % 64 == 0) add(ChannelRecord(time, status::kProgramChange, channel, n % 128, 0));
    // Volume (7) at n = 0, 16, 32 and pan (10) at n = 8, 24, 40. As 8 is a multiple of 4, these
    // all fall on channel 0, as do the program changes above.
    if (n % 8 == 0) add(ChannelRecord(time, status::kControlChange, channel, n % 16 ? 10 : 7, 100));
    if (n % 1000 == 0) add(MetaRecord(time, 0x51, {0x07, 0xA1, 0x20}));
    if (n % 5000 == 0) add(MetaRecord(time, 0x06));
    // A note-off first when notes overlap: the one of the note before ends here.
    if (n > 0) add(ChannelRecord(time, status::kNoteOff, (n - 1) % 4, 48 + (n - 1) % 24, 0));
    add(ChannelRecord(time, status::kNoteOn, channel, pitch, 90));
  }
  // Here n and time have already moved one step past the last note, so it gets the same 30 ticks
  // as the others.
  add(ChannelRecord(time, status::kNoteOff, (n - 1) % 4, 48 + (n - 1) % 24, 0));
  // The padding markers all share the final time, so they don't lengthen the sequence.
  while (ids.size() < kEvents)
    add(MetaRecord(time, 0x06));
  track.PairNotes(ids);
  for (unsigned channel = 0; channel < 4; ++channel)
    track.CheckInstrumentStart(channel);
  return sequence;
}

// Reads the last entry of the event list, so track 0 must exist and hold at least one event.
std::uint32_t LengthOf(const CMIDISequence& sequence) {
  const CLocalMIDITrack& track = *sequence.FindTrack(0);
  return track.Find(track.list().back())->time_stamp();
}

// Scales the time parameters to the sequence, so that the edits fall inside its content. With a
// length of 1200, inserting gets 600 and 480, deleting 300 and 300, cropping 300 and 600. The
// other commands share one set of option flags.
CommandRequest RequestFor(std::uint32_t command, std::uint32_t length) {
  switch (command) {
    case kCommandInsertTime:
      return {command, length / 2, 480};
    case kCommandDeleteTime:
      return {command, length / 4, length / 4};
    case kCommandCrop:
      return {command, length / 4, length / 2};
    default:
      return {command, kResetVolumeControllers | kSetVelocities, 0};
  }
}

class CountingListener final : public com::DispatchSink<IMIDIAsyncCommandEvents> {
 public:
  com::HRESULT Progress(std::int32_t) override {
    ++progress;
    return com::S_OK;
  }
  com::HRESULT End() override {
    ended = true;
    return com::S_OK;
  }
  com::HRESULT SetString(std::uint32_t, std::uint32_t, std::int32_t, std::int32_t) override {
    return com::S_OK;
  }
  std::int64_t progress = 0;
  bool ended = false;
};

msgqueue::MessageQueue& ThreadQueue() {
  static const std::unique_ptr<msgqueue::MessageQueue> queue = msgqueue::MessageQueue::create();
  return *queue;
}

// Each iteration builds a new sequence, because the commands change the one they run on. Building,
// subscribing and teardown happen with the timer paused.
void BM_Exec(benchmark::State& state) {
  const auto command = static_cast<std::uint32_t>(state.range(0));
  msgqueue::MessageQueue& queue = ThreadQueue();
  std::int64_t progress = 0;
  for (auto _ : state) {
    state.PauseTiming();
    com::ComPtr<CMIDISequence> sequence = MillionEventSequence();
    const CommandRequest request = RequestFor(command, LengthOf(*sequence));
    const com::ComPtr<CountingListener> listener = com::make<CountingListener>();
    com::ComPtr<com::IConnectionPoint> point;
    sequence->FindConnectionPoint(IMIDIAsyncCommandEvents::iid, point.put());
    std::uint32_t cookie = 0;
    point->Advise(listener.get(), &cookie);
    state.ResumeTiming();

    sequence->Exec(request.command, request.param1, request.param2);
    // The end of the command is recognised by its window disappearing, so the timed part includes
    // dispatching the messages that lead up to it.
    queue.pump_until([&] { return !sequence->command_worker().window().exists(); });

    state.PauseTiming();
    progress += listener->progress;
    point->Unadvise(cookie);
    point = nullptr;
    // Released by hand while the timer is paused. Left to the end of the scope, freeing a million
    // events would be timed.
    sequence = nullptr;
    state.ResumeTiming();
  }
  // Averaged over the iterations: two runs with 100 calls each give 100.
  state.counters["progress_calls"] =
      benchmark::Counter(static_cast<double>(progress), benchmark::Counter::kAvgIterations);
}

// Forwards to the notify window as the worker's own reporter does, timing each report.
class TimedReporter final : public CommandReporter {
 public:
  explicit TimedReporter(msgqueue::WindowId window) : window_(window) {}

  void SetString(std::uint32_t placement, std::uint32_t string, std::int32_t item,
                 std::int32_t count) override {
    const Clock::time_point start = Clock::now();
    // The message carries only the address of this local array, so it has to be handled before
    // this method returns. That is why it is sent and not posted.
    const std::uint32_t values[4] = {placement, string, static_cast<std::uint32_t>(item),
                                     static_cast<std::uint32_t>(count)};
    msgqueue::send_message(window_, WM_SEQCMD_SETSTRING,
                           reinterpret_cast<msgqueue::WParam>(values));
    reporting += Clock::now() - start;
  }
  void Progress(std::int32_t percent) override {
    const Clock::time_point start = Clock::now();
    // Posted, so the time taken here is that of queueing; the handling happens later on the
    // pumping thread.
    msgqueue::post_message(window_, WM_SEQCMD_PROGRESS, static_cast<msgqueue::WParam>(percent));
    progress += Clock::now() - start;
  }
  void TrackState(std::uint32_t track_id, com::IStream* snapshot) override {
    const Clock::time_point start = Clock::now();
    msgqueue::send_message(window_, WM_SEQCMD_TRACKSTATE, track_id,
                           reinterpret_cast<msgqueue::LParam>(snapshot));
    reporting += Clock::now() - start;
  }

  // Written on the worker thread without a lock and read by the benchmark only after the join.
  Clock::duration progress{};
  Clock::duration reporting{};  // texts and snapshots

 private:
  const msgqueue::WindowId window_;
};

void BM_ReportingShare(benchmark::State& state) {
  const auto command = static_cast<std::uint32_t>(state.range(0));
  msgqueue::MessageQueue& queue = ThreadQueue();
  Clock::duration total{}, progress{}, reporting{};
  for (auto _ : state) {
    state.PauseTiming();
    com::ComPtr<CMIDISequence> sequence = MillionEventSequence();
    const CommandRequest request = RequestFor(command, LengthOf(*sequence));
    CMIDISequenceNotifyWnd& window = sequence->command_worker().window();
    window.Create();
    TimedReporter reporter(window.id());
    // Never set, so the command is not asked to stop early.
    const msgqueue::ManualResetEvent abort(false);
    std::atomic<bool> done{false};
    state.ResumeTiming();

    const Clock::time_point start = Clock::now();
    std::thread worker([&] {
      const CommandWorkerScope scope;
      RunCommand(*sequence, request, abort, reporter);
      // The flag is set before the wake. The other way round, the pump could wake, still see false
      // and go back to waiting with nothing left to wake it.
      done.store(true);
      queue.wake();
    });
    // This thread made the window, so it has to keep dispatching while the worker runs and reports
    // to it.
    queue.pump_until([&] { return done.load(); });
    worker.join();
    // Progress messages posted just before the end may still be queued. Dispatching them here
    // counts them in the total and empties the queue before the window is destroyed.
    queue.pump_pending();
    total += Clock::now() - start;

    state.PauseTiming();
    progress += reporter.progress;
    reporting += reporter.reporting;
    window.Destroy();
    sequence = nullptr;
    state.ResumeTiming();
  }
  // Shares of the summed times over all iterations. With 200 ms in total, 1 ms of progress and 3
  // ms of other reports, the two counters are 0.005 and 0.02.
  state.counters["progress_share"] = static_cast<double>(progress.count()) / total.count();
  state.counters["all_reports_share"] =
      static_cast<double>((progress + reporting).count()) / total.count();
}

// Registers one run for each command number from first to last, both included, which relies on the
// numbers being consecutive. Real time is used because the work is done on another thread, which
// the CPU time of the benchmark's own thread would miss.
void Commands(benchmark::internal::Benchmark* b) {
  b->ArgName("command");
  for (std::int64_t command = kCommandInsertTime; command <= kCommandMaximizeVolume; ++command)
    b->Arg(command);
  b->Iterations(2)->Unit(benchmark::kMillisecond)->UseRealTime();
}

BENCHMARK(BM_Exec)->Apply(Commands);
BENCHMARK(BM_ReportingShare)->Apply(Commands);

}  // namespace
}  // namespace tonebase
