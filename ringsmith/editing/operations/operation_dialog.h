#pragma once
// COperationDlg: the modal progress dialog behind which one of the library's asynchronous
// commands (insert time, delete time, crop, maximize volume) runs on its worker thread. It starts
// the command, shows the texts and the percentage the command reports, and stays open until the
// command's End arrives; Cancel (or Escape, or closing the window) asks the command to abort, and
// the dialog still waits for End, so that the document is never touched while the worker runs.
//
// The command reports through the thread's message queue; the dialog's modal loop is Qt's, so the
// queue must be joined to the Qt loop (shell::QueueEventBridge, as the program does).

#include <QDialog>
#include <QString>
#include <cstdint>
#include <functional>

#include "platform/com/com_ptr.h"
#include "ringsmith/editing/operations/progress_sink.h"
#include "tonebase/midi_sequence.h"

class QLabel;
class QProgressBar;
class QPushButton;

namespace ringsmith::editing {

// The commands of IMIDIAsyncCommand::Exec.
enum class AsyncCommand : std::uint32_t {
  kInsertTime = 1,
  kDeleteTime = 2,
  kCrop = 3,
  kMaximizeVolume = 4,
};

// Numbered strings of the resource library.
using StringSource = std::function<QString(int id)>;

class COperationDlg final : public QDialog, private ProgressReceiver {
  Q_OBJECT

 public:
  // The controls' numbers, kept as their object names.
  static constexpr int kProgressBar = 1041;
  static constexpr int kHeading = 1042;
  static constexpr int kCounter = 1043;
  // The headings of the time commands.
  static constexpr int kCropHeading = 404;
  static constexpr int kInsertHeading = 405;
  static constexpr int kDeleteHeading = 406;

  // command: the document's command interface, held until End.
  COperationDlg(tonebase::IMIDIAsyncCommand& command, AsyncCommand id, std::uint32_t param1,
                std::uint32_t param2, StringSource strings, const QString& title,
                QWidget* parent = nullptr);
  ~COperationDlg() override;

  // Starts the command and shows the dialog modally until it has ended. S_OK when the command
  // ran (to its end or until it was aborted); the reason when it could not start, and then
  // nothing is shown.
  com::HRESULT Run();

  bool abort_requested() const { return abort_requested_; }

  // The heading and counter texts of one report; public for the tests of the wording.
  static QString CounterText(int context, int count);

 signals:
  // The counter shows text. Emitted while the command waits for its report to be taken, so that
  // whoever acts on it (a Cancel) acts before the command goes on.
  void counterShown(const QString& text);

 public:
  // Escape and Enter both ask for an abort; the dialog closes only at End.
  void reject() override { RequestAbort(); }
  void accept() override { RequestAbort(); }

 protected:
  void closeEvent(QCloseEvent* event) override;

 private:
  void OnProgress(int percent) override;
  void OnText(std::uint32_t placement, std::uint32_t string_id, int context, int count) override;
  void OnEnd() override;
  void RequestAbort();
  QString HeadingText(std::uint32_t string_id) const;

  com::ComPtr<tonebase::IMIDIAsyncCommand> command_;
  AsyncCommand id_;
  std::uint32_t param1_;
  std::uint32_t param2_;
  StringSource strings_;
  com::ComPtr<CProgressSink> sink_;
  QProgressBar* progress_ = nullptr;
  QLabel* heading_ = nullptr;
  QLabel* counter_ = nullptr;
  QPushButton* cancel_ = nullptr;
  bool ended_ = false;
  bool abort_requested_ = false;
};

}  // namespace ringsmith::editing
