// The undo history on the real document of a real main frame: records from the library's
// notifications, steps, windows, the limit, the replay of every kind of record, and the menu.

#include "ringsmith/editing/undo/undo_history.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QTreeWidget>
#include <memory>

#include "platform/com/enum_unknown.h"
#include "platform/com/memory_stream.h"
#include "platform/com/persist.h"
#include "platform/com/safe_array.h"
#include "ringsmith/editing/undo/history_dialog.h"
#include "ringsmith/editing/undo/install_undo_history.h"
#include "ringsmith/shell/command_ids.h"
#include "ringsmith/shell/frame_messages.h"
#include "tests/ringsmith/editing/undo/undo_test_support.h"
#include "tests/ringsmith/shell/shell_test_support.h"

namespace ringsmith::editing {
namespace {

using tonebase::IMIDIChannelEvent;
using tonebase::IMIDITrack;

// Two keys for document windows. No real windows stand behind them: the history only compares
// keys, and the test host says which one is active.
constexpr WindowKey kWindowA = 1;
constexpr WindowKey kWindowB = 2;

// The tests edit the track directly. The library's notifications reach the history through the
// frame's sink and become records of the group opened last by BeginGroup. Undo and Redo replay
// them on the same document, and the host collects the failures and names the active window.
class UndoHistoryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(ui.created);
    sequence = ui.frame().sequence();
    ASSERT_NE(sequence, nullptr);
    // The track is added before the history listens, so it is not part of any step and stays
    // through all undos.
    ASSERT_EQ(sequence->AddTrack(track.put()), com::S_OK);
    history = std::make_unique<CUndoHistory>(*sequence, host);
    ui.frame().sink().AddListener(history.get());
  }
  // The sink holds a plain pointer to the history, so it has to let go of it before the fixture
  // destroys the history.
  void TearDown() override { ui.frame().sink().RemoveListener(history.get()); }

  // Inserts a note of 240 ticks on channel 0 and returns its event ID: Note(480, 64) sounds from
  // 480 to 720.
  std::uint32_t Note(std::uint32_t on, std::uint8_t pitch = 60) {
    com::ComPtr<IMIDIChannelEvent> note;
    EXPECT_EQ(track->InsertNote(0, on, on + 240, pitch, 100, note.put()), com::S_OK);
    std::uint32_t id = 0;
    note->get_EventID(&id);
    return id;
  }
  // The whole document as saved. Comparing bytes also catches events that came back in a different
  // order. Unlike a save to a file, it leaves the history as it is, so it can be called between
  // edits and undos.
  std::vector<std::uint8_t> Bytes() { return undo_test::SavedBytes(*sequence); }

  shell_test::Sandbox sandbox;
  shell_test::FrameUnderTest ui;
  undo_test::TestHost host;
  tonebase::IMIDISequence* sequence = nullptr;
  com::ComPtr<IMIDITrack> track;
  // Declared last and so destroyed first, while the sequence and the host it refers to still
  // exist.
  std::unique_ptr<CUndoHistory> history;
};

TEST_F(UndoHistoryTest, UndoAndRedoOfEveryKindOfChangeGiveBackTheBytes) {
  const std::vector<std::uint8_t> empty = Bytes();
  // Three groups cover inserting, changing and removing. Each Undo takes back a whole group,
  // however many records it holds.
  history->BeginGroup("Notes", kGlobalWindow);
  const std::uint32_t a = Note(0);
  Note(480, 64);
  com::ComPtr<tonebase::IMIDIEvent> program;
  ASSERT_EQ(track->InsertChannelEvent(tonebase::mcProgramChange, 0, 0, 12, 0, program.put()),
            com::S_OK);
  history->BeginGroup("Change", kGlobalWindow);
  com::ComPtr<IMIDIChannelEvent> moved;
  // The note keeps its ID when it is changed, so the last group can still remove it by the same
  // one.
  ASSERT_EQ(track->SetNote(a, 0, 120, 600, 67, 90, moved.put()), com::S_OK);
  ASSERT_EQ(program.query<IMIDIChannelEvent>()->put_Data1(40), com::S_OK);
  history->BeginGroup("Remove", kGlobalWindow);
  ASSERT_EQ(track->DestroyNote(a), com::S_OK);
  const std::vector<std::uint8_t> edited = Bytes();
  // Guards the comparisons below: if the edits had changed nothing, they would hold without any
  // undo.
  ASSERT_NE(edited, empty);

  for (int step = 0; step < 3; ++step)
    EXPECT_TRUE(history->Undo()) << step << host.failures.join("\n").toStdString();
  EXPECT_FALSE(history->CanUndo());
  EXPECT_EQ(Bytes(), empty);
  for (int step = 0; step < 3; ++step)
    EXPECT_TRUE(history->Redo()) << step;
  EXPECT_FALSE(history->CanRedo());
  EXPECT_EQ(Bytes(), edited);
  EXPECT_TRUE(host.failures.isEmpty()) << host.failures.join("\n").toStdString();
}

