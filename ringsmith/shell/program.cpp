#include "ringsmith/shell/program.h"

#include <unistd.h>
#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QIcon>
#include <QSocketNotifier>
#include <csignal>
#include <cstdio>
#include <memory>

#include "platform/msgqueue/message_queue.h"
#include "platform/msgqueue/window.h"
#include "ringsmith/shell/app_identity.h"
#include "ringsmith/shell/command_line.h"
#include "ringsmith/shell/main_frame.h"
#include "ringsmith/shell/queue_event_bridge.h"
#include "ringsmith/shell/resource_library.h"
#include "ringsmith/shell/string_ids.h"
#include "ringsmith/shell/user_prompts.h"

namespace ringsmith::shell {

namespace {

// Where the resource library and the help pages are: <prefix>/share/ringsmith once installed,
// the program's own folder in the build tree.
QString DataFolder(const QString& program_folder) {
  const QString installed = QDir::cleanPath(program_folder + QStringLiteral("/../share/ringsmith"));
  return QFileInfo::exists(installed + QStringLiteral("/RingsmithResEn.rcc")) ? installed
                                                                              : program_folder;
}

// The program's icon from the icon theme, else from the icon files installed beside the program
// (<prefix>/share/icons, which the build tree mirrors), so that windows never show a stock icon.
QIcon ApplicationIcon(const QString& program_folder) {
  static const QString kName = QStringLiteral("com.fenwright.RingsmithStudio");
  QIcon icon;
  const QDir themes(program_folder + QStringLiteral("/../share/icons/hicolor"));
  for (const QString& size : themes.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
    for (const QString& ending : {QStringLiteral(".png"), QStringLiteral(".svg")}) {
      const QString file = themes.filePath(size + QStringLiteral("/apps/") + kName + ending);
      if (QFileInfo::exists(file)) icon.addFile(file);
    }
  }
  return QIcon::fromTheme(kName, icon);
}

constexpr int kExitUsage = 2;
constexpr int kExitNotStarted = 0;

// SIGTERM and SIGINT ask the frame to close as the Exit command does, so that a desktop's logout
// or a test's SIGTERM ends the program cleanly. The handler only writes a byte into a pipe (all
// it may do); a notifier on the UI thread turns it into the close request.
int g_signal_pipe[2] = {-1, -1};

extern "C" void OnTerminate(int) {
  const char byte = 1;
  [[maybe_unused]] const ssize_t written = write(g_signal_pipe[1], &byte, 1);
}

class ScopedTerminationHandler {
 public:
  explicit ScopedTerminationHandler(msgqueue::WindowId frame) {
    if (pipe(g_signal_pipe) != 0) return;
    notifier_ = std::make_unique<QSocketNotifier>(g_signal_pipe[0], QSocketNotifier::Read);
    QObject::connect(notifier_.get(), &QSocketNotifier::activated, [frame] {
      char byte = 0;
      [[maybe_unused]] const ssize_t got = read(g_signal_pipe[0], &byte, 1);
      msgqueue::post_message(frame, msgqueue::WM_CLOSE);
    });
    struct sigaction action {};
    action.sa_handler = OnTerminate;
    sigemptyset(&action.sa_mask);
    sigaction(SIGTERM, &action, &old_term_);
    sigaction(SIGINT, &action, &old_int_);
  }
  ~ScopedTerminationHandler() {
    if (!notifier_) return;
    sigaction(SIGTERM, &old_term_, nullptr);
    sigaction(SIGINT, &old_int_, nullptr);
    notifier_.reset();
    close(g_signal_pipe[0]);
    close(g_signal_pipe[1]);
    g_signal_pipe[0] = g_signal_pipe[1] = -1;
  }
  ScopedTerminationHandler(const ScopedTerminationHandler&) = delete;
  ScopedTerminationHandler& operator=(const ScopedTerminationHandler&) = delete;

 private:
  std::unique_ptr<QSocketNotifier> notifier_;
  struct sigaction old_term_ {};
  struct sigaction old_int_ {};
};

}  // namespace

int RunProgram(int argc, char** argv, const ProgramHooks& hooks) {
  const CommandLine line = ParseCommandLine(std::vector<std::string>(argv + 1, argv + argc));
  switch (line.action) {
    case CommandLine::Action::help:
      std::fputs(UsageText().c_str(), stdout);
      return 0;
    case CommandLine::Action::version:
      std::fputs(VersionText().c_str(), stdout);
      return 0;
    case CommandLine::Action::usage_error:
      std::fprintf(stderr, "%s: unknown option %s\n%s", kProgramName.data(), line.error.c_str(),
                   UsageText().c_str());
      return kExitUsage;
    case CommandLine::Action::run:
      break;
  }

  std::unique_ptr<QApplication> own_application;
  if (!QCoreApplication::instance()) own_application = std::make_unique<QApplication>(argc, argv);
  QApplication::setApplicationName(QString::fromUtf8(kProductName.data(), kProductName.size()));
  QApplication::setApplicationVersion(QString::fromUtf8(kVersion.data(), kVersion.size()));
  QApplication::setOrganizationName(QStringLiteral("Fenwright"));
  QApplication::setDesktopFileName(QStringLiteral("ringsmith"));
  // The frame ends the loop itself, with its own exit code.
  QApplication::setQuitOnLastWindowClosed(false);

  DialogPrompts dialogs;
  UserPrompts& prompts = hooks.prompts ? *hooks.prompts : static_cast<UserPrompts&>(dialogs);
  ScopedMessagePresenter presenter(prompts);

  std::unique_ptr<msgqueue::MessageQueue> queue = msgqueue::MessageQueue::create();
  if (!queue) return kExitNotStarted;
  QueueEventBridge bridge(*queue);

  const QString folder = DataFolder(QCoreApplication::applicationDirPath());
  ResourceLibrary resources;
  if (!resources.Load(hooks.resource_folder.isEmpty() ? folder : hooks.resource_folder))
    prompts.Warning(QStringLiteral("Unable to load resource library.\r\n"));
  if (const QString title = resources.String(ids::kAppTitle); !title.isEmpty()) {
    QApplication::setApplicationDisplayName(title);
  }
  QApplication::setWindowIcon(ApplicationIcon(QCoreApplication::applicationDirPath()));

  FrameContext context{resources, prompts, &bridge, folder,
                       QString::fromStdString(line.document_path)};
  auto frame = std::make_unique<CMainFrame>(context);
  int code = kExitNotStarted;
  std::shared_ptr<void> parts;
  {
    ScopedTerminationHandler termination(frame->queue_window());
    if (!frame->Create()) return kExitNotStarted;
    if (hooks.install_parts) parts = hooks.install_parts(*frame);
    if (hooks.on_frame_created) hooks.on_frame_created(*frame);
    // A close that came while a box of the creation was open has ended the frame already.
    code = frame->closed() ? 1 : QApplication::exec();
  }
  parts.reset();
  frame.reset();
  // What the frame's teardown posted goes now, before the queue.
  queue->pump_pending();
  return code;
}

}  // namespace ringsmith::shell
