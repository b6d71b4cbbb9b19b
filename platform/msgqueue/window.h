#pragma once
// A message target ("window"): a handler bound to the queue of the thread that created it,
// reachable from any thread by its id. Messages posted or sent to it are handled on that thread;
// once it is destroyed its id finds nothing, so a late message is dropped rather than delivered
// to an object that is gone.

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>

#include "platform/msgqueue/message.h"

namespace msgqueue {

namespace detail {
class QueueState;
}

enum class TimerMode { one_shot, repeating };

class Window {
 public:
  // A window on the calling thread's queue; null when the thread has no queue or the handler is
  // empty.
  static std::unique_ptr<Window> create(Handler handler);

  // Destroy on the owning thread; its own handler may do it (the handler stays alive until it
  // returns). Messages waiting for it are dropped, its timers stop, and threads waiting in a send
  // to it return without a result.
  ~Window();
  Window(const Window&) = delete;
  Window& operator=(const Window&) = delete;

  WindowId id() const { return id_; }

  // Owning thread only. Delivers WM_TIMER (wparam = timer_id) once the period has passed, once
  // or every period; setting a timer id again restarts it with the new period. Periods below
  // 1 ms count as 1 ms. A repeating timer that falls behind fires once, not once per period
  // missed. False off the owning thread or when the queue is gone.
  bool set_timer(WParam timer_id, std::chrono::milliseconds period,
                 TimerMode mode = TimerMode::repeating);
  // False when no such timer runs. Owning thread only.
  bool kill_timer(WParam timer_id);

 private:
  Window(WindowId id, std::weak_ptr<detail::QueueState> queue);

  WindowId id_;
  std::weak_ptr<detail::QueueState> queue_;
};

// Queues the message for the window's thread and returns at once. Any thread. False when the
// window or its queue is gone (a message to a window destroyed before it is handled is dropped
// all the same).
bool post_message(WindowId window, std::uint32_t number, WParam wparam = 0, LParam lparam = 0);

// Has the window's thread handle the message and returns the handler's result. On the window's
// own thread the handler is called directly. From another thread the caller waits until the
// owner dispatches it; while it waits it handles the messages other threads send to its own
// queue (only those), so two threads that send to each other do not deadlock. Empty when the
// window or its queue is gone before the message is handled.
std::optional<LResult> send_message(WindowId window, std::uint32_t number, WParam wparam = 0,
                                    LParam lparam = 0);

}  // namespace msgqueue
