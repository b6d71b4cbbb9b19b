// The built program on a real X server (Xvfb): it starts with a sample ringtone, shows its main
// window, and closes cleanly on a termination request with the normal exit code. The screen is
// kept as xvfb-main-window.png in the build folder.

#include <gtest/gtest.h>

#include <QDir>
#include <QGuiApplication>
#include <QPixmap>
#include <QProcess>
#include <QScreen>
#include <QThread>
#include <chrono>
#include <csignal>

#include "tests/support/temp_dir.h"

namespace {

// Asks the X server through a separate tool, so the window is seen from outside the program. If
// the tool cannot be started the text is empty, which the caller takes as not shown yet.
QString WindowTree() {
  QProcess tree;
  tree.start("xwininfo", {"-root", "-tree"});
  tree.waitForFinished(5000);
  return QString::fromUtf8(tree.readAllStandardOutput());
}

TEST(XvfbProgram, StartsWithASampleShowsItsWindowAndClosesCleanly) {
  // Checked before the QGuiApplication is built, since that ends the process when it cannot reach
  // a display.
  ASSERT_NE(qgetenv("DISPLAY"), "") << "run under xvfb-run -a";
  qputenv("QT_QPA_PLATFORM", "xcb");
  int argc = 1;
  char name[] = "ringsmith_xvfb_test";
  char* argv[] = {name, nullptr};
  QGuiApplication application(argc, argv);

  // Declared before the program's QProcess, so the folder is removed only after the process using
  // it is gone.
  test_support::TempDir home;
  // Starts from the full system environment because the program needs DISPLAY as well; only the
  // folders and the platform are replaced.
  QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
  environment.insert("RINGSMITH_CONFIG_DIR", QString::fromStdString((home / "config").string()));
  environment.insert("XDG_CONFIG_HOME", QString::fromStdString((home / "config").string()));
  environment.insert("XDG_DATA_HOME", QString::fromStdString((home / "data").string()));
  environment.insert("QT_QPA_PLATFORM", "xcb");
  QProcess program;
  program.setProcessEnvironment(environment);
  program.setProcessChannelMode(QProcess::ForwardedChannels);
  program.start(QCoreApplication::applicationDirPath() + "/ringsmith",
                {RINGSMITH_SOURCE_DIR "/resources/samples/ringsmith-polyphony.mid"});
  ASSERT_TRUE(program.waitForStarted(10000));

  const QString title = "ringsmith-polyphony.mid - Ringsmith Studio";
  bool shown = false;
  // The window appears some time after the start, so its title is polled for up to about a minute
  // with 200 ms pauses.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (!shown && std::chrono::steady_clock::now() < deadline &&
         program.state() == QProcess::Running) {
    shown = WindowTree().contains(title);
    if (!shown) QThread::msleep(200);
  }
  // If the test stops here, the QProcess destructor kills the program, so it is not left running.
  ASSERT_TRUE(shown) << "no window titled " << title.toStdString();
  QThread::msleep(1500);  // let it paint
  // Window 0 means the whole screen, grabbed by this process and not by the program.
  const QPixmap screen = QGuiApplication::primaryScreen()->grabWindow(0);
  EXPECT_FALSE(screen.isNull());
  EXPECT_TRUE(screen.save(QDir(RINGSMITH_BINARY_DIR).filePath("xvfb-main-window.png")));

  ::kill(static_cast<pid_t>(program.processId()), SIGTERM);
  ASSERT_TRUE(program.waitForFinished(30000));
  // Death by the signal itself would count as CrashExit, so NormalExit shows that the program
  // handled SIGTERM and left by its own path.
  EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
  EXPECT_EQ(program.exitCode(), 1) << "a normal exit answers 1";
}

}  // namespace
