/*
 * Carries messages from any thread to the thread that owns a window. Posts and sends are queued
 * under the queue's mutex, the owner is notified, and the owner takes them out one by one and runs
 * the handler with the mutex released. A send also carries a Signal through which its result, or
 * the lack of one, returns to the sender. Handlers are looked up in a process-wide registry by
 * window id at the moment of dispatch, so a message for a window that has gone finds no record.
 * Closing a queue answers the senders left in it, so that they do not wait forever.
 */
#include "platform/msgqueue/queue_state.h"

#include <algorithm>
#include <atomic>
#include <unordered_map>
#include <utility>

namespace msgqueue::detail {
namespace {

struct Registry {
  std::mutex mutex;
  std::unordered_map<WindowId, std::shared_ptr<const WindowRecord>> windows;
  // Starts at 1 because 0 is kNoWindow.
  std::atomic<WindowId> next_id{1};
};

Registry& registry() {
  static Registry instance;
  return instance;
}

// Weak, so that the binding alone does not keep a queue alive after its owners let go.
thread_local std::weak_ptr<QueueState> t_current_queue;

// Answers a send with "not handled" unless the handler's result got through first; a handler that
// throws so never leaves its sender waiting.
class ReplyGuard {
 public:
  explicit ReplyGuard(PendingSend& send) : send_(send) {}
  ~ReplyGuard() {
    if (!replied_) reply(send_, std::nullopt);
  }
  ReplyGuard(const ReplyGuard&) = delete;
  ReplyGuard& operator=(const ReplyGuard&) = delete;

  void reply_with(LResult result) {
    replied_ = true;
    reply(send_, result);
  }

