// Every numbered event of the control, raised by real mouse and key input on its widget and
// written down by the recording sink: exactly these calls, in this order, with these arguments.

#include <gtest/gtest.h>

#include <QAbstractScrollArea>
#include <QApplication>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QMenu>
#include <QMimeData>
#include <QPointer>
#include <QTest>
#include <QUrl>

#include "platform/com/safe_array.h"
#include "platform/com/variant.h"
#include "tests/components/selector/selector_test_support.h"
#include "tonebase/midi_track.h"

namespace selector_test {
namespace {

using Calls = std::vector<std::string>;

// Loads the sample with a limit of 4 voices and leaves status texts out of the log. Moving the
// mouse over rows raises them, and they would otherwise mix with the events a test expects.
class SelectorEvents : public SelectorTest {
 protected:
  void SetUp() override {
    SelectorTest::SetUp();
    ASSERT_EQ(profile_.Load(PipProfilePath()), com::S_OK);
    sink_->profile = &profile_;
    sink_->record_status_text = false;
    sequence_ = LoadSequence(SamplePath());
    ASSERT_EQ(ctrl_->SetSequence(sequence_.get()), com::S_OK);
    ASSERT_EQ(ctrl_->SetPolyphonyLimit(4, 1), com::S_OK);
  }

  // The sample's four windows, keys 100 (channel 0) to 103 (channel 2), shown in that order.
  void AddSampleWindows() { AddWindows(TrackChannels(*sequence_)); }

  // The first program change of a track's channel.
  std::int32_t FirstProgramChange(std::uint32_t track_id, std::uint8_t channel) {
    com::ComPtr<tonebase::IMIDITrack> track;
    EXPECT_EQ(sequence_->GetTrack(track_id, track.put()), com::S_OK);
    com::VARIANT list;
    EXPECT_EQ(track->GetProgChanges(channel, &list), com::S_OK);
    // Negative entries in the list are passed over; the first one that is not negative is the
    // event's identifier.
    for (const std::int32_t id : list.get_if<com::SafeArray>()->get()->elements<std::int32_t>())
      if (id >= 0) return id;
    ADD_FAILURE() << "no program change";
    return -1;
  }

  void Click(int row) { QTest::mouseClick(List().viewport(), Qt::LeftButton, {}, RowCentre(row)); }

  // Opens the selected row's menu with the Menu key and chooses the entry at path, a submenu at
  // a time, with the keyboard for submenus and the mouse for the entry.
  void ChooseFromMenu(const std::vector<QString>& path) {
    // The Menu key acts on the selected row, so a test has to select one, as with Click, before it
    // calls this.
    QTest::keyClick(&List(), Qt::Key_Menu);
    // The menu does not block: keyClick returns while it is open, so it can be picked up as the
    // active popup. The QPointer notices if the menu is deleted on closing.
    QPointer<QMenu> menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
    ASSERT_TRUE(menu);
    for (std::size_t level = 0; level < path.size(); ++level) {
      QAction* chosen = nullptr;
      for (QAction* action : menu->actions())
        if (action->text() == path[level]) chosen = action;
      ASSERT_NE(chosen, nullptr) << path[level].toStdString();
      // Every step but the last must open a submenu. For the path Priority, 3 the first pass makes
      // Priority active and opens it with the Right key, and the second clicks the entry 3.
      if (level + 1 < path.size()) {
        ASSERT_NE(chosen->menu(), nullptr);
        menu->setActiveAction(chosen);
        QTest::keyClick(menu, Qt::Key_Right);
        menu = chosen->menu();
        ASSERT_TRUE(menu->isVisible());
      } else {
        QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(chosen).center());
      }
    }
    // No popup may stay open, or the next call could pick up the wrong menu.
    ASSERT_EQ(QApplication::activePopupWidget(), nullptr);
  }

  void Drag(QPoint from, QPoint to) {
    QWidget* viewport = List().viewport();
    QTest::mousePress(viewport, Qt::LeftButton, {}, from);
    // A move to the halfway point comes first, so the list sees the pointer travelling before it
    // reaches the place of the drop.
    QTest::mouseMove(viewport, (from + to) / 2);
    QTest::mouseMove(viewport, to);
    QTest::mouseRelease(viewport, Qt::LeftButton, {}, to);
  }

