/*
 * Joins the message queue to Qt's event loop by two routes into Pump(): a wake event posted from
 * the queue's hook, and a single-shot timer for the next queue timer. The hook touches only an
 * atomic flag and postEvent(), which other threads may use; the pumping itself happens in this
 * object's thread.
 */
#include "ringsmith/shell/queue_event_bridge.h"

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QEvent>
#include <chrono>

#include "platform/msgqueue/message_queue.h"

namespace ringsmith::shell {

namespace {

const QEvent::Type kWakeEvent = static_cast<QEvent::Type>(QEvent::registerEventType());

}  // namespace

QueueEventBridge::QueueEventBridge(msgqueue::MessageQueue& queue, QObject* parent)
    : QObject(parent), queue_(queue) {
  timer_.setSingleShot(true);
  timer_.setTimerType(Qt::PreciseTimer);
  connect(&timer_, &QTimer::timeout, this, [this] { Pump(); });
  if (auto* dispatcher = QAbstractEventDispatcher::instance(thread())) {
    connect(dispatcher, &QAbstractEventDispatcher::aboutToBlock, this,
            [this] { RunIdleHandlers(); });
  }
  queue_.set_wake_hook([this] {
    // One event at a time is enough: its handler dispatches everything waiting.
    if (!wake_pending_.exchange(true)) {
      QCoreApplication::postEvent(this, new QEvent(kWakeEvent));
    }
  });
  // Whatever was posted before the bridge existed.
  if (!wake_pending_.exchange(true)) QCoreApplication::postEvent(this, new QEvent(kWakeEvent));
}

QueueEventBridge::~QueueEventBridge() {
  queue_.set_wake_hook({});
}

void QueueEventBridge::AddIdleHandler(std::function<void()> handler) {
  idle_handlers_.push_back(std::move(handler));
}

void QueueEventBridge::RunIdleHandlers() {
  // A handler that runs a nested event loop would bring aboutToBlock back here; the flag stops
  // that recursion.
  if (in_idle_) return;
  in_idle_ = true;
  for (const auto& handler : idle_handlers_)
    handler();
  in_idle_ = false;
}

bool QueueEventBridge::event(QEvent* event) {
  if (event->type() != kWakeEvent) return QObject::event(event);
  // Cleared before pumping, so a message posted meanwhile queues a fresh event. Cleared
  // afterwards, that wake-up could be lost.
  wake_pending_.store(false);
  Pump();
  return true;
}

void QueueEventBridge::Pump() {
  queue_.pump_pending();
  ArmTimer();
}

void QueueEventBridge::ArmTimer() {
  const auto due = queue_.next_timer_due();
  if (!due) {
    timer_.stop();
    return;
  }
  // Rounded up, so 2.3 ms waits 3 ms and does not fire before the timer is due; an overdue timer
  // gives 0.
  const auto wait = std::chrono::ceil<std::chrono::milliseconds>(*due - msgqueue::Clock::now());
  timer_.start(std::max<std::chrono::milliseconds::rep>(0, wait.count()));
}

}  // namespace ringsmith::shell
