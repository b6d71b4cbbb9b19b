// The channel commands in the real main frame, with the real library, grids, side pane and undo
// history: each dialog opened the way the user opens it (the command, a grid's request, the
// pane's request or message), acted on through its widgets, and what the document and the
// windows are afterwards.
#include "ringsmith/editing/channel/channel_commands.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "platform/msgqueue/window.h"
#include "ringsmith/editing/channel/instrument_properties_dialog.h"
#include "ringsmith/editing/channel/program_change_dialog.h"
#include "ringsmith/editing/child_frame.h"
#include "ringsmith/editing/document_windows.h"
#include "ringsmith/editing/selector_wnd.h"
#include "ringsmith/editing/undo/install_undo_history.h"
#include "ringsmith/shell/command_ids.h"
#include "ringsmith/shell/frame_messages.h"
#include "tests/ringsmith/editing/channel/channel_test_support.h"
#include "tests/ringsmith/editing/operations/operations_test_support.h"
#include "tests/ringsmith/shell/shell_test_support.h"

namespace ringsmith::editing {
namespace {

using channel_test::ChannelEvents;
using operations_test::WhenModal;
using Dlg = CInstrumentPropertiesDlg;
using Strings = std::vector<std::string>;

// Takes its list by value, so the caller's copy keeps its order. For checks where only the set of
// events matters and not how events at the same tick are arranged.
Strings Sorted(Strings texts) {
  std::sort(texts.begin(), texts.end());
  return texts;
}

// Buttons are found by object name, which is the control id written in decimal. The ASSERT only
// leaves this helper when the button is missing: the failure is recorded, but the calling dialog
// handler runs on.
void Click(QDialog& dialog, int id) {
  auto* button = dialog.findChild<QAbstractButton*>(QString::number(id));
  ASSERT_NE(button, nullptr) << id;
  QTest::mouseClick(button, Qt::LeftButton);
}

// The dialog has to contain a button box with an Ok button, as neither lookup is checked before
// the click.
void PressOk(QDialog& dialog) {
  QTest::mouseClick(dialog.findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok),
                    Qt::LeftButton);
}

// Chooses entry text in the dialog's combo id, as a user picking it from the list would.
void Choose(QDialog& dialog, int id, const QString& text) {
  auto* combo = dialog.findChild<QComboBox*>(QString::number(id));
  ASSERT_NE(combo, nullptr) << id;
  const int index = combo->findText(text);
  // findText gives -1 for a text the list doesn't have, and setCurrentIndex(-1) would quietly
  // clear the choice, so a misspelt entry has to stop here.
  ASSERT_GE(index, 0) << text.toStdString();
  combo->setCurrentIndex(index);
  // Setting the index from code emits currentIndexChanged but not activated, which Qt keeps for
  // choices made by the user. Handlers connected to activated would otherwise not run.
  emit combo->activated(index);
}

// Builds a complete main frame for each test and wires document windows, undo history, side pane
// and channel commands to it. Tests act through the frame, the pane or commands_, let the frame
// settle, then read the track's events and the window table.
class ChannelCommandsTest : public ::testing::Test {
 protected:
  // The order matters: the document windows must exist before the edit handler, the pane and the
  // commands that are given them, and the pane before the commands. The document is created last,
  // when everything that follows it is installed.
  void SetUp() override {
    shell_test::Application();
    frame_ = std::make_unique<shell_test::FrameUnderTest>();
    ASSERT_TRUE(frame_->created);
    windows_ = &DocumentWindows::Install(frame());
    undo_ = InstallUndoHistory(frame());
    ASSERT_NE(undo_, nullptr);
    CUndoHistory* history = &undo_->history();
    // Each named edit opens a group in the history under the window's key. The pointer is cast to
    // DocumentWindow before it becomes a number, because the address of a base part can differ
    // from that of the whole CChildFrame. The handler holds a plain pointer to the history, which
    // undo_ owns.
    windows_->SetEditGroupHandler([history](CChildFrame& window, const std::string& name) {
      history->BeginGroup(
          QString::fromStdString(name),
          reinterpret_cast<std::uintptr_t>(static_cast<const shell::DocumentWindow*>(&window)));
    });
    pane_ = &CSelectorWnd::Install(frame(), *windows_);
    commands_ = &ChannelCommands::Install(frame(), *windows_, pane_);
    frame().resize(900, 620);
    frame().NewDocument();
    frame_->Settle();
    prompts().warnings.clear();  // what the start showed is not what the tests look at
  }
  // The undo history was installed on the frame, so it goes first. Both resets leave null pointers
  // behind, which lets a test call TearDown and SetUp itself and still have the framework call
  // TearDown at the end.
  void TearDown() override {
    undo_.reset();
    frame_.reset();
  }

