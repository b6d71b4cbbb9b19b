// Notes dragged from one document window to another, as the user does it with the mouse: on a
// real X server (the drag runs the desktop's drag-and-drop loop), and, without one, the drop of
// an event list another window of the program sent.
#include <QMdiArea>
#include <QMimeData>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <memory>
#include <optional>
#include <vector>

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

  // What the drop brought, as the receiving grid saw it.
  class DropFormats final : public QObject {
   public:
    QStringList formats;
    bool eventFilter(QObject*, QEvent* event) override {
      if (event->type() == QEvent::Drop)
        formats = static_cast<QDropEvent*>(event)->mimeData()->formats();
      return false;
    }
  } seen;
  to.installEventFilter(&seen);

  // The drop comes while the drag loop runs: a move over the other grid, then the release. A
  // busy X server may refuse the drag's pointer grab, and the loop then ends at once with
  // nothing dropped: the gesture is tried again, up to three times.
  const QPoint target(to.width() / 2, to.height() / 3);
  for (int attempt = 0; attempt < 3 && seen.formats.isEmpty(); ++attempt) {
    bool released = false;
    QTimer::singleShot(100, &to, [&] {
      QTest::mouseMove(&to, target);
      QTimer::singleShot(100, &to, [&] {
        QTest::mouseMove(&to, target + QPoint(2, 0));
        QTest::mouseRelease(&to, Qt::LeftButton, {}, target + QPoint(2, 0));
        released = true;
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
    for (int wait = 0; wait < 50 && !released; ++wait)
      QTest::qWait(20);
    frame_->Settle();
    ASSERT_TRUE(released);
  }
  to.removeEventFilter(&seen);
  // The drag carries what a copy would put on the clipboard, so other programs can take it.
  for (const char* format :
       {grid::kEventListMimeType, kEventListDivisionMimeType, kMidiFileMimeType})
    EXPECT_TRUE(seen.formats.contains(QLatin1String(format))) << format;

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

QByteArray EndOfTrack() {
  return Bytes({0, 0xFF, 0x2F, 0});
}

// Quarter notes at 96 ticks a quarter (an eighth long): pitch 60 at 96, pitch 62 at 192.
QByteArray NotesAt96() {
  return Bytes({96, 0x90, 60, 100, 48, 0x80, 60, 0, 48, 0x90, 62, 100, 48, 0x80, 62, 0});
}

// What a drag from another copy of the program carries: the list, its division, a Standard
// MIDI File of it, and where the pointer held the notes ("ticks rows division" from the first
// note).
std::unique_ptr<QMimeData> FromACopy(const QByteArray& list, int division, const char* held) {
  auto data = std::make_unique<QMimeData>();
  data->setData(grid::kEventListMimeType, list);
  data->setData(kEventListDivisionMimeType, QByteArray::number(division));
  data->setData(kMidiFileMimeType, MidiFile(0, division, {list + EndOfTrack()}));
  data->setData("application/x-ringsmith-grid-grab", held);
  return data;
}

using NoteOn = std::pair<std::uint32_t, int>;  // time, pitch

class EventDropTest : public EditorTest {
 protected:
  // Every note-on of a channel, over every track, in time order.
  std::vector<NoteOn> NoteOns(std::int32_t channel) {
    std::vector<NoteOn> notes;
    com::ComPtr<com::IUnknown> object;
    EXPECT_EQ(sequence().EnumMIDIEvents(channel, 9, 0, object.put()), com::S_OK);
    auto all = object.query<com::IEnumUnknown>();
    com::ComPtr<com::IUnknown> item;
    std::uint32_t fetched = 0;
    while (all && all->Next(1, item.put(), &fetched) == com::S_OK && fetched == 1) {
      auto event = item.query<tonebase::IMIDIChannelEvent>();
      std::uint32_t time = 0;
      std::uint8_t pitch = 0;
      EXPECT_TRUE(event && com::succeeded(event->get_TimeStamp(&time)) &&
                  com::succeeded(event->get_Data1(&pitch)));
      notes.emplace_back(time, pitch);
    }
    std::sort(notes.begin(), notes.end());
    return notes;
  }

  // The time a click in the ruler above x gives, as the grid snaps it: where a drop at x lands.
  std::uint32_t TimeAt(CChildFrame& window, int x) {
    QTest::mouseClick(window.grid_widget(), Qt::LeftButton, {}, QPoint(x, 4));
    std::int32_t time = -1;
    EXPECT_EQ(window.grid()->GetCursorTime(&time), com::S_OK);
    return static_cast<std::uint32_t>(time);
  }

  // The pitch of the row under point, as the status bar names it.
  int PitchAt(QWidget& grid, QPoint point) {
    QTest::mouseMove(&grid, point);
    return frame().status().Text(shell::StatusPanes::kPointer).section(' ', 0, 0).toInt();
  }
};

TEST_F(EventDropTest, DropsFromOtherProgramsLandAtTheSameMusicalTimesAsOneStep) {
  Open(shell_test::SamplePath());
  std::uint32_t ticks = 0;
  ASSERT_EQ(sequence().get_TicksPerQuarterNote(&ticks), com::S_OK);
  ASSERT_EQ(ticks, 480u);
  CChildFrame& bass = *Windows()[2];
  ASSERT_EQ(bass.channel(), 1);
  QWidget& grid = *bass.grid_widget();
  // Quarter notes at 96 ticks a quarter (an eighth long): pitch 60 at 96, pitch 62 at 192.
  const QByteArray kNotesAt480 = Bytes({0x83, 0x60, 0x90, 60, 100, 0x81, 0x70, 0x80, 60, 0,
                                        0x81, 0x70, 0x90, 62, 100, 0x81, 0x70, 0x80, 62, 0});
  const QPoint at(grid.width() / 2, grid.height() / 3);
  const std::int64_t time = TimeAt(bass, at.x());
  const int pitch = PitchAt(grid, at);
  ASSERT_GE(time, 240) << "room for the notes held before the pointer";
  ASSERT_GT(pitch, 10);

  // A sequencer's clip: a format-1 file at 96 a quarter, a tempo track and the notes on channel 4.
  auto from_a_sequencer = [](const QByteArray& file) {
    auto data = std::make_unique<QMimeData>();
    data->setData(kMidiFileMimeType, file);
    return data;
  };
  const QByteArray clip =
      MidiFile(1, 96,
               {Bytes({0, 0xFF, 0x51, 3, 0x07, 0xA1, 0x20}) + EndOfTrack(),
                Bytes({96, 0x94, 60, 100, 48, 0x84, 60, 0, 48, 0x94, 64, 100, 48, 0x84, 64, 0}) +
                    EndOfTrack()});
  const struct {
    const char* what;
    std::unique_ptr<QMimeData> data;
    std::vector<NoteOn> expected;  // empty: refused
  } cases[] = {
      {"a copy at 96 a quarter",
       FromACopy(NotesAt96(), 96, "24 3 96"),
       {{time - 120, pitch - 3}, {time + 360, pitch - 1}}},
      {"a copy at 480 a quarter",
       FromACopy(kNotesAt480, 480, "120 3 480"),
       {{time - 120, pitch - 3}, {time + 360, pitch - 1}}},
      // Pitches kept, the first event at the drop's time, every track merged.
      {"a sequencer's Standard MIDI File", from_a_sequencer(clip), {{time, 60}, {time + 480, 64}}},
      {"a Standard MIDI File that cannot be read",
       from_a_sequencer(QByteArray("MThd\0\0\0\6\0\1\0\1\0\x60MTrk\0\0\0\x10\x90", 24)),
       {}},
  };
  for (const auto& c : cases) {
    const std::vector<NoteOn> before = NoteOns(1);
    const std::int32_t channel_4 = ChannelEvents(4);
    QDragEnterEvent enter(at, Qt::CopyAction, c.data.get(), Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&grid, &enter);
    if (c.expected.empty()) {
      EXPECT_FALSE(enter.isAccepted()) << c.what;
      EXPECT_EQ(NoteOns(1), before) << c.what;
      continue;
    }
    ASSERT_TRUE(enter.isAccepted()) << c.what;
    QDragMoveEvent move(at, Qt::CopyAction, c.data.get(), Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&grid, &move);
    EXPECT_TRUE(move.isAccepted()) << c.what;
    QDropEvent drop(at, Qt::CopyAction, c.data.get(), Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&grid, &drop);
    frame_->Settle();
    EXPECT_TRUE(drop.isAccepted()) << c.what;

    std::vector<NoteOn> added;
    const std::vector<NoteOn> after = NoteOns(1);
    std::set_difference(after.begin(), after.end(), before.begin(), before.end(),
                        std::back_inserter(added));
    EXPECT_EQ(added, c.expected) << c.what;
    EXPECT_EQ(ChannelEvents(4), channel_4) << c.what << ": onto the grid's channel";
    EXPECT_EQ(undo_->history().UndoGroupNames().value(0), "Drop") << c.what;
    frame().windows().Activate(&bass);
    frame().RunCommand(cmd::kEditUndo);
    frame_->Settle();
    EXPECT_EQ(NoteOns(1), before) << c.what << ": one Undo takes the drop back";
  }
}

TEST_F(EventDropTest, ADragOverAGridOutlinesItsNotesUntilItLeaves) {
  Open(shell_test::SamplePath());
  CChildFrame& bass = *Windows()[2];
  QWidget& grid = *bass.grid_widget();
  const QPoint at(grid.width() / 2, grid.height() / 3);
  const std::vector<NoteOn> notes = NoteOns(1);
  const QImage before = grid.grab().toImage();

  // Held a sixteenth after the first note and three rows above it, from a copy at 96 a quarter.
  const std::unique_ptr<QMimeData> data = FromACopy(NotesAt96(), 96, "24 3 96");
  QDragEnterEvent enter(at, Qt::CopyAction, data.get(), Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(&grid, &enter);
  ASSERT_TRUE(enter.isAccepted());
  const QImage entered = grid.grab().toImage();
  EXPECT_NE(entered, before) << "the notes show where they would land";
  QDragMoveEvent move(at + QPoint(0, 24), Qt::CopyAction, data.get(), Qt::LeftButton,
                      Qt::NoModifier);
  QApplication::sendEvent(&grid, &move);
  EXPECT_NE(grid.grab().toImage(), entered) << "and follow the pointer";

  QDragLeaveEvent leave;
  QApplication::sendEvent(&grid, &leave);
  EXPECT_EQ(grid.grab().toImage(), before) << "leaving takes the outlines away";
  EXPECT_EQ(NoteOns(1), notes) << "and changes nothing";

  QApplication::sendEvent(&grid, &enter);
  test_support::SaveScreenshots(bass, QStringLiteral(RINGSMITH_SCREENSHOT_DIR),
                                QStringLiteral("drag-over-grid"));
  QApplication::sendEvent(&grid, &leave);
}

}  // namespace
}  // namespace ringsmith::editing
