/*
 * Implements an event that stays set until reset, with two ways of waiting for it. A plain waiter
 * blocks on the event's own condition variable, while a dispatching waiter sleeps in its queue, so
 * set() has to wake both kinds. The flag and the list of dispatching queues share one mutex, which
 * is not held while messages are dispatched.
 */
#include "platform/msgqueue/manual_reset_event.h"

#include <algorithm>

#include "platform/msgqueue/queue_state.h"

namespace msgqueue {

ManualResetEvent::ManualResetEvent(bool initially_set) : set_(initially_set) {}

ManualResetEvent::~ManualResetEvent() = default;

void ManualResetEvent::set() {
  std::lock_guard lock(mutex_);
  set_ = true;
  changed_.notify_all();
  // Under the event's lock, so that no waiter unregisters (and goes) in the middle.
  for (const auto& queue : dispatching_waiters_)
    queue->wake(false);
}

void ManualResetEvent::reset() {
  std::lock_guard lock(mutex_);
  set_ = false;
}

bool ManualResetEvent::is_set() const {
  std::lock_guard lock(mutex_);
  return set_;
}

bool ManualResetEvent::wait(std::chrono::milliseconds timeout) {
  std::unique_lock lock(mutex_);
  const Clock::time_point deadline = deadline_after(timeout);
  if (deadline == kNoDeadline) {
    changed_.wait(lock, [&] { return set_; });
    return true;
  }
  return changed_.wait_until(lock, deadline, [&] { return set_; });
}

bool ManualResetEvent::wait_dispatching(std::chrono::milliseconds timeout) {
  const std::shared_ptr<detail::QueueState> queue = detail::current_queue();
  if (!queue) return wait(timeout);
  const Clock::time_point deadline = deadline_after(timeout);
  {
    std::lock_guard lock(mutex_);
    if (set_) return true;
    // Registered under the same lock as the check above, so a set() from now on finds the queue.
    // Its wake is remembered there even if this thread is not asleep yet.
    dispatching_waiters_.push_back(queue);
  }
  struct Unregister {
    ManualResetEvent& event;
    const std::shared_ptr<detail::QueueState>& queue;
    ~Unregister() {
      std::lock_guard lock(event.mutex_);
      auto& waiters = event.dispatching_waiters_;
      // Removes one entry only: a handler that waits on this event again, nested in this call,
      // lists the same queue twice.
      waiters.erase(std::find(waiters.begin(), waiters.end(), queue));
    }
  } unregister{*this, queue};

  for (;;) {
    if (is_set()) return true;
    queue->dispatch_pending();
    if (is_set()) return true;
    if (Clock::now() >= deadline) return false;
    queue->wait_for_activity(deadline);
  }
}

}  // namespace msgqueue
