#pragma once
// The clock that times the MIDI streams. Each stream's scheduler thread reads the time and sleeps
// through the clock it was opened with; the clock installed when a device or stream opens is the
// one it keeps. The steady clock of the machine is installed by default; tests install a
// VirtualClock and advance it by hand.

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>

namespace midi {

// A time on a clock: nanoseconds since the clock's origin.
using ClockTime = std::chrono::nanoseconds;
inline constexpr ClockTime kNoDeadline = ClockTime::max();

namespace detail {
class WaitPoint;
}

class Clock {
 public:
  virtual ~Clock() = default;

  // Any thread.
  virtual ClockTime now() const = 0;

  // The scheduler side, used by the stream scheduler only. attach is called before a
  // scheduler thread starts and detach when it has ended. wait is called on the scheduler thread
  // with point's mutex held through lock: it returns once the deadline has passed on this clock,
  // or once the point is signalled, or spuriously; the scheduler looks at its state again either
  // way.
  virtual void attach(const std::shared_ptr<detail::WaitPoint>& point);
  virtual void detach(const std::shared_ptr<detail::WaitPoint>& point);
  virtual void wait(std::unique_lock<std::mutex>& lock, detail::WaitPoint& point,
                    ClockTime deadline) = 0;
};

// The machine's monotonic clock (std::chrono::steady_clock).
class SteadyClock final : public Clock {
 public:
  ClockTime now() const override;
  void wait(std::unique_lock<std::mutex>& lock, detail::WaitPoint& point,
            ClockTime deadline) override;
};

// The clock that devices and streams opened from now on use; never null. Any thread.
std::shared_ptr<Clock> current_clock();

// Installs clock for what opens from now on (null reinstalls the steady clock) and answers the
// clock it replaces. Devices and streams already open keep theirs. Any thread.
std::shared_ptr<Clock> install_clock(std::shared_ptr<Clock> clock);

// Installs a clock for one scope and puts the previous one back at its end.
class ScopedClock {
 public:
  explicit ScopedClock(std::shared_ptr<Clock> clock) : previous_(install_clock(std::move(clock))) {}
  ~ScopedClock() { install_clock(std::move(previous_)); }
  ScopedClock(const ScopedClock&) = delete;
  ScopedClock& operator=(const ScopedClock&) = delete;

 private:
  std::shared_ptr<Clock> previous_;
};

}  // namespace midi
