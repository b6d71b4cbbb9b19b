#pragma once
// CProgressSink: the listener an operation's progress dialog connects to the library's
// asynchronous command reports. It turns each incoming report into a call of its receiver, on
// the thread that started the command, and holds the connection so that the dialog can let go
// of it as soon as the command has ended.

#include <cstdint>

#include "platform/com/com_ptr.h"
#include "platform/com/connection.h"
#include "platform/com/dispatch_sink.h"
#include "tonebase/midi_events.h"

namespace ringsmith::editing {

// What the progress dialog does with the reports.
class ProgressReceiver {
 public:
  virtual ~ProgressReceiver() = default;
  virtual void OnProgress(int percent) = 0;
  virtual void OnText(std::uint32_t placement, std::uint32_t string_id, int context, int count) = 0;
  virtual void OnEnd() = 0;
};

class CProgressSink final : public com::DispatchSink<tonebase::IMIDIAsyncCommandEvents> {
 public:
  // The receiver is not owned; Disconnect (or the dialog's end) comes before it goes.
  void SetReceiver(ProgressReceiver* receiver) { receiver_ = receiver; }

  // Connects to the command events of the object behind source (the document sequence).
  com::HRESULT Connect(com::IUnknown& source);
  // S_OK when not connected.
  com::HRESULT Disconnect();
  bool IsConnected() const { return connection_.connected(); }

  com::HRESULT Progress(std::int32_t percent) override;
  com::HRESULT End() override;
  com::HRESULT SetString(std::uint32_t placement, std::uint32_t string_id, std::int32_t context,
                         std::int32_t count) override;

 private:
  ProgressReceiver* receiver_ = nullptr;
  com::Connection connection_;
};

}  // namespace ringsmith::editing
