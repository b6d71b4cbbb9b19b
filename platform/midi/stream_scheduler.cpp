#include "platform/midi/stream_scheduler.h"

#include <sys/prctl.h>

#include <algorithm>
#include <utility>

#include "platform/midi/header_flags.h"
#include "platform/midi/tick_timing.h"

namespace midi::detail {

StreamScheduler::StreamScheduler(HMIDISTRM handle, std::shared_ptr<Clock> clock,
                                 std::unique_ptr<OutputPort> port, MidiStreamCallback callback)
    : handle_(handle),
      clock_(std::move(clock)),
      point_(std::make_shared<WaitPoint>()),
      port_(std::move(port)),
      callback_(std::move(callback)) {}

StreamScheduler::~StreamScheduler() {
  if (!thread_.joinable()) return;
  {
    std::lock_guard lock(point_->mutex);
    closing_ = true;
    quiet_close_ = true;
    point_->signal();
  }
  thread_.join();
  clock_->detach(point_);
}

void StreamScheduler::start() {
  // Attached before the thread runs, so that a virtual clock advanced right after the open waits
  // for the scheduler's first look at its state.
  clock_->attach(point_);
  try {
    thread_ = std::thread([this] { run(); });
  } catch (...) {
    clock_->detach(point_);
    throw;
  }
  std::unique_lock lock(point_->mutex);
  state_changed_.wait(lock, [this] { return opened_; });
}

bool StreamScheduler::on_scheduler_thread() const {
  return std::this_thread::get_id() == thread_.get_id();
}

MMRESULT StreamScheduler::queue(MIDIHDR* header, std::vector<StreamRecord> records) {
  std::lock_guard lock(point_->mutex);
  if (closing_) return MMSYSERR_INVALHANDLE;
  queue_.push_back(QueuedBuffer{header, std::move(records), 0});
  anchor_if_needed(clock_->now());
  point_->signal();
  return MMSYSERR_NOERROR;
}

MMRESULT StreamScheduler::restart() {
  std::lock_guard lock(point_->mutex);
  if (closing_) return MMSYSERR_INVALHANDLE;
  if (!running_) {
    running_ = true;
    anchor_if_needed(clock_->now());
    point_->signal();
  }
  return MMSYSERR_NOERROR;
}

MMRESULT StreamScheduler::stop() {
  std::unique_lock lock(point_->mutex);
  if (closing_) return MMSYSERR_INVALHANDLE;
  // The position is 0 and the stream paused as soon as the call returns, even from the callback;
  // the silencing and the return of the buffers happen on the scheduler thread.
  running_ = false;
  anchored_ = false;
  tick_ = 0;
  const std::uint64_t ticket = ++stops_requested_;
  point_->signal();
  if (on_scheduler_thread()) return MMSYSERR_NOERROR;
  state_changed_.wait(lock, [&] { return stops_done_ >= ticket || point_->finished; });
  return MMSYSERR_NOERROR;
}

MMRESULT StreamScheduler::position(std::uint32_t& ticks) {
  std::lock_guard lock(point_->mutex);
  if (closing_) return MMSYSERR_INVALHANDLE;
  ticks = static_cast<std::uint32_t>(position_at(clock_->now()));
  return MMSYSERR_NOERROR;
}

MMRESULT StreamScheduler::send_now(std::uint32_t packed) {
  std::lock_guard lock(point_->mutex);
  if (closing_) return MMSYSERR_INVALHANDLE;
  const auto message = decode_short_message(packed, running_status_);
  if (!message) return MMSYSERR_INVALPARAM;
  send(*message, clock_->now());
  return MMSYSERR_NOERROR;
}

MMRESULT StreamScheduler::time_division(std::uint32_t& division) {
  std::lock_guard lock(point_->mutex);
  if (closing_) return MMSYSERR_INVALHANDLE;
  division = division_;
  return MMSYSERR_NOERROR;
}

MMRESULT StreamScheduler::set_time_division(std::uint32_t division) {
  std::lock_guard lock(point_->mutex);
  if (closing_) return MMSYSERR_INVALHANDLE;
  reanchor_at(clock_->now());
  division_ = division;
  point_->signal();
  return MMSYSERR_NOERROR;
}

MMRESULT StreamScheduler::tempo(std::uint32_t& tempo) {
  std::lock_guard lock(point_->mutex);
  if (closing_) return MMSYSERR_INVALHANDLE;
  tempo = tempo_;
  return MMSYSERR_NOERROR;
}

MMRESULT StreamScheduler::set_tempo(std::uint32_t tempo) {
  std::lock_guard lock(point_->mutex);
  if (closing_) return MMSYSERR_INVALHANDLE;
  reanchor_at(clock_->now());
  tempo_ = tempo;
  point_->signal();
  return MMSYSERR_NOERROR;
}

void StreamScheduler::close() {
  {
    std::lock_guard lock(point_->mutex);
    closing_ = true;
    point_->signal();
  }
  thread_.join();
  clock_->detach(point_);
}

void StreamScheduler::run() {
  // The kernel may otherwise let a timed wait overrun by its default slack of 50 microseconds.
  prctl(PR_SET_TIMERSLACK, 1UL, 0UL, 0UL, 0UL);
  std::unique_lock lock(point_->mutex);
  deliver(lock, MOM_OPEN, nullptr);
  opened_ = true;
  state_changed_.notify_all();

  for (;;) {
    point_->pending = false;
    if (stops_done_ < stops_requested_) {
      const std::uint64_t served = stops_requested_;
      silence(true);
      give_back_all(lock);
      stops_done_ = served;
      state_changed_.notify_all();
      continue;
    }
    if (closing_) break;
    if (!running_ || queue_.empty()) {
      clock_->wait(lock, *point_, kNoDeadline);
      continue;
    }
    QueuedBuffer& front = queue_.front();
    if (front.next == front.records.size()) {
      MIDIHDR* header = front.header;
      queue_.pop_front();
      // Out of buffers: the position holds until the next one comes.
      if (queue_.empty()) anchored_ = false;
      mark_done(header);
      deliver(lock, MOM_DONE, header);
      continue;
    }
    const StreamRecord record = front.records[front.next];
    const std::uint64_t due_tick = tick_ + record.delta;
    const ClockTime now = clock_->now();
    anchor_if_needed(now);
    const ClockTime due = anchor_time_ + ticks_to_time(due_tick - anchor_tick_, tempo_, division_);
    if (now < due) {
      clock_->wait(lock, *point_, due);
      continue;
    }
    tick_ = due_tick;
    ++front.next;
    MIDIHDR* header = front.header;
    play(record, due, now);
    if (record.event & MEVT_F_CALLBACK) {
      // The header belongs to the caller, who reads dwOffset in the callback on this thread.
      header->dwOffset = record.offset;
      deliver(lock, MOM_POSITIONCB, header);
    }
  }

  silence(false);
  give_back_all(lock);
  deliver(lock, MOM_CLOSE, nullptr);
  point_->finished = true;
  point_->settled.notify_all();
  state_changed_.notify_all();
}

void StreamScheduler::deliver(std::unique_lock<std::mutex>& lock, MidiOutMessage message,
                              MIDIHDR* header) {
  if (!callback_ || quiet_close_) return;
  lock.unlock();
  callback_(handle_, message, header);
  lock.lock();
}

void StreamScheduler::play(const StreamRecord& record, ClockTime due, ClockTime now) {
  if (record.event & MEVT_F_LONG) return;
  switch (stream_event_kind(record.event)) {
    case MEVT_SHORTMSG:
      if (const auto message =
              decode_short_message(stream_event_parameter(record.event), running_status_)) {
        send(*message, now);
      }
      break;
    case MEVT_TEMPO:
      // The new tempo counts from the event's due time, not from when it was late to play, so
      // lateness does not add up.
      tempo_ = stream_event_parameter(record.event);
      anchor_time_ = due;
      anchor_tick_ = tick_;
      break;
    default:  // no-ops and kinds this output does not know
      break;
  }
}

void StreamScheduler::send(const ShortMessage& message, ClockTime now) {
  notes_.track(message);
  port_->send(message, now);
}

void StreamScheduler::silence(bool all_channels) {
  const ClockTime now = clock_->now();
  for (const ShortMessage& off : notes_.release_all())
    port_->send(off, now);
  running_status_ = 0;
  if (!all_channels) return;
  for (std::uint8_t channel = 0; channel < 16; ++channel) {
    const auto status = static_cast<std::uint8_t>(0xB0 | channel);
    port_->send(ShortMessage{status, 123, 0, 3}, now);  // All Notes Off
    port_->send(ShortMessage{status, 120, 0, 3}, now);  // All Sound Off
  }
}

void StreamScheduler::give_back_all(std::unique_lock<std::mutex>& lock) {
  // Buffers that the callback queues meanwhile stay queued for the next restart.
  std::deque<QueuedBuffer> returning;
  returning.swap(queue_);
  anchored_ = false;
  for (QueuedBuffer& buffer : returning) {
    mark_done(buffer.header);
    deliver(lock, MOM_DONE, buffer.header);
  }
}

const StreamRecord* StreamScheduler::next_record() const {
  for (const QueuedBuffer& buffer : queue_) {
    if (buffer.next < buffer.records.size()) return &buffer.records[buffer.next];
  }
  return nullptr;
}

std::uint64_t StreamScheduler::position_at(ClockTime now) const {
  const StreamRecord* next = next_record();
  if (!running_ || !anchored_ || !next) return tick_;
  const std::uint64_t passed = anchor_tick_ + time_to_ticks(now - anchor_time_, tempo_, division_);
  // Never past the event still to play: a late scheduler must not report what it has not sent.
  return std::clamp(passed, tick_, tick_ + next->delta);
}

void StreamScheduler::anchor_if_needed(ClockTime now) {
  if (anchored_ || !running_ || queue_.empty()) return;
  anchored_ = true;
  anchor_time_ = now;
  anchor_tick_ = tick_;
}

void StreamScheduler::reanchor_at(ClockTime now) {
  if (!anchored_) return;
  const std::uint64_t tick = position_at(now);
  anchor_time_ += ticks_to_time(tick - anchor_tick_, tempo_, division_);
  anchor_tick_ = tick;
}

}  // namespace midi::detail
