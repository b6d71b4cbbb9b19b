// Costs of the message queue paths: posting and pumping on one thread, a send to the caller's
// own window, and posts and sends that cross to another thread's queue.

#include <benchmark/benchmark.h>

#include <future>
#include <thread>

#include "platform/msgqueue/message_queue.h"
#include "platform/msgqueue/window.h"

namespace msgqueue {
namespace {

// A second thread with a queue and a window that answers wparam + 1, until WM_CLOSE.
class Receiver {
 public:
  Receiver() {
    std::promise<WindowId> ready;
    std::future<WindowId> id = ready.get_future();
    thread_ = std::thread([&ready] {
      auto queue = MessageQueue::create();
      bool closing = false;
      auto window = Window::create([&](const Message& message) -> LResult {
        if (message.number == WM_CLOSE) closing = true;
        return static_cast<LResult>(message.wparam) + 1;
      });
      ready.set_value(window->id());
      queue->pump_until([&] { return closing; });
    });
    id_ = id.get();
  }
  ~Receiver() {
    post_message(id_, WM_CLOSE);
    thread_.join();
  }
  WindowId id() const { return id_; }

 private:
  std::thread thread_;
  WindowId id_ = kNoWindow;
};

void BM_PostThenPumpOnOneThread(benchmark::State& state) {
  auto queue = MessageQueue::create();
  LResult sum = 0;
  auto window = Window::create([&](const Message& message) -> LResult {
    sum += static_cast<LResult>(message.wparam);
    return 0;
  });
  const auto batch = static_cast<WParam>(state.range(0));
  for (auto _ : state) {
    for (WParam i = 0; i < batch; ++i)
      post_message(window->id(), WM_USER, i);
    queue->pump_pending();
  }
  benchmark::DoNotOptimize(sum);
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_PostThenPumpOnOneThread)->Arg(1)->Arg(1000);

void BM_SendToOwnWindow(benchmark::State& state) {
  auto queue = MessageQueue::create();
  auto window = Window::create(
      [](const Message& message) -> LResult { return static_cast<LResult>(message.wparam); });
  WParam i = 0;
  for (auto _ : state)
    benchmark::DoNotOptimize(send_message(window->id(), WM_USER, ++i));
}
BENCHMARK(BM_SendToOwnWindow);

// Round trip of one send to a thread blocked in its pump; the sender has no queue of its own.
void BM_SendToAnotherThread(benchmark::State& state) {
  Receiver receiver;
  WParam i = 0;
  for (auto _ : state)
    benchmark::DoNotOptimize(send_message(receiver.id(), WM_USER, ++i));
}
BENCHMARK(BM_SendToAnotherThread)->UseRealTime();

// Posts to another thread, then one send that returns once every post before it is handled.
void BM_PostToAnotherThread(benchmark::State& state) {
  Receiver receiver;
  const auto batch = static_cast<WParam>(state.range(0));
  for (auto _ : state) {
    for (WParam i = 0; i < batch; ++i)
      post_message(receiver.id(), WM_USER, i);
    send_message(receiver.id(), WM_USER + 1);
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_PostToAnotherThread)->Arg(1000)->UseRealTime();

}  // namespace
}  // namespace msgqueue
