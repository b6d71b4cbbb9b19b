/*
 * Drives the merging of one channel's events into another channel, through the frame's message,
 * through the side pane and by direct calls of MergeChannel. The fixture installs document
 * windows, undo history and editing operations on one frame, then builds a small document whose
 * windows serve as source and target. A merge is posted, settled and then judged by the event
 * texts of both tracks, the windows still listed, the prompts shown and the undo groups begun. The
 * answer to the prompt has to be set before the merge is posted, since the question is asked while
 * the frame settles.
 */
#include "ringsmith/editing/operations/merge_tracks.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QAction>

#include "ringsmith/editing/child_frame.h"
#include "ringsmith/editing/document_windows.h"
#include "ringsmith/editing/operations/document_grids.h"
#include "ringsmith/editing/operations/editing_operations.h"
#include "ringsmith/editing/selector_wnd.h"
#include "ringsmith/editing/undo/install_undo_history.h"
#include "ringsmith/shell/command_ids.h"
#include "ringsmith/shell/frame_messages.h"
#include "tests/ringsmith/editing/operations/operations_test_support.h"
#include "tests/ringsmith/shell/shell_test_support.h"

namespace ringsmith::editing {
namespace {

using operations_test::EventTexts;
using operations_test::TrackId;
using Texts = std::vector<std::string>;

// A document of two tracks. Track A holds channel 0 (two notes) and channel 1 (a program change,
// a volume change and two notes) with channel 0's events lying between channel 1's; track B
// holds one note on channel 2. The windows of (A, 1), (A, 0) and (B, 2) are open.
class MergeTracksTest : public ::testing::Test {
 protected:
  // The undo history has to exist before the operations are installed, because the group hook
  // calls into it; BuildDocument comes last as it uses both windows_ and undo_.
  void SetUp() override {
    windows_ = &DocumentWindows::Install(frame());
    undo_ = InstallUndoHistory(frame());
    ASSERT_NE(undo_, nullptr);
    OperationHooks hooks = DocumentGridHooks(frame());
    // Replaces only this one of the document hooks: the name is logged for the tests and the group
    // is still begun in the real history, under the global window and not under a single document
    // window.
    hooks.push_global_group = [this](const QString& name) {
      groups_.push_back(name.toStdString());
      undo_->history().BeginGroup(name, kGlobalWindow);
    };
    InstallEditingOperations(frame(), std::move(hooks));
    BuildDocument();
  }

  // Also called again within a test, to give each case a fresh document after the one before has
  // merged or destroyed tracks.
  void BuildDocument() {
    frame().NewDocument();
    // Lets go of the former document's tracks before put() fills the pointers again.
    a_.reset();
    b_.reset();
    tonebase::IMIDISequence& sequence = *frame().sequence();
    ASSERT_EQ(sequence.AddTrack(a_.put()), com::S_OK);
    ASSERT_EQ(sequence.AddTrack(b_.put()), com::S_OK);
    Note(*a_, 0, 0, 240, 60);
    Note(*a_, 0, 480, 720, 62);
    Channel(*a_, tonebase::mcProgramChange, 1, 0, 40, 0);
    Channel(*a_, tonebase::mcControlChange, 1, 120, 7, 100);
    Note(*a_, 1, 100, 300, 64);
    Note(*a_, 1, 600, 900, 67);
    Note(*b_, 2, 0, 480, 48);
    a1_ = windows_->CreateWindow(TrackId(*a_), 1);
    a0_ = windows_->CreateWindow(TrackId(*a_), 0);
    b2_ = windows_->CreateWindow(TrackId(*b_), 2);
    ASSERT_TRUE(a1_ && a0_ && b2_);
    frame_.Settle();
    // Clears what building left behind, and in a loop what the former case left: an old "Merge
    // Tracks" in groups_ would otherwise pass for the new one, and the question counts start from
    // zero.
    undo_->history().Clear();
    groups_.clear();
    frame_.prompts.warnings.clear();
    frame_.prompts.questions.clear();
  }

