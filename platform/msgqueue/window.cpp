/*
 * Creates message targets for threads and routes messages to them by id. Window::create registers
 * the handler, and the Window keeps the id and a weak link to its thread's queue. Timer calls go
 * through that link, while post_message and send_message look up the record by id and lock its
 * queue. A link that no longer locks means the queue is gone, and these calls then report failure.
 */
#include "platform/msgqueue/window.h"

#include <algorithm>
#include <utility>

#include "platform/msgqueue/queue_state.h"

namespace msgqueue {

std::unique_ptr<Window> Window::create(Handler handler) {
  std::shared_ptr<detail::QueueState> queue = detail::current_queue();
  if (!queue || !handler) return nullptr;
  const WindowId id = detail::register_window(queue, std::move(handler));
  return std::unique_ptr<Window>(new Window(id, queue));
}

Window::Window(WindowId id, std::weak_ptr<detail::QueueState> queue)
    : id_(id), queue_(std::move(queue)) {}

Window::~Window() {
  // Unregistering comes first so that no new caller finds the window while its queue entries are
  // dropped; in the other order a post could slip in behind forget_window.
  detail::unregister_window(id_);
  if (std::shared_ptr<detail::QueueState> queue = queue_.lock()) queue->forget_window(id_);
}

bool Window::set_timer(WParam timer_id, std::chrono::milliseconds period, TimerMode mode) {
  std::shared_ptr<detail::QueueState> queue = queue_.lock();
  if (!queue || !queue->on_owner_thread()) return false;
  return queue->set_timer(id_, timer_id, std::max(period, std::chrono::milliseconds(1)),
                          mode == TimerMode::repeating);
}

bool Window::kill_timer(WParam timer_id) {
  std::shared_ptr<detail::QueueState> queue = queue_.lock();
  if (!queue || !queue->on_owner_thread()) return false;
  return queue->kill_timer(id_, timer_id);
}

bool post_message(WindowId window, std::uint32_t number, WParam wparam, LParam lparam) {
  const std::shared_ptr<const detail::WindowRecord> record = detail::find_window(window);
  if (!record) return false;
  const std::shared_ptr<detail::QueueState> queue = record->queue.lock();
  if (!queue) return false;
  return queue->enqueue_post(Message{window, number, wparam, lparam});
}

std::optional<LResult> send_message(WindowId window, std::uint32_t number, WParam wparam,
                                    LParam lparam) {
  const std::shared_ptr<const detail::WindowRecord> record = detail::find_window(window);
  if (!record) return std::nullopt;
  const std::shared_ptr<detail::QueueState> queue = record->queue.lock();
  if (!queue) return std::nullopt;
  const Message message{window, number, wparam, lparam};
  // Waiting here would block the very thread that must answer, so the handler runs directly. The
  // local record keeps the handler alive even if it destroys its own window.
  if (queue->on_owner_thread()) {
    if (queue->is_closed()) return std::nullopt;
    return record->handler(message);
  }

  auto send = std::make_shared<detail::PendingSend>();
  send->message = message;
  // reply_to must be set before enqueue_send, since the owner may dispatch at once. A caller
  // without a queue waits on a signal of its own.
  const std::shared_ptr<detail::QueueState> mine = detail::current_queue();
  if (mine) {
    send->reply_to = mine;
  } else {
    send->reply_to = std::make_shared<detail::Signal>();
  }
  if (!queue->enqueue_send(send)) return std::nullopt;
  return mine ? mine->wait_for_reply(*send) : detail::wait_for_reply_without_queue(*send);
}

}  // namespace msgqueue
