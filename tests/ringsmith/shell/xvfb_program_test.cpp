// The built program on a real X server (Xvfb): it starts with a sample ringtone, shows its main
// window, and closes cleanly on a termination request with the normal exit code. The screen is
// kept as xvfb-main-window.png in the build folder.

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QPixmap>
#include <QProcess>
#include <QScreen>
#include <QThread>
#include <chrono>

#include "tests/ringsmith/shell/xvfb_support.h"

namespace {

using xvfb_test::WindowTree;

TEST(XvfbProgram, StartsWithASampleShowsItsWindowAndClosesCleanly) {
  ASSERT_NE(qgetenv("DISPLAY"), "") << "run under xvfb-run -a";
  xvfb_test::Application();

  test_support::TempDir home;
  QProcess program;
  ASSERT_TRUE(xvfb_test::StartProgram(program, home));

  const QString title = "ringsmith-polyphony.mid - Ringsmith Studio";
  const bool shown = xvfb_test::WaitUntil(program, [&] { return WindowTree().contains(title); });
  ASSERT_TRUE(shown) << "no window titled " << title.toStdString();
  QThread::msleep(1500);  // let it paint
  const QPixmap screen = QGuiApplication::primaryScreen()->grabWindow(0);
  EXPECT_FALSE(screen.isNull());
  EXPECT_TRUE(screen.save(QDir(RINGSMITH_BINARY_DIR).filePath("xvfb-main-window.png")));

  xvfb_test::ExpectCleanExitOnTermination(program);
}

// A ringtone whose name ends in upper-case ".MID" is a document like any other.
TEST(XvfbProgram, OpensARingtoneNamedInCapitals) {
  ASSERT_NE(qgetenv("DISPLAY"), "") << "run under xvfb-run -a";
  xvfb_test::Application();

  test_support::TempDir home;
  const QString tune = QString::fromStdString((home / "TUNE.MID").string());
  ASSERT_TRUE(QFile::copy(RINGSMITH_SOURCE_DIR "/resources/samples/ringsmith-polyphony.mid", tune));
  QProcess program;
  ASSERT_TRUE(xvfb_test::StartProgram(program, home, tune));
  const QString title = "TUNE.MID - Ringsmith Studio";
  const bool shown = xvfb_test::WaitUntil(program, [&] { return WindowTree().contains(title); });
  EXPECT_TRUE(shown) << "no window titled " << title.toStdString();
  xvfb_test::ExpectCleanExitOnTermination(program);
}

}  // namespace
