#pragma once
// A thread of its own with a queue and one window, pumping until its window receives WM_CLOSE
// (posted by the destructor). For the tests that need a second thread owning windows.

#include <future>
#include <thread>
#include <utility>

#include "platform/msgqueue/message_queue.h"
#include "platform/msgqueue/window.h"

namespace msgqueue::testing {

class WindowThread {
 public:
  explicit WindowThread(Handler handler) {
    std::promise<WindowId> ready;
    std::future<WindowId> id = ready.get_future();
    thread_ = std::thread([handler = std::move(handler), &ready] {
      std::unique_ptr<MessageQueue> queue = MessageQueue::create();
      bool closing = false;
      std::unique_ptr<Window> window = Window::create([&](const Message& message) -> LResult {
        if (message.number == WM_CLOSE) {
          closing = true;
          return 0;
        }
        return handler(message);
      });
      ready.set_value(window->id());
      queue->pump_until([&] { return closing; });
    });
    id_ = id.get();
  }
  ~WindowThread() {
    post_message(id_, WM_CLOSE);
    thread_.join();
  }
  WindowThread(const WindowThread&) = delete;
  WindowThread& operator=(const WindowThread&) = delete;

  WindowId id() const { return id_; }
  std::thread::id thread_id() const { return thread_.get_id(); }

 private:
  std::thread thread_;
  WindowId id_ = kNoWindow;
};

}  // namespace msgqueue::testing
