#include "platform/midi/clock.h"

#include <algorithm>

#include "platform/midi/virtual_clock.h"
#include "platform/midi/wait_point.h"

namespace midi {
namespace {

struct InstalledClock {
  std::mutex mutex;
  std::shared_ptr<Clock> clock = std::make_shared<SteadyClock>();
};

InstalledClock& installed() {
  static InstalledClock instance;
  return instance;
}

}  // namespace

void Clock::attach(const std::shared_ptr<detail::WaitPoint>&) {}
void Clock::detach(const std::shared_ptr<detail::WaitPoint>&) {}

ClockTime SteadyClock::now() const {
  return std::chrono::duration_cast<ClockTime>(std::chrono::steady_clock::now().time_since_epoch());
}

void SteadyClock::wait(std::unique_lock<std::mutex>& lock, detail::WaitPoint& point,
                       ClockTime deadline) {
  const auto signalled = [&] { return point.pending; };
  using Steady = std::chrono::steady_clock;
  // Beyond a year counts as no deadline: the conversion to a time point must not overflow.
  if (deadline - now() > std::chrono::hours(24 * 365)) {
    point.wake.wait(lock, signalled);
    return;
  }
  point.wake.wait_until(
      lock, Steady::time_point(std::chrono::duration_cast<Steady::duration>(deadline)), signalled);
}

std::shared_ptr<Clock> current_clock() {
  InstalledClock& state = installed();
  std::lock_guard lock(state.mutex);
  return state.clock;
}

std::shared_ptr<Clock> install_clock(std::shared_ptr<Clock> clock) {
  if (!clock) clock = std::make_shared<SteadyClock>();
  InstalledClock& state = installed();
  std::lock_guard lock(state.mutex);
  std::swap(state.clock, clock);
  return clock;
}

void VirtualClock::attach(const std::shared_ptr<detail::WaitPoint>& point) {
  std::lock_guard lock(points_mutex_);
  points_.push_back(point);
}

void VirtualClock::detach(const std::shared_ptr<detail::WaitPoint>& point) {
  std::lock_guard lock(points_mutex_);
  std::erase(points_, point);
}

void VirtualClock::wait(std::unique_lock<std::mutex>& lock, detail::WaitPoint& point,
                        ClockTime deadline) {
  if (deadline <= now()) return;
  point.deadline = deadline;
  point.sleeping = true;
  point.settled.notify_all();
  // advance() clears sleeping when the deadline has come.
  point.wake.wait(lock, [&] { return point.pending || !point.sleeping; });
  point.sleeping = false;
}

ClockTime VirtualClock::settle() {
  // Waiting for one scheduler lets it run, and its callback may wake another that had settled
  // already; so go round until a whole round finds every one asleep without waiting.
  for (;;) {
    std::vector<std::shared_ptr<detail::WaitPoint>> points;
    {
      std::lock_guard lock(points_mutex_);
      points = points_;
    }
    bool waited = false;
    ClockTime earliest = kNoDeadline;
    for (const auto& point : points) {
      std::unique_lock lock(point->mutex);
      const auto asleep = [&] { return point->finished || (point->sleeping && !point->pending); };
      if (!asleep()) {
        waited = true;
        point->settled.wait(lock, asleep);
      }
      if (!point->finished) earliest = std::min(earliest, point->deadline);
    }
    if (!waited) return earliest;
  }
}

void VirtualClock::advance(ClockTime step) {
  const ClockTime target = now() + std::min(std::max(step, ClockTime(0)), kNoDeadline / 2 - now());
  for (;;) {
    const ClockTime next = settle();
    if (next > target) break;
    // Stop at each deadline on the way, so that every event is played at its own time.
    now_.store(std::max(next, now()).count());
    std::vector<std::shared_ptr<detail::WaitPoint>> points;
    {
      std::lock_guard lock(points_mutex_);
      points = points_;
    }
    for (const auto& point : points) {
      std::lock_guard lock(point->mutex);
      if (point->sleeping && point->deadline <= now()) {
        point->sleeping = false;
        point->wake.notify_all();
      }
    }
  }
  now_.store(target.count());
}

}  // namespace midi