  void Note(tonebase::IMIDITrack& track, int channel, std::uint32_t on, std::uint32_t off,
            int pitch) {
    com::ComPtr<tonebase::IMIDIChannelEvent> note;
    ASSERT_EQ(track.InsertNote(static_cast<std::uint8_t>(channel), on, off,
                               static_cast<std::uint8_t>(pitch), 90, note.put()),
              com::S_OK);
  }
  void Channel(tonebase::IMIDITrack& track, tonebase::MIDISTATUS status, int channel,
               std::uint32_t time, int data1, int data2) {
    com::ComPtr<tonebase::IMIDIEvent> event;
    ASSERT_EQ(track.InsertChannelEvent(status, static_cast<std::uint8_t>(channel), time,
                                       static_cast<std::uint8_t>(data1),
                                       static_cast<std::uint8_t>(data2), event.put()),
              com::S_OK);
  }

  // Posts the side pane's message and lets the frame handle it.
  void Merge(shell::DocumentWindow* source, shell::DocumentWindow* target) {
    // Both windows travel as table keys, source first and target second. The message is only
    // posted, so without the Settle after it the checks would run before the merge.
    msgqueue::post_message(
        frame().queue_window(), shell::msg::kMergeTracks,
        shell::DocumentWindowTable::WindowKey(source),
        static_cast<msgqueue::LParam>(shell::DocumentWindowTable::WindowKey(target)));
    frame_.Settle();
  }

  bool IsOpen(std::uint32_t track_id, std::uint8_t channel) {
    return frame().windows().Find(track_id, channel) != nullptr;
  }

  shell::CMainFrame& frame() { return frame_.frame(); }