TEST_F(UndoHistoryTest, EventsOfOneTimeComeBackInTheirOrder) {
  // Metas go after every event of their time, so a removed or changed one inserted again by
  // the ordering rule would come back last; each undo and redo puts it at its place.
  const auto meta = [&](std::uint8_t type, std::uint32_t time) {
    // The data byte repeats the type, so that the three events can be told apart in the saved
    // bytes.
    com::ComPtr<tonebase::IMIDIEvent> event;
    const std::uint8_t data[] = {type};
    EXPECT_EQ(track->InsertMetaEvent(
                  type, time, com::VARIANT(com::SafeArray::of<std::uint8_t>(data)), event.put()),
              com::S_OK);
    return event;
  };
  const auto first = meta(1, 0);
  const auto second = meta(6, 0);
  meta(7, 0);
  com::ComPtr<tonebase::IMIDIEvent> controller;
  // Inserted last, yet it is placed before the three metas of the same time.
  ASSERT_EQ(track->InsertChannelEvent(tonebase::mcControlChange, 0, 0, 7, 100, controller.put()),
            com::S_OK);
  const std::vector<std::uint8_t> before = Bytes();
  history->BeginGroup("Delete", kGlobalWindow);
  std::uint32_t id = 0;
  first->get_EventID(&id);
  // The three steps work on the first and the middle meta. Undoing the move must put the middle
  // one back before the third, and undoing the deletion must put the first one back before both;
  // appending at the end would give other bytes.
  ASSERT_EQ(track->DestroyEvent(id), com::S_OK);
  history->BeginGroup("Data", kGlobalWindow);
  ASSERT_EQ(second.query<tonebase::IMIDIMetaEvent>()->put_MetaData(
                com::VARIANT(com::SafeArray::of<std::uint8_t>({9, 9}))),
            com::S_OK);
  history->BeginGroup("Move", kGlobalWindow);
  ASSERT_EQ(second->put_TimeStamp(480), com::S_OK);
  const std::vector<std::uint8_t> after = Bytes();
  for (int step = 0; step < 3; ++step)
    ASSERT_TRUE(history->Undo()) << step;
  EXPECT_EQ(Bytes(), before);
  for (int step = 0; step < 3; ++step)
    ASSERT_TRUE(history->Redo()) << step;
  EXPECT_EQ(Bytes(), after);
  EXPECT_TRUE(host.failures.isEmpty()) << host.failures.join("\n").toStdString();
}

TEST_F(UndoHistoryTest, ANoteOnWithoutNoteOffMovedBeforeItsTimeIsUndone) {
  com::ComPtr<tonebase::IMIDIEvent> on;
  // A note-on alone, with no note-off to pair it with.
  ASSERT_EQ(track->InsertChannelEvent(tonebase::mcNoteOn, 0, 2346, 60, 100, on.put()), com::S_OK);
  std::uint32_t id = 0;
  on->get_EventID(&id);
  const std::vector<std::uint8_t> before = Bytes();
  history->BeginGroup("Move", kGlobalWindow);
  com::ComPtr<IMIDIChannelEvent> moved;
  // The new end, 2181, still lies before the old start, 2346. The undo has to bring back the
  // single note-on, without the note-off that the change has given it.
  ASSERT_EQ(track->SetNote(id, 0, 2163, 2181, 31, 95, moved.put()), com::S_OK);
  const std::vector<std::uint8_t> after = Bytes();
  ASSERT_TRUE(history->Undo()) << host.failures.join("\n").toStdString();
  EXPECT_EQ(Bytes(), before);
  ASSERT_TRUE(history->Redo());
  EXPECT_EQ(Bytes(), after);
}

