#pragma once
// The thread behind one open stream. It holds the queued buffers, sends each event to the device
// when its time on the stream's clock comes (delta ticks, time division, tempo), reports positions
// and returned buffers through the stream's callback, and answers the position in ticks. All of
// its state is guarded by its wait point's mutex; the callback always runs with it released.

#include <cstdint>
#include <deque>
#include <memory>
#include <thread>
#include <vector>

#include "platform/midi/clock.h"
#include "platform/midi/midi_out.h"
#include "platform/midi/output_device.h"
#include "platform/midi/sounding_notes.h"
#include "platform/midi/stream_buffer.h"
#include "platform/midi/wait_point.h"

namespace midi::detail {

class StreamScheduler {
 public:
  StreamScheduler(HMIDISTRM handle, std::shared_ptr<Clock> clock, std::unique_ptr<OutputPort> port,
                  MidiStreamCallback callback);
  // Ends the thread if close() has not, without calling back.
  ~StreamScheduler();
  StreamScheduler(const StreamScheduler&) = delete;
  StreamScheduler& operator=(const StreamScheduler&) = delete;

  // Starts the thread and returns once MOM_OPEN has been delivered. May throw std::system_error
  // when no thread can be made.
  void start();

  bool on_scheduler_thread() const;

  // Each answers MMSYSERR_INVALHANDLE once the stream is closing.
  MMRESULT queue(MIDIHDR* header, std::vector<StreamRecord> records);
  MMRESULT restart();
  MMRESULT stop();
  MMRESULT position(std::uint32_t& ticks);
  MMRESULT send_now(std::uint32_t packed);
  MMRESULT time_division(std::uint32_t& division);
  MMRESULT set_time_division(std::uint32_t division);
  MMRESULT tempo(std::uint32_t& tempo);
  MMRESULT set_tempo(std::uint32_t tempo);

  // Gives back every buffer, releases the sounding notes, reports MOM_CLOSE and ends the thread;
  // returns when it has ended. Not from the scheduler thread.
  void close();

 private:
  struct QueuedBuffer {
    MIDIHDR* header = nullptr;
    std::vector<StreamRecord> records;
    std::size_t next = 0;  // the first record not yet played
  };

  void run();
  void deliver(std::unique_lock<std::mutex>& lock, MidiOutMessage message, MIDIHDR* header);
  void play(const StreamRecord& record, ClockTime due, ClockTime now);
  void send(const ShortMessage& message, ClockTime now);
  void silence(bool all_channels);
  void give_back_all(std::unique_lock<std::mutex>& lock);
  const StreamRecord* next_record() const;
  std::uint64_t position_at(ClockTime now) const;
  // Starts timing from now at the present tick, when the stream runs and has something to play.
  void anchor_if_needed(ClockTime now);
  // Keeps the timing of what has passed when the tempo or the time division changes.
  void reanchor_at(ClockTime now);

  const HMIDISTRM handle_;
  const std::shared_ptr<Clock> clock_;
  const std::shared_ptr<WaitPoint> point_;
  std::unique_ptr<OutputPort> port_;
  MidiStreamCallback callback_;
  std::thread thread_;
  std::condition_variable state_changed_;  // opened, stops carried out, thread ended

  // Guarded by point_->mutex.
  std::deque<QueuedBuffer> queue_;
  bool opened_ = false;
  bool running_ = false;
  bool closing_ = false;
  bool quiet_close_ = false;  // closing from the destructor: no callbacks
  std::uint64_t stops_requested_ = 0;
  std::uint64_t stops_done_ = 0;
  std::uint32_t division_ = 96;
  std::uint32_t tempo_ = 500000;
  std::uint64_t tick_ = 0;  // the tick of the last event played
  // While anchored, tick t falls due at anchor_time_ + the time of (t - anchor_tick_) ticks.
  bool anchored_ = false;
  ClockTime anchor_time_{0};
  std::uint64_t anchor_tick_ = 0;
  SoundingNotes notes_;
  std::uint8_t running_status_ = 0;
};

}  // namespace midi::detail