  shell_test::Sandbox sandbox_;
  shell_test::FrameUnderTest frame_;
  DocumentWindows* windows_ = nullptr;
  std::unique_ptr<InstalledUndoHistory> undo_;
  std::vector<std::string> groups_;
  com::ComPtr<tonebase::IMIDITrack> a_, b_;
  // Not owned here. Once a merge has removed channel 1, its window is no longer listed, so a1_ is
  // good again only after the next BuildDocument.
  CChildFrame* a1_ = nullptr;
  CChildFrame* a0_ = nullptr;
  CChildFrame* b2_ = nullptr;
};

// What track A keeps once channel 1 has left it for the other track.
const Texts kChannel0 = {"note 0 60 v90 0-240", "note 0 62 v90 480-720"};

TEST_F(MergeTracksTest, TheAnswerChoosesWhatMovesAndTheEventsKeepTheirTimes) {
  struct Case {
    const char* name;
    shell::Answer answer;
    bool into_other_track;  // into (B, 2), else into (A, 0)
    Texts track_a, track_b;
  };
  // Channel 1 brings program 40 at 0, volume 100 at 120 and the notes 64 and 67. With No all four
  // take the target's channel, so B grows from one event to five; with Yes only the two notes do,
  // so B ends with three and the program and volume are in neither track.
  const Case cases[] = {
      {"No: every event into the other track",
       shell::Answer::no,
       true,
       kChannel0,
       {"program 2 40 @0", "note 2 48 v90 0-480", "note 2 64 v90 100-300", "control 2 7=100 @120",
        "note 2 67 v90 600-900"}},
      {"Yes: the notes only; the program and volume go with the channel",
       shell::Answer::yes,
       true,
       kChannel0,
       {"note 2 48 v90 0-480", "note 2 64 v90 100-300", "note 2 67 v90 600-900"}},
      {"No: into another channel of the same track",
       shell::Answer::no,
       false,
       {"program 0 40 @0", "note 0 60 v90 0-240", "note 0 64 v90 100-300", "control 0 7=100 @120",
        "note 0 62 v90 480-720", "note 0 67 v90 600-900"},
       {"note 2 48 v90 0-480"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    BuildDocument();
    frame_.prompts.save_answer = c.answer;
    Merge(a1_, c.into_other_track ? static_cast<CChildFrame*>(b2_) : a0_);
    EXPECT_THAT(frame_.prompts.warnings, testing::IsEmpty());
    // Compared without order: times, channels and values are pinned, but not which of several
    // events at the same tick comes first.
    EXPECT_THAT(EventTexts(*a_), testing::UnorderedElementsAreArray(c.track_a));
    EXPECT_THAT(EventTexts(*b_), testing::UnorderedElementsAreArray(c.track_b));
    EXPECT_EQ(groups_.back(), "Merge Tracks");
    EXPECT_FALSE(IsOpen(TrackId(*a_), 1));
    EXPECT_TRUE(IsOpen(TrackId(*a_), 0) && IsOpen(TrackId(*b_), 2));
    // The windows of the removed channel had their own steps: the history starts again.
    EXPECT_FALSE(undo_->history().CanUndo());
  }
}

TEST_F(MergeTracksTest, CancelAndARowOntoItselfChangeNothing) {
  const Texts a = EventTexts(*a_);
  const Texts b = EventTexts(*b_);
  frame_.prompts.save_answer = shell::Answer::cancel;
  Merge(a1_, b2_);
  // Cancel is given to a question that was asked; the count staying at 1 below shows that a row
  // merged onto itself does not even ask.
  EXPECT_EQ(frame_.prompts.questions.size(), 1);
  frame_.prompts.save_answer = shell::Answer::no;
  Merge(b2_, b2_);
  EXPECT_EQ(frame_.prompts.questions.size(), 1);
  EXPECT_EQ(EventTexts(*a_), a);
  EXPECT_EQ(EventTexts(*b_), b);
  EXPECT_TRUE(IsOpen(TrackId(*a_), 1));
  // No undo group was begun either, so neither attempt leaves an empty step.
  EXPECT_THAT(groups_, testing::IsEmpty());
}

TEST_F(MergeTracksTest, TheSidePanesMergeOfOneRowIntoAnotherReachesTheFrame) {
  CSelectorWnd& pane = CSelectorWnd::Install(frame(), *windows_);
  ASSERT_NE(pane.control(), nullptr) << frame_.prompts.warnings.join('\n').toStdString();
  // The pane names its rows by keys of its own, which AddWindow returns and MergeTracks takes.
  const selector::WindowKey source = pane.AddWindow(*a1_);
  const selector::WindowKey target = pane.AddWindow(*b2_);
  frame_.prompts.save_answer = shell::Answer::yes;
  pane.MergeTracks(source, target);
  frame_.Settle();
  EXPECT_FALSE(IsOpen(TrackId(*a_), 1));
  EXPECT_THAT(EventTexts(*b_),
              testing::UnorderedElementsAre("note 2 48 v90 0-480", "note 2 64 v90 100-300",
                                            "note 2 67 v90 600-900"));
}

TEST_F(MergeTracksTest, AFailedInsertionWarnsAndKeepsEveryEventOfTheSource) {
  // Taken before the merge, to show that the source loses nothing when its events cannot arrive.
  const Texts a = EventTexts(*a_);
  // The target's track goes while its window is still listed: nothing can be inserted there.
  ASSERT_EQ(frame().sequence()->DestroyTrack(TrackId(*b_)), com::S_OK);
  frame_.prompts.save_answer = shell::Answer::no;
  Merge(a1_, b2_);
  EXPECT_EQ(frame_.prompts.warnings, QStringList{frame().String(operation_strings::kMergeFailed)});
  EXPECT_EQ(EventTexts(*a_), a);
  EXPECT_TRUE(IsOpen(TrackId(*a_), 1));
}

// Calls MergeChannel directly, with no window, message or question between, so that the result
// code itself can be checked.
TEST_F(MergeTracksTest, TheChannelStaysWhenTheLibraryRefusesTheInsertion) {
  struct Case {
    const char* name;
    bool same_channel;
    com::HRESULT expected;
  };
  const Case cases[] = {
      {"a track that is gone refuses the stream", false, com::E_FAIL},
      {"a channel into itself", true, com::E_INVALIDARG},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The first case destroys track B, so each case needs its own document.
    BuildDocument();
    const Texts a = EventTexts(*a_);
    if (!c.same_channel) {
      ASSERT_EQ(frame().sequence()->DestroyTrack(TrackId(*b_)), com::S_OK);
    }
    // The pointer b_ still holds the destroyed track's object, which is what lets it be passed as
    // a target. The other case passes track A and channel 1 as both source and target.
    tonebase::IMIDITrack& target = c.same_channel ? *a_ : *b_;
    EXPECT_EQ(MergeChannel(*a_, 1, target, c.same_channel ? 1 : 2, MergeContent::kAllEvents),
              c.expected);
    EXPECT_EQ(EventTexts(*a_), a);
  }
}

}  // namespace
}  // namespace ringsmith::editing