TEST_F(UndoHistoryTest, StreamInsertIsOneRecordAndUndoesWhole) {
  history->BeginGroup("Notes", kGlobalWindow);
  const std::uint32_t first = Note(0);
  const std::uint32_t second = Note(480, 62);
  auto stream = com::CreateMemoryStream();
  std::vector<std::uint32_t> ids{first, second};
  ASSERT_EQ(track->SaveEvents(stream.get(), com::VARIANT(com::SafeArray::of(ids))), com::S_OK);
  const std::vector<std::uint8_t> before = Bytes();
  history->BeginGroup("Paste", kGlobalWindow);
  // Counted after BeginGroup, so the group's own entry is already included and the paste may add
  // just one more.
  const std::size_t records = history->undo_records().size();
  // Saving left the stream's position behind the data, and inserting reads from the current
  // position.
  stream->Seek(0, com::STREAM_SEEK_SET, nullptr);
  com::ComPtr<tonebase::IMIDIEvent> pasted;
  ASSERT_EQ(track->InsertStream(stream.get(), 1920, -1, 3, -1, pasted.put()), com::S_OK);
  EXPECT_EQ(history->undo_records().size(), records + 1);
  const std::vector<std::uint8_t> after = Bytes();
  ASSERT_TRUE(history->Undo());
  EXPECT_EQ(Bytes(), before);
  ASSERT_TRUE(history->Redo());
  EXPECT_EQ(Bytes(), after);
}

TEST_F(UndoHistoryTest, AsynchronousCommandsAreUndoneFromTheirSnapshots) {
  // Nine notes at 0, 480 and so on up to 3840, with pitches 50 to 58.
  for (std::uint32_t t = 0; t < 4000; t += 480)
    Note(t, static_cast<std::uint8_t>(50 + t / 480));
  const std::vector<std::uint8_t> before = Bytes();
  undo_test::AsyncCommands commands(*sequence);
  // The commands finish through messages, so the frame's loop has to run while the test waits for
  // them.
  const auto pump = [this] { ui.Settle(); };
  history->BeginGroup("Crop", kGlobalWindow);
  ASSERT_TRUE(commands.Run(3, 480, 960, pump));
  history->BeginGroup("Maximize Volume", kGlobalWindow);
  ASSERT_TRUE(commands.Run(4, 3, 0, pump));
  const std::vector<std::uint8_t> after = Bytes();
  ASSERT_NE(after, before);
  // The front record is the newest. For such a command the history keeps the whole track and not a
  // record for each event.
  ASSERT_EQ(history->undo_records().front().kind, UndoRecord::kTrackReplaced);
  ASSERT_TRUE(history->Undo());
  ASSERT_TRUE(history->Undo());
  EXPECT_EQ(Bytes(), before);
  ASSERT_TRUE(history->Redo());
  ASSERT_TRUE(history->Redo());
  EXPECT_EQ(Bytes(), after);
}

// --- An SP-MIDI document: the MIP message follows its channels ------------------------------

class SpMidiUndoTest : public UndoHistoryTest {
 protected:
  // Notes on channels 0 and 9, priorities 9 then 0: the sequence's MIP message, saved once so
  // that its values are up to date.
  void SetUp() override {
    // The notes come after the base fixture has attached the history, so they are recorded; the
    // Clear below gives the tests an empty history to start from.
    UndoHistoryTest::SetUp();
    Note(0);
    Note(240, 62);
    com::ComPtr<IMIDIChannelEvent> drum;
    ASSERT_EQ(track->InsertNote(9, 0, 480, 36, 100, drum.put()), com::S_OK);
    // Puts channel 9 at the head of the list, which leaves channel 0 at priority 1. With one voice
    // on each channel, the cumulative MIP is 1 for channel 9 and 2 for channel 0.
    ASSERT_EQ(sequence->PutSPPriority(9, 0), com::S_OK);
    Bytes();
    history->Clear();
  }
  std::int32_t Priority(std::uint8_t channel) {
    // A channel that is not in the list reads as -1, so the start value is a different one.
    std::int32_t priority = -2;
    EXPECT_EQ(sequence->GetSPPriority(channel, &priority), com::S_OK);
    return priority;
  }
  // The cumulative MIP of the channel, or -1 when the sequence cannot tell it.
  std::int32_t Mip(std::uint8_t channel) {
    std::int32_t mip = -1;
    return com::succeeded(sequence->GetMIP(channel, 1, &mip)) ? mip : -1;
  }
};

