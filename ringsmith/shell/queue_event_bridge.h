#pragma once
// One loop for Qt and the thread's message queue: the queue's wake-up hook (called on whatever
// thread posts) posts one Qt event to this object, and its handler pumps the queue on the UI
// thread, so the queue's messages (the player's reports, the library's asynchronous command
// reports, the frame's private messages) arrive in order between Qt's own events. Queue timers
// are served by a Qt timer armed for the earliest one. Idle handlers run each time the Qt loop
// is about to wait.

#include <QObject>
#include <QTimer>
#include <atomic>
#include <functional>
#include <vector>

namespace msgqueue {
class MessageQueue;
}

namespace ringsmith::shell {

class QueueEventBridge : public QObject {
 public:
  // The queue must belong to the calling (UI) thread and outlive the bridge.
  explicit QueueEventBridge(msgqueue::MessageQueue& queue, QObject* parent = nullptr);
  // Clears the hook; waits for calls of it still running on other threads.
  ~QueueEventBridge() override;

  // Runs on every idle period, in the order added.
  void AddIdleHandler(std::function<void()> handler);
  // Runs the idle handlers now (the loop does it by itself before it waits).
  void RunIdleHandlers();

  // Dispatches what the queue holds now.
  void Pump();

 protected:
  bool event(QEvent* event) override;

 private:
  void ArmTimer();

  msgqueue::MessageQueue& queue_;
  std::atomic<bool> wake_pending_{false};
  QTimer timer_;
  std::vector<std::function<void()>> idle_handlers_;
  bool in_idle_ = false;
};

}  // namespace ringsmith::shell