 private:
  PendingSend& send_;
  bool replied_ = false;
};

}  // namespace

void reply(PendingSend& send, std::optional<LResult> result) {
  // Keeps the signal alive through the notification even if the sender returns at once.
  const std::shared_ptr<Signal> signal = send.reply_to;
  std::lock_guard lock(signal->mutex);
  send.result = result;
  send.done = true;
  signal->cv.notify_all();
}

// Waiting on done rather than on the notification covers a reply that arrived before the wait
// began.
std::optional<LResult> wait_for_reply_without_queue(PendingSend& send) {
  std::unique_lock lock(send.reply_to->mutex);
  send.reply_to->cv.wait(lock, [&] { return send.done; });
  return send.result;
}

bool QueueState::is_closed() {
  std::lock_guard lock(mutex);
  return closed_;
}

bool QueueState::enqueue_post(const Message& message) {
  {
    std::lock_guard lock(mutex);
    if (closed_) return false;
    posted_.push_back(message);
    cv.notify_all();
  }
  // Called with the mutex released: call_wake_hook takes it again, and the hook may itself query
  // the queue, for example through next_timer_due.
  call_wake_hook();
  return true;
}

bool QueueState::enqueue_send(std::shared_ptr<PendingSend> send) {
  {
    std::lock_guard lock(mutex);
    if (closed_) return false;
    sends_.push_back(std::move(send));
    cv.notify_all();
  }
  call_wake_hook();
  return true;
}

void QueueState::wake(bool call_hook) {
  {
    std::lock_guard lock(mutex);
    if (closed_) return;
    // The flag outlasts the notification, so a wake that comes while the owner is busy still ends
    // its next wait_for_activity.
    wake_requested_ = true;
    cv.notify_all();
  }
  if (call_hook) call_wake_hook();
}

void QueueState::set_wake_hook(std::function<void()> hook) {
  std::unique_lock lock(mutex);
  retire_hook_locked(lock);
  // closed_ is tested after the old hook is retired, because that wait can release the mutex and
  // let close() run in between.
  if (hook && !closed_) hook_ = std::make_shared<HookSlot>(HookSlot{std::move(hook)});
}

void QueueState::retire_hook_locked(std::unique_lock<std::mutex>& lock) {
  // Once this returns the old hook is never called again, so its owner may go away.
  const std::shared_ptr<HookSlot> old = std::exchange(hook_, nullptr);
  // The wait releases the mutex, which a finishing call needs to lower its count. A hook that got
  // here from its own call would wait for itself.
  if (old) hook_idle_.wait(lock, [&] { return old->calls_in_flight == 0; });
}

void QueueState::call_wake_hook() {
  std::shared_ptr<HookSlot> slot;
  {
    std::lock_guard lock(mutex);
    if (!hook_) return;
    slot = hook_;
    // Counted under the same lock that read hook_, so retire_hook_locked either finds the slot in
    // use or has already removed it.
    ++slot->calls_in_flight;
  }
  struct Done {
    QueueState& queue;
    HookSlot& slot;
    // Doing this in a destructor lowers the count even when the hook throws; otherwise a later
    // replacement or close would wait forever.
    ~Done() {
      std::lock_guard lock(queue.mutex);
      if (--slot.calls_in_flight == 0) queue.hook_idle_.notify_all();
    }
  } done{*this, *slot};
  slot->hook();
}

std::optional<Clock::time_point> QueueState::next_timer_due() {
  std::lock_guard lock(mutex);
  return earliest_due_locked();
}

// The caller holds the mutex. A result in the past means that a timer is already due.
std::optional<Clock::time_point> QueueState::earliest_due_locked() const {
  if (timers_.empty()) return std::nullopt;
  return std::min_element(timers_.begin(), timers_.end(),
                          [](const Timer& a, const Timer& b) { return a.due < b.due; })
      ->due;
}

std::shared_ptr<PendingSend> QueueState::pop_send_locked() {
  if (sends_.empty()) return nullptr;
  std::shared_ptr<PendingSend> send = std::move(sends_.front());
  sends_.pop_front();
  return send;
}

void QueueState::deliver(const Message& message) {
  // The record keeps the handler alive through the call, even if the window is destroyed by it.
  const std::shared_ptr<const WindowRecord> record = find_window(message.window);
  // Drops messages for a window that is gone or belongs to another queue. The stored pointer is
  // only compared here, so the weak reference need not be locked.
  if (!record || record->queue_identity != this) return;
  record->handler(message);
}

void QueueState::handle_send(PendingSend& send) {
  // Each way out answers the sender: the early return and a throwing handler give an empty result,
  // a normal return gives the handler's.
  ReplyGuard guard(send);
  const std::shared_ptr<const WindowRecord> record = find_window(send.message.window);
  if (!record || record->queue_identity != this) return;
  guard.reply_with(record->handler(send.message));
}

// The mutex is held only while a send is taken out, so handlers may post or send themselves. Sends
// that arrive meanwhile are handled in the same call.
std::size_t QueueState::handle_pending_sends() {
  std::size_t handled = 0;
  for (;;) {
    std::shared_ptr<PendingSend> send;
    {
      std::lock_guard lock(mutex);
      send = pop_send_locked();
    }
    if (!send) return handled;
    handle_send(*send);
    ++handled;
  }
}

std::size_t QueueState::dispatch_pending() {
  // Sends first, then the posted messages that are here now (a handler that posts to its own
  // window so cannot keep this call going), then the timers already due, each at most once.
  std::size_t dispatched = handle_pending_sends();
  std::size_t posts;
  {
    std::lock_guard lock(mutex);
    posts = posted_.size();
  }
  for (; posts > 0; --posts) {
    Message message;
    {
      std::lock_guard lock(mutex);
      // Fewer messages may be left than were counted: a handler can destroy a window, which drops
      // its posts, or dispatch from inside itself.
      if (posted_.empty()) break;
      message = posted_.front();
      posted_.pop_front();
    }
    deliver(message);
    // Serving sends after every post keeps a blocked sender from waiting for the whole batch. With
    // 3 posts and 2 sends arriving on the way, this adds 5 in total.
    dispatched += 1 + handle_pending_sends();
  }
  // Read once, so timers that fall due while handlers run are left for the next call.
  const Clock::time_point now = Clock::now();
  for (;;) {
    Message tick;
    {
      std::lock_guard lock(mutex);
      auto due = timers_.end();
      for (auto it = timers_.begin(); it != timers_.end(); ++it) {
        // Picks the timer that has been due longest; among equal times the one earlier in the list
        // wins.
        if (it->due <= now && (due == timers_.end() || it->due < due->due)) due = it;
      }
      if (due == timers_.end()) break;
      // The message is copied and the timer rescheduled or erased before delivery, because the
      // handler may set or kill timers and so change the list.
      tick = Message{due->window, WM_TIMER, due->id, 0};
      if (due->repeat) {
        // A timer that fell behind fires once, not once for every missed period.
        due->due += due->period;
        // With a period of 100 ms and a due time of 1000, firing at 1020 sets 1100 and keeps the
        // rhythm. Firing at 1350 would also give 1100, which is past, so the next time becomes
        // 1450.
        if (due->due <= now) due->due = now + due->period;
      } else {
        // Gone before its handler runs, so the handler can set a timer with the same id and have
        // it survive.
        timers_.erase(due);
      }
    }
    deliver(tick);
    dispatched += 1 + handle_pending_sends();
  }
  return dispatched;
}

void QueueState::wait_for_activity(Clock::time_point deadline) {
  std::unique_lock lock(mutex);
  for (;;) {
    // Tested before each sleep and after each wake-up, so a spurious wake-up or something queued
    // earlier is handled correctly.
    if (closed_ || wake_requested_ || !sends_.empty() || !posted_.empty()) break;
    Clock::time_point until = deadline;
    // Worked out anew each round, since another thread may have dropped a window's timers during
    // the sleep.
    if (const auto due = earliest_due_locked()) until = std::min(until, *due);
    if (until == kNoDeadline) {
      cv.wait(lock);
    } else {
      if (Clock::now() >= until) break;
      cv.wait_until(lock, until);
    }
  }
  // Uses up the request: several wakes before this point end one wait, not several.
  wake_requested_ = false;
}

// reply_to is this queue, so send.done is guarded by the mutex locked here, and one condition
// variable reports both the reply and incoming sends. Serving those sends lets two threads send to
// each other without deadlock. Posts also wake the loop but stay queued.
std::optional<LResult> QueueState::wait_for_reply(PendingSend& send) {
  std::unique_lock lock(mutex);
  while (!send.done) {
    if (std::shared_ptr<PendingSend> incoming = pop_send_locked()) {
      lock.unlock();
      handle_send(*incoming);
      lock.lock();
      // Goes back to test done, as the reply may have come while the mutex was released.
      continue;
    }
    cv.wait(lock);
  }
  return send.result;
}

bool QueueState::set_timer(WindowId window, WParam timer_id, Clock::duration period, bool repeat) {
  {
    std::lock_guard lock(mutex);
    if (closed_) return false;
    const Timer timer{window, timer_id, period, repeat, Clock::now() + period};
    // Window and id together name a timer. Setting it again replaces the entry, so its time starts
    // over instead of a second timer appearing.
    auto it = std::find_if(timers_.begin(), timers_.end(),
                           [&](const Timer& t) { return t.window == window && t.id == timer_id; });
    if (it != timers_.end()) {
      *it = timer;
    } else {
      timers_.push_back(timer);
    }
  }
  // A loop that sleeps until the next timer must learn of the new one.
  call_wake_hook();
  return true;
}

bool QueueState::kill_timer(WindowId window, WParam timer_id) {
  std::lock_guard lock(mutex);
  const auto removed = std::erase_if(
      timers_, [&](const Timer& t) { return t.window == window && t.id == timer_id; });
  return removed > 0;
}

void QueueState::forget_window(WindowId window) {
  std::vector<std::shared_ptr<PendingSend>> orphans;
  {
    std::lock_guard lock(mutex);
    std::erase_if(posted_, [&](const Message& m) { return m.window == window; });
    std::erase_if(timers_, [&](const Timer& t) { return t.window == window; });
    for (auto it = sends_.begin(); it != sends_.end();) {
      if ((*it)->message.window == window) {
        // Only collected here and answered after the lock is released: reply() locks the sender's
        // signal, which may be another queue's mutex or this very one.
        orphans.push_back(std::move(*it));
        it = sends_.erase(it);
      } else {
        ++it;
      }
    }
  }
  for (const auto& send : orphans)
    reply(*send, std::nullopt);
}

void QueueState::close() {
  std::deque<std::shared_ptr<PendingSend>> orphans;
  {
    std::unique_lock lock(mutex);
    // Set before anything is dropped, so nothing new gets in when retiring the hook releases the
    // mutex for a while.
    closed_ = true;
    orphans.swap(sends_);
    posted_.clear();
    timers_.clear();
    retire_hook_locked(lock);
    cv.notify_all();
  }
  for (const auto& send : orphans)
    reply(*send, std::nullopt);
}

std::shared_ptr<QueueState> current_queue() {
  std::shared_ptr<QueueState> queue = t_current_queue.lock();
  // A closed queue counts as none even while others still hold it, so the thread can create a new
  // one.
  if (queue && queue->is_closed()) return nullptr;
  return queue;
}

void bind_current_queue(const std::shared_ptr<QueueState>& queue) {
  t_current_queue = queue;
}

void unbind_current_queue(const QueueState* queue) {
  // Clears the binding only if it still refers to this queue, leaving one made for another queue
  // alone.
  if (t_current_queue.lock().get() == queue) t_current_queue.reset();
}

WindowId register_window(const std::shared_ptr<QueueState>& queue, Handler handler) {
  Registry& windows = registry();
  // Relaxed order is enough: the counter only has to give out distinct numbers, and the registry's
  // mutex publishes the record.
  const WindowId id = windows.next_id.fetch_add(1, std::memory_order_relaxed);
  auto record = std::make_shared<const WindowRecord>(
      WindowRecord{id, queue, queue.get(), std::move(handler)});
  std::lock_guard lock(windows.mutex);
  windows.windows.emplace(id, std::move(record));
  return id;
}

void unregister_window(WindowId window) {
  Registry& windows = registry();
  std::shared_ptr<const WindowRecord> record;
  {
    std::lock_guard lock(windows.mutex);
    auto it = windows.windows.find(window);
    if (it == windows.windows.end()) return;
    record = std::move(it->second);
    windows.windows.erase(it);
  }
  // The handler (and what it captured) goes here, outside the registry's lock, unless a dispatch
  // still holds it.
}

// Returns shared ownership, so the record stays valid for the caller even if the window is
// unregistered right afterwards.
std::shared_ptr<const WindowRecord> find_window(WindowId window) {
  Registry& windows = registry();
  std::lock_guard lock(windows.mutex);
  auto it = windows.windows.find(window);
  return it == windows.windows.end() ? nullptr : it->second;
}

}  // namespace msgqueue::detail
