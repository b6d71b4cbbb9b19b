/*
 * Gives the owning thread its interface to a shared QueueState, which holds the messages, the
 * timers and the locking. create() binds the state to the calling thread; the destructor closes
 * it, which answers the senders still queued, and then undoes the binding. The pumping methods
 * turn away foreign threads before touching anything, and the remaining calls pass straight
 * through to the state.
 */
#include "platform/msgqueue/message_queue.h"

#include <thread>
#include <utility>

#include "platform/msgqueue/queue_state.h"

namespace msgqueue {

std::unique_ptr<MessageQueue> MessageQueue::create() {
  if (detail::current_queue()) return nullptr;
  auto state = std::make_shared<detail::QueueState>(std::this_thread::get_id());
  detail::bind_current_queue(state);
  return std::unique_ptr<MessageQueue>(new MessageQueue(std::move(state)));
}

MessageQueue::MessageQueue(std::shared_ptr<detail::QueueState> state) : state_(std::move(state)) {}

MessageQueue::~MessageQueue() {
  state_->close();
  detail::unbind_current_queue(state_.get());
}

std::size_t MessageQueue::pump_pending() {
  if (!state_->on_owner_thread()) return 0;
  return state_->dispatch_pending();
}

bool MessageQueue::pump_until(const std::function<bool()>& done, Clock::time_point deadline) {
  if (!state_->on_owner_thread()) return false;
  for (;;) {
    if (done()) return true;
    state_->dispatch_pending();
    // Looked at again because the handlers just run may have made it true. Coming before the
    // deadline check, success wins even when the time is already up.
    if (done()) return true;
    if (Clock::now() >= deadline) return false;
    state_->wait_for_activity(deadline);
  }
}

std::size_t MessageQueue::wait_and_dispatch(Clock::time_point deadline) {
  if (!state_->on_owner_thread()) return 0;
  state_->wait_for_activity(deadline);
  return state_->dispatch_pending();
}

void MessageQueue::wake() {
  state_->wake(true);
}

void MessageQueue::set_wake_hook(std::function<void()> hook) {
  state_->set_wake_hook(std::move(hook));
}

std::optional<Clock::time_point> MessageQueue::next_timer_due() const {
  return state_->next_timer_due();
}

bool MessageQueue::is_owner_thread() const {
  return state_->on_owner_thread();
}

}  // namespace msgqueue
