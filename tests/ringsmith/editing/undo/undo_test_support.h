#pragma once
// What the undo history's tests share: a host that records what the history would have shown
// and lets a test pick the active window, the document's saved bytes, and a runner of the
// library's asynchronous commands that pumps the frame's queue until the command has ended.

#include <QString>
#include <QStringList>
#include <cstdint>
#include <vector>

#include <functional>

#include "platform/com/com_ptr.h"
#include "platform/com/connection_point.h"
#include "platform/com/dispatch_sink.h"
#include "ringsmith/editing/undo/undo_host.h"
#include "tonebase/midi_events.h"
#include "tonebase/midi_sequence.h"

namespace undo_test {

class TestHost final : public ringsmith::editing::UndoHost {
 public:
  ringsmith::editing::WindowKey ActiveWindow() const override { return active; }
  QString Text(int string_id) const override { return QStringLiteral("<%1>").arg(string_id); }
  void ShowFailure(const QString& text) override { failures << text; }
  void HistoryChanged() override { ++history_changes; }

  ringsmith::editing::WindowKey active = ringsmith::editing::kNoActiveWindow;
  QStringList failures;
  int history_changes = 0;
};

// The document as IPersistStream::Save writes it; empty when the save fails.
std::vector<std::uint8_t> SavedBytes(tonebase::IMIDISequence& sequence);

// Runs one asynchronous command to its end; pump dispatches the queue and Qt's events once.
// False when it did not start or did not end within a generous time.
class AsyncCommands {
 public:
  explicit AsyncCommands(tonebase::IMIDISequence& sequence);
  ~AsyncCommands();
  bool Run(std::uint32_t command, std::uint32_t param1, std::uint32_t param2,
           const std::function<void()>& pump);

 private:
  class EndSink;
  com::ComPtr<tonebase::IMIDISequence> sequence_;
  com::ComPtr<EndSink> sink_;
  com::ComPtr<com::IConnectionPoint> point_;
  std::uint32_t cookie_ = 0;
};

}  // namespace undo_test
