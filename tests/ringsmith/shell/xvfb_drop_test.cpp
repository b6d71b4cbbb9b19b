// The built program on a real X server takes a Standard MIDI File that another program drags
// onto one of its grids: the test is that other program. It drags "audio/midi" data through
// the X server's drag-and-drop protocol with the real pointer onto the grid of the lower right
// document window, sees the drop accepted and the document modified, and then presses Ctrl+Z
// in the program, which takes the drop back. The screens are kept as xvfb-drop-*.png in the build
// folder.

#include <gtest/gtest.h>

#include <QDir>
#include <QDrag>
#include <QGuiApplication>
#include <QImage>
#include <QMimeData>
#include <QPixmap>
#include <QProcess>
#include <QScreen>
#include <QTest>
#include <QThread>
#include <QTimer>
#include <QWindow>
#include <functional>
#include <optional>

#include "tests/ringsmith/shell/xvfb_input.h"
#include "tests/ringsmith/shell/xvfb_support.h"

namespace {

using xvfb_test::FindProgramWindow;
using xvfb_test::XInput;

QByteArray Bytes(std::initializer_list<int> values) {
  QByteArray bytes;
  for (const int v : values)
    bytes.append(static_cast<char>(v));
  return bytes;
}

// What a sequencer puts on a drag of a clip: a format-0 file at 96 ticks a quarter with a chord
// of three half notes on channel 3, high enough to show in the rows the window shows.
QByteArray SequencerClip() {
  const QByteArray body =
      Bytes({0,  0x93, 74, 110,  0,  0x93, 78, 110,  0,  0x93, 81, 110,  0x81, 0x40, 0x83,
             74, 0,    0,  0x83, 78, 0,    0,  0x83, 81, 0,    0,  0xFF, 0x2F, 0});
  return Bytes({'M', 'T', 'h', 'd', 0,   0,   0,   6, 0, 0, 0,
                1,   0,   96,  'M', 'T', 'r', 'k', 0, 0, 0, static_cast<int>(body.size())}) +
         body;
}

// Drags data from source to the screen point at, as the user's hand does: the button pressed
// over source, the pointer moved there in a few steps, and the release. The drop action the
// target answered.
Qt::DropAction DragTo(XInput& input, QWindow& source, QMimeData* data, QPoint at) {
  input.MovePointer(source.geometry().center());
  input.LeftButton(true);
  for (int i = 0; i < 5; ++i) {
    QCoreApplication::processEvents();
    QThread::msleep(40);
  }
  const QPoint from = source.geometry().center();
  for (int step = 1; step <= 4; ++step) {
    QTimer::singleShot(200 * step, &source, [&input, from, at, step] {
      input.MovePointer(from + (at - from) * step / 4);
    });
  }
  QTimer::singleShot(1200, &source, [&input, at] { input.MovePointer(at + QPoint(2, 1)); });
  QTimer::singleShot(1600, &source, [&input] { input.LeftButton(false); });
  // Qt deletes the drag once the target has taken the data, which it asks for after the drop.
  auto* drag = new QDrag(&source);
  drag->setMimeData(data);  // the drag owns it
  return drag->exec(Qt::CopyAction);
}

// Waits until done answers true or seconds have passed, answering the program's requests for
// the dragged data meanwhile.
bool WaitServing(const QProcess& program, const std::function<bool()>& done, int seconds) {
  return QTest::qWaitFor([&] { return done() || program.state() != QProcess::Running; },
                         seconds * 1000) &&
         done();
}

QImage Screen(const QRect& part) {
  return QGuiApplication::primaryScreen()->grabWindow(0).toImage().copy(part);
}

TEST(XvfbDrop, AStandardMidiFileDraggedFromAnotherProgramOntoAGridIsTakenAndUndone) {
  ASSERT_NE(qgetenv("DISPLAY"), "") << "run under xvfb-run -a";
  xvfb_test::Application();
  XInput input;
  if (!input.usable()) GTEST_SKIP() << "no XTEST on this X server";

  test_support::TempDir home;
  QProcess program;
  ASSERT_TRUE(xvfb_test::StartProgram(program, home));
  const QString title = "ringsmith-polyphony.mid - Ringsmith Studio";
  ASSERT_TRUE(
      xvfb_test::WaitUntil(program, [&] { return FindProgramWindow(title, true).has_value(); }));
  // The welcome page comes up over the frame at start; Return takes its OK.
  const QString welcome = "Ringsmith Studio";
  if (xvfb_test::WaitUntil(
          program, [&] { return FindProgramWindow(welcome, true).has_value(); }, 10)) {
    input.Focus(FindProgramWindow(welcome, true)->id);
    input.Chord({xvfb_test::kKeyReturn});
    ASSERT_TRUE(xvfb_test::WaitUntil(
        program, [&] { return !FindProgramWindow(welcome, true); }, 20));
  }
  QThread::msleep(1000);  // let it paint
  const xvfb_test::ProgramWindow frame = *FindProgramWindow(title, true);

  // The note area of the lower right window (the lead, tiled there at start), and the grid
  // there with its velocity lane.
  const QPoint at = frame.geometry.bottomRight() - QPoint(100, 140);
  const QRect grid_part(at - QPoint(140, 50), QSize(230, 165));
  // The keys go to the frame later: its grid shows that it has the focus from now on.
  input.Focus(frame.id);
  QThread::msleep(300);
  const QImage before = Screen(grid_part);

  // The other program: a small window in the corner that the drags start from.
  QWindow source;
  source.setFlags(Qt::Window | Qt::FramelessWindowHint | Qt::WindowDoesNotAcceptFocus);
  source.setGeometry(1220, 740, 50, 50);
  source.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&source));

  // Data no grid can take is refused, and nothing changes.
  auto* text = new QMimeData;
  text->setText("60 62 64");
  EXPECT_EQ(DragTo(input, source, text, at), Qt::IgnoreAction);
  QTest::qWait(500);
  EXPECT_TRUE(FindProgramWindow(title, true)) << "the document is not modified";

  auto* clip = new QMimeData;
  clip->setData("audio/midi", SequencerClip());
  EXPECT_EQ(DragTo(input, source, clip, at), Qt::CopyAction);
  const QString modified = "ringsmith-polyphony.mid* - Ringsmith Studio";
  EXPECT_TRUE(WaitServing(
      program, [&] { return FindProgramWindow(modified, true).has_value(); }, 10));
  QTest::qWait(500);
  EXPECT_NE(Screen(grid_part), before) << "the chord shows on the grid";
  QGuiApplication::primaryScreen()->grabWindow(0).save(
      QDir(RINGSMITH_BINARY_DIR).filePath("xvfb-drop-taken.png"));

  input.Chord({xvfb_test::kKeyControl, 'z'});
  bool undone = false;
  for (int i = 0; i < 25 && !undone; ++i) {
    QThread::msleep(200);
    undone = Screen(grid_part) == before;
  }
  EXPECT_TRUE(undone) << "one Undo takes the drop back";
  QGuiApplication::primaryScreen()->grabWindow(0).save(
      QDir(RINGSMITH_BINARY_DIR).filePath("xvfb-drop-undone.png"));

  // The document is modified: a termination would ask about saving it.
  program.kill();
  EXPECT_TRUE(program.waitForFinished(30000));
}

}  // namespace