  com::ComPtr<tonebase::IMIDISequence> sequence_;
};

TEST_F(SelectorEvents, TransportButtonsAskForStopPlayPauseAndTheMarkers) {
  for (const char* name : {"Stop", "Play", "Pause", "Next Marker", "Previous Marker"})
    QTest::mouseClick(&Button(QString::fromLatin1(name)), Qt::LeftButton);
  // The numbers do not follow the order of the buttons: pause is 3, and the markers are 2 and -2.
  EXPECT_EQ(Log(), (Calls{"Transport(0)", "Transport(1)", "Transport(3)", "Transport(2)",
                          "Transport(-2)"}));
}

TEST_F(SelectorEvents, ShiftedMarkerButtonsSkipTwoMarkers) {
  QTest::mouseClick(&Button(QStringLiteral("Next Marker")), Qt::LeftButton, Qt::ShiftModifier);
  QTest::mouseClick(&Button(QStringLiteral("Previous Marker")), Qt::LeftButton, Qt::ShiftModifier);
  // With Shift held the buttons raise a different event, not Transport with a larger number.
  EXPECT_EQ(Log(), (Calls{"SkipMarkers(2)", "SkipMarkers(-2)"}));
}

TEST_F(SelectorEvents, TransportButtonsWorkFromTheKeyboard) {
  QWidget& play = Button(QStringLiteral("Play"));
  play.setFocus();
  QTest::keyClick(&play, Qt::Key_Space);
  QTest::keyClick(&Button(QStringLiteral("Next Marker")), Qt::Key_Space, Qt::ShiftModifier);
  EXPECT_EQ(Log(), (Calls{"Transport(1)", "SkipMarkers(2)"}));
}

TEST_F(SelectorEvents, TheLitMuteIndicatorClearsMuteAndSolo) {
  QWidget& clear = Button(QStringLiteral("Clear Mute and Solo"));
  // While the indicator is off the button is disabled, so this click must raise nothing; the same
  // click after SetMuteIndicator(1) raises the event.
  QTest::mouseClick(&clear, Qt::LeftButton);
  EXPECT_TRUE(Log().empty());
  ASSERT_EQ(ctrl_->SetMuteIndicator(1), com::S_OK);
  QTest::mouseClick(&clear, Qt::LeftButton);
  EXPECT_EQ(Log(), (Calls{"ClearMuteSolo()"}));
}

TEST_F(SelectorEvents, HoveringARowShowsItsTextAndLeavingTheRowsClearsIt) {
  AddSampleWindows();
  sink_->record_status_text = true;
  // The row is located before the log is cleared, so nothing raised by finding it is counted.
  const QPoint first = RowCentre(0);
  ClearLog();
  QWidget* viewport = List().viewport();
  // Starts below the last row, so that the next move really enters a row. Of the four moves only
  // two change anything: entering the row sends its text, and leaving it sends an empty one.
  QTest::mouseMove(viewport, QPoint(first.x(), viewport->height() - 2));
  QTest::mouseMove(viewport, first);
  QTest::mouseMove(viewport, first + QPoint(0, 2));  // the same row: nothing new
  QTest::mouseMove(viewport, QPoint(first.x(), viewport->height() - 2));
  EXPECT_EQ(Log(), (Calls{"ShowStatusText(Synth, channel 1: priority 1, MIP 1 of 4 voices)",
                          "ShowStatusText()"}));
}

TEST_F(SelectorEvents, DoubleClickAndEnterGoToTheWindowAndEscapeGivesTheFocusBack) {
  AddSampleWindows();
  // The double click also makes row 1 current, so Down moves on to row 2 and Return reports key
  // 102.
  QTest::mouseDClick(List().viewport(), Qt::LeftButton, {}, RowCentre(1));
  List().setFocus();
  QTest::keyClick(&List(), Qt::Key_Down);
  QTest::keyClick(&List(), Qt::Key_Return);
  QTest::keyClick(&List(), Qt::Key_Escape);
  EXPECT_EQ(Log(), (Calls{"GoToWindowEvent(101,-1)", "GoToWindowEvent(102,-1)", "ReturnFocus()"}));
}

TEST_F(SelectorEvents, TheKeyboardMovesTheCurrentRow) {
  AddSampleWindows();
  List().setFocus();
  const auto current = [&] {
    selector::WindowKey key = 0;
    EXPECT_EQ(ctrl_->GetCurrentWindow(&key), com::S_OK);
    return key;
  };
  // With no row current yet, Down picks the first one.
  QTest::keyClick(&List(), Qt::Key_Down);
  EXPECT_EQ(current(), 100);
  QTest::keyClick(&List(), Qt::Key_Down);
  EXPECT_EQ(current(), 101);
  QTest::keyClick(&List(), Qt::Key_End);
  EXPECT_EQ(current(), 103);
  QTest::keyClick(&List(), Qt::Key_Up);
  EXPECT_EQ(current(), 102);
  QTest::keyClick(&List(), Qt::Key_Home);
  EXPECT_EQ(current(), 100);
  // Up on the first row stays there; the selection does not wrap round to the last.
  QTest::keyClick(&List(), Qt::Key_Up);
  EXPECT_EQ(current(), 100);
  Click(3);
  EXPECT_EQ(current(), 103);
  // Moving the selection, by key or by a single click, raises no event apart from the status texts
  // that are not recorded here.
  EXPECT_TRUE(Log().empty());
}

TEST_F(SelectorEvents, AChannelWithoutAWindowOpensOneOnDoubleClick) {
  std::vector<TrackChannel> pairs = TrackChannels(*sequence_);
  const TrackChannel last = pairs.back();
  // Leaves the last channel without a window. Such rows come after the windows, so it is row 3.
  pairs.pop_back();
  AddWindows(pairs);
  QTest::mouseDClick(List().viewport(), Qt::LeftButton, {}, RowCentre(3));
  // There is no window key to report, so the event names the track and the channel instead.
  EXPECT_EQ(Log(), (Calls{"OpenChannel(" + std::to_string(last.track_id) + "," +
                          std::to_string(last.channel) + ")"}));
}

TEST_F(SelectorEvents, DraggingARowBetweenOthersSetsItsPriority) {
  AddSampleWindows();
  const std::vector<RowSpan> rows = RowSpans();
  ASSERT_EQ(rows.size(), 4u);
  // Where a row is dropped decides the event: near the edge of another row it changes the
  // priority, at its centre it merges the tracks.
  const int x = List().viewport()->width() / 2;
  // The last row to the top edge of the first: the highest priority.
  Drag({x, (rows[3].top + rows[3].bottom) / 2}, {x, rows[0].top + 1});
  // The first row to just below the second: after one other channel.
  Drag({x, (rows[0].top + rows[0].bottom) / 2}, {x, rows[1].bottom - 1});
  // The second number counts the other channels ahead of the dragged one: 0 at the very top, 1
  // below the second row. The first drag does not reorder the rows, since this host only records
  // the request, so the positions measured at the start still hold for the second.
  EXPECT_EQ(Log(), (Calls{"SetPriority(103,0)", "SetPriority(100,1)"}));
}

TEST_F(SelectorEvents, ControlUpAndDownMoveThePriorityByOne) {
  AddSampleWindows();
  Click(2);
  QTest::keyClick(&List(), Qt::Key_Up, Qt::ControlModifier);
  Click(0);
  QTest::keyClick(&List(), Qt::Key_Down, Qt::ControlModifier);
  // The Down before it was only a request and moved nothing, so row 0 is still the first and has
  // no higher place to ask for.
  QTest::keyClick(&List(), Qt::Key_Up, Qt::ControlModifier);  // already the highest
  EXPECT_EQ(Log(), (Calls{"SetPriority(102,1)", "SetPriority(100,1)"}));
}

TEST_F(SelectorEvents, DraggingARowOntoAnotherMergesTheTracks) {
  AddSampleWindows();
  Drag(RowCentre(0), RowCentre(2));
  // Onto itself: nothing.
  Drag(RowCentre(1), RowCentre(1) + QPoint(0, 6));
  // The dragged window is named first and the one it was dropped on second.
  EXPECT_EQ(Log(), (Calls{"MergeTracks(100,102)"}));
}

TEST_F(SelectorEvents, TheContextMenuAsksForPropertiesPrioritiesAndRemovals) {
  AddSampleWindows();
  // Track 2, channel 0 is what row 0 shows, so this identifier belongs to the entry "Synth at tick
  // 0".
  const std::int32_t change = FirstProgramChange(2, 0);
  const QString entry = QStringLiteral("Synth at tick 0");
  // One click serves all the menus below, because the row stays selected between them.
  Click(0);
  ChooseFromMenu({QStringLiteral("Instrument Properties...")});
  ChooseFromMenu({QStringLiteral("Program Change Properties"), entry});
  ChooseFromMenu({QStringLiteral("Priority"), QStringLiteral("3")});
  ChooseFromMenu({QStringLiteral("Remove Program Change"), entry});
  ChooseFromMenu({QStringLiteral("Remove Channel")});
  ChooseFromMenu({QStringLiteral("Go to Program Change"), entry});
  ChooseFromMenu({QStringLiteral("Go to Start")});
  ChooseFromMenu({QStringLiteral("Hide Pane")});
  const std::string id = std::to_string(change);
  // The menu counts priorities from 1 and the event from 0, so entry 3 gives 2. For properties and
  // removals, -1 means the whole channel and an identifier means that one program change.
  EXPECT_EQ(Log(),
            (Calls{"InstrumentProperties(100,-1)", "InstrumentProperties(100," + id + ")",
                   "SetPriority(100,2)", "RemoveChannel(100," + id + ")", "RemoveChannel(100,-1)",
                   "GoToTrackEvent(2,0," + id + ")", "GoToWindowEvent(100,-1)", "HidePane()"}));
}

TEST_F(SelectorEvents, AFileDroppedOnTheListIsOpened) {
  QWidget* viewport = List().viewport();
  QMimeData data;
  data.setUrls({QUrl::fromLocalFile(QStringLiteral("/tmp/tune.mid"))});
  QDragEnterEvent enter(QPoint(20, 20), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(viewport, &enter);
  EXPECT_TRUE(enter.isAccepted());
  // The drag events are built by hand and sent straight to the viewport, first the entry and then
  // the drop, in the order a real drag brings them.
  QDropEvent drop(QPointF(20, 20), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(viewport, &drop);
  QMimeData text;
  text.setText(QStringLiteral("not a file"));
  QDragEnterEvent refused(QPoint(20, 20), Qt::CopyAction, &text, Qt::LeftButton, Qt::NoModifier);
  // Marked as ignored first, so that only the list itself could turn it into an accepted one.
  refused.ignore();
  QApplication::sendEvent(viewport, &refused);
  EXPECT_FALSE(refused.isAccepted());
  // The file's URL reaches the host as a plain local path, and the refused text adds nothing.
  EXPECT_EQ(Log(), (Calls{"OpenFile(/tmp/tune.mid)"}));
}

TEST_F(SelectorEvents, AHostMayCloseAndReleaseTheControlInsideAnEvent) {
  AddSampleWindows();
  QPointer<QWidget> widget = widget_;
  // The sink runs this while the button's click is still being handled, so the control has to
  // survive losing the host's reference in the middle of its own call.
  sink_->after = [this] {
    ctrl_->Close();
    ctrl_ = nullptr;
  };
  QTest::mouseClick(&Button(QStringLiteral("Play")), Qt::LeftButton);
  EXPECT_EQ(Log(), (Calls{"Transport(1)"}));
  EXPECT_EQ(ctrl_, nullptr);
  // Inside an event the widget cannot be destroyed at once, since its button is still at work. Its
  // deletion is posted, and this carries it out without a running event loop.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_TRUE(widget.isNull());
  // The fixture's pointer would otherwise refer to the destroyed widget.
  widget_ = nullptr;
}

}  // namespace
}  // namespace selector_test
