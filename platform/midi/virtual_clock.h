#pragma once
// A clock that stands still until a test advances it. Advancing walks the time forward from one
// stream deadline to the next and lets every stream scheduler finish what falls due at each
// (sending, callbacks) before it moves on, so a whole stream plays in milliseconds and every
// message carries its exact due time. The clock starts at 0.

#include <atomic>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/midi/clock.h"

namespace midi {

class VirtualClock final : public Clock {
 public:
  ClockTime now() const override { return ClockTime(now_.load()); }

  // Moves the time forward by step (a negative step counts as 0) and returns when every stream
  // timed by this clock has done what fell due and sleeps again. advance(0) only waits for that.
  // Call it from a test's own thread, never from a stream callback: the callback's scheduler
  // would wait for the call that waits for it.
  void advance(ClockTime step);

  void attach(const std::shared_ptr<detail::WaitPoint>& point) override;
  void detach(const std::shared_ptr<detail::WaitPoint>& point) override;
  void wait(std::unique_lock<std::mutex>& lock, detail::WaitPoint& point,
            ClockTime deadline) override;

 private:
  // Waits until every attached scheduler sleeps and answers the earliest deadline among them.
  ClockTime settle();

  std::atomic<ClockTime::rep> now_{0};
  std::mutex points_mutex_;
  std::vector<std::shared_ptr<detail::WaitPoint>> points_;
};

}  // namespace midi
