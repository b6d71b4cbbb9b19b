// The built program on a real X server (Xvfb), driven from the keyboard as a user would: with a
// sample ringtone open, Alt+E then N (Edit > Add Instrument...) opens the instrument properties
// dialog, Escape closes it again, and the program then closes cleanly. The screen with the
// dialog is kept as xvfb-instrument-properties.png in the build folder.

#include <gtest/gtest.h>

#include <QDir>
#include <QGuiApplication>
#include <QPixmap>
#include <QProcess>
#include <QScreen>
#include <QThread>

#include "tests/ringsmith/shell/xvfb_input.h"
#include "tests/ringsmith/shell/xvfb_support.h"

namespace {

// The X id of a window of the program whose name is title (or holds it), 0 when there is none.
unsigned long WindowNamed(const QString& title, bool exact = false) {
  const std::optional<xvfb_test::ProgramWindow> window = xvfb_test::FindProgramWindow(title, exact);
  return window ? window->id : 0;
}

TEST(XvfbChannelDialog, AddInstrumentFromTheKeyboardOpensTheDialogAndEscapeClosesIt) {
  ASSERT_NE(qgetenv("DISPLAY"), "") << "run under xvfb-run -a";
  xvfb_test::Application();
  xvfb_test::XInput keyboard;
  if (!keyboard.usable()) GTEST_SKIP() << "no XTEST on this X server";

  test_support::TempDir home;
  QProcess program;
  ASSERT_TRUE(xvfb_test::StartProgram(program, home));

  const QString title = "ringsmith-polyphony.mid - Ringsmith Studio";
  unsigned long frame = 0;
  ASSERT_TRUE(xvfb_test::WaitUntil(program, [&] { return (frame = WindowNamed(title)) != 0; }))
      << "no window titled " << title.toStdString();
  // The welcome page comes up over the frame at start; Return takes its OK.
  const QString welcome = "Ringsmith Studio";
  if (xvfb_test::WaitUntil(
          program, [&] { return WindowNamed(welcome, true) != 0; }, 10)) {
    keyboard.Focus(WindowNamed(welcome, true));
    keyboard.Chord({xvfb_test::kKeyReturn});
    ASSERT_TRUE(xvfb_test::WaitUntil(
        program, [&] { return WindowNamed(welcome, true) == 0; }, 20))
        << "Return left the welcome page open";
  }
  QThread::msleep(1000);  // the windows of the document open after the frame shows
  keyboard.Focus(frame);
  keyboard.Chord({xvfb_test::kKeyAlt, 'e'});
  keyboard.Chord({'n'});

  const QString dialog = "Instrument Properties";
  ASSERT_TRUE(xvfb_test::WaitUntil(
      program, [&] { return WindowNamed(dialog) != 0; }, 20))
      << "Alt+E, N opened no window titled " << dialog.toStdString();
  QThread::msleep(800);  // let it paint
  const QPixmap screen = QGuiApplication::primaryScreen()->grabWindow(0);
  EXPECT_TRUE(screen.save(QDir(RINGSMITH_BINARY_DIR).filePath("xvfb-instrument-properties.png")));

  keyboard.Focus(WindowNamed(dialog));
  keyboard.Chord({xvfb_test::kKeyEscape});
  EXPECT_TRUE(xvfb_test::WaitUntil(
      program, [&] { return WindowNamed(dialog) == 0; }, 20))
      << "Escape left the dialog open";
  EXPECT_EQ(program.state(), QProcess::Running);

  xvfb_test::ExpectCleanExitOnTermination(program);
}

}  // namespace
