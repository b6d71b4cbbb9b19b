#include "platform/msgqueue/manual_reset_event.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <thread>
#include <vector>

#include "platform/msgqueue/message_queue.h"
#include "platform/msgqueue/window.h"

namespace msgqueue {
namespace {

using namespace std::chrono_literals;

TEST(ManualResetEvent, StaysSetForEveryWaiterUntilReset) {
  ManualResetEvent event;
  EXPECT_FALSE(event.is_set());
  EXPECT_FALSE(event.wait(10ms));
  EXPECT_FALSE(event.wait(-5ms));

  std::atomic<int> released = 0;
  std::vector<std::thread> waiters;
  for (int i = 0; i < 4; ++i) {
    waiters.emplace_back([&] {
      if (event.wait()) ++released;
    });
  }
  event.set();
  for (std::thread& waiter : waiters)
    waiter.join();
  EXPECT_EQ(released, 4);
  EXPECT_TRUE(event.wait(0ms));
  EXPECT_TRUE(event.is_set());

  event.reset();
  EXPECT_FALSE(event.wait(0ms));
  EXPECT_TRUE(ManualResetEvent(true).wait(0ms));
}

// The shape of an aborted command: a worker that sends to the waiting thread's window (and
// waits for the answer) before it signals that it is idle. A plain wait would deadlock here.
TEST(ManualResetEvent, WaitDispatchingHandlesWhatTheWorkerSendsMeanwhile) {
  std::unique_ptr<MessageQueue> queue = MessageQueue::create();
  std::vector<std::uint32_t> handled;
  std::unique_ptr<Window> window = Window::create([&](const Message& message) -> LResult {
    handled.push_back(message.number);
    return 5;
  });
  ManualResetEvent idle;
  std::optional<LResult> answer;
  std::thread worker([&, id = window->id()] {
    post_message(id, WM_USER + 1);
    answer = send_message(id, WM_USER + 4);
    post_message(id, WM_USER + 2);
    idle.set();
  });
  EXPECT_TRUE(idle.wait_dispatching(10s));
  worker.join();
  EXPECT_EQ(answer, 5);
  // What came before the worker's send was dispatched during the wait; the last post may follow.
  ASSERT_GE(handled.size(), 2u);
  EXPECT_NE(std::find(handled.begin(), handled.begin() + 2, WM_USER + 1), handled.begin() + 2);
  EXPECT_NE(std::find(handled.begin(), handled.begin() + 2, WM_USER + 4), handled.begin() + 2);
  queue->pump_pending();
  EXPECT_EQ(handled.back(), WM_USER + 2);
}

TEST(ManualResetEvent, WaitDispatchingTimesOutAfterDispatchingWhatArrived) {
  std::unique_ptr<MessageQueue> queue = MessageQueue::create();
  int handled = 0;
  std::unique_ptr<Window> window = Window::create([&](const Message&) -> LResult {
    ++handled;
    return 0;
  });
  ASSERT_TRUE(window->set_timer(1, 1ms, TimerMode::one_shot));
  post_message(window->id(), WM_USER);
  ManualResetEvent never;
  EXPECT_FALSE(never.wait_dispatching(30ms));
  EXPECT_EQ(handled, 2);

  // On a thread without a queue it is a plain wait.
  std::thread([&] {
    EXPECT_FALSE(never.wait_dispatching(5ms));
    EXPECT_TRUE(ManualResetEvent(true).wait_dispatching(0ms));
  }).join();
}

}  // namespace
}  // namespace msgqueue