TEST_F(SpMidiUndoTest, AChannelThatJoinsTheListAndItsUndoKeepTheMessage) {
  const std::vector<std::uint8_t> before = Bytes();
  history->Clear();
  history->BeginGroup("Note", kGlobalWindow);
  com::ComPtr<IMIDIChannelEvent> note;
  ASSERT_EQ(track->InsertNote(3, 960, 1200, 70, 100, note.put()), com::S_OK);
  // A new channel joins at the end of the list, after channel 9 with 0 and channel 0 with 1.
  ASSERT_EQ(Priority(3), 2);
  const std::vector<std::uint8_t> after = Bytes();

  ASSERT_TRUE(history->Undo()) << host.failures.join("\n").toStdString();
  EXPECT_EQ(sequence->IsSPMIDI(), com::S_OK);
  // The undo takes the channel out of the list again and not only its note out of the track.
  EXPECT_EQ(Priority(3), -1);
  EXPECT_EQ(Priority(9), 0);
  EXPECT_EQ(Mip(0), 2);
  EXPECT_EQ(Bytes(), before);
  ASSERT_TRUE(history->Redo()) << host.failures.join("\n").toStdString();
  EXPECT_EQ(Priority(3), 2);
  // Channel 3 plays from 960 to 1200, when the other two are silent, so the three channels
  // together still need 2 voices at once.
  EXPECT_EQ(Mip(3), 2);
  EXPECT_EQ(Bytes(), after);
}

TEST_F(SpMidiUndoTest, AnUndoneCropOrRemovalGivesTheSequenceItsMessageBack) {
  // Five more notes, from 960 to 2880, so that the crop has something after its range as well.
  for (std::uint32_t t = 960; t < 3000; t += 480)
    Note(t, 64);
  const std::vector<std::uint8_t> before = Bytes();
  history->Clear();
  undo_test::AsyncCommands commands(*sequence);
  // A crop takes the message with the other system-exclusive events up to its start.
  history->BeginGroup("Crop", kGlobalWindow);
  ASSERT_TRUE(commands.Run(3, 480, 960, [this] { ui.Settle(); }));
  // The crop has removed the message, and without it the sequence knows no priority for the
  // channel.
  ASSERT_EQ(Priority(9), -1);
  const std::vector<std::uint8_t> cropped = Bytes();
  ASSERT_TRUE(history->Undo()) << host.failures.join("\n").toStdString();
  EXPECT_EQ(sequence->IsSPMIDI(), com::S_OK);
  EXPECT_EQ(Priority(9), 0);
  EXPECT_EQ(Mip(0), 2);
  EXPECT_EQ(Bytes(), before);
  ASSERT_TRUE(history->Redo());
  EXPECT_EQ(Priority(9), -1);
  EXPECT_EQ(Bytes(), cropped);
  // A second undo after the redo, because the message has to come back each time and not only at
  // the first replay.
  ASSERT_TRUE(history->Undo());
  EXPECT_EQ(Priority(9), 0);

  // The message removed as an event, and put back.
  history->Clear();
  // Leaves the deletion as the only step in the history, apart from the crop tested above.
  history->BeginGroup("Delete", kGlobalWindow);
  // The message stands first in the document's first track.
  com::ComPtr<com::IUnknown> events;
  ASSERT_EQ(sequence->EnumMIDIEvents(-1, -1, 0, events.put()), com::S_OK);
  com::ComPtr<com::IUnknown> item;
  std::uint32_t fetched = 0;
  ASSERT_EQ(events.query<com::IEnumUnknown>()->Next(1, item.put(), &fetched), com::S_OK);
  const auto message = item.query<tonebase::IMIDISystemEvent>();
  ASSERT_NE(message, nullptr);
  std::uint32_t id = 0, track_id = 0;
  message->get_EventID(&id);
  // The message need not be in the fixture's own track, so its track is looked up by ID, and the
  // event is destroyed there.
  message->get_TrackID(&track_id);
  com::ComPtr<IMIDITrack> first;
  ASSERT_EQ(sequence->GetTrack(track_id, first.put()), com::S_OK);
  ASSERT_EQ(first->DestroyEvent(id), com::S_OK);
  ASSERT_EQ(Priority(9), -1);
  ASSERT_TRUE(history->Undo()) << host.failures.join("\n").toStdString();
  EXPECT_EQ(Priority(9), 0);
  // Channel 9 is first in the list, so its cumulative MIP is its own single voice.
  EXPECT_EQ(Mip(9), 1);
  EXPECT_EQ(Bytes(), before);
}

