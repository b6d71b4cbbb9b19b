#include "ringsmith/editing/operations/editing_operations.h"

#include "grid/grid_ctrl.h"
#include "ringsmith/editing/child_frame.h"
#include "ringsmith/editing/document_windows.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QAction>
#include <QDialogButtonBox>
#include <QEventLoop>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>
#include <algorithm>
#include <memory>
#include <set>

#include "ringsmith/editing/operations/floating_point_edit.h"
#include "ringsmith/editing/operations/max_volume_dialog.h"
#include "ringsmith/editing/operations/operation_dialog.h"
#include "ringsmith/editing/operations/time_selection_dialog.h"
#include "ringsmith/shell/command_ids.h"
#include "ringsmith/shell/sequence_listener.h"
#include "tests/ringsmith/editing/operations/operations_test_support.h"
#include "tests/ringsmith/shell/shell_test_support.h"

namespace ringsmith::editing {
namespace {

using operations_test::EventTexts;
using operations_test::NoteTexts;
using operations_test::Tracks;
using operations_test::WhenModal;
using testing::Each;
using testing::ElementsAre;
using Texts = std::vector<std::string>;
namespace cmd = shell::cmd;

// The tracks the library reported changed, in the order it reported them.
class GlobalChangeLog final : public shell::SequenceListener {
 public:
  void GlobalChange(std::uint32_t track_id, com::IUnknown* old_state) override {
    if (old_state) tracks.push_back(track_id);
  }
  std::vector<std::uint32_t> tracks;
};

QPushButton* Button(QDialog& dialog, QDialogButtonBox::StandardButton which) {
  auto* box = dialog.findChild<QDialogButtonBox*>();
  return box ? box->button(which) : nullptr;
}

void ClickOk(QDialog& dialog) {
  QTest::mouseClick(Button(dialog, QDialogButtonBox::Ok), Qt::LeftButton);
}

// Once the progress dialog's counter shows counter, runs act on the dialog (checked on every
// turn of the dialog's loop).
// Acts when the dialog's counter shows counter, while the command still waits for that report:
// the command's next look at the abort comes after act, however busy the machine is.
void WhenCounterShows(const QString& counter, std::function<void(COperationDlg&)> act) {
  WhenModal<COperationDlg>([counter, act](COperationDlg& dialog) {
    auto done = std::make_shared<bool>(false);
    QObject::connect(&dialog, &COperationDlg::counterShown, &dialog,
                     [&dialog, counter, act, done](const QString& text) {
                       if (*done || text != counter) return;
                       *done = true;
                       act(dialog);
                     });
    // Found late, when the counter shows it already: act at once.
    auto* label = dialog.findChild<QLabel*>(QString::number(COperationDlg::kCounter));
    if (label && label->text() == counter && !*done) {
      *done = true;
      act(dialog);
    }
  });
}

void ClickCancel(COperationDlg& dialog) {
  QTest::mouseClick(Button(dialog, QDialogButtonBox::Cancel), Qt::LeftButton);
}

class EditingOperationsTest : public ::testing::Test {
 protected:
  EditingOperationsTest() { frame_.frame().sink().AddListener(&changes_); }
  ~EditingOperationsTest() override { frame_.frame().sink().RemoveListener(&changes_); }

  void Install(std::optional<std::uint32_t> cursor = std::nullopt, bool with_cursor = true) {
    OperationHooks hooks;
    hooks.push_global_group = [this](const QString& name) { groups_.push_back(name); };
    if (with_cursor) hooks.current_cursor_time = [cursor] { return cursor; };
    hooks.scroll_grids_to = [this](std::uint32_t ticks) { scrolled_.push_back(ticks); };
    hooks.select_in_grids = [this](std::int64_t start, std::int64_t end) {
      grid_selection_ = {start, end};
    };
    hooks.reload_grids = [this] { ++reloads_; };
    InstallEditingOperations(frame_.frame(), std::move(hooks));
  }

  shell::CMainFrame& frame() { return frame_.frame(); }
  tonebase::IMIDISequence& sequence() { return *frame().sequence(); }

  // Opens a file and lets the frame settle; the command window of an earlier command is gone.
  void Open(const QString& path) {
    ASSERT_TRUE(frame().OpenDocument(path)) << path.toStdString();
    frame_.Settle();
  }

  // A new document of one track: ticks per quarter, numerator/denominator, the given notes.
  com::ComPtr<tonebase::IMIDITrack> NewDocument(std::uint32_t ticks_per_quarter, int numerator,
                                                int denominator) {
    frame().NewDocument();
    EXPECT_EQ(sequence().put_TicksPerQuarterNote(ticks_per_quarter), com::S_OK);
    com::ComPtr<tonebase::IMIDITrack> track;
    EXPECT_EQ(sequence().AddTrack(track.put()), com::S_OK);
    EXPECT_EQ(sequence().SetTimeSignature(numerator, denominator), com::S_OK);
    frame_.Settle();
    return track;
  }

