#pragma once
// The hidden window through which an asynchronous command's worker reports to the thread that
// started the command: progress and the end are posted to it, texts and track snapshots sent
// (the worker waits until they are handled), and the window fires them there as the sequence's
// IMIDIAsyncCommandEvents. At the end it fires End, then GlobalChange with every remembered
// snapshot, and closes itself. While it exists it holds a reference on its sequence, so a
// sequence its client lets go of outlives the command. One per sequence, reused by each command.

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <thread>

#include "platform/com/com_ptr.h"
#include "platform/com/stream.h"
#include "platform/com/unknown.h"
#include "platform/msgqueue/message.h"
#include "platform/msgqueue/window.h"

namespace tonebase {

class CMIDISequence;

// The window's messages (WM_USER + n).
inline constexpr std::uint32_t WM_SEQCMD_PROGRESS = msgqueue::WM_USER + 1;    // percent / 0
inline constexpr std::uint32_t WM_SEQCMD_END = msgqueue::WM_USER + 2;         // 0 / 0
inline constexpr std::uint32_t WM_SEQCMD_TRACKSTATE = msgqueue::WM_USER + 3;  // track ID / IStream*
// wparam: the address of four 32-bit values (placement, string, context item, item count).
inline constexpr std::uint32_t WM_SEQCMD_SETSTRING = msgqueue::WM_USER + 4;

class CMIDISequenceNotifyWnd {
 public:
  explicit CMIDISequenceNotifyWnd(CMIDISequence& sequence);
  ~CMIDISequenceNotifyWnd();
  CMIDISequenceNotifyWnd(const CMIDISequenceNotifyWnd&) = delete;
  CMIDISequenceNotifyWnd& operator=(const CMIDISequenceNotifyWnd&) = delete;

  // Makes the window on the calling thread's message queue, takes a reference on the sequence
  // and forgets the snapshots of the last command. False when the thread has no queue or a
  // window exists already. Everything below runs on the window's thread.
  bool Create();
  // Destroys the window and lets go of the sequence, which may be destroyed with it: the caller
  // must not touch the sequence or this object afterwards.
  void Destroy();

  bool exists() const { return window_ != nullptr; }
  msgqueue::WindowId id() const { return window_ ? window_->id() : msgqueue::kNoWindow; }
  // True when called on the window's thread inside the handler of a message the worker sent:
  // the worker waits for this thread, so whoever waits for the worker here waits for ever. Any
  // thread.
  bool blocks_worker() const {
    return owner_.load() == std::this_thread::get_id() && sent_depth_ > 0;
  }

  // The snapshots of the last command by track ID; kept until the next command's window.
  const std::map<std::uint32_t, com::ComPtr<com::IStream>>& track_states() const {
    return track_states_;
  }

 private:
  msgqueue::LResult OnMessage(const msgqueue::Message& message);
  void OnEnd();

  CMIDISequence& sequence_;
  std::unique_ptr<msgqueue::Window> window_;
  com::ComPtr<com::IUnknown> keep_alive_;
  std::map<std::uint32_t, com::ComPtr<com::IStream>> track_states_;
  std::atomic<std::thread::id> owner_{};
  int sent_depth_ = 0;  // the window's thread only
};

}  // namespace tonebase
