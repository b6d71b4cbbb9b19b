#include "tools/ringtone/interrupt_watcher.h"

#include <pthread.h>

#include <ctime>

namespace ringtone {

InterruptWatcher::InterruptWatcher(std::function<void()> on_interrupt) {
  sigemptyset(&signals_);
  sigaddset(&signals_, SIGINT);
  sigaddset(&signals_, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &signals_, &previous_);
  thread_ = std::thread([this, on_interrupt = std::move(on_interrupt)] {
    const timespec poll = {0, 100'000'000};
    while (!stop_) {
      const int signal = sigtimedwait(&signals_, nullptr, &poll);
      if (signal == SIGINT || signal == SIGTERM) {
        interrupted_ = true;
        if (on_interrupt) on_interrupt();
        return;
      }
    }
  });
}

InterruptWatcher::~InterruptWatcher() {
  stop_ = true;
  thread_.join();
  // A second Ctrl+C, still pending, would end the process by the signal once unblocked.
  const timespec now = {0, 0};
  while (sigtimedwait(&signals_, nullptr, &now) > 0) {
  }
  pthread_sigmask(SIG_SETMASK, &previous_, nullptr);
}

}  // namespace ringtone