  shell::CMainFrame& frame() { return frame_->frame(); }
  tonebase::IMIDISequence& sequence() { return *frame().sequence(); }
  shell_test::RecordingPrompts& prompts() { return frame_->prompts; }
  CUndoHistory& history() { return undo_->history(); }

  // A track with a note (and a program change) on each of channels, and the windows of the
  // document.
  com::ComPtr<tonebase::IMIDITrack> AddTrackAndOpen(const std::vector<std::uint8_t>& channels) {
    auto track = channel_test::AddTrack(sequence(), channels);
    windows_->OpenWindows(0);
    frame_->Settle();
    return track;
  }
  // Looks the window up by track id and channel, and gives null when there is none. Tests use that
  // null to see that a window has closed or moved to another channel.
  CChildFrame* Window(tonebase::IMIDITrack& track, std::uint8_t channel) {
    return windows_->FindWindow(channel_test::TrackId(track), channel);
  }
  // A named step of window's history with one note drawn.
  void EditIn(CChildFrame& window) {
    frame().windows().Activate(&window);
    // Opens the group named "Draw" through the handler set in SetUp, before the note goes in, so
    // that the note belongs to this step. The note runs from tick 960 to 1200 at pitch 64 and
    // shows up as "on:64@960" and "off:64@1200".
    windows_->OnEditBegins(window, "Draw");
    com::ComPtr<tonebase::IMIDIChannelEvent> note;
    window.track()->InsertNote(window.channel(), 960, 1200, 64, 90, note.put());
    frame_->Settle();
    ASSERT_TRUE(history().CanUndo());
  }
  std::int32_t Priority(std::uint8_t channel) {
    // Starts at -1, so a call that writes nothing is not mistaken for priority 0, which is a real
    // value in these tests.
    std::int32_t priority = -1;
    sequence().GetSPPriority(channel, &priority);
    return priority;
  }
  std::uintptr_t Key(CChildFrame* window) { return shell::DocumentWindowTable::WindowKey(window); }