// The limit counts groups, not records: after six groups the five newest are left, listed from the
// newest to the oldest.
TEST_F(UndoHistoryTest, TheSixthGroupDropsTheOldestWithTheDefaultLimit) {
  for (int i = 1; i <= 6; ++i) {
    history->BeginGroup(QStringLiteral("Edit %1").arg(i), kGlobalWindow);
    Note(static_cast<std::uint32_t>(i) * 480);
  }
  EXPECT_EQ(history->UndoGroupNames(),
            (QStringList{"Edit 6", "Edit 5", "Edit 4", "Edit 3", "Edit 2"}));
  // The records run from newest to oldest, and the last one opens a group. The dropped group has
  // left no records behind without their group.
  EXPECT_TRUE(history->undo_records().back().is_group());
  for (int i = 0; i < 5; ++i)
    EXPECT_TRUE(history->Undo());
  EXPECT_FALSE(history->Undo());
  // The first edit is beyond the history: its note stays.
  std::int32_t count = 0;
  ASSERT_EQ(sequence->GetChannelEventCount(0, &count), com::S_OK);
  // A note counts as two events, note-on and note-off.
  EXPECT_EQ(count, 2);
}

TEST_F(UndoHistoryTest, WithoutAnActiveWindowOnlyGlobalStepsAreReached) {
  history->BeginGroup("Global", kGlobalWindow);
  Note(0);
  history->BeginGroup("In A", kWindowA);
  Note(480);
  // With no active window only the steps made for kGlobalWindow can be reached.
  host.active = kNoActiveWindow;
  EXPECT_EQ(history->UndoMenuText(), "<395> Global\tCtrl+Z");
  // The step of window A is newer, but it is passed over, and the older global one is undone.
  ASSERT_TRUE(history->Undo());
  EXPECT_EQ(history->UndoGroupNames(), QStringList{"In A"});
  EXPECT_FALSE(history->CanUndo());
  EXPECT_FALSE(history->Undo());
  // Another window does not reach the step of window A either; it has to wait until A is active
  // again.
  host.active = kWindowB;
  EXPECT_FALSE(history->CanUndo());
  host.active = kWindowA;
  EXPECT_EQ(history->UndoMenuText(), "<395> In A\tCtrl+Z");
  ASSERT_TRUE(history->Undo());
  std::int32_t count = -1;
  sequence->GetChannelEventCount(0, &count);
  EXPECT_EQ(count, 0);
}

TEST_F(UndoHistoryTest, ADragAndItsDropInAnotherWindowUndoTogether) {
  history->BeginGroup("Earlier", kWindowA);
  Note(0);
  // Taken after the earlier step, which has to survive the undo of the drag and the drop.
  const std::vector<std::uint8_t> before = Bytes();
  history->BeginGroup("Drag", kWindowA);
  Note(480);
  history->BeginGroup("Drop", kWindowB);
  Note(960);
  host.active = kWindowB;
  // One call takes back both groups, though only the drop belongs to the active window.
  ASSERT_TRUE(history->Undo());
  EXPECT_EQ(Bytes(), before);
  EXPECT_EQ(history->UndoGroupNames(), QStringList{"Earlier"});
  // The redo names start with the step that comes next, so the drag is repeated before the drop.
  EXPECT_EQ(history->RedoGroupNames(), (QStringList{"Drag", "Drop"}));
  host.active = kNoActiveWindow;
  // Both groups belong to windows, yet the redo runs while none is active, and again takes the two
  // together.
  ASSERT_TRUE(history->Redo());
  EXPECT_FALSE(history->CanRedo());
}

