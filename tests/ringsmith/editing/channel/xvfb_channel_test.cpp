// The built program on a real X server (Xvfb), driven from the keyboard as a user would: with a
// sample ringtone open, Alt+E then N (Edit > Add Instrument...) opens the instrument properties
// dialog, Escape closes it again, and the program then closes cleanly. The screen with the
// dialog is kept as xvfb-instrument-properties.png in the build folder.

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <QDir>
#include <QGuiApplication>
#include <QPixmap>
#include <QProcess>
#include <QRegularExpression>
#include <QScreen>
#include <QThread>
#include <chrono>
#include <functional>

#include "tests/ringsmith/shell/xvfb_support.h"

// Last: Xlib's macros (Bool, Status, None) clash with names in the headers above.
#include <X11/Xlib.h>
#include <X11/keysym.h>

namespace {

using xvfb_test::WindowTree;

// The X id of a window of the program whose name is title (or holds it), 0 when there is none.
Window WindowNamed(const QString& title, bool exact = false) {
  const QRegularExpression line(QStringLiteral("(0x[0-9a-f]+) \"([^\"]*)\": \\(\"ringsmith\""));
  for (auto match = line.globalMatch(WindowTree()); match.hasNext();) {
    const auto found = match.next();
    const QString name = found.captured(2);
    if (exact ? name == title : name.contains(title)) return found.captured(1).toULong(nullptr, 16);
  }
  return 0;
}

// Real key presses through the XTEST extension, as a keyboard gives them.
class Keyboard {
 public:
  Keyboard() : display_(XOpenDisplay(nullptr)), library_(dlopen("libXtst.so.6", RTLD_NOW)) {
    if (library_) fake_ = reinterpret_cast<FakeKey>(dlsym(library_, "XTestFakeKeyEvent"));
  }
  ~Keyboard() {
    if (display_) XCloseDisplay(display_);
    if (library_) dlclose(library_);
  }
  bool usable() const { return display_ && fake_; }

  void Focus(Window window) {
    XSetInputFocus(display_, window, RevertToParent, CurrentTime);
    XFlush(display_);
    QThread::msleep(300);
  }
  // Presses the keys in order and releases them in reverse.
  void Chord(std::initializer_list<KeySym> keys) {
    for (KeySym key : keys)
      Send(key, True);
    for (auto key = std::rbegin(keys); key != std::rend(keys); ++key)
      Send(*key, False);
    XFlush(display_);
    QThread::msleep(400);
  }

 private:
  using FakeKey = int (*)(Display*, unsigned int, Bool, unsigned long);
  void Send(KeySym key, Bool press) {
    fake_(display_, XKeysymToKeycode(display_, key), press, CurrentTime);
  }
  Display* display_;
  void* library_;
  FakeKey fake_ = nullptr;
};

TEST(XvfbChannelDialog, AddInstrumentFromTheKeyboardOpensTheDialogAndEscapeClosesIt) {
  ASSERT_NE(qgetenv("DISPLAY"), "") << "run under xvfb-run -a";
  xvfb_test::Application();
  Keyboard keyboard;
  if (!keyboard.usable()) GTEST_SKIP() << "no XTEST on this X server";

  test_support::TempDir home;
  QProcess program;
  ASSERT_TRUE(xvfb_test::StartProgram(program, home));

  const QString title = "ringsmith-polyphony.mid - Ringsmith Studio";
  Window frame = 0;
  ASSERT_TRUE(xvfb_test::WaitUntil(program, [&] { return (frame = WindowNamed(title)) != 0; }))
      << "no window titled " << title.toStdString();
  // The welcome page comes up over the frame at start; Return takes its OK.
  const QString welcome = "Ringsmith Studio";
  if (xvfb_test::WaitUntil(
          program, [&] { return WindowNamed(welcome, true) != 0; }, 10)) {
    keyboard.Focus(WindowNamed(welcome, true));
    keyboard.Chord({XK_Return});
    ASSERT_TRUE(xvfb_test::WaitUntil(
        program, [&] { return WindowNamed(welcome, true) == 0; }, 20))
        << "Return left the welcome page open";
  }
  QThread::msleep(1000);  // the windows of the document open after the frame shows
  keyboard.Focus(frame);
  keyboard.Chord({XK_Alt_L, XK_e});
  keyboard.Chord({XK_n});

  const QString dialog = "Instrument Properties";
  ASSERT_TRUE(xvfb_test::WaitUntil(
      program, [&] { return WindowNamed(dialog) != 0; }, 20))
      << "Alt+E, N opened no window titled " << dialog.toStdString();
  QThread::msleep(800);  // let it paint
  const QPixmap screen = QGuiApplication::primaryScreen()->grabWindow(0);
  EXPECT_TRUE(screen.save(QDir(RINGSMITH_BINARY_DIR).filePath("xvfb-instrument-properties.png")));

  keyboard.Focus(WindowNamed(dialog));
  keyboard.Chord({XK_Escape});
  EXPECT_TRUE(xvfb_test::WaitUntil(
      program, [&] { return WindowNamed(dialog) == 0; }, 20))
      << "Escape left the dialog open";
  EXPECT_EQ(program.state(), QProcess::Running);

  xvfb_test::ExpectCleanExitOnTermination(program);
}

}  // namespace