  void Note(tonebase::IMIDITrack& track, std::uint32_t on, std::uint32_t off, int pitch) {
    com::ComPtr<tonebase::IMIDIChannelEvent> note;
    ASSERT_EQ(track.InsertNote(0, on, off, static_cast<std::uint8_t>(pitch), 100, note.put()),
              com::S_OK);
  }

  shell_test::Sandbox sandbox_;
  shell_test::FrameUnderTest frame_;
  GlobalChangeLog changes_;
  std::vector<QString> groups_;
  std::vector<std::uint32_t> scrolled_;
  std::pair<std::int64_t, std::int64_t> grid_selection_{-1, -1};
  int reloads_ = 0;
};

TEST_F(EditingOperationsTest, InsertTimeInsertsTheBarsAtTheCursorOfTheCurrentWindow) {
  struct Case {
    std::uint32_t ticks_per_quarter;
    int numerator, denominator;
    const char* bars;
    std::uint32_t cursor;
    Texts notes;  // a note across the cursor and one after it, afterwards
  };
  const Case cases[] = {
      {480, 3, 4, "1", 480, {"note 0 60 v100 0-2400", "note 0 62 v100 1920-2040"}},
      {96, 4, 4, "0.5", 480, {"note 0 60 v100 0-1152", "note 0 62 v100 672-792"}},
  };
  Install(480);
  for (const Case& c : cases) {
    const auto track = NewDocument(c.ticks_per_quarter, c.numerator, c.denominator);
    Note(*track, 0, 960, 60);
    Note(*track, 480, 600, 62);
    frame_.Settle();
    groups_.clear();
    WhenModal<CTimeSelectionDlg>([&](CTimeSelectionDlg& dialog) {
      dialog.field().selectAll();
      QTest::keyClicks(&dialog.field(), QString::fromLatin1(c.bars));
      ClickOk(dialog);
    });
    ASSERT_TRUE(frame().RunCommand(cmd::kInsertTime));
    EXPECT_EQ(NoteTexts(*track), c.notes) << c.bars << " bars";
    EXPECT_THAT(groups_, ElementsAre(QStringLiteral("Insert Time")));
    EXPECT_EQ(frame().view_state().position(), c.cursor);
    frame_.Settle();
  }
}

TEST_F(EditingOperationsTest, InsertTimeWithoutACurrentWindowSaysSoAndChangesNothing) {
  Install(std::nullopt, /*with_cursor=*/false);  // no document window is open
  const auto track = NewDocument(480, 4, 4);
  Note(*track, 480, 600, 62);
  WhenModal<CTimeSelectionDlg>(ClickOk);
  ASSERT_TRUE(frame().RunCommand(cmd::kInsertTime));
  EXPECT_THAT(frame_.prompts.informations, ElementsAre(frame().String(345)));
  EXPECT_THAT(NoteTexts(*track), ElementsAre("note 0 62 v100 480-600"));
  EXPECT_TRUE(groups_.empty());
}

TEST_F(EditingOperationsTest, CancelledInsertTimeIsNothingButTheLengthIsCancelled) {
  Install(480);
  const auto track = NewDocument(480, 4, 4);
  Note(*track, 480, 600, 62);
  WhenModal<CTimeSelectionDlg>(
      [](CTimeSelectionDlg& dialog) { QTest::keyClick(&dialog.field(), Qt::Key_Escape); });
  ASSERT_TRUE(frame().RunCommand(cmd::kInsertTime));
  EXPECT_THAT(NoteTexts(*track), ElementsAre("note 0 62 v100 480-600"));
  EXPECT_TRUE(groups_.empty());
}

// The sample: a conductor track (a system-exclusive message, the tempo and the name at 0),
// then a melody on channel 0, drums on channel 9, a bass on channel 1 and chords on channel 2,
// each with its program at 0; 480 ticks per quarter note, 3840 ticks long.
class SampleOperationsTest : public EditingOperationsTest {
 protected:
  void SetUp() override {
    Install(0);
    Open(shell_test::SamplePath());
    tracks_ = Tracks(sequence());
    ASSERT_EQ(tracks_.size(), 5u);
  }
  Texts Track(int index) { return EventTexts(*tracks_[static_cast<std::size_t>(index)]); }
  std::vector<com::ComPtr<tonebase::IMIDITrack>> tracks_;
};

TEST_F(SampleOperationsTest, CropKeepsTheSelectionAndMovesItToTheStart) {
  frame().view_state().SetSelection(960, 2400);
  frame_.prompts.answer = shell::Answer::yes;
  ASSERT_TRUE(frame().RunCommand(cmd::kCrop));
  EXPECT_THAT(frame_.prompts.questions, ElementsAre(frame().String(316)));
  EXPECT_THAT(groups_, ElementsAre(QStringLiteral("Crop")));
  // The tempo in force at the start stays; the messages and the name at or before it go.
  EXPECT_THAT(Track(0), ElementsAre("meta 0x51 @0"));
  EXPECT_THAT(Track(1),
              ElementsAre("program 0 80 @0", "note 0 79 v100 0-230", "note 0 81 v100 240-470",
                          "note 0 79 v100 480-710", "note 0 76 v100 720-950",
                          "note 0 76 v100 960-1190", "note 0 79 v100 1200-1430"));
  EXPECT_THAT(Track(2), ElementsAre("note 9 36 v110 0-120", "note 9 42 v80 0-120",
                                    "note 9 38 v110 480-600", "note 9 42 v80 480-600",
                                    "note 9 36 v110 960-1080", "note 9 42 v80 960-1080"));
  EXPECT_THAT(Track(3), ElementsAre("program 1 33 @0", "note 1 36 v95 0-460",
                                    "note 1 36 v95 480-940", "note 1 41 v95 960-1420"));
  // The chords held across both ends are cut to the kept stretch.
  EXPECT_THAT(Track(4), ElementsAre("program 2 89 @0", "note 2 60 v70 0-960", "note 2 64 v70 0-960",
                                    "note 2 67 v70 0-960", "note 2 65 v70 960-1440",
                                    "note 2 69 v70 960-1440", "note 2 72 v70 960-1440"));
  std::uint32_t duration = 0;
  ASSERT_EQ(sequence().get_Duration(&duration), com::S_OK);
  EXPECT_EQ(duration, 1440u);
  // Every track is one step of the undo history.
  EXPECT_EQ(std::set<std::uint32_t>(changes_.tracks.begin(), changes_.tracks.end()).size(), 5u);
  EXPECT_EQ(frame().view_state().position(), 0u);
  EXPECT_EQ(frame().view_state().selection_start(), 0);
  EXPECT_EQ(frame().view_state().selection_end(), 1440);
  EXPECT_EQ(grid_selection_, (std::pair<std::int64_t, std::int64_t>{0, 1440}));
  EXPECT_THAT(scrolled_, ElementsAre(0u));
}

TEST_F(SampleOperationsTest, DeleteLoopRemovesTheSelectedTimeAndMovesTheRestUp) {
  frame().view_state().SetSelection(960, 1920);
  frame_.prompts.answer = shell::Answer::yes;
  ASSERT_TRUE(frame().RunCommand(cmd::kDeleteLoop));
  EXPECT_THAT(frame_.prompts.questions, ElementsAre(frame().String(344)));
  EXPECT_THAT(groups_, ElementsAre(QStringLiteral("Delete Loop")));
  EXPECT_THAT(Track(0), ElementsAre("system 0xf0 @0", "meta 0x51 @0", "meta 0x03 @0"));
  EXPECT_THAT(Track(1),
              ElementsAre("program 0 80 @0", "note 0 76 v100 0-230", "note 0 79 v100 240-470",
                          "note 0 84 v100 480-710", "note 0 83 v100 720-950",
                          "note 0 76 v100 960-1190", "note 0 79 v100 1200-1430",
                          "note 0 84 v100 1440-1670", "note 0 83 v100 1680-1910",
                          "note 0 79 v100 1920-2150", "note 0 81 v100 2160-2390",
                          "note 0 79 v100 2400-2630", "note 0 76 v100 2640-2870"));
  EXPECT_THAT(Track(3),
              ElementsAre("program 1 33 @0", "note 1 36 v95 0-460", "note 1 36 v95 480-940",
                          "note 1 41 v95 960-1420", "note 1 41 v95 1440-1900",
                          "note 1 41 v95 1920-2380", "note 1 41 v95 2400-2860"));
  // The first chord ends where the deleted time began; the second follows at once.
  EXPECT_THAT(Track(4), ElementsAre("program 2 89 @0", "note 2 60 v70 0-960", "note 2 64 v70 0-960",
                                    "note 2 67 v70 0-960", "note 2 65 v70 960-2880",
                                    "note 2 69 v70 960-2880", "note 2 72 v70 960-2880"));
  // Two of the eight beats were in the deleted time.
  EXPECT_THAT(Track(2), ElementsAre("note 9 36 v110 0-120", "note 9 42 v80 0-120",
                                    "note 9 38 v110 480-600", "note 9 42 v80 480-600",
                                    "note 9 36 v110 960-1080", "note 9 42 v80 960-1080",
                                    "note 9 38 v110 1440-1560", "note 9 42 v80 1440-1560",
                                    "note 9 36 v110 1920-2040", "note 9 42 v80 1920-2040",
                                    "note 9 38 v110 2400-2520", "note 9 42 v80 2400-2520"));
  EXPECT_EQ(frame().view_state().position(), 960u);
  EXPECT_EQ(frame().view_state().selection_start(), 960);  // the selection stays
  EXPECT_EQ(frame().view_state().selection_end(), 1920);
  EXPECT_THAT(scrolled_, ElementsAre(960u));
}

TEST_F(SampleOperationsTest, NoToTheQuestionLeavesTheDocumentAlone) {
  const Texts before = Track(1);
  frame().view_state().SetSelection(960, 1920);
  frame_.prompts.answer = shell::Answer::no;
  ASSERT_TRUE(frame().RunCommand(cmd::kCrop));
  ASSERT_TRUE(frame().RunCommand(cmd::kDeleteLoop));
  EXPECT_EQ(frame_.prompts.questions.size(), 2);
  EXPECT_EQ(Track(1), before);
  EXPECT_TRUE(groups_.empty());
}

// Lets the loop wait once, as it does when the program is idle.
void RunIdle(shell::CMainFrame& frame) {
  QEventLoop loop;
  QTimer::singleShot(20, &loop, &QEventLoop::quit);
  loop.exec();
  frame.OnIdle();
}

TEST_F(SampleOperationsTest, DeleteLoopIsAvailableOnlyWithATimeSelection) {
  QAction* action = frame().Action(cmd::kDeleteLoop);
  ASSERT_NE(action, nullptr);
  RunIdle(frame());
  EXPECT_FALSE(action->isEnabled());
  frame().view_state().SetSelection(480, 960);
  RunIdle(frame());
  EXPECT_TRUE(action->isEnabled());
  // Crop without a selection has no stretch to keep: it does not even ask.
  frame().view_state().SetSelection(-1, -1);
  frame_.prompts.answer = shell::Answer::yes;
  ASSERT_TRUE(frame().RunCommand(cmd::kCrop));
  EXPECT_TRUE(frame_.prompts.questions.isEmpty());
}

TEST_F(SampleOperationsTest, MaximizeVolumeSetsEveryChannelAndNoteToFull) {
  WhenModal<CMaxVolumeDlg>(ClickOk);
  ASSERT_TRUE(frame().RunCommand(cmd::kMaximizeVolume));
  EXPECT_THAT(groups_, ElementsAre(QStringLiteral("Maximize Volume")));
  EXPECT_EQ(reloads_, 1);
  for (int index = 1; index < 5; ++index) {
    EXPECT_THAT(operations_test::Velocities(*tracks_[static_cast<std::size_t>(index)]), Each(127))
        << index;
  }
  EXPECT_THAT(Track(3), testing::Contains("control 1 7=127 @0"));
}

// Three tracks of many notes each, so that a command is still at work when Cancel is clicked.
class LongOperationTest : public EditingOperationsTest {
 protected:
  static constexpr int kNotes = 40000;
  void SetUp() override {
    Install(0);
    const auto path = sandbox_.dir().path() / "long.mid";
    operations_test::WriteFile(path, operations_test::GeneratedMidiFile(3, kNotes));
    Open(QString::fromStdString(path.string()));
    tracks_ = Tracks(sequence());
    ASSERT_EQ(tracks_.size(), 3u);
  }
  std::uint32_t Id(int index) { return operations_test::TrackId(*tracks_[index]); }
  std::vector<com::ComPtr<tonebase::IMIDITrack>> tracks_;
};

TEST_F(LongOperationTest, CancelStopsMaximizeVolumeWhereItWas) {
  bool cancelled = false;
  WhenModal<CMaxVolumeDlg>(ClickOk);
  WhenCounterShows(QStringLiteral("2/3"), [&](COperationDlg& dialog) {
    ClickCancel(dialog);
    cancelled = dialog.abort_requested();
  });
  ASSERT_TRUE(frame().RunCommand(cmd::kMaximizeVolume));
  ASSERT_TRUE(cancelled);
  // The command stops at its next look at the abort, in the second track or as the third
  // begins. The first track was done and is reported; a track it stopped in keeps what was
  // changed and is reported with its old state too, so that the step undoes it; a track that
  // is not reported was not changed at all.
  ASSERT_GE(changes_.tracks.size(), 1u);
  ASSERT_LE(changes_.tracks.size(), 2u);
  EXPECT_EQ(changes_.tracks[0], Id(0));
  EXPECT_THAT(operations_test::Velocities(*tracks_[0]), Each(127));
  EXPECT_THAT(EventTexts(*tracks_[0]), testing::Contains("control 0 7=127 @0"));
  if (changes_.tracks.size() == 2) {
    EXPECT_EQ(changes_.tracks[1], Id(1));
  } else {
    EXPECT_THAT(operations_test::Velocities(*tracks_[1]), Each(64));
  }
  EXPECT_THAT(operations_test::Velocities(*tracks_[2]), Each(64));
  EXPECT_THAT(EventTexts(*tracks_[2]), testing::Not(testing::Contains("control 2 7=127 @0")));
  EXPECT_THAT(groups_, ElementsAre(QStringLiteral("Maximize Volume")));
}

TEST_F(LongOperationTest, CancelStopsInsertTimeAndEveryTrackIsStillReported) {
  const Texts third_before = NoteTexts(*tracks_[2]);
  bool cancelled = false;
  WhenModal<CTimeSelectionDlg>(ClickOk);
  WhenCounterShows(QStringLiteral("2/3"), [&](COperationDlg& dialog) {
    auto* heading = dialog.findChild<QLabel*>(QString::number(COperationDlg::kHeading));
    EXPECT_EQ(heading->text(), frame().String(405));
    ClickCancel(dialog);
    cancelled = dialog.abort_requested();
  });
  ASSERT_TRUE(frame().RunCommand(cmd::kInsertTime));
  ASSERT_TRUE(cancelled);
  // 1 bar of 4/4 at 480: the first track moved by 1920 ticks, the last is as it was.
  EXPECT_THAT(changes_.tracks, ElementsAre(Id(0), Id(1), Id(2)));
  const Texts first = NoteTexts(*tracks_[0]);
  ASSERT_EQ(first.size(), static_cast<std::size_t>(kNotes));
  EXPECT_EQ(first[0], "note 0 48 v64 1920-1980");
  EXPECT_EQ(NoteTexts(*tracks_[2]), third_before);
}

TEST_F(LongOperationTest, ProgressDialogScreenshots) {
  WhenModal<CTimeSelectionDlg>(ClickOk);
  WhenCounterShows(QStringLiteral("1/3"), [&](COperationDlg& dialog) {
    operations_test::Screenshot(dialog, QStringLiteral("progress"));
    ClickCancel(dialog);
  });
  ASSERT_TRUE(frame().RunCommand(cmd::kInsertTime));
}

}  // namespace
}  // namespace ringsmith::editing

