#pragma once
// What the editor's tests share: one QApplication for the test program, prompts that record
// what the program would have shown and answer as scripted, a sandbox folder for the registry
// and the user's profiles, and a real main frame created in it.

#include <QApplication>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <memory>
#include <optional>
#include <ostream>
#include <vector>

#include "platform/msgqueue/message_queue.h"
#include "ringsmith/shell/main_frame.h"
#include "ringsmith/shell/queue_event_bridge.h"
#include "ringsmith/shell/resource_library.h"
#include "ringsmith/shell/user_prompts.h"
#include "tests/support/temp_dir.h"

// Readable QStrings in GoogleTest's messages.
inline void PrintTo(const QString& text, std::ostream* out) {
  *out << '"' << text.toStdString() << '"';
}

namespace shell_test {

// The test program's application (offscreen unless the environment names a platform).
QApplication& Application();

// The build's bin folder: the program, its resource library and help pages.
QString ProgramFolder();
// A shipped sample ringtone.
QString SamplePath(const char* name = "ringsmith-polyphony.mid");

class RecordingPrompts final : public ringsmith::shell::UserPrompts {
 public:
  void Warning(const QString& text, const QString& caption) override;
  void Information(const QString& text, const QString& caption) override;
  ringsmith::shell::Answer AskYesNo(const QString& text) override;
  ringsmith::shell::Answer AskYesNoCancel(const QString& text, const QString& caption) override;
  void ShowSplash(QWidget* parent, const ringsmith::shell::ResourceLibrary& resources) override;
  // Records the title and answers save_path (empty: cancelled).
  QString AskSavePath(QWidget* parent, const QString& title, const QString& path,
                      const QString& filter) override;

  QStringList warnings;
  QStringList captions;
  QStringList informations;
  QStringList questions;
  int splashes = 0;
  QStringList save_dialogs;
  QString save_path;
  ringsmith::shell::Answer answer = ringsmith::shell::Answer::no;
  ringsmith::shell::Answer save_answer = ringsmith::shell::Answer::no;
};

// A fresh registry and profile folder for one test.
class Sandbox {
 public:
  Sandbox();
  ~Sandbox();
  const test_support::TempDir& dir() const { return dir_; }

 private:
  test_support::TempDir dir_;
  test_support::ScopedEnv config_;
  test_support::ScopedEnv data_;
};

// A created main frame with its queue and resources; the layout restore has run.
class FrameUnderTest {
 public:
  explicit FrameUnderTest(QString startup_path = {}, bool load_resources = true);
  ~FrameUnderTest();

  ringsmith::shell::CMainFrame& frame() { return *frame_; }
  RecordingPrompts prompts;
  std::vector<QUrl> opened_urls;
  bool created = false;
  // Dispatches the queue and Qt's events until nothing is left.
  void Settle();

 private:
  std::unique_ptr<msgqueue::MessageQueue> queue_;
  std::unique_ptr<ringsmith::shell::QueueEventBridge> bridge_;
  ringsmith::shell::ResourceLibrary resources_;
  std::unique_ptr<ringsmith::shell::CMainFrame> frame_;
};

}  // namespace shell_test
