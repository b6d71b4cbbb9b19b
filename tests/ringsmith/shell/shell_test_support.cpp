/*
 * Gives the editor's tests a real main frame inside one process-wide QApplication. A test that
 * needs its own registry creates a Sandbox before its FrameUnderTest, which wires queue, bridge,
 * resources and prompts into the frame and settles it. The prompts open no dialogs: they record
 * what was asked and return answers the test set beforehand.
 */
#include "tests/ringsmith/shell/shell_test_support.h"

#include <QCoreApplication>
#include <QDir>
#include <cstdlib>

#include "platform/registry/registry.h"

// Fontconfig keeps its caches for the life of the process on purpose.
extern "C" const char* __lsan_default_suppressions() {
  return "leak:libfontconfig.so\n";
}

namespace shell_test {

// QApplication keeps references to argc and argv, so both are static and outlive this call; the
// platform must be in the environment before construction.
QApplication& Application() {
  static int argc = 1;
  static char name[] = "ringsmith_shell_test";
  static char* argv[] = {name, nullptr};
  if (std::getenv("QT_QPA_PLATFORM") == nullptr) setenv("QT_QPA_PLATFORM", "offscreen", 1);
  static QApplication* application = [] {
    auto* app = new QApplication(argc, argv);
    // Closing one test's frame must not quit the application that later tests share.
    QApplication::setQuitOnLastWindowClosed(false);
    return app;
  }();
  return *application;
}

QString ProgramFolder() {
  Application();
  return QCoreApplication::applicationDirPath();
}

QString SamplePath(const char* name) {
  return QStringLiteral(RINGSMITH_SOURCE_DIR "/resources/samples/") + QString::fromUtf8(name);
}

void RecordingPrompts::Warning(const QString& text, const QString& caption) {
  warnings << text;
  captions << caption;
}
void RecordingPrompts::Information(const QString& text, const QString&) {
  informations << text;
}
ringsmith::shell::Answer RecordingPrompts::AskYesNo(const QString& text) {
  questions << text;
  return answer;
}
ringsmith::shell::Answer RecordingPrompts::AskYesNoCancel(const QString& text, const QString&) {
  questions << text;
  return save_answer;
}
QString RecordingPrompts::AskSavePath(QWidget*, const QString& title, const QString&,
                                      const QString&) {
  save_dialogs << title;
  return save_path;
}
void RecordingPrompts::ShowSplash(QWidget*, const ringsmith::shell::ResourceLibrary&) {
  ++splashes;
}

// dir_ is declared before both ScopedEnv members, so its path exists when they are built.
Sandbox::Sandbox()
    : config_("RINGSMITH_CONFIG_DIR", (dir_ / "config").string()),
      data_("XDG_DATA_HOME", (dir_ / "data").string()) {
  registry::reload();
}

Sandbox::~Sandbox() {
  registry::reload();
}

FrameUnderTest::FrameUnderTest(QString startup_path, bool load_resources) {
  Application();
  queue_ = msgqueue::MessageQueue::create();
  bridge_ = std::make_unique<ringsmith::shell::QueueEventBridge>(*queue_);
  if (load_resources) resources_.Load(ProgramFolder());
  ringsmith::shell::FrameContext context{resources_,
                                         prompts,
                                         nullptr,
                                         ProgramFolder(),
                                         std::move(startup_path),
                                         [this](const QUrl& url) {
                                           opened_urls.push_back(url);
                                           return true;
                                         }};
  frame_ = std::make_unique<ringsmith::shell::CMainFrame>(context);
  created = frame_->Create();
  Settle();
}

// The frame goes first, since it uses the rest; messages left by its teardown are pumped while the
// bridge still stands.
FrameUnderTest::~FrameUnderTest() {
  frame_.reset();
  queue_->pump_pending();
  bridge_.reset();
}

// Runs twenty fixed rounds, because handling Qt events can post to the queue and the reverse; the
// idle call comes once, after them.
void FrameUnderTest::Settle() {
  for (int i = 0; i < 20; ++i) {
    QCoreApplication::processEvents();
    queue_->pump_pending();
  }
  frame_->OnIdle();
}

}  // namespace shell_test
