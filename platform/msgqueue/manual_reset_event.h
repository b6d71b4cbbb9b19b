#pragma once
// A manual-reset event: once set it stays set, releasing every waiter, until reset. Besides the
// plain wait it has the wait that a thread owning windows needs when it waits on another thread
// that sends to it: wait_dispatching keeps dispatching the thread's messages meanwhile.

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/msgqueue/message.h"

namespace msgqueue {

namespace detail {
class QueueState;
}

class ManualResetEvent {
 public:
  explicit ManualResetEvent(bool initially_set = false);
  ~ManualResetEvent();
  ManualResetEvent(const ManualResetEvent&) = delete;
  ManualResetEvent& operator=(const ManualResetEvent&) = delete;

  // Any thread.
  void set();
  void reset();
  bool is_set() const;

  // Blocks until the event is set or the timeout passes; true when it is set. Dispatches nothing.
  bool wait(std::chrono::milliseconds timeout = kInfinite);

  // Like wait, but while it waits the calling thread dispatches every message that arrives for
  // its queue (sent, posted, timers), as its pump would; on a thread without a queue it is a plain
  // wait. Handlers run inside this call.
  bool wait_dispatching(std::chrono::milliseconds timeout = kInfinite);

 private:
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  bool set_;
  // Queues whose owners wait_dispatching on this event; set() wakes them.
  std::vector<std::shared_ptr<detail::QueueState>> dispatching_waiters_;
};

}  // namespace msgqueue
