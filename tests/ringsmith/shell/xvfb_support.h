#pragma once
// What the tests of the built program on a real X server (Xvfb) share: the X server's window
// tree as xwininfo lists it, the program started on a shipped sample ringtone with a registry
// and data folders of its own, and its clean end.

#include <gtest/gtest.h>
#include <signal.h>

#include <QCoreApplication>
#include <QGuiApplication>
#include <QProcess>
#include <QString>
#include <QThread>
#include <chrono>
#include <functional>

#include "tests/support/temp_dir.h"

namespace xvfb_test {

// The test's own connection to the X server, one for the process, drawing on xcb rather than
// offscreen. It is never destroyed: torn down among the static objects at exit, the windows a
// drag leaves to the platform would outlive the Qt state they need to go.
inline QGuiApplication& Application() {
  qputenv("QT_QPA_PLATFORM", "xcb");
  static int argc = 1;
  static char name[] = "ringsmith_xvfb_test";
  static char* argv[] = {name, nullptr};
  static QGuiApplication* const application = new QGuiApplication(argc, argv);
  return *application;
}

inline QString WindowTree() {
  QProcess tree;
  tree.start("xwininfo", {"-root", "-tree"});
  tree.waitForFinished(5000);
  return QString::fromUtf8(tree.readAllStandardOutput());
}

// Asks done every 200 ms until it answers true, the program ends, or seconds have passed; its
// last answer.
inline bool WaitUntil(const QProcess& program, const std::function<bool()>& done,
                      int seconds = 60) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  while (std::chrono::steady_clock::now() < deadline && program.state() == QProcess::Running) {
    if (done()) return true;
    QThread::msleep(200);
  }
  return done();
}

// Starts the built program beside the test on a ringtone (the polyphony sample unless given), its
// settings and data in home, drawing on the X server (not offscreen); false when it did not start.
inline bool StartProgram(QProcess& program, const test_support::TempDir& home,
                         const QString& document = RINGSMITH_SOURCE_DIR
                         "/resources/samples/ringsmith-polyphony.mid") {
  QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
  environment.insert("RINGSMITH_CONFIG_DIR", QString::fromStdString((home / "config").string()));
  environment.insert("XDG_CONFIG_HOME", QString::fromStdString((home / "config").string()));
  environment.insert("XDG_DATA_HOME", QString::fromStdString((home / "data").string()));
  environment.insert("QT_QPA_PLATFORM", "xcb");
  program.setProcessEnvironment(environment);
  program.setProcessChannelMode(QProcess::ForwardedChannels);
  program.start(QCoreApplication::applicationDirPath() + "/ringsmith", {document});
  return program.waitForStarted(10000);
}

// Asks the program to close as a desktop's logout does, and checks that it ends normally.
inline void ExpectCleanExitOnTermination(QProcess& program) {
  ::kill(static_cast<pid_t>(program.processId()), SIGTERM);
  ASSERT_TRUE(program.waitForFinished(30000));
  EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
  EXPECT_EQ(program.exitCode(), 1) << "a normal exit answers 1";
}

}  // namespace xvfb_test
