// A keyboard-only editing session, and the key route a host uses: every tool has a key, and the
// grid answers whether it used a key.

#include <QTest>

#include "platform/com/enum_unknown.h"
#include "tests/components/grid/grid_fixture.h"
#include "tonebase/midi_events.h"

namespace grid_test {
namespace {

using testing::ElementsAre;

// Edits and steers the grid by key presses, then compares the notes in the track, the grid's state
// and the event log with exact values. Each test starts with an empty log and without hover
// reports, so a whole log can be matched. Most keys go to the widget through Key; the last test
// uses the host's KeyDown, which also tells whether the grid used the key.
class GridKeyboardTest : public GridFixture {
 protected:
  // The base SetUp comes first because the grid is attached to the track it prepares.
  void SetUp() override {
    GridFixture::SetUp();
    ASSERT_NO_FATAL_FAILURE(MakeEditingGrid());
  }
};

TEST_F(GridKeyboardTest, ANoteIsWrittenMovedTransposedAndStretchedWithKeysAlone) {
  Key(Qt::Key_N);  // a 1/16 note at the edit cursor, pitch 60
  std::vector<TrackNote> notes = Notes();
  ASSERT_EQ(notes.size(), 1u);
  const std::uint32_t id = notes[0].id;
  // With 480 ticks to a quarter note a sixteenth is 120, so the note runs from 0 to 120.
  EXPECT_EQ(notes[0], (TrackNote{id, 0, 120, 60, 100, 0}));
  // Pitch: 60 + 1, then Shift adds an octave, giving 73. Time: 120 for a step and 1920 for a bar
  // give 2040. The length grows from 120 to 240, so the end is 2280.
  Key(Qt::Key_Up);
  Key(Qt::Key_Up, Qt::ShiftModifier);
  Key(Qt::Key_Right);
  Key(Qt::Key_Right, Qt::ShiftModifier);    // a bar
  Key(Qt::Key_Right, Qt::ControlModifier);  // a step longer
  EXPECT_THAT(Notes(), ElementsAre(TrackNote{id, 2040, 2280, 73, 100, 0}));
  Key(Qt::Key_Down);
  // The first press shortens the note from 240 to 120 ticks; the second finds it at one step and
  // leaves it, so the end stays at 2160.
  Key(Qt::Key_Left, Qt::ControlModifier);
  Key(Qt::Key_Left, Qt::ControlModifier);  // never shorter than a step
  EXPECT_THAT(Notes(), ElementsAre(TrackNote{id, 2040, 2160, 72, 100, 0}));
  const std::vector<std::string> log = sink_->Take();
  EXPECT_EQ(std::count(log.begin(), log.end(), "EditBegins(Transpose)"), 3);
  EXPECT_EQ(std::count(log.begin(), log.end(), "EditBegins(Move Notes)"), 2);
  // Resize was pressed three times but counts twice: the press that could not shorten the note
  // begins no edit.
  EXPECT_EQ(std::count(log.begin(), log.end(), "EditBegins(Resize Notes)"), 2);
}

TEST_F(GridKeyboardTest, TabWalksTheNotesAndDeleteRemovesTheOneSelected) {
  const std::uint32_t a = AddNote(0, 240, 60);
  const std::uint32_t b = AddNote(480, 720, 64);
  const std::uint32_t c = AddNote(960, 1200, 67);
  // The grid reports changes to the track in posted work, so that work must run before the log is
  // emptied, or it would show up among the Tab events.
  Settle();
  sink_->Take();
  // With nothing selected, the first Tab takes the earliest note and the second moves on to the
  // next, so Delete below removes b alone.
  Key(Qt::Key_Tab);
  Key(Qt::Key_Tab);
  EXPECT_THAT(sink_->Take(),
              ElementsAre("StateChanged(3)", "NoteTouched(" + std::to_string(a) + ")",
                          "StateChanged(3)", "NoteTouched(" + std::to_string(b) + ")"));
  Key(Qt::Key_Delete);
  EXPECT_THAT(Notes(),
              ElementsAre(TrackNote{a, 0, 240, 60, 100, 0}, TrackNote{c, 960, 1200, 67, 100, 0}));
  Key(Qt::Key_Escape);
  std::int32_t selected = 1;
  grid_->HasSelection(&selected);
  EXPECT_EQ(selected, 0);
}

TEST_F(GridKeyboardTest, ToolKeysSwitchModeSnapFollowLaneZoomAndAskForPlayAndMarkers) {
  std::int32_t value = -2;
  Key(Qt::Key_S);
  grid_->GetEditMode(&value);
  EXPECT_EQ(value, 1);
  Key(Qt::Key_D);
  grid_->GetEditMode(&value);
  EXPECT_EQ(value, 0);
  Key(Qt::Key_F);
  grid_->GetOption(&value);
  EXPECT_EQ(value, 32800);
  Key(Qt::Key_Plus);
  double zoom = 0;
  grid_->GetZoom(&zoom);
  EXPECT_DOUBLE_EQ(zoom, 2);
  Key(Qt::Key_Minus, Qt::ControlModifier);
  grid_->GetZoom(&zoom);
  EXPECT_DOUBLE_EQ(zoom, 1);
  Key(Qt::Key_Space);
  Key(Qt::Key_Right);  // no selection: the edit cursor moves a snap step
  Key(Qt::Key_M);
  // In order: S and D give kind 1, F gives kind 2, the two zooms give kind 4. Right adds nothing
  // to the log, but its effect shows in the marker time of 120.
  EXPECT_THAT(sink_->Take(), ElementsAre("StateChanged(1)", "StateChanged(1)", "StateChanged(2)",
                                         "StateChanged(4)", "StateChanged(4)", "PlayPauseAsked()",
                                         "MarkerChanged(-1,120)"));
  Key(Qt::Key_G);  // 1/16 -> 1/32
  Key(Qt::Key_N);
  // The shorter step also sets the length of a new note: half of 120 is 60.
  EXPECT_EQ(Notes().at(0).off - Notes().at(0).on, 60u);
}

TEST_F(GridKeyboardTest, CopyAndPasteGoThroughTheClipboardAtTheEditCursor) {
  const std::uint32_t a = AddNote(0, 240, 60, 90);
  AddNote(480, 720, 64, 80);
  Settle();
  Key(Qt::Key_A, Qt::ControlModifier);
  sink_->Take();
  Key(Qt::Key_C, Qt::ControlModifier);
  EXPECT_THAT(sink_->Take(), ElementsAre("ClipboardChanged()"));
  // Puts the start of the piece at the left edge again, so the x computed next belongs to the view
  // being clicked.
  grid_->ScrollTo(0, -1);
  Click(QPoint(At(1920, 60).x(), 8));  // the ruler puts the edit cursor at 1920
  Key(Qt::Key_V, Qt::ControlModifier);
  std::vector<TrackNote> notes = Notes();
  ASSERT_EQ(notes.size(), 4u);
  // The earliest copied note lands on the cursor and the others keep their distance: 0 becomes
  // 1920 and 480 becomes 2400.
  EXPECT_EQ(notes[2].on, 1920u);
  EXPECT_EQ(notes[2].off, 2160u);
  EXPECT_EQ(notes[2].pitch, 60);
  EXPECT_EQ(notes[2].velocity, 90);
  EXPECT_EQ(notes[3].on, 2400u);
  EXPECT_EQ(notes[3].pitch, 64);
  // The pasted notes are selected: cut takes them away again.
  Key(Qt::Key_X, Qt::ControlModifier);
  notes = Notes();
  ASSERT_EQ(notes.size(), 2u);
  EXPECT_EQ(notes[0].id, a);
}

TEST_F(GridKeyboardTest, TheHostsKeyRouteSaysWhichKeysTheGridUsed) {
  std::int32_t used = -1;
  ASSERT_EQ(host_->KeyDown(Qt::Key_Space, 0, &used), com::S_OK);
  EXPECT_EQ(used, 1);
  ASSERT_EQ(host_->KeyDown(Qt::Key_F5, 0, &used), com::S_OK);
  EXPECT_EQ(used, 0);
  ASSERT_EQ(host_->KeyDown(Qt::Key_Delete, 0, &used), com::S_OK);
  EXPECT_EQ(used, 0) << "nothing selected";
  ASSERT_EQ(host_->KeyDown(Qt::Key_S, Qt::AltModifier, &used), com::S_OK);
  EXPECT_EQ(used, 0) << "Alt belongs to the host's menus";
  // One event in all: Alt+S would have logged a state change had it switched the mode.
  EXPECT_THAT(sink_->Take(), ElementsAre("PlayPauseAsked()"));
  EXPECT_EQ(host_->KeyDown(Qt::Key_Space, 0, nullptr), com::E_POINTER);
}

}  // namespace
}  // namespace grid_test
