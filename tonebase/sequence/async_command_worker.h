#pragma once
// The asynchronous command state of one sequence: the worker thread that runs a command over
// the tracks, the idle and abort events that are the only synchronisation between it and the
// thread that started it, and the notify window through which it reports. The worker changes
// the tracks directly and without a lock; while it runs the client leaves the sequence alone
// and keeps dispatching messages, since texts and snapshots are sent and the worker waits for
// them. The sequence's IMIDIAsyncCommand members forward here. StartCommand alone runs a
// command that reports to no one.

#include <atomic>
#include <cstdint>
#include <thread>

#include "platform/com/hresult.h"
#include "platform/msgqueue/manual_reset_event.h"
#include "tonebase/sequence/sequence_notify_window.h"
#include "tonebase/sequence/track_commands.h"

namespace tonebase {

class CMIDISequence;

class CAsyncCommandWorker {
 public:
  explicit CAsyncCommandWorker(CMIDISequence& sequence);
  // Stops a worker still running; the sequence calls Stop() itself before its tracks go.
  ~CAsyncCommandWorker();
  CAsyncCommandWorker(const CAsyncCommandWorker&) = delete;
  CAsyncCommandWorker& operator=(const CAsyncCommandWorker&) = delete;

  // The IMIDIAsyncCommand members, on the thread that starts commands (which must have a
  // message queue for Exec). Exec: E_FAIL while the window of an earlier command exists or when
  // no window can be made; E_PENDING once the worker runs. StartCommand: E_FAIL while a worker
  // runs. Abort: S_OK at once without a worker; E_PENDING while an abort is already under way,
  // and when called from inside the handler of a text the worker waits on (the worker stops at
  // its next test, and End follows); otherwise asks the worker to stop, waits for it while
  // dispatching the calling thread's messages, and answers S_OK.
  com::HRESULT Exec(std::uint32_t command, std::uint32_t param1, std::uint32_t param2);
  com::HRESULT StartCommand(std::uint32_t command, std::uint32_t param1, std::uint32_t param2);
  com::HRESULT Abort();
  com::HRESULT SetAbortTimeout(std::int32_t timeout);

  // Stops a worker that still runs (one started by StartCommand alone, whose sequence is going
  // away) and waits for it without dispatching.
  void Stop();

  bool running() const { return worker_running_.load(); }
  std::int32_t abort_timeout() const { return abort_timeout_; }
  CMIDISequenceNotifyWnd& window() { return window_; }

 private:
  // Starts the worker, which reports to `window` (none: it reports nowhere).
  com::HRESULT Start(const CommandRequest& request, msgqueue::WindowId window);
  void Run(CommandRequest request, msgqueue::WindowId window);

  CMIDISequenceNotifyWnd window_;
  CMIDISequence& sequence_;
  std::thread worker_;
  std::atomic<bool> worker_running_{false};
  msgqueue::ManualResetEvent idle_{true};
  msgqueue::ManualResetEvent abort_{false};
  std::int32_t abort_timeout_ = 1000;  // stored, not used: Abort waits as long as it takes
};

}  // namespace tonebase