TEST_F(UndoHistoryTest, AnEmptyGroupIsSkipped) {
  history->BeginGroup("Real", kGlobalWindow);
  Note(0);
  history->BeginGroup("Nothing", kGlobalWindow);
  // A single undo passes over the group without records and takes back the one before it, so both
  // names are gone afterwards.
  ASSERT_TRUE(history->Undo());
  std::int32_t count = -1;
  sequence->GetChannelEventCount(0, &count);
  EXPECT_EQ(count, 0);
  EXPECT_TRUE(history->UndoGroupNames().isEmpty());
}

TEST_F(UndoHistoryTest, AnEventThatIsGoneStopsTheRunClearsAndSaysWhich) {
  history->BeginGroup("Add", kGlobalWindow);
  // The note-on gets this ID and the note-off the next one, so the note inserted afterwards starts
  // at id + 2.
  const std::uint32_t id = Note(480, 61);
  history->Clear();
  history->BeginGroup("Add again", kGlobalWindow);
  Note(960);
  // A change the history did not hear of removes the note it would undo.
  ui.frame().sink().RemoveListener(history.get());
  com::ComPtr<tonebase::IMIDIEvent> event;
  ASSERT_EQ(track->DestroyNote(id + 2), com::S_OK);
  ui.frame().sink().AddListener(history.get());
  EXPECT_FALSE(history->Undo());
  ASSERT_EQ(host.failures.size(), 1);
  EXPECT_TRUE(host.failures[0].startsWith("<318>Track ")) << host.failures[0].toStdString();
  EXPECT_TRUE(host.failures[0].contains("Timestamp 960, channel 0, status : 0x"))
      << host.failures[0].toStdString();
  // After a failed replay the remaining records no longer fit the document, so both directions are
  // emptied.
  EXPECT_FALSE(history->CanUndo());
  EXPECT_FALSE(history->CanRedo());
}

TEST_F(UndoHistoryTest, ANewDocumentALoadAndASaveClearTheHistory) {
  // New clears the history by the frame's message, as the installed history hears it.
  ui.frame().RegisterMessage(shell::msg::kClearHistory,
                             [this](const msgqueue::Message&) { history->Clear(); });
  history->BeginGroup("Add", kGlobalWindow);
  Note(0);
  // The fixture's sequence pointer is used again below: the frame keeps the same sequence object
  // for a new or loaded document.
  ui.frame().NewDocument();
  EXPECT_TRUE(history->undo_records().empty());
  ASSERT_TRUE(ui.frame().OpenDocument(shell_test::SamplePath()));
  history->BeginGroup("Added to the sample", kGlobalWindow);
  // An open group is enough here, even though no edit has been recorded in it yet.
  EXPECT_TRUE(history->CanUndo());
  const QString copy = QString::fromStdString((sandbox.dir() / "copy.mid").string());
  auto file = com::ComPtr<tonebase::IMIDISequence>::share(sequence).query<com::IPersistFile>();
  const std::u16string wide = copy.toStdU16String();
  // A save to a file by the document's own interface clears the history, with no message from the
  // frame.
  ASSERT_EQ(file->Save(wide.c_str(), false), com::S_OK);
  EXPECT_TRUE(history->undo_records().empty());
}

TEST_F(UndoHistoryTest, RecordsHeardWhileReplayingAreDropped) {
  history->BeginGroup("Add", kGlobalWindow);
  Note(0);
  ASSERT_TRUE(history->Undo());
  // The group's entry and the note's record. The removal made by the undo itself also sends
  // notifications, and recording them would add to the history.
  EXPECT_EQ(history->redo_records().size(), 2u);
  EXPECT_TRUE(history->recording());
}

// --- In the frame ---------------------------------------------------------------------------

class InstalledUndoTest : public ::testing::Test {
 protected:
  // Declared before the frame, so that the frame is built inside the sandbox and gone before it
  // is.
  shell_test::Sandbox sandbox;
  shell_test::FrameUnderTest ui;
};