  // Declared first and so destroyed last, after the undo history and the frame that run inside it.
  shell_test::Sandbox sandbox_;
  std::unique_ptr<shell_test::FrameUnderTest> frame_;
  DocumentWindows* windows_ = nullptr;
  std::unique_ptr<InstalledUndoHistory> undo_;
  CSelectorWnd* pane_ = nullptr;
  ChannelCommands* commands_ = nullptr;
};

TEST_F(ChannelCommandsTest, PercussionOnChannelThreeSwapsItWithNineAndKeepsItsPriority) {
  auto track = AddTrackAndOpen({0, 3});
  // The two channels get different priorities, so the check on channel 9 can tell that the 0 came
  // along from channel 3 and wasn't taken from channel 0.
  sequence().PutSPPriority(3, 0);
  sequence().PutSPPriority(0, 1);
  CChildFrame* window = Window(*track, 3);
  ASSERT_NE(window, nullptr);
  EditIn(*window);

  // From the side pane's row, as its context menu asks.
  WhenModal<Dlg>([](Dlg& dialog) {
    Click(dialog, Dlg::kPercussionButton);
    PressOk(dialog);
  });
  pane_->InstrumentProperties(pane_->KeyOf(*window), -1);
  frame_->Settle();

  // The same window object follows its channel: it is found under 9 now, and nothing is left under
  // 3.
  EXPECT_EQ(window->channel(), 9);
  EXPECT_EQ(Window(*track, 9), window);
  EXPECT_EQ(Window(*track, 3), nullptr);
  EXPECT_EQ(Priority(9), 0);
  // Everything on channel 3 moves, its program change 4 and the note drawn by EditIn included,
  // while channel 0 stays as it was. Channels count from 0 here and from 1 in the title, so 9
  // reads "Channel 10".
  EXPECT_EQ(Sorted(ChannelEvents(*track)),
            Sorted({"0:program:1@0", "9:program:4@0", "0:on:60@0", "9:on:60@0", "0:off:60@480",
                    "9:off:60@480", "9:on:64@960", "9:off:64@1200"}));
  EXPECT_EQ(window->windowTitle().toStdString(), "Percussion :: Channel 10*");
  // Applying the properties empties the history: its steps named the channels as they were.
  EXPECT_TRUE(history().undo_records().empty());
  EXPECT_FALSE(history().CanUndo());
  EXPECT_TRUE(prompts().warnings.isEmpty()) << prompts().warnings.join('\n').toStdString();
}

TEST_F(ChannelCommandsTest, VibraBackToMelodicStartsTheChannelWithTheChosenProgram) {
  auto track = AddTrackAndOpen({2});
  ASSERT_TRUE(com::succeeded(track->EnableVibraAlert(2, 1)));
  CChildFrame* window = Window(*track, 2);
  ASSERT_NE(window, nullptr);
  WhenModal<Dlg>([](Dlg& dialog) {
    EXPECT_TRUE(
        dialog.findChild<QAbstractButton*>(QString::number(Dlg::kVibraButton))->isChecked());
    Click(dialog, Dlg::kMelodicButton);
    Choose(dialog, Dlg::kProgramCombo, QStringLiteral("Music Box"));
    PressOk(dialog);
  });
  commands_->EditChannel(*window, -1);

  // Starts at 1, the opposite of what is expected, so a query that fails without writing can't
  // pass.
  std::int32_t vibra = 1;
  track->IsVibraAlert(2, &vibra);
  EXPECT_EQ(vibra, 0);
  EXPECT_EQ(ChannelEvents(*track), (Strings{"2:program:10@0", "2:on:60@0", "2:off:60@480"}));
}

TEST_F(ChannelCommandsTest, ANewProgramForTheChannelChangesItsFirstProgramChange) {
  auto track = AddTrackAndOpen({1});
  CChildFrame* window = Window(*track, 1);
  ASSERT_NE(window, nullptr);
  WhenModal<Dlg>([](Dlg& dialog) {
    Choose(dialog, Dlg::kProgramCombo, QStringLiteral("Violin"));
    PressOk(dialog);
  });
  commands_->EditChannel(*window, -1);
  // One program change still: the one that started the channel plays a violin now.
  EXPECT_EQ(ChannelEvents(*track), (Strings{"1:program:40@0", "1:on:60@0", "1:off:60@480"}));
  EXPECT_EQ(window->windowTitle().toStdString(), "Violin :: Channel 2*");
}

TEST_F(ChannelCommandsTest, CancelChangesNothing) {
  auto track = AddTrackAndOpen({0, 3});
  CChildFrame* window = Window(*track, 3);
  EditIn(*window);
  // Taken after EditIn, so it includes the drawn note. Percussion is then clicked to give Cancel a
  // pending change to drop. The undo step must survive too, whereas applying the dialog would have
  // emptied the history.
  const Strings before = ChannelEvents(*track);
  WhenModal<Dlg>([](Dlg& dialog) {
    Click(dialog, Dlg::kPercussionButton);
    dialog.reject();
  });
  commands_->EditChannel(*window, -1);
  EXPECT_EQ(ChannelEvents(*track), before);
  EXPECT_EQ(window->channel(), 3);
  EXPECT_TRUE(history().CanUndo());
}

TEST_F(ChannelCommandsTest, AddInstrumentPutsTheNewChannelInANewTrackWithItsWindow) {
  auto track = AddTrackAndOpen({0, 1});
  EditIn(*Window(*track, 1));
  const std::size_t windows = frame().windows().size();
  WhenModal<Dlg>([](Dlg& dialog) {
    // The dialog numbers channels and priorities from 1 and the sequence from 0: "5" becomes
    // channel 4 and "1" becomes priority 0 in the checks below.
    Choose(dialog, Dlg::kChannelCombo, QStringLiteral("5"));
    Choose(dialog, Dlg::kProgramCombo, QStringLiteral("Flute"));
    Click(dialog, Dlg::kSpMidiCheck);
    Choose(dialog, Dlg::kPriorityCombo, QStringLiteral("1"));
    PressOk(dialog);
  });
  ASSERT_TRUE(frame().RunCommand(shell::cmd::kAddInstrument));
  frame_->Settle();

  ASSERT_EQ(frame().windows().size(), windows + 1);
  auto* added = dynamic_cast<CChildFrame*>(frame().windows().Active());
  ASSERT_NE(added, nullptr);
  EXPECT_NE(added->track_id(), channel_test::TrackId(*track));
  EXPECT_EQ(added->channel(), 4);
  // The new track holds nothing but the program change that starts the channel; no note is added
  // with it.
  EXPECT_EQ(ChannelEvents(*added->track()), (Strings{"4:program:73@0"}));
  EXPECT_EQ(Priority(4), 0);
  EXPECT_EQ(added->windowTitle().toStdString(), "Flute :: Channel 5*");
  EXPECT_TRUE(history().undo_records().empty());
}

TEST_F(ChannelCommandsTest, AddInstrumentWarnsWhenNoChannelOrOnlyTenIsFree) {
  // Channels 0 to 15 without 9 make fifteen windows. The first command can only take channel 9,
  // which brings the count to sixteen, and the second finds nothing free.
  std::vector<std::uint8_t> all_but_nine;
  for (std::uint8_t c = 0; c < 16; ++c)
    if (c != 9) all_but_nine.push_back(c);
  AddTrackAndOpen(all_but_nine);
  bool percussion_checked = false;
  WhenModal<Dlg>([&](Dlg& dialog) {
    percussion_checked =
        dialog.findChild<QAbstractButton*>(QString::number(Dlg::kPercussionButton))->isChecked();
    PressOk(dialog);
  });
  frame().RunCommand(shell::cmd::kAddInstrument);
  frame_->Settle();
  ASSERT_EQ(prompts().warnings.size(), 1);
  EXPECT_EQ(prompts().warnings[0], frame().String(channel_strings::kOnlyPercussionFree));
  EXPECT_TRUE(percussion_checked);
  auto* added = dynamic_cast<CChildFrame*>(frame().windows().Active());
  ASSERT_NE(added, nullptr);
  EXPECT_EQ(added->channel(), 9);
  EXPECT_EQ(frame().windows().size(), 16u);

  frame().RunCommand(shell::cmd::kAddInstrument);  // no dialog opens now
  frame_->Settle();
  ASSERT_EQ(prompts().warnings.size(), 2);
  EXPECT_EQ(prompts().warnings[1], frame().String(channel_strings::kNoFreeChannel));
  EXPECT_EQ(frame().windows().size(), 16u);
}

TEST_F(ChannelCommandsTest, AGridsProgramChangeRequestInsertsOrChangesOneProgramChange) {
  auto track = AddTrackAndOpen({0});
  CChildFrame* window = Window(*track, 0);
  // A double click on the lower half of the grid's ruler, right of the flag at 0.
  QWidget* grid = window->grid_widget();
  ASSERT_NE(grid, nullptr);
  frame().windows().Activate(window);
  window->showMaximized();
  // The grid needs its final size before the click, whose position is worked out from its width.
  frame_->Settle();
  bool opened = false;
  WhenModal<CProgramChangeDlg>([&](CProgramChangeDlg& dialog) {
    opened = true;
    Choose(dialog, CProgramChangeDlg::kProgramCombo, QStringLiteral("Trumpet"));
    PressOk(dialog);
  });
  QTest::mouseDClick(grid, Qt::LeftButton, {}, QPoint(grid->width() * 3 / 4, 28));
  frame_->Settle();
  ASSERT_TRUE(opened);
  Strings events = ChannelEvents(*track);
  ASSERT_EQ(events.size(), 4u);
  const std::string inserted = events.back();
  // The tick depends on the width of the grid, so only the start of the text is compared: rfind
  // with position 0 matches at the beginning or not at all. The next check rules out tick 0, where
  // the existing flag stands.
  EXPECT_EQ(inserted.rfind("0:program:56@", 0), 0u) << inserted;
  EXPECT_NE(inserted, "0:program:56@0");
  events.pop_back();
  EXPECT_EQ(events, (Strings{"0:program:1@0", "0:on:60@0", "0:off:60@480"}));

  // On the flag at 0 (as the grid asks): that program change takes the new program, and Undo
  // gives the old back.
  std::int32_t first = -1, next = -1;
  track->GetProgChangeID(0, 0, &first, &next);
  ASSERT_GE(first, 0);
  WhenModal<CProgramChangeDlg>([](CProgramChangeDlg& dialog) {
    EXPECT_EQ(dialog.combo().currentText().toStdString(), "Bright Acoustic Piano");
    Choose(dialog, CProgramChangeDlg::kProgramCombo, QStringLiteral("Cello"));
    PressOk(dialog);
  });
  // Passing the id of an existing program change edits that one instead of inserting another:
  // program 1 at tick 0 becomes 42, and the list keeps its four events.
  windows_->OnProgramChangeAsked(*window, 0, first);
  frame_->Settle();
  EXPECT_EQ(ChannelEvents(*track),
            (Strings{"0:program:42@0", "0:on:60@0", "0:off:60@480", inserted}));
  ASSERT_TRUE(history().Undo());
  frame_->Settle();
  EXPECT_EQ(ChannelEvents(*track),
            (Strings{"0:program:1@0", "0:on:60@0", "0:off:60@480", inserted}));
}

TEST_F(ChannelCommandsTest, RemovingAChannelAsksAsItsProgramChangesSay) {
  // One row is one answer to the removal question. In "two, no" the channel stays and only the
  // named program change at 960 goes; in "two, no, none named" the same answer has nothing to
  // remove, so an information text appears instead.
  struct Case {
    const char* name;
    bool second_program_change;
    bool name_it;  // the request names the program change at 960
    shell::Answer answer;
    int expected_question;  // 0: none
    bool channel_gone;
    bool program_change_gone;
    int expected_information;
  };
  const Case cases[] = {
      {"one, yes", false, false, shell::Answer::yes, 312, true, true, 0},
      {"one, no", false, false, shell::Answer::no, 312, false, false, 0},
      {"two, yes", true, true, shell::Answer::yes, 313, true, true, 0},
      {"two, no", true, true, shell::Answer::no, 313, false, true, 0},
      {"two, no, none named", true, false, shell::Answer::no, 313, false, false, 332},
      {"two, cancel", true, true, shell::Answer::cancel, 313, false, false, 0},
  };
  for (const Case& c : cases) {
    TearDown();  // a frame of its own for each case
    SetUp();
    auto track = AddTrackAndOpen({0, 2});
    CChildFrame* window = Window(*track, 2);
    ASSERT_NE(window, nullptr) << c.name;
    std::int32_t id = -1;
    if (c.second_program_change) {
      com::ComPtr<tonebase::IMIDIEvent> event;
      track->InsertChannelEvent(tonebase::mcProgramChange, 2, 960, 70, 0, event.put());
      std::uint32_t event_id = 0;
      event->get_EventID(&event_id);
      id = static_cast<std::int32_t>(event_id);
    }
    EditIn(*window);
    prompts().answer = c.answer;
    // Both stored answers are set, so the row's answer holds whichever kind of question the
    // command asks.
    prompts().save_answer = c.answer;
    const std::size_t windows = frame().windows().size();
    // As the side pane asks.
    msgqueue::post_message(frame().queue_window(), shell::msg::kRemoveChannel, Key(window),
                           c.name_it ? id : -1);
    frame_->Settle();

    ASSERT_EQ(prompts().questions.size(), 1) << c.name;
    EXPECT_EQ(prompts().questions[0], frame().String(c.expected_question)) << c.name;
    const Strings events = ChannelEvents(*track);
    const bool channel_left = std::any_of(
        events.begin(), events.end(), [](const std::string& e) { return e.rfind("2:", 0) == 0; });
    const bool program_left =
        std::find(events.begin(), events.end(), "2:program:70@960") != events.end();
    EXPECT_EQ(!channel_left, c.channel_gone) << c.name;
    EXPECT_EQ(Window(*track, 2) == nullptr, c.channel_gone) << c.name;
    EXPECT_EQ(frame().windows().size(), windows - (c.channel_gone ? 1 : 0)) << c.name;
    // With a single program change nothing was ever put at 960, so program_left would be false
    // whatever the answer and say nothing.
    if (c.second_program_change) {
      EXPECT_EQ(!program_left, c.program_change_gone) << c.name;
    }
    // Removing the channel empties the history. Removing just one program change, as in "two, no",
    // keeps the step made by EditIn.
    EXPECT_EQ(history().undo_records().empty(), c.channel_gone) << c.name;
    EXPECT_EQ(prompts().informations.size(), c.expected_information ? 1 : 0) << c.name;
    if (c.expected_information) {
      EXPECT_EQ(prompts().informations[0], frame().String(c.expected_information)) << c.name;
    }
    EXPECT_TRUE(prompts().warnings.isEmpty()) << c.name;
    EXPECT_NE(Window(*track, 0), nullptr) << c.name;
  }
}

TEST_F(ChannelCommandsTest, RemovingTheChannelOfAnUnknownWindowWarns) {
  AddTrackAndOpen({0});
  msgqueue::post_message(frame().queue_window(), shell::msg::kRemoveChannel, 12345, -1);
  frame_->Settle();
  ASSERT_EQ(prompts().warnings.size(), 1);
  EXPECT_EQ(prompts().warnings[0], frame().String(channel_strings::kNotADocumentWindow));
  EXPECT_EQ(frame().windows().size(), 1u);
}

TEST_F(ChannelCommandsTest, AWindowWhoseTrackIsGoneWarnsAndOpensNoDialog) {
  auto track = AddTrackAndOpen({0});
  CChildFrame* window = Window(*track, 0);
  ASSERT_TRUE(com::succeeded(sequence().DestroyTrack(channel_test::TrackId(*track))));
  frame_->Settle();
  // Destroying the track leaves its window open, which is the state the three commands below have
  // to cope with.
  ASSERT_EQ(frame().windows().size(), 1u);
  commands_->EditChannel(*window, -1);
  commands_->ProgramChange(*window, 0, -1);
  // With yes as the answer, a removal that did ask would go ahead. The checks expect no question
  // at all, and the same warning once for each of the three calls.
  prompts().answer = shell::Answer::yes;
  commands_->RemoveChannel(Key(window), -1);
  EXPECT_EQ(prompts().warnings, QStringList(3, frame().String(channel_strings::kTrackNotFound)));
  EXPECT_TRUE(prompts().questions.isEmpty());
}

TEST_F(ChannelCommandsTest, RemovingASoloedChannelGivesTheOthersTheirSoundBack) {
  auto track = AddTrackAndOpen({0, 2});
  CChildFrame* window = Window(*track, 2);
  windows_->ToggleSolo(*window);
  // Confirms that the solo really muted channel 0; otherwise the last check would pass without the
  // removal doing anything.
  ASSERT_TRUE(Window(*track, 0)->IsMuted());
  prompts().answer = shell::Answer::yes;
  msgqueue::post_message(frame().queue_window(), shell::msg::kRemoveChannel, Key(window), -1);
  frame_->Settle();
  ASSERT_EQ(Window(*track, 2), nullptr);
  EXPECT_FALSE(Window(*track, 0)->IsMuted());
}

TEST_F(ChannelCommandsTest, AChannelRemovedElsewhereTakesItsWindowAlongUnlessItFilledAgain) {
  auto track = AddTrackAndOpen({0, 2, 5});
  ASSERT_TRUE(com::succeeded(track->RemoveInstrument(2)));
  ASSERT_TRUE(com::succeeded(track->RemoveInstrument(5)));
  com::ComPtr<tonebase::IMIDIChannelEvent> note;
  // The frame hears of the removals only when it settles. By then channel 5 has a note again and
  // keeps its window, while channel 2 is still empty and loses its own, leaving two of the three.
  track->InsertNote(5, 0, 120, 62, 80, note.put());  // before the frame got to it
  frame_->Settle();
  EXPECT_EQ(Window(*track, 2), nullptr);
  EXPECT_NE(Window(*track, 5), nullptr);
  EXPECT_NE(Window(*track, 0), nullptr);
  EXPECT_EQ(frame().windows().size(), 2u);
}

}  // namespace
}  // namespace ringsmith::editing