namespace ringsmith::editing {
namespace {

// The operations on the document windows the program opens, with their real grids.
class DocumentWindowOperationsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    DocumentWindows::Install(frame_.frame());
    InstallEditingOperations(frame_.frame());
    ASSERT_TRUE(frame_.frame().OpenDocument(shell_test::SamplePath()));
    frame_.Settle();
    ASSERT_EQ(frame_.frame().windows().size(), 4u);
  }
  shell_test::Sandbox sandbox_;
  shell_test::FrameUnderTest frame_;
};

TEST_F(DocumentWindowOperationsTest, InsertTimeGoesAtTheActiveGridsCursor) {
  shell::CMainFrame& frame = frame_.frame();
  auto* window = dynamic_cast<CChildFrame*>(frame.windows().Active());
  ASSERT_NE(window, nullptr);
  std::int32_t cursor = -1;
  ASSERT_EQ(window->grid()->GetCursorTime(&cursor), com::S_OK);
  ASSERT_EQ(cursor, 0);  // nothing was clicked yet
  RunIdle(frame);
  EXPECT_TRUE(frame.Action(cmd::kInsertTime)->isEnabled());

  const auto tracks = Tracks(*frame.sequence());
  const Texts before = NoteTexts(*tracks[3]);
  WhenModal<CTimeSelectionDlg>(ClickOk);
  ASSERT_TRUE(frame.RunCommand(cmd::kInsertTime));
  // One bar of 4/4 at 480 ticks per quarter note, before everything.
  const Texts after = NoteTexts(*tracks[3]);
  ASSERT_EQ(after.size(), before.size());
  EXPECT_EQ(after.front(), "note 1 36 v95 1920-2380");
  EXPECT_EQ(after.back(), "note 1 41 v95 5280-5740");
  EXPECT_EQ(frame.view_state().position(), 0u);
}

}  // namespace
}  // namespace ringsmith::editing
