#pragma once
// Where one stream's scheduler thread sleeps, shared between the scheduler and the clock that
// times it. Its mutex guards the scheduler's whole state, so whoever changes that state signals
// the point under the same mutex and no wake-up is lost; a virtual clock reads the flags to know
// when every scheduler has finished what fell due.

#include <condition_variable>
#include <mutex>

#include "platform/midi/clock.h"

namespace midi::detail {

class WaitPoint {
 public:
  std::mutex mutex;
  std::condition_variable wake;     // the scheduler sleeps on it
  std::condition_variable settled;  // a virtual clock waits on it for the scheduler to sleep

  // All below: with mutex held.
  bool pending = false;   // the state changed since the scheduler last looked at it
  bool sleeping = false;  // the scheduler sleeps in a virtual clock's wait until deadline
  bool finished = false;  // the scheduler thread has ended
  ClockTime deadline = kNoDeadline;

  // Tells the scheduler to look at its state again.
  void signal() {
    pending = true;
    wake.notify_all();
  }
};

}  // namespace midi::detail
