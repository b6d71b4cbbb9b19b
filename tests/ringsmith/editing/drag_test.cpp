// Notes dragged from one document window to another, as the user does it with the mouse: on a
// real X server (the drag runs the desktop's drag-and-drop loop), and, without one, the drop of
// an event list another window of the program sent.
#include <QMdiArea>
#include <QMimeData>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <optional>

#include "ringsmith/shell/status_panes.h"
#include "tests/ringsmith/editing/editor_fixture.h"

namespace ringsmith::editing {
namespace {

using EventDragTest = EditorTest;

// A point of the grid widget over a note: the grid names the velocity of the note under the
// pointer in status pane 1.
std::optional<QPoint> FindNote(shell::CMainFrame& frame, QWidget& grid) {
  for (int y = 40; y < grid.height() - 120; y += 3) {
    for (int x = 60; x < grid.width() - 20; x += 6) {
      QTest::mouseMove(&grid, QPoint(x, y));
      if (frame.status().Text(shell::StatusPanes::kPointer).contains("Vel")) return QPoint(x, y);
    }
  }
  return std::nullopt;
}

TEST_F(EventDragTest, NotesDraggedToAnotherWindowMoveThereAndOneUndoBringsThemBack) {
  if (QGuiApplication::platformName() != QLatin1String("xcb"))
    GTEST_SKIP() << "the drag-and-drop loop needs an X server";
  Open(shell_test::SamplePath());
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&frame()));
  frame().mdi_area().tileSubWindows();
  frame_->Settle();
  CChildFrame& lead = *Windows()[0];
  CChildFrame& bass = *Windows()[2];
  QWidget& from = *lead.grid_widget();
  QWidget& to = *bass.grid_widget();
  frame().windows().Activate(&lead);
  const std::optional<QPoint> note = FindNote(frame(), from);
  ASSERT_TRUE(note);
  const int lead_before = NoteEvents(0);
  const int bass_before = NoteEvents(1);

  // The drop comes while the drag loop runs: a move over the other grid, then the release.
  const QPoint target(to.width() / 2, to.height() / 3);
  bool dropped = false;
  QTimer::singleShot(100, &to, [&] {
    QTest::mouseMove(&to, target);
    QTimer::singleShot(100, &to, [&] {
      QTest::mouseMove(&to, target + QPoint(2, 0));
      QTest::mouseRelease(&to, Qt::LeftButton, {}, target + QPoint(2, 0));
      dropped = true;
    });
  });
  // However the loop goes, it ends.
  QTimer::singleShot(5000, &frame(), [] {
    QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    QApplication::sendEvent(qApp, &escape);
  });
  QTest::mousePress(&from, Qt::LeftButton, {}, *note);
  QTest::mouseMove(&from, *note + QPoint(6, 0));
  QTest::mouseMove(&from, QPoint(from.width() + 10, note->y()));
  frame_->Settle();
  ASSERT_TRUE(dropped);

  const int moved = lead_before - NoteEvents(0);
  EXPECT_GT(moved, 0);
  EXPECT_EQ(NoteEvents(1), bass_before + moved);
  EXPECT_EQ(undo_->history().UndoGroupNames().mid(0, 2), (QStringList{"Drop", "Drag"}));
  frame().windows().Activate(&bass);
  frame().RunCommand(cmd::kEditUndo);
  frame_->Settle();
  EXPECT_EQ(NoteEvents(0), lead_before);
  EXPECT_EQ(NoteEvents(1), bass_before);
  frame().RunCommand(cmd::kEditRedo);
  frame_->Settle();
  EXPECT_EQ(NoteEvents(0), lead_before - moved);
  EXPECT_EQ(NoteEvents(1), bass_before + moved);
  test_support::SaveScreenshots(frame(), QStringLiteral(RINGSMITH_SCREENSHOT_DIR),
                                QStringLiteral("after-drag"));
}

TEST_F(EventDragTest, AnEventListDroppedOnAGridLandsUnderThePointerAsOneStep) {
  Open(shell_test::SamplePath());
  CChildFrame& bass = *Windows()[2];
  QWidget& to = *bass.grid_widget();
  const int bass_before = NoteEvents(1);
  // Two notes on channel 1 at 0 and a quarter later, as another window sends them.
  QMimeData data;
  data.setData(grid::kEventListMimeType, QByteArray::fromHex("00913c64"
                                                             "8360813c40"
                                                             "00914064"
                                                             "836081403f"));
  const QPoint at(to.width() / 2, to.height() / 3);
  QDragEnterEvent enter(at, Qt::MoveAction, &data, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(&to, &enter);
  ASSERT_TRUE(enter.isAccepted());
  QDropEvent drop(at, Qt::MoveAction, &data, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(&to, &drop);
  frame_->Settle();
  EXPECT_TRUE(drop.isAccepted());
  EXPECT_EQ(NoteEvents(1), bass_before + 4);
  EXPECT_EQ(undo_->history().UndoGroupNames().value(0), "Drop");
  frame().windows().Activate(&bass);
  frame().RunCommand(cmd::kEditUndo);
  frame_->Settle();
  EXPECT_EQ(NoteEvents(1), bass_before);
}

}  // namespace
}  // namespace ringsmith::editing
