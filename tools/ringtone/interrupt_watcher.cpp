#include "tools/ringtone/interrupt_watcher.h"

#include <poll.h>
#include <pthread.h>
#include <sys/eventfd.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <cstdint>
#include <ctime>

namespace ringtone {

InterruptWatcher::InterruptWatcher(std::function<void()> on_interrupt) {
  sigemptyset(&signals_);
  sigaddset(&signals_, SIGINT);
  sigaddset(&signals_, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &signals_, &previous_);
  // The thread waits on the signals and on a wake-up of its own, so that it ends at once when
  // the command is done.
  signal_fd_ = signalfd(-1, &signals_, SFD_CLOEXEC);
  stop_fd_ = eventfd(0, EFD_CLOEXEC);
  // Without either a blocked Ctrl+C would do nothing at all: let it end the process instead.
  if (signal_fd_ < 0 || stop_fd_ < 0) {
    pthread_sigmask(SIG_SETMASK, &previous_, nullptr);
    return;
  }
  thread_ = std::thread([this, on_interrupt = std::move(on_interrupt)] {
    pollfd waits[2] = {{signal_fd_, POLLIN, 0}, {stop_fd_, POLLIN, 0}};
    while (poll(waits, 2, -1) < 0) {
    }
    if (waits[0].revents & POLLIN) {
      signalfd_siginfo info;
      if (read(signal_fd_, &info, sizeof info) == static_cast<ssize_t>(sizeof info)) {
        interrupted_ = true;
        if (on_interrupt) on_interrupt();
      }
    }
  });
}

InterruptWatcher::~InterruptWatcher() {
  if (!thread_.joinable()) {
    if (signal_fd_ >= 0) close(signal_fd_);
    if (stop_fd_ >= 0) close(stop_fd_);
    return;
  }
  const std::uint64_t wake = 1;
  if (write(stop_fd_, &wake, sizeof wake) < 0) {
    // Without the wake-up the thread still ends at the next signal; nothing else can be done.
  }
  thread_.join();
  // A second Ctrl+C, still pending, would end the process by the signal once unblocked.
  const timespec now = {0, 0};
  while (sigtimedwait(&signals_, nullptr, &now) > 0) {
  }
  pthread_sigmask(SIG_SETMASK, &previous_, nullptr);
  if (signal_fd_ >= 0) close(signal_fd_);
  if (stop_fd_ >= 0) close(stop_fd_);
}

}  // namespace ringtone
