/*
 * Exercises message queues, windows and timers within one thread and between threads. In the usual
 * pattern a thread creates its queue, then a window whose handler records what it gets; other
 * threads reach that window only through its id, and nothing posted is handled until the owning
 * thread pumps. Handlers run on the owner, so most tests record into plain variables and join a
 * helper thread before reading what it wrote. Where an outcome depends on a message being queued
 * already, the test waits for the wake hook instead of sleeping.
 */
#include "platform/msgqueue/message_queue.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/msgqueue/window.h"
#include "tests/platform/msgqueue/window_thread.h"

namespace msgqueue {
namespace {

using namespace std::chrono_literals;

// Counts wake-up hook calls, so a test can wait until another thread's message is queued.
class Arrivals {
 public:
  // The hook keeps a pointer to this object, so the object must stay alive for as long as messages
  // can reach the queue.
  void install(MessageQueue& queue) {
    queue.set_wake_hook([this] {
      // The hook runs on whichever thread queues the message, so the count and the caller list
      // change under the same lock that the waiting thread uses.
      std::lock_guard lock(mutex_);
      ++count_;
      callers_.push_back(std::this_thread::get_id());
      changed_.notify_all();
    });
  }
  // The count runs from installation and is not reset by a wait: wait_for(2) returns at once if
  // two calls have already happened. There is no timeout, so a hook call that never comes hangs
  // the test.
  void wait_for(int count) {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return count_ >= count; });
  }
  // Returns a copy made under the lock, so the caller can inspect it while the hook may still run.
  std::vector<std::thread::id> callers() {
    std::lock_guard lock(mutex_);
    return callers_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  int count_ = 0;
  std::vector<std::thread::id> callers_;
};

TEST(MessageQueue, OneQueuePerThreadAndOnlyItsOwnerPumps) {
  std::unique_ptr<MessageQueue> queue = MessageQueue::create();
  ASSERT_NE(queue, nullptr);
  EXPECT_EQ(MessageQueue::create(), nullptr);
  EXPECT_TRUE(queue->is_owner_thread());

  int handled = 0;
  std::unique_ptr<Window> window = Window::create([&](const Message&) -> LResult {
    ++handled;
    return 0;
  });
  ASSERT_TRUE(post_message(window->id(), WM_USER));
  std::thread([&] {
    EXPECT_FALSE(queue->is_owner_thread());
    EXPECT_EQ(queue->pump_pending(), 0u);
    // The condition is true from the start, so a false result can only come from the refusal to
    // pump on a thread that does not own the queue.
    EXPECT_FALSE(queue->pump_until([] { return true; }));
    EXPECT_EQ(Window::create([](const Message&) -> LResult { return 0; }), nullptr);
    EXPECT_FALSE(window->set_timer(1, 10ms));
  }).join();
  EXPECT_EQ(handled, 0);
  // The message survived the foreign thread's attempts to pump and is handled here, exactly once.
  EXPECT_EQ(queue->pump_pending(), 1u);
  EXPECT_EQ(handled, 1);

  // Once the queue is gone the thread may make a new one.
  queue.reset();
  EXPECT_NE(MessageQueue::create(), nullptr);
}

TEST(MessageQueue, PostedMessagesArriveInOrderOnTheOwningThread) {
  std::unique_ptr<MessageQueue> queue = MessageQueue::create();
  std::vector<WParam> received;
  std::vector<std::thread::id> threads;
  std::unique_ptr<Window> window = Window::create([&](const Message& message) -> LResult {
    EXPECT_EQ(message.number, WM_USER + 7);
    received.push_back(message.wparam);
    threads.push_back(std::this_thread::get_id());
    return 0;
  });
  // The poster is joined before the owner pumps: posting never waits for the owner.
  std::thread poster([id = window->id()] {
    for (WParam i = 0; i < 50; ++i)
      EXPECT_TRUE(post_message(id, WM_USER + 7, i));
  });
  poster.join();
  EXPECT_EQ(queue->pump_pending(), 50u);
  ASSERT_EQ(received.size(), 50u);
  for (WParam i = 0; i < 50; ++i)
    EXPECT_EQ(received[i], i);
  // Compares each recorded id with the test's own thread, showing that no handler call ran on the
  // poster.
  for (std::thread::id id : threads)
    EXPECT_EQ(id, std::this_thread::get_id());
  EXPECT_EQ(queue->pump_pending(), 0u);
}

TEST(MessageQueue, SendWaitsForTheOwnerAndReturnsTheHandlersResult) {
  std::unique_ptr<MessageQueue> queue = MessageQueue::create();
  Arrivals arrivals;
  arrivals.install(*queue);
  std::atomic<bool> sender_returned = false;
  std::thread::id handled_on;
  std::unique_ptr<Window> window = Window::create([&](const Message& message) -> LResult {
    handled_on = std::this_thread::get_id();
    // Checked inside the handler: the flag is set only after send_message returns, so it must
    // still be false while the answer is being computed.
    EXPECT_FALSE(sender_returned);
    // Mixes both parameters so that swapped or lost ones show: wparam 4 and lparam 2 give 4 * 10 +
    // 2 = 42.
    return static_cast<LResult>(message.wparam) * 10 + message.lparam;
  });

  std::optional<LResult> result;
  std::thread sender([&, id = window->id()] {
    result = send_message(id, WM_USER + 3, 4, 2);
    sender_returned = true;
  });
  arrivals.wait_for(1);
  // Queued but not handled: the sender is still waiting.
  EXPECT_FALSE(sender_returned);
  // No deadline is needed, because the message is known to be queued by now.
  EXPECT_TRUE(queue->pump_until([&] { return handled_on != std::thread::id(); }));
  sender.join();
  EXPECT_EQ(result, 42);
  EXPECT_EQ(handled_on, std::this_thread::get_id());
  // The hook ran on the sending thread, not on the owner.
  const std::vector<std::thread::id> callers = arrivals.callers();
  ASSERT_EQ(callers.size(), 1u);
  EXPECT_NE(callers[0], std::this_thread::get_id());
}

TEST(MessageQueue, SentMessagesOvertakePostedOnes) {
  std::unique_ptr<MessageQueue> queue = MessageQueue::create();
  Arrivals arrivals;
  arrivals.install(*queue);
  std::vector<std::uint32_t> order;
  std::unique_ptr<Window> window = Window::create([&](const Message& message) -> LResult {
    order.push_back(message.number);
    return 0;
  });
  std::thread worker([id = window->id()] {
    post_message(id, WM_USER + 1);
    send_message(id, WM_USER + 4);
  });
  // Both messages must be queued before the first pump. If the owner started earlier it could
  // handle the posted one alone, and the order would prove nothing.
  arrivals.wait_for(2);
  EXPECT_TRUE(queue->pump_until([&] { return order.size() == 2; }, Clock::now() + 10s));
  worker.join();
  EXPECT_EQ(order, (std::vector<std::uint32_t>{WM_USER + 4, WM_USER + 1}));
}

TEST(MessageQueue, SendOnTheOwningThreadCallsTheHandlerAtOnce) {
  std::unique_ptr<MessageQueue> queue = MessageQueue::create();
  std::vector<std::uint32_t> order;
  std::unique_ptr<Window> window = Window::create([&](const Message& message) -> LResult {
    order.push_back(message.number);
    return 7;
  });
  ASSERT_TRUE(post_message(window->id(), WM_USER + 1));
  EXPECT_EQ(send_message(window->id(), WM_USER + 2), 7);
  // The send returned 7 without a pump, and the message posted before it is still waiting.
  EXPECT_EQ(order, std::vector<std::uint32_t>{WM_USER + 2});
  queue->pump_pending();
  EXPECT_EQ(order, (std::vector<std::uint32_t>{WM_USER + 2, WM_USER + 1}));
}

TEST(MessageQueue, MessagesForADestroyedWindowAreDropped) {
  std::unique_ptr<MessageQueue> queue = MessageQueue::create();
  int handled = 0;
  std::unique_ptr<Window> window = Window::create([&](const Message&) -> LResult {
    ++handled;
    return 1;
  });
  const WindowId id = window->id();
  ASSERT_TRUE(post_message(id, WM_USER));
  // The window goes away with both a posted message and a running timer outstanding; neither may
  // reach the handler afterwards.
  ASSERT_TRUE(window->set_timer(1, 1ms, TimerMode::repeating));
  window.reset();

  EXPECT_FALSE(post_message(id, WM_USER));
  EXPECT_EQ(send_message(id, WM_USER), std::nullopt);
  // From another thread a send would normally wait for the owner, which is blocked in join here.
  // It has to fail at once for a missing window, or both threads would hang.
  std::thread([id] { EXPECT_EQ(send_message(id, WM_USER), std::nullopt); }).join();
  // The condition never holds, so this pumps for the full 20 ms, many times the 1 ms timer period.
  EXPECT_FALSE(queue->pump_until([] { return false; }, Clock::now() + 20ms));
  EXPECT_EQ(handled, 0);
  EXPECT_FALSE(queue->next_timer_due().has_value());
  EXPECT_FALSE(post_message(kNoWindow, WM_USER));
}

TEST(MessageQueue, WaitingSenderIsReleasedWhenTheTargetGoesFirst) {
  enum class Goes { window, queue };
  for (Goes goes : {Goes::window, Goes::queue}) {
    SCOPED_TRACE(goes == Goes::window ? "window destroyed" : "queue destroyed");
    std::unique_ptr<MessageQueue> queue = MessageQueue::create();
    Arrivals arrivals;
    arrivals.install(*queue);
    bool handled = false;
    std::unique_ptr<Window> window = Window::create([&](const Message&) -> LResult {
      handled = true;
      return 1;
    });
    // Starts as 0, not empty, so the final nullopt must have come from send_message.
    std::optional<LResult> result = 0;
    std::thread sender([&, id = window->id()] { result = send_message(id, WM_USER); });
    // Makes sure the send is queued before its target goes; otherwise the send could fail for lack
    // of a window and no waiting sender would be tested.
    arrivals.wait_for(1);
    if (goes == Goes::window) {
      window.reset();
      queue->pump_pending();
    } else {
      queue.reset();
    }
    sender.join();
    EXPECT_EQ(result, std::nullopt);
    EXPECT_FALSE(handled);
  }
}

TEST(MessageQueue, HandlerMayDestroyItsOwnWindow) {
  std::unique_ptr<MessageQueue> queue = MessageQueue::create();
  std::vector<std::uint32_t> seen;
  std::unique_ptr<Window> window;
  window = Window::create([&](const Message& message) -> LResult {
    seen.push_back(message.number);
    // Destroys the window while its handler is still running. WM_USER + 1 is already queued at
    // that point and must be dropped, so it is absent from the expected list.
    if (message.number == WM_CLOSE) window.reset();
    return 0;
  });
  const WindowId id = window->id();
  post_message(id, WM_USER);
  post_message(id, WM_CLOSE);
  post_message(id, WM_USER + 1);
  queue->pump_pending();
  EXPECT_EQ(window, nullptr);
  EXPECT_EQ(seen, (std::vector<std::uint32_t>{WM_USER, WM_CLOSE}));
}

TEST(MessageQueue, ThreadsSendingToEachOtherDoNotDeadlock) {
  // The peer answers WM_USER + 1 by sending WM_USER + 2 back to the window that asked, whose
  // thread is blocked in its own send at that moment.
  std::atomic<WindowId> asker = kNoWindow;
  // Declared after the id that its handler reads, so the peer is destroyed first.
  testing::WindowThread peer([&](const Message& message) -> LResult {
    if (message.number == WM_USER + 1) {
      // For round 3 the asker answers 3 + 1 = 4 and the peer returns 104, which is 101 + 3. A
      // failed inner send would give 100 - 1000 = -900 and not match.
      return 100 + send_message(asker, WM_USER + 2, message.wparam).value_or(-1000);
    }
    return 0;
  });
  std::unique_ptr<MessageQueue> queue = MessageQueue::create();
  std::unique_ptr<Window> window = Window::create([&](const Message& message) -> LResult {
    EXPECT_EQ(message.number, WM_USER + 2u);
    return static_cast<LResult>(message.wparam) + 1;
  });
  asker = window->id();
  for (WParam round = 0; round < 100; ++round) {
    EXPECT_EQ(send_message(peer.id(), WM_USER + 1, round), 101 + static_cast<LResult>(round));
  }
}

TEST(MessageQueue, SimultaneousSendsBetweenTwoThreadsBothComplete) {
  constexpr int kRounds = 200;
  // Members are destroyed in reverse order, so the window goes before its queue, both on the
  // thread that made them.
  struct Side {
    std::unique_ptr<MessageQueue> queue;
    std::unique_ptr<Window> window;
    std::vector<std::optional<LResult>> results;
  };
  std::atomic<WindowId> ids[2] = {kNoWindow, kNoWindow};
  std::atomic<int> finished = 0;
  auto run = [&](int self) {
    Side side;
    side.queue = MessageQueue::create();
    side.window = Window::create([&](const Message& message) -> LResult {
      return static_cast<LResult>(message.wparam) * 2;
    });
    ids[self] = side.window->id();
    // Sending to kNoWindow would fail, so each side waits until the other has published its
    // window.
    while (ids[1 - self] == kNoWindow)
      std::this_thread::yield();
    for (int round = 0; round < kRounds; ++round) {
      side.results.push_back(send_message(ids[1 - self], WM_USER, round));
    }
    // The other side may still send; keep answering until it is done too.
    ++finished;
    // Wakes the other side so that it checks its condition again, as its pump has no deadline. The
    // increment must come first, or it could wake, see the old value and sleep on. The result is
    // ignored because the other side may already have left.
    post_message(ids[1 - self], WM_USER + 1);
    side.queue->pump_until([&] { return finished == 2; });
    for (int round = 0; round < kRounds; ++round)
      EXPECT_EQ(side.results[round], round * 2);
  };
  std::thread a(run, 0);
  std::thread b(run, 1);
  a.join();
  b.join();
}

TEST(Window, TimersFireOnTheOwnerOnceOrRepeatedly) {
  std::unique_ptr<MessageQueue> queue = MessageQueue::create();
  std::vector<WParam> ticks;
  std::unique_ptr<Window> window = Window::create([&](const Message& message) -> LResult {
    EXPECT_EQ(message.number, WM_TIMER);
    ticks.push_back(message.wparam);
    return 0;
  });
  const Clock::time_point start = Clock::now();
  ASSERT_TRUE(window->set_timer(7, 30ms, TimerMode::one_shot));
  ASSERT_TRUE(window->set_timer(8, 2ms, TimerMode::repeating));
  const std::optional<Clock::time_point> due = queue->next_timer_due();
  ASSERT_TRUE(due.has_value());
  // Timer 7 cannot be due before start + 30 ms, since start was taken before it was set; an
  // earlier time belongs to timer 8.
  EXPECT_LE(*due, start + 30ms);

  auto count = [&](WParam id) { return std::count(ticks.begin(), ticks.end(), id); };
  EXPECT_TRUE(queue->pump_until([&] { return count(7) == 1; }, Clock::now() + 5s));
  EXPECT_GE(Clock::now() - start, 30ms);
  // About 15 periods of 2 ms fit into 30 ms, but only two ticks are required, so a slow machine
  // does not fail the test.
  EXPECT_GE(count(8), 2);
  EXPECT_TRUE(window->kill_timer(8));
  EXPECT_FALSE(window->kill_timer(8));
  EXPECT_FALSE(window->kill_timer(7));  // a one-shot timer is gone once it fired

  const std::size_t before = ticks.size();
  EXPECT_FALSE(queue->pump_until([] { return false; }, Clock::now() + 40ms));
  EXPECT_EQ(ticks.size(), before);
  EXPECT_FALSE(queue->next_timer_due().has_value());
}

TEST(Window, SettingATimerAgainRestartsIt) {
  // The note preview's pattern: every new note sets timer 0 again, and the timer's handler kills
  // it, so it fires once, a full period after the last setting.
  std::unique_ptr<MessageQueue> queue = MessageQueue::create();
  int fired = 0;
  std::unique_ptr<Window> window;
  window = Window::create([&](const Message& message) -> LResult {
    if (message.number == WM_TIMER) {
      window->kill_timer(message.wparam);
      ++fired;
    }
    return 0;
  });
  ASSERT_TRUE(window->set_timer(0, 50ms));
  EXPECT_FALSE(queue->pump_until([&] { return fired > 0; }, Clock::now() + 20ms));
  const Clock::time_point restarted = Clock::now();
  ASSERT_TRUE(window->set_timer(0, 50ms));
  EXPECT_TRUE(queue->pump_until([&] { return fired > 0; }, Clock::now() + 5s));
  // Without a restart the timer would fire 50 ms after the first setting, only about 30 ms after
  // this point.
  EXPECT_GE(Clock::now() - restarted, 50ms);
  EXPECT_FALSE(queue->pump_until([&] { return fired > 1; }, Clock::now() + 80ms));
  EXPECT_EQ(fired, 1);
}

TEST(MessageQueue, WakeEndsAWaitWithoutAMessage) {
  std::unique_ptr<MessageQueue> queue = MessageQueue::create();
  std::atomic<bool> stop = false;
  std::thread waker([&] {
    // Most likely the owner is asleep in its wait by now; if not, the test still holds.
    std::this_thread::sleep_for(20ms);
    // Set before the wake, so that the owner finds the condition true when it checks again.
    stop = true;
    queue->wake();
  });
  EXPECT_TRUE(queue->pump_until([&] { return stop.load(); }, Clock::now() + 10s));
  waker.join();
  // Returns 0 once the 1 ms deadline passes: a wake is not counted as a dispatched message.
  EXPECT_EQ(queue->wait_and_dispatch(Clock::now() + 1ms), 0u);
}

}  // namespace
}  // namespace msgqueue
