#pragma once
// The message queue of one thread: the windows created on that thread receive their posted and
// sent messages and their timers through it, and only the owning thread dispatches them. A thread
// makes its queue once (a GUI thread at start-up, a test or tool in its main) and then either
// runs a loop of its own (pump_until, wait_and_dispatch) or lets a GUI event loop pump it from the
// wake-up hook.

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>

#include "platform/msgqueue/message.h"

namespace msgqueue {

namespace detail {
class QueueState;
}

class MessageQueue {
 public:
  // A queue owned by the calling thread; null when the thread already has one.
  static std::unique_ptr<MessageQueue> create();

  // Destroy on the owning thread. Pending messages and timers are dropped and every thread
  // waiting in a send to one of its windows returns without a result; the queue's windows stay
  // valid objects that no longer receive anything.
  ~MessageQueue();
  MessageQueue(const MessageQueue&) = delete;
  MessageQueue& operator=(const MessageQueue&) = delete;

  // Owning thread only; elsewhere each of these does nothing and answers 0 or false.
  // Dispatching order: sent messages, then posted messages in posting order, then due timers.

  // Dispatches what is waiting now, without blocking. Messages that handlers post meanwhile
  // wait for the next call. Returns the number dispatched.
  std::size_t pump_pending();

  // Dispatches messages until done() answers true (checked first, and after every batch and
  // wake-up) or the deadline passes; true when done() did. Another thread that changes what
  // done() looks at posts a message or calls wake().
  bool pump_until(const std::function<bool()>& done, Clock::time_point deadline = kNoDeadline);

  // Blocks until there is something to dispatch (or a wake() or the deadline), then dispatches
  // what is waiting. Returns the number dispatched, 0 after a wake-up or at the deadline.
  std::size_t wait_and_dispatch(Clock::time_point deadline = kNoDeadline);

  // Any thread: ends the owner's current wait without a message, and calls the wake-up hook.
  void wake();

  // The hook is called, on the thread that caused it, after every post and send to this queue,
  // every wake() and every timer set (so that a loop sleeping until the next timer looks again).
  // It must return quickly and must not dispatch; a GUI schedules a pump_pending() from it.
  // Replacing or clearing it waits for calls of the old hook still running on other threads, so
  // do not do that from inside the hook. Any thread.
  void set_wake_hook(std::function<void()> hook);

  // When the earliest timer falls due (may be past), none without timers; for a GUI loop that
  // arms a timer of its own to call pump_pending(). Any thread.
  std::optional<Clock::time_point> next_timer_due() const;

  bool is_owner_thread() const;

 private:
  explicit MessageQueue(std::shared_ptr<detail::QueueState> state);

  std::shared_ptr<detail::QueueState> state_;
};

}  // namespace msgqueue
