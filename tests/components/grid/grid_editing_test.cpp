// Mouse editing on the real widget: every edit must come back from the track as what the track
// holds, and the grid must raise exactly the events a host reacts to.

#include <QApplication>
#include <QScrollBar>
#include <QStyle>
#include <QTest>
#include <QWheelEvent>

#include <cmath>

#include "platform/com/enum_unknown.h"
#include "tests/components/grid/grid_fixture.h"
#include "tonebase/midi_event.h"
#include "tonebase/midi_events.h"

namespace grid_test {
namespace {

using testing::ElementsAre;

// Starts each test with an empty track attached to a visible grid in draw mode, with the
// pointer-hover events muted and the log emptied. Tests drive the widget with the fixture's mouse
// and key helpers, then compare the track's notes and the sink's log.
class GridEditingTest : public GridFixture {
 protected:
  void SetUp() override {
    GridFixture::SetUp();
    ASSERT_NO_FATAL_FAILURE(MakeEditingGrid());
  }
};

// At the starting snap of 1/16, which is 120 ticks, the pointer's 965 and 1925 become 960 and
// 1920.
TEST_F(GridEditingTest, DragInDrawModeInsertsTheNoteItOutlines) {
  Drag(At(965, 60), At(1925, 60));
  const std::vector<TrackNote> notes = Notes();
  ASSERT_EQ(notes.size(), 1u);
  EXPECT_EQ(notes[0].on, 960u);
  EXPECT_EQ(notes[0].off, 1920u);
  EXPECT_EQ(notes[0].pitch, 60);
  EXPECT_EQ(notes[0].velocity, 100);
  // The track hands out the id, so the expected text is built from what was read back.
  const std::string id = std::to_string(notes[0].id);
  EXPECT_THAT(sink_->Take(),
              ElementsAre("Clicked()", "EditBegins(Draw Note)", "NoteTouched(" + id + ")",
                          "StateChanged(3)", "DataChanged()"));
  std::int32_t selected = 0;
  ASSERT_EQ(grid_->HasSelection(&selected), com::S_OK);
  EXPECT_EQ(selected, 1);
}

TEST_F(GridEditingTest, AClickWithoutDragDrawsOneSnapStep) {
  Click(At(500, 64));
  // The click at 500 falls in the step from 480 to 600. The id is taken from the result itself, as
  // the test cannot know it beforehand.
  EXPECT_THAT(Notes(), ElementsAre(TrackNote{Notes().at(0).id, 480, 600, 64, 100, 0}));
}

TEST_F(GridEditingTest, SnapRoundsDrawnNotes) {
  struct Case {
    const char* name;
    int steps;  // G presses from 1/16; negative: Shift+G
    std::uint32_t on, off;
  };
  // The grid keeps its snap between rows, so the steps add up: two single steps back lead from
  // 1/16 to 1/4, two more to 1/1, then seven forward to 1/8T. Starts round down and ends go to the
  // nearest step. At 1/1 (1920 ticks) the start 1000 becomes 0 and the end 1700 becomes 1920; at
  // 1/8T (160 ticks) they become 960 and 1760.
  const Case cases[] = {
      {"1/16", 0, 960, 1680}, {"1/8", -1, 960, 1680}, {"1/4", -1, 960, 1920},
      {"1/1", -2, 0, 1920},   {"1/8T", 7, 960, 1760}, {"1/32T", 2, 1000, 1720},
  };
  for (const Case& c : cases) {
    for (int i = 0; i < std::abs(c.steps); ++i)
      Key(Qt::Key_G, c.steps < 0 ? Qt::ShiftModifier : Qt::NoModifier);
    Drag(At(1000, 60), At(1700, 60));
    const std::vector<TrackNote> notes = Notes();
    ASSERT_EQ(notes.size(), 1u) << c.name;
    EXPECT_EQ(notes[0].on, c.on) << c.name;
    EXPECT_EQ(notes[0].off, c.off) << c.name;
    // The note must go before the next row, or the next drag would begin on it and move it instead
    // of drawing.
    ASSERT_EQ(track_->DestroyNote(notes[0].id), com::S_OK);
    Settle();
  }
}

TEST_F(GridEditingTest, SnapOffKeepsThePointersTicks) {
  // By the steps of the previous test, 1/32T lies five presses after 1/16; the sixth reaches Off.
  for (int i = 0; i < 6; ++i)
    Key(Qt::Key_G);  // 1/16 -> Off
  Drag(At(1000, 60), At(1700, 60));
  const std::vector<TrackNote> notes = Notes();
  ASSERT_EQ(notes.size(), 1u);
  // At works in whole pixels, so the ticks read back can differ a little from those asked for.
  EXPECT_NEAR(notes[0].on, 1000, 8);
  EXPECT_NEAR(notes[0].off, 1700, 8);
}

TEST_F(GridEditingTest, DraggingANoteMovesItBySnappedTimeAndWholeRows) {
  const std::uint32_t id = AddNote(960, 1440, 60);
  // The note was put straight into the track, so the grid needs the event loop to hear of it.
  // Taking the log afterwards drops the events this caused.
  Settle();
  sink_->Take();
  // The pointer travels 500 ticks, which snaps to 480, and two rows up. The note goes from 960 to
  // 1440 and keeps its length.
  Drag(At(1100, 60), At(1600, 62));
  EXPECT_THAT(Notes(), ElementsAre(TrackNote{id, 1440, 1920, 62, 100, 0}));
  const std::string n = std::to_string(id);
  EXPECT_THAT(sink_->Take(), ElementsAre("Clicked()", "NoteTouched(" + n + ")", "StateChanged(3)",
                                         "EditBegins(Move Notes)", "DataChanged()"));
}

TEST_F(GridEditingTest, DraggingASelectionMovesEveryNoteOfIt) {
  const std::uint32_t a = AddNote(0, 480, 60);
  const std::uint32_t b = AddNote(480, 960, 64);
  Settle();
  Click(At(100, 60));
  Click(At(600, 64), Qt::ShiftModifier);
  // The drag starts on a note that is already selected, so the selection holds and both notes
  // shift by 960 ticks and one row down.
  Drag(At(100, 60), At(1060, 59));
  EXPECT_THAT(Notes(), ElementsAre(TrackNote{a, 960, 1440, 59, 100, 0},
                                   TrackNote{b, 1440, 1920, 63, 100, 0}));
}

TEST_F(GridEditingTest, DraggingANotesEndResizesIt) {
  const std::uint32_t id = AddNote(960, 1440, 60);
  Settle();
  // Tick 1425 is just inside the note's end at 1440, close enough to take hold of the end rather
  // than the whole note.
  Drag(At(1425, 60), At(1905, 60));
  EXPECT_THAT(Notes(), ElementsAre(TrackNote{id, 960, 1920, 60, 100, 0}));
  // Shorter than one snap step it does not get.
  Drag(At(1905, 60), At(500, 60));
  // The pointer stops at 500, before the note's start at 960, so the end stays one step after the
  // start, at 1080.
  EXPECT_THAT(Notes(), ElementsAre(TrackNote{id, 960, 1080, 60, 100, 0}));
}

TEST_F(GridEditingTest, RightClickDeletesTheNote) {
  const std::uint32_t keep = AddNote(0, 480, 62);
  AddNote(960, 1440, 60);
  Settle();
  sink_->Take();
  // The deleted note was not selected, and no StateChanged is expected.
  Click(At(1100, 60), {}, Qt::RightButton);
  EXPECT_THAT(Notes(), ElementsAre(TrackNote{keep, 0, 480, 62, 100, 0}));
  EXPECT_THAT(sink_->Take(), ElementsAre("Clicked()", "EditBegins(Delete Note)", "DataChanged()"));
}

TEST_F(GridEditingTest, RubberBandSelectsInSelectModeAndDeleteRemovesTheSelection) {
  AddNote(0, 480, 60);
  AddNote(480, 960, 62);
  const std::uint32_t keep = AddNote(480, 960, 70);
  Settle();
  Key(Qt::Key_S);
  std::int32_t mode = -1;
  ASSERT_EQ(grid_->GetEditMode(&mode), com::S_OK);
  EXPECT_EQ(mode, 1);
  sink_->Take();
  // The band starts in row 63, which holds no note, a few pixels in from the left edge. It reaches
  // down to row 59, taking in pitches 60 and 62 but not 70.
  Drag(At(0, 63) + QPoint(2, -3), At(1000, 59));
  EXPECT_THAT(sink_->Take(), ElementsAre("Clicked()", "StateChanged(3)"));
  Key(Qt::Key_Delete);
  EXPECT_THAT(Notes(), ElementsAre(TrackNote{keep, 480, 960, 70, 100, 0}));
  // Two notes go, but the host hears of one edit and one change of data.
  EXPECT_THAT(sink_->Take(),
              ElementsAre("EditBegins(Delete Notes)", "StateChanged(3)", "DataChanged()"));
}

TEST_F(GridEditingTest, DraggingOneVelocityBarSetsThatNotesVelocity) {
  const std::uint32_t id = AddNote(960, 1440, 60, 100);
  const std::uint32_t other = AddNote(1920, 2400, 60, 100);
  Settle();
  sink_->Take();
  // A velocity bar stands at its note's start, so the drag begins at tick 960 at the bar's present
  // height of 100. The second note has the same pitch and velocity and shows that only the bar
  // under the pointer follows.
  Drag(LaneAt(960, 100), LaneAt(960, 40));
  EXPECT_THAT(Notes(), ElementsAre(TrackNote{id, 960, 1440, 60, 40, 0},
                                   TrackNote{other, 1920, 2400, 60, 100, 0}));
  EXPECT_THAT(sink_->Take(), ElementsAre("Clicked()", "EditBegins(Velocity)", "DataChanged()"));
}

TEST_F(GridEditingTest, ARampOverTheSelectionSetsRisingVelocities) {
  std::vector<std::uint32_t> ids;
  for (std::uint32_t t = 0; t < 2400; t += 480)
    ids.push_back(AddNote(t, t + 240, 60, 100));
  // This note starts together with a selected one, so their bars share a place in the lane; only
  // the selection may tell them apart.
  const std::uint32_t outside = AddNote(480, 720, 72, 100);
  Settle();
  // Select the pitch-60 notes by their key.
  Click(QPoint(20, At(0, 60).y()));
  Drag(LaneAt(40, 20), LaneAt(2000, 120));
  std::vector<int> velocities;
  for (const TrackNote& n : Notes()) {
    if (n.id == outside) {
      EXPECT_EQ(n.velocity, 100) << "not selected, not ramped";
    } else {
      velocities.push_back(n.velocity);
    }
  }
  ASSERT_EQ(velocities.size(), 5u);
  EXPECT_EQ(velocities[0], 100) << "before the ramp's start";
  for (std::size_t i = 1; i < velocities.size(); ++i) {
    // The line runs from velocity 20 at tick 40 to 120 at tick 2000, a rise of 100 over 1960
    // ticks. The note at 480 should get 20 + 100 * 440 / 1960, about 42, and the one at 1920 about
    // 116. The index stands for the start time, which relies on Notes returning the notes in time
    // order.
    const double expected = 20 + 100.0 * (480.0 * i - 40) / 1960;
    EXPECT_NEAR(velocities[i], expected, 4) << i;
  }
}

TEST_F(GridEditingTest, VolumeLanePaintsControlChangesAndRightDragErasesThem) {
  Key(Qt::Key_L);  // velocity -> volume
  sink_->Take();
  Drag(LaneAt(0, 100), LaneAt(470, 100));
  com::ComPtr<com::IUnknown> collection;
  // Controller 7 is channel volume in MIDI.
  ASSERT_EQ(track_->EnumControllers(0, 7, collection.put()), com::S_OK);
  const auto events = collection.query<com::IEnumUnknown>();
  std::vector<std::pair<std::uint32_t, int>> values;
  for (;;) {
    com::IUnknown* item = nullptr;
    std::uint32_t fetched = 0;
    if (events->Next(1, &item, &fetched) != com::S_OK) break;
    // Next hands over a reference, and adopt takes it without adding another, so the item is
    // released at the end of the round.
    const auto event = com::ComPtr<com::IUnknown>::adopt(item).query<tonebase::IMIDIChannelEvent>();
    std::uint32_t time = 0;
    std::uint8_t value = 0;
    event->get_TimeStamp(&time);
    event->get_Data2(&value);
    values.emplace_back(time, value);
  }
  ASSERT_FALSE(values.empty());
  for (const auto& [time, value] : values) {
    EXPECT_EQ(time % 120, 0u);
    // The lane spreads 127 values over 64 pixels, so one pixel is worth almost 2.
    EXPECT_NEAR(value, 100, 2);
  }
  const std::vector<std::string> log = sink_->Take();
  // However many control changes the stroke writes, it is announced as one edit.
  EXPECT_EQ(std::count(log.begin(), log.end(), "EditBegins(Volume)"), 1);
  // The erasing drag runs at height 50 over values painted at 100: the time decides what is
  // erased, not the height. It goes on to 600 to cover the whole painted stretch.
  Drag(LaneAt(0, 50), LaneAt(600, 50), {}, Qt::RightButton);
  collection = nullptr;
  ASSERT_EQ(track_->EnumControllers(0, 7, collection.put()), com::S_OK);
  com::IUnknown* item = nullptr;
  std::uint32_t fetched = 0;
  // A COM enumerator answers S_FALSE when it has fewer items than asked for, here none.
  EXPECT_EQ(collection.query<com::IEnumUnknown>()->Next(1, &item, &fetched), com::S_FALSE);
}

TEST_F(GridEditingTest, WheelScrollsRowsShiftWheelTimeCtrlWheelZoomsAroundThePointer) {
  const auto range = [this] {
    std::array<std::int32_t, 4> r{};
    // The order is first tick, top pitch, last tick, bottom pitch.
    grid_->GetVisibleRange(&r[0], &r[1], &r[2], &r[3]);
    return r;
  };
  // Scrolls away from the start so that there is room to move in both directions.
  grid_->ScrollTo(9600, 80);
  const auto wheel = [this](QPoint at, int delta, Qt::KeyboardModifiers modifiers) {
    // Qt counts 120 units of angle for one notch of an ordinary wheel; the pixel delta is left
    // empty.
    QWheelEvent event(at, widget_->mapToGlobal(at), QPoint(), QPoint(0, delta), Qt::NoButton,
                      modifiers, Qt::NoScrollPhase, false);
    QApplication::sendEvent(widget_, &event);
    Settle();
  };
  const QPoint at = At(9600, 70);
  auto before = range();
  wheel(at, -120, {});
  EXPECT_EQ(range()[1], before[1] - 3) << "down one notch: three rows lower";
  EXPECT_EQ(range()[0], before[0]);
  before = range();
  wheel(at, -120, Qt::ShiftModifier);
  EXPECT_GT(range()[0], before[0]) << "Shift: later in time";
  EXPECT_EQ(range()[1], before[1]);
  before = range();
  // This turns At around: the pointer's distance from the left edge at 64, divided by the width of
  // the time area, gives its share of the visible ticks. At adds one pixel, hence 65 in the
  // divisor. It has to be worked out before zooming, because At uses the range visible at the time
  // of the call.
  const double tick_under_pointer =
      before[0] + (at.x() - 64.0) * (before[2] - before[0]) / (At(before[2], 70).x() - 65.0);
  wheel(at, 120, Qt::ControlModifier);
  double zoom = 0;
  ASSERT_EQ(grid_->GetZoom(&zoom), com::S_OK);
  EXPECT_DOUBLE_EQ(zoom, 1.25);
  const auto after = range();
  const double tick_after =
      after[0] + (at.x() - 64.0) * (after[2] - after[0]) / (At(after[2], 70).x() - 65.0);
  EXPECT_NEAR(tick_after, tick_under_pointer, 16);
  EXPECT_LT(after[2] - after[0], before[2] - before[0]);
}

TEST_F(GridEditingTest, RulerClickAsksForThePositionAndRulerDragForATimeSelection) {
  const QPoint ruler_960(At(960, 60).x(), 8);
  Click(ruler_960);
  EXPECT_THAT(sink_->Take(), ElementsAre("Clicked()", "PositionChanged(960)"));
  std::int32_t cursor = -1;
  ASSERT_EQ(grid_->GetCursorTime(&cursor), com::S_OK);
  EXPECT_EQ(cursor, 960);
  // The drag runs backwards, from 1920 to 960, yet the selection is reported with the smaller time
  // first.
  Drag(QPoint(At(1920, 60).x(), 8), ruler_960);
  const std::vector<std::string> log = sink_->Take();
  ASSERT_FALSE(log.empty());
  EXPECT_EQ(log.front(), "Clicked()");
  EXPECT_EQ(log.back(), "TimeSelection(960,1920)");
}

TEST_F(GridEditingTest, DraggingTheSplitterReportsTheNewDepth) {
  const auto splitter_y = [this] {
    // The splitter is aimed at 3 pixels above the lane, which is 70 pixels deep and sits on top of
    // the scroll bar.
    return widget_->height() -
           widget_->style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, widget_) - 70 - 3;
  };
  const QPoint from(300, splitter_y());
  // Pulling the splitter up by 50 pixels deepens the pane from 70 to 120.
  Drag(from, from - QPoint(0, 50));
  EXPECT_THAT(sink_->Take(), ElementsAre("Clicked()", "LowerPaneResized(120)"));
}

TEST_F(GridEditingTest, MarkersAndProgramChangesInTheRulerAskTheHost) {
  ASSERT_EQ(grid_->SetMarker(1, 960), com::S_OK);
  // Markers and program changes are reached in the lower part of the 34-pixel ruler, at y 25; the
  // position click in the previous ruler test uses y 8.
  const int lower = 34 * 3 / 4;
  // Both ends carry the same 3-pixel offset, so the marker moves by the full 960 ticks.
  Drag(QPoint(At(960, 60).x() + 3, lower), QPoint(At(1920, 60).x() + 3, lower));
  std::vector<std::string> log = sink_->Take();
  ASSERT_FALSE(log.empty());
  EXPECT_EQ(log.back(), "MarkerChanged(1,1920)");
  com::ComPtr<tonebase::IMIDIEvent> program;
  ASSERT_EQ(track_->InsertChannelEvent(tonebase::mcProgramChange, 0, 2880, 5, 0, program.put()),
            com::S_OK);
  std::uint32_t id = 0;
  program->get_EventID(&id);
  Settle();
  sink_->Take();
  QTest::mouseDClick(widget_, Qt::LeftButton, {}, QPoint(At(2880, 60).x() + 4, lower));
  log = sink_->Take();
  // A double click raises other events as well, so the log is searched rather than compared whole.
  EXPECT_NE(
      std::find(log.begin(), log.end(), "ProgramChangeAsked(2880," + std::to_string(id) + ")"),
      log.end());
  QTest::mouseDClick(widget_, Qt::LeftButton, {}, QPoint(At(480, 60).x(), lower));
  log = sink_->Take();
  // Where the ruler has no program change, the host gets -1 in place of an event id.
  EXPECT_NE(std::find(log.begin(), log.end(), "ProgramChangeAsked(480,-1)"), log.end());
}

TEST_F(GridEditingTest, HoverReportsPitchVelocityAndTheProgramInEffect) {
  // MakeEditingGrid mutes the hover events, which are the subject here.
  sink_->skip.clear();
  AddNote(960, 1440, 60, 77);
  com::ComPtr<tonebase::IMIDIEvent> program;
  ASSERT_EQ(track_->InsertChannelEvent(tonebase::mcProgramChange, 0, 480, 5, 0, program.put()),
            com::S_OK);
  std::uint32_t id = 0;
  program->get_EventID(&id);
  Settle();
  sink_->Take();
  QTest::mouseMove(widget_, At(100, 62));
  QTest::mouseMove(widget_, At(1000, 60));
  // At tick 100 there is no note under the pointer and the program change at 480 is still to come,
  // so both answers are -1. At tick 1000 the pointer is on the note with velocity 77 and that
  // program change is in effect.
  EXPECT_THAT(sink_->Take(), ElementsAre("PitchUnderPointer(62,-1)", "ProgramInEffect(-1)",
                                         "PitchUnderPointer(60,77)",
                                         "ProgramInEffect(" + std::to_string(id) + ")"));
}

TEST_F(GridEditingTest, ChangesMadeElsewhereComeBackFromTheTrack) {
  const std::uint32_t other_channel = AddNote(0, 480, 60, 100, 3);
  AddNote(0, 480, 60);
  AddNote(480, 960, 62);
  Settle();
  // Three insertions in a row reach the host as a single DataChanged.
  EXPECT_THAT(sink_->Take(), ElementsAre("DataChanged()"));
  Key(Qt::Key_A, Qt::ControlModifier);
  Key(Qt::Key_Delete);
  // Select all leaves out the note on channel 3, although it has the same time and pitch as one
  // that is deleted.
  EXPECT_THAT(Notes(), ElementsAre(TrackNote{other_channel, 0, 480, 60, 100, 3}));
}

TEST_F(GridEditingTest, ANoteMovedToAnotherChannelOrStretchedElsewhereIsReadBack) {
  const std::uint32_t leaves = AddNote(0, 240, 60);
  const std::uint32_t stays = AddNote(480, 720, 62);
  Settle();
  com::ComPtr<tonebase::IMIDIChannelEvent> moved;
  ASSERT_EQ(track_->SetNote(leaves, 4, 0, 240, 60, 100, moved.put()), com::S_OK);
  com::ComPtr<tonebase::IMIDIEvent> event;
  ASSERT_EQ(track_->GetEvent(stays, event.put()), com::S_OK);
  // Moving the note-off announces the note-off; the grid reads its note again.
  ASSERT_EQ(event.query<tonebase::IMIDIChannelEvent>()->put_StopTimeStamp(1200), com::S_OK);
  Settle();
  Key(Qt::Key_A, Qt::ControlModifier);
  // Ctrl+Right lengthens the selected notes by one snap step of 120. The end at 1320 is 1200 +
  // 120, so the grid must have read the new end; from the old one it would be 840. The note now on
  // channel 4 is no longer selected and keeps its length.
  Key(Qt::Key_Right, Qt::ControlModifier);
  EXPECT_THAT(Notes(), ElementsAre(TrackNote{leaves, 0, 240, 60, 100, 4},
                                   TrackNote{stays, 480, 1320, 62, 100, 0}));
}

}  // namespace
}  // namespace grid_test
