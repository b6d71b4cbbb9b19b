#pragma once
// Turns Ctrl+C (SIGINT) and SIGTERM into a call on a thread of its own. The signals are blocked
// in every thread made after construction (the player's and the synthesizer's threads inherit the
// mask) and read from a signalfd, so that nothing runs inside a signal handler. The commands that
// play or render stop cleanly on it and end with kExitInterrupted.

#include <signal.h>

#include <atomic>
#include <functional>
#include <thread>

namespace ringtone {

// The exit status of a command stopped by Ctrl+C, as shells report a process ended by SIGINT.
inline constexpr int kExitInterrupted = 130;

class InterruptWatcher {
 public:
  // on_interrupt runs once, on the watcher's thread, at the first signal.
  explicit InterruptWatcher(std::function<void()> on_interrupt);
  ~InterruptWatcher();
  InterruptWatcher(const InterruptWatcher&) = delete;
  InterruptWatcher& operator=(const InterruptWatcher&) = delete;

  bool interrupted() const { return interrupted_.load(); }
  // Set at the first signal: for work that polls rather than waits for the call.
  const std::atomic<bool>& flag() const { return interrupted_; }

 private:
  sigset_t signals_;
  sigset_t previous_;
  int signal_fd_ = -1;
  int stop_fd_ = -1;
  std::atomic<bool> interrupted_{false};
  std::thread thread_;
};

}  // namespace ringtone
