/*
 * Runs one asynchronous command behind a modal dialog. Run connects the sink, starts the command
 * and enters the modal loop; the reports then come back through the sink as OnProgress, OnText and
 * OnEnd. Every way of dismissing the dialog leads to RequestAbort, and only OnEnd closes it. The
 * ended_ flag and the command pointer, both changed by OnEnd, tell the other methods whether there
 * is still something to wait for or abort.
 */
#include "ringsmith/editing/operations/operation_dialog.h"

#include <QCloseEvent>
#include <QDialogButtonBox>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>
#include <algorithm>

namespace ringsmith::editing {

COperationDlg::COperationDlg(tonebase::IMIDIAsyncCommand& command, AsyncCommand id,
                             std::uint32_t param1, std::uint32_t param2, StringSource strings,
                             const QString& title, QWidget* parent)
    : QDialog(parent),
      command_(com::ComPtr<tonebase::IMIDIAsyncCommand>::share(&command)),
      id_(id),
      param1_(param1),
      param2_(param2),
      strings_(std::move(strings)),
      sink_(com::make<CProgressSink>()) {
  setObjectName("300");
  setWindowTitle(title);
  setModal(true);
  // The window's own close button would end the dialog before the command has: it only aborts.
  setWindowFlag(Qt::WindowCloseButtonHint, false);

  heading_ = new QLabel(this);
  heading_->setObjectName(QString::number(kHeading));
  counter_ = new QLabel(this);
  counter_->setObjectName(QString::number(kCounter));
  progress_ = new QProgressBar(this);
  progress_->setObjectName(QString::number(kProgressBar));
  progress_->setRange(0, 100);
  progress_->setValue(0);
  progress_->setMinimumWidth(fontMetrics().averageCharWidth() * 40);
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Cancel, this);
  cancel_ = buttons->button(QDialogButtonBox::Cancel);
  connect(buttons, &QDialogButtonBox::rejected, this, [this] { RequestAbort(); });

  auto* layout = new QVBoxLayout(this);
  layout->addWidget(heading_);
  layout->addWidget(counter_);
  layout->addWidget(progress_);
  layout->addWidget(buttons);
  // The dialog follows its layout's size hint, so it resizes as the texts change and the user
  // cannot resize it.
  layout->setSizeConstraint(QLayout::SetFixedSize);
}

// The receiver is cleared first, so that no report can reach a dialog that is being destroyed.
COperationDlg::~COperationDlg() {
  sink_->SetReceiver(nullptr);
  sink_->Disconnect();
}

com::HRESULT COperationDlg::Run() {
  if (!command_) return com::E_UNEXPECTED;
  // Receiver and connection are in place before Exec, so that a report sent while it is starting
  // is not lost.
  sink_->SetReceiver(this);
  if (const com::HRESULT hr = sink_->Connect(*command_); com::failed(hr)) {
    sink_->SetReceiver(nullptr);
    return hr;
  }
  // Keeps the interface while Exec runs, whatever the reports do with command_.
  const com::ComPtr<tonebase::IMIDIAsyncCommand> command = command_;
  const com::HRESULT hr = command->Exec(static_cast<std::uint32_t>(id_), param1_, param2_);
  // E_PENDING is the one answer that means the command is under way. Any other success code
  // promises no End to wait for, so it is turned into E_UNEXPECTED.
  if (hr != com::E_PENDING) {
    sink_->SetReceiver(nullptr);
    sink_->Disconnect();
    command_ = nullptr;
    return com::failed(hr) ? hr : com::E_UNEXPECTED;
  }
  if (parentWidget()) {
    adjustSize();
    move(parentWidget()->window()->frameGeometry().center() - rect().center());
  }
  // End may already have arrived; entering the modal loop after it would leave nothing to close
  // the dialog.
  if (!ended_) exec();
  return com::S_OK;
}

void COperationDlg::closeEvent(QCloseEvent* event) {
  if (ended_) {
    QDialog::closeEvent(event);
    return;
  }
  event->ignore();
  RequestAbort();
}

void COperationDlg::RequestAbort() {
  // The abort is requested once at most, and not after the end.
  if (ended_ || !command_ || abort_requested_) return;
  abort_requested_ = true;
  cancel_->setEnabled(false);
  // Abort dispatches the queue while it waits, so End (which drops command_) may arrive inside.
  const com::ComPtr<tonebase::IMIDIAsyncCommand> command = command_;
  command->Abort();
}

void COperationDlg::OnProgress(int percent) {
  progress_->setValue(std::clamp(percent, 0, 100));
}

// The reported string number is read as a command number: 3 (crop) gives string 404. Other
// numbers, maximize volume among them, leave the heading empty.
QString COperationDlg::HeadingText(std::uint32_t string_id) const {
  if (!strings_) return {};
  switch (static_cast<AsyncCommand>(string_id)) {
    case AsyncCommand::kCrop:
      return strings_(kCropHeading);
    case AsyncCommand::kInsertTime:
      return strings_(kInsertHeading);
    case AsyncCommand::kDeleteTime:
      return strings_(kDeleteHeading);
    default:
      return {};
  }
}

// A value of -1 means absent: (-1, 5) gives no text, (7, -1) gives "7" and (3, 16) gives "3/16".
QString COperationDlg::CounterText(int context, int count) {
  if (context == -1) return {};
  if (count == -1) return QString::number(context);
  return QStringLiteral("%1/%2").arg(context).arg(count);
}

// Placement 1 is the heading and 2 the counter; other placements are ignored.
void COperationDlg::OnText(std::uint32_t placement, std::uint32_t string_id, int context,
                           int count) {
  if (placement == 1) heading_->setText(HeadingText(string_id));
  if (placement == 2) {
    counter_->setText(CounterText(context, count));
    emit counterShown(counter_->text());
  }
}

void COperationDlg::OnEnd() {
  // Set before anything else, so that closeEvent and RequestAbort already treat the command as
  // over.
  ended_ = true;
  sink_->SetReceiver(nullptr);
  sink_->Disconnect();
  command_ = nullptr;
  // Calls done directly, because accept and reject are overridden to ask for an abort.
  done(1);
}

}  // namespace ringsmith::editing
