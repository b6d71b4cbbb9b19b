#pragma once
// A window message: a number with two parameters, addressed to a message target ("window"). The
// numbers below WM_USER are the system's; private messages of the library and the editor count
// from WM_USER upward, so the numbers they document are the ones on the queue.

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <functional>

namespace msgqueue {

// Names a window. Ids are never reused in a run, so a stale id finds nothing; 0 is no window.
using WindowId = std::uint64_t;
inline constexpr WindowId kNoWindow = 0;

// Parameters wide enough to carry an address, and the result a handler gives a sender.
using WParam = std::uintptr_t;
using LParam = std::intptr_t;
using LResult = std::intptr_t;

inline constexpr std::uint32_t WM_CLOSE = 0x0010;  // a close request; the handler decides
inline constexpr std::uint32_t WM_TIMER = 0x0113;  // wparam: the timer's id
inline constexpr std::uint32_t WM_USER = 0x0400;

struct Message {
  WindowId window = kNoWindow;
  std::uint32_t number = 0;
  WParam wparam = 0;
  LParam lparam = 0;
};

// Handles the messages of one window, always on the window's thread. A posted message's result is
// dropped; a sent message's result goes back to the sender.
using Handler = std::function<LResult(const Message&)>;

using Clock = std::chrono::steady_clock;
inline constexpr Clock::time_point kNoDeadline = Clock::time_point::max();
inline constexpr std::chrono::milliseconds kInfinite = std::chrono::milliseconds::max();

// now + timeout; kInfinite (or any timeout beyond the clock's range) gives kNoDeadline, a
// negative timeout gives now.
inline Clock::time_point deadline_after(std::chrono::milliseconds timeout) {
  const Clock::time_point now = Clock::now();
  if (timeout >= std::chrono::duration_cast<std::chrono::milliseconds>(kNoDeadline - now)) {
    return kNoDeadline;
  }
  return now + std::max(timeout, std::chrono::milliseconds(0));
}

}  // namespace msgqueue