TEST_F(InstalledUndoTest, TheMenuTextsNameTheStepAndTheCommandsRunIt) {
  ASSERT_TRUE(ui.created);
  // The returned object holds the history and is local to the test, so it is destroyed before the
  // fixture's frame.
  auto installed = InstallUndoHistory(ui.frame());
  ASSERT_NE(installed, nullptr);
  QAction* undo = ui.frame().Action(shell::cmd::kEditUndo);
  QAction* redo = ui.frame().Action(shell::cmd::kEditRedo);
  ASSERT_NE(undo, nullptr);
  ASSERT_NE(redo, nullptr);
  // The words come from the frame's own resources, so the expected texts are built from the same
  // strings as the menu's.
  const QString undo_word = ui.frame().resources().String(undo_strings::kUndo);
  const QString redo_word = ui.frame().resources().String(undo_strings::kRedo);
  EXPECT_EQ(undo->text(), undo_word + "\tCtrl+Z");
  EXPECT_EQ(redo->text(), redo_word + "\tCtrl+Y");
  // The state of the actions is brought up to date while the loop runs, so each check of it comes
  // after a Settle.
  ui.Settle();
  EXPECT_FALSE(undo->isEnabled());

  com::ComPtr<IMIDITrack> track;
  // Added before any group is open; after the undo of the one group below, nothing is left to
  // undo.
  ASSERT_EQ(ui.frame().sequence()->AddTrack(track.put()), com::S_OK);
  installed->history().BeginGroup("Insert Time", kGlobalWindow);
  com::ComPtr<IMIDIChannelEvent> note;
  ASSERT_EQ(track->InsertNote(0, 0, 480, 60, 100, note.put()), com::S_OK);
  ui.Settle();
  EXPECT_EQ(undo->text(), undo_word + " Insert Time\tCtrl+Z");
  EXPECT_TRUE(undo->isEnabled());
  EXPECT_FALSE(redo->isEnabled());

  ASSERT_TRUE(ui.frame().RunCommand(shell::cmd::kEditUndo));
  ui.Settle();
  EXPECT_EQ(undo->text(), undo_word + "\tCtrl+Z");
  EXPECT_FALSE(undo->isEnabled());
  EXPECT_EQ(redo->text(), redo_word + " Insert Time\tCtrl+Y");
  EXPECT_TRUE(redo->isEnabled());
  std::int32_t count = -1;
  ui.frame().sequence()->GetChannelEventCount(0, &count);
  EXPECT_EQ(count, 0);
  ASSERT_TRUE(ui.frame().RunCommand(shell::cmd::kEditRedo));
  ui.frame().sequence()->GetChannelEventCount(0, &count);
  // The redo puts back both events of the note, its note-on and its note-off.
  EXPECT_EQ(count, 2);
}

TEST_F(InstalledUndoTest, TheHistoryDialogListsTheGroupsNewestFirst) {
  ASSERT_TRUE(ui.created);
  auto installed = InstallUndoHistory(ui.frame());
  ASSERT_NE(installed, nullptr);
  CUndoHistory& history = installed->history();
  com::ComPtr<IMIDITrack> track;
  ASSERT_EQ(ui.frame().sequence()->AddTrack(track.put()), com::S_OK);
  for (const char* name : {"Crop", "Insert Time", "Maximize Volume"}) {
    history.BeginGroup(name, kGlobalWindow);
    com::ComPtr<IMIDIChannelEvent> note;
    ASSERT_EQ(track->InsertNote(0, 0, 480, 60, 100, note.put()), com::S_OK);
  }
  // Two undos leave "Crop" to undo and move the two newer groups to the redo side.
  history.Undo();
  history.Undo();
  // The dialog takes the names as they are now and is never run, so the test can read its lists
  // without a modal loop.
  CHistoryDlg dialog(ui.frame().resources().String(undo_strings::kHistoryHeader),
                     history.UndoGroupNames(), history.RedoGroupNames());
  auto* undo_list = dialog.findChild<QTreeWidget*>("1013");
  auto* redo_list = dialog.findChild<QTreeWidget*>("1012");
  ASSERT_NE(undo_list, nullptr);
  ASSERT_NE(redo_list, nullptr);
  EXPECT_EQ(undo_list->headerItem()->text(0), "Action");
  ASSERT_EQ(undo_list->topLevelItemCount(), 1);
  EXPECT_EQ(undo_list->topLevelItem(0)->text(0), "Crop");
  ASSERT_EQ(redo_list->topLevelItemCount(), 2);
  // The redo list starts with the next step to repeat, which is the older of the two.
  EXPECT_EQ(redo_list->topLevelItem(0)->text(0), "Insert Time");
  EXPECT_EQ(redo_list->topLevelItem(1)->text(0), "Maximize Volume");
}

}  // namespace
}  // namespace ringsmith::editing
