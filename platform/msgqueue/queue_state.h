#pragma once
// The shared state behind a MessageQueue, its windows and the threads that post and send to them.
// Internal to platform_msgqueue: clients use MessageQueue, Window and ManualResetEvent.
//
// Locks: the window registry's lock and a queue's lock are never held together, nor two queues'
// locks; an event's lock may be held while a queue's lock is taken, never the other way round.
// No handler and no wake hook runs under any of these locks.

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "platform/msgqueue/message.h"

namespace msgqueue::detail {

// What a thread blocked in send waits on; the reply arrives through it.
struct Signal {
  std::mutex mutex;
  std::condition_variable cv;
};

struct PendingSend {
  Message message;
  std::shared_ptr<Signal> reply_to;
  bool done = false;              // guarded by reply_to->mutex
  std::optional<LResult> result;  // guarded by reply_to->mutex; empty: nobody handled it
};

// Answers a send and wakes its sender.
void reply(PendingSend& send, std::optional<LResult> result);

// A sender without a queue of its own just waits for the reply.
std::optional<LResult> wait_for_reply_without_queue(PendingSend& send);

class QueueState : public Signal {
 public:
  explicit QueueState(std::thread::id owner) : owner_(owner) {}

  bool on_owner_thread() const { return std::this_thread::get_id() == owner_; }
  bool is_closed();

  // Any thread. False when the queue is closed. Both wake the owner and call the wake hook.
  bool enqueue_post(const Message& message);
  bool enqueue_send(std::shared_ptr<PendingSend> send);
  void wake(bool call_hook);
  void set_wake_hook(std::function<void()> hook);
  std::optional<Clock::time_point> next_timer_due();

  // Owner thread only.
  std::size_t dispatch_pending();
  // Blocks until a message or wake-up arrives, a timer falls due or the deadline passes.
  void wait_for_activity(Clock::time_point deadline);
  // Blocks until send (whose reply_to is this queue) is answered, handling the sends that other
  // threads make to this queue meanwhile, and nothing else.
  std::optional<LResult> wait_for_reply(PendingSend& send);
  bool set_timer(WindowId window, WParam timer_id, Clock::duration period, bool repeat);
  bool kill_timer(WindowId window, WParam timer_id);

  // Any thread: drops what waits for the window; its pending senders get no result.
  void forget_window(WindowId window);
  // Drops everything; every pending sender gets no result; the hook is not called afterwards.
  void close();

 private:
  struct Timer {
    WindowId window;
    WParam id;
    Clock::duration period;
    bool repeat;
    Clock::time_point due;
  };
  struct HookSlot {
    std::function<void()> hook;
    int calls_in_flight = 0;  // guarded by the queue's mutex
  };

  std::shared_ptr<PendingSend> pop_send_locked();
  std::optional<Clock::time_point> earliest_due_locked() const;
  void call_wake_hook();
  void retire_hook_locked(std::unique_lock<std::mutex>& lock);
  void deliver(const Message& message);
  void handle_send(PendingSend& send);
  std::size_t handle_pending_sends();

  const std::thread::id owner_;
  // Guarded by mutex:
  bool closed_ = false;
  bool wake_requested_ = false;
  std::deque<Message> posted_;
  std::deque<std::shared_ptr<PendingSend>> sends_;
  std::vector<Timer> timers_;
  std::shared_ptr<HookSlot> hook_;
  std::condition_variable hook_idle_;
};

// The calling thread's live queue, or null.
std::shared_ptr<QueueState> current_queue();
void bind_current_queue(const std::shared_ptr<QueueState>& queue);
void unbind_current_queue(const QueueState* queue);

struct WindowRecord {
  WindowId id;
  std::weak_ptr<QueueState> queue;
  const QueueState* queue_identity;
  Handler handler;
};

WindowId register_window(const std::shared_ptr<QueueState>& queue, Handler handler);
void unregister_window(WindowId window);
std::shared_ptr<const WindowRecord> find_window(WindowId window);

}  // namespace msgqueue::detail
