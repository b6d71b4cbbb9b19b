/*
 * Runs the sequence's time and volume commands on their worker and checks the events they leave,
 * the notifications they send and what an abort does to them. A test fills local tracks silently,
 * connects the recording sinks if it wants the log, starts a command with Exec and then dispatches
 * messages until the command's window is gone. Sequence, track and command notifications go into
 * one shared log, so their order relative to each other can be compared. Old states must be taken
 * as text before the command starts, because the reports at the end carry the track as it was
 * then.
 */
#include "tonebase/sequence/async_command_worker.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "platform/com/dispatch_sink.h"
#include "platform/msgqueue/message_queue.h"
#include "tests/tonebase/sequence/sequence_invariants.h"
#include "tests/tonebase/sequence/track_state_text.h"
#include "tests/tonebase/support/recording_sinks.h"
#include "tonebase/model/local_track.h"
#include "tonebase/model/midi_track.h"
#include "tonebase/sequence/midi_sequence.h"
#include "tonebase/sequence/track_commands.h"

namespace tonebase {
namespace {

using testing::BrokenInvariants;
using testing::CallLog;
using testing::Connection;
using testing::DescribeStream;
using testing::EventTexts;
using testing::RecordingSequenceSink;
using testing::RecordingTrackSink;
using Texts = std::vector<std::string>;

// Writes down the command's notifications ("cmd.SetString(1,1,-1,-1)", "cmd.Progress(50)",
// "cmd.End()") and then runs on_call, where a test calls back into the sequence.
class RecordingCommandSink final : public com::DispatchSink<IMIDIAsyncCommandEvents> {
 public:
  // The log is shared with the sequence and track sinks, which is what makes one ordered list of
  // calls from several sources.
  explicit RecordingCommandSink(std::shared_ptr<CallLog> log) : log_(std::move(log)) {}

  com::HRESULT Progress(std::int32_t percent) override {
    return Record("cmd.Progress(" + std::to_string(percent) + ")");
  }
  com::HRESULT End() override { return Record("cmd.End()"); }
  // An item of -1 means that the text names none. Tracks are counted from 1, with the total beside
  // them, as in (2,1,1,2) and (2,1,2,2) for two tracks; channels appear by their own number with a
  // count of -1, as in (2,4,9,-1).
  com::HRESULT SetString(std::uint32_t placement, std::uint32_t string, std::int32_t item,
                         std::int32_t count) override {
    return Record("cmd.SetString(" + std::to_string(placement) + "," + std::to_string(string) +
                  "," + std::to_string(item) + "," + std::to_string(count) + ")");
  }

  std::function<void(const std::string&)> on_call;

 private:
  // The call is logged before on_call runs, so a handler already finds its own entry in the log;
  // the stress test counts on this when it picks a moment by log size. A handler may call Abort,
  // which can dispatch further notifications, so Record can be entered again before it returns.
  com::HRESULT Record(std::string call) {
    log_->push_back(call);
    if (on_call) on_call(call);
    return com::S_OK;
  }
  std::shared_ptr<CallLog> log_;
};

// How many progress calls arrive depends on the amount of work, so exact comparisons of the log
// leave them out.
Texts WithoutProgress(const CallLog& log) {
  Texts out;
  for (const std::string& call : log)
    if (call.rfind("cmd.Progress", 0) != 0) out.push_back(call);
  return out;
}

// Matches from the start of the entry, so "seq.GlobalChange" counts the reports of every track and
// "seq.GlobalChange(0" those for IDs beginning with 0.
std::size_t CountOf(const CallLog& log, const std::string& prefix) {
  return static_cast<std::size_t>(std::count_if(
      log.begin(), log.end(), [&](const std::string& call) { return call.rfind(prefix, 0) == 0; }));
}

// Builders on a local track, without notifications.
void Note(CLocalMIDITrack& t, std::uint8_t ch, std::uint8_t pitch, std::uint32_t on,
          std::uint32_t off, std::uint8_t velocity = 100) {
  // The builder takes the pitch before the two times, InsertNote takes it after them. The last
  // argument, false, keeps the insert silent.
  t.InsertNote(ch, on, off, pitch, velocity, false);
}
// Here the time comes last, after the value, while InsertChannelEvent wants it before the data
// bytes.
void Control(CLocalMIDITrack& t, std::uint8_t ch, std::uint8_t cc, std::uint8_t value,
             std::uint32_t time) {
  t.InsertChannelEvent(status::kControlChange, ch, time, cc, value, false);
}
void Program(CLocalMIDITrack& t, std::uint8_t ch, std::uint8_t program, std::uint32_t time) {
  t.InsertChannelEvent(status::kProgramChange, ch, time, program, 0, false);
}
// Every type gets the same three bytes, so a test can tell its meta events apart by type and time
// but not by content.
void Meta(CLocalMIDITrack& t, std::uint8_t type, std::uint32_t time) {
  const std::uint8_t data[] = {0x07, 0xA1, 0x20};
  t.InsertMetaEvent(type, time, data, sizeof data, false, false);
}

class AsyncCommandTest : public ::testing::Test {
 protected:
  // The members are built in the order of their declaration, so the message queue exists before
  // the sequence and is destroyed after it. The connections are declared last and therefore go
  // first, while the sequence and the sinks they join are still held.
  AsyncCommandTest()
      : queue_(msgqueue::MessageQueue::create()),
        object_(com::make<CMIDISequence>()),
        seq_(object_.query<IMIDISequence>()),
        command_(object_.query<IMIDIAsyncCommand>()),
        log_(std::make_shared<CallLog>()),
        sequence_sink_(com::make<RecordingSequenceSink>(log_)),
        command_sink_(com::make<RecordingCommandSink>(log_)) {}

  CLocalMIDITrack& Local(std::uint32_t id) { return *object_->FindTrack(id); }
  // A track made this way has no object for clients, unlike one obtained through
  // IMIDISequence::AddTrack, so no track listener can be told of its changes.
  CLocalMIDITrack& AddLocalTrack() { return *object_->CreateTrack(); }

  // Called after the tracks are filled and the old states are taken, so that the log starts with
  // the command's own notifications.
  void Listen() {
    connections_.push_back(
        std::make_unique<Connection>(seq_.get(), IMIDISequenceEvents::iid, sequence_sink_.get()));
    connections_.push_back(std::make_unique<Connection>(seq_.get(), IMIDIAsyncCommandEvents::iid,
                                                        command_sink_.get()));
  }

  // Dispatches until the command's window is gone, at most a few seconds.
  bool PumpToEnd() {
    // Waits for the window rather than for cmd.End(), because the reports of the old track states
    // follow End and a new Exec is still refused inside it. The deadline of 20 seconds turns a
    // command that hangs into a failed test.
    return queue_->pump_until([&] { return !object_->command_worker().window().exists(); },
                              msgqueue::deadline_after(std::chrono::seconds(20)));
  }
  // Exec answers E_PENDING for a command that has started, even for an unknown one. The assertions
  // leave only this helper when they fail; the calling test goes on to its own checks.
  void Run(std::uint32_t command, std::uint32_t param1, std::uint32_t param2) {
    ASSERT_EQ(command_->Exec(command, param1, param2), com::E_PENDING);
    ASSERT_TRUE(PumpToEnd());
  }

  // "seq.GlobalChange(id,[...])" as the snapshot of the track now would give it.
  std::string GlobalChangeNow(std::uint32_t track_id) {
    // Called before a command it gives the text to expect in the final report; called afterwards
    // it shows whether the track has changed.
    return "seq.GlobalChange(" + std::to_string(track_id) + "," +
           DescribeStream(SnapshotTrack(*object_, Local(track_id)).get()) + ")";
  }

  std::unique_ptr<msgqueue::MessageQueue> queue_;
  com::ComPtr<CMIDISequence> object_;
  com::ComPtr<IMIDISequence> seq_;
  com::ComPtr<IMIDIAsyncCommand> command_;
  std::shared_ptr<CallLog> log_;
  com::ComPtr<RecordingSequenceSink> sequence_sink_;
  com::ComPtr<RecordingCommandSink> command_sink_;
  std::vector<std::unique_ptr<Connection>> connections_;
};

// --- Results of the time commands ----------------------------------------------------------

struct TimeCase {
  // The name becomes part of the test's name, so it may hold only letters, digits and underscores
  // and must differ from case to case.
  const char* name;
  std::function<void(CLocalMIDITrack&)> build;
  std::uint32_t command, param1, param2;
  Texts expected;
};

class TimeCommandTest : public AsyncCommandTest, public ::testing::WithParamInterface<TimeCase> {};

TEST_P(TimeCommandTest, GivesTheDocumentedEvents) {
  // Nobody listens here: these cases look at the events that result and at the invariants, not at
  // the notifications.
  GetParam().build(Local(0));
  Run(GetParam().command, GetParam().param1, GetParam().param2);
  EXPECT_EQ(EventTexts(Local(0)), GetParam().expected);
  EXPECT_EQ(BrokenInvariants(*object_), Texts{});
}

INSTANTIATE_TEST_SUITE_P(
    AsyncCommand, TimeCommandTest,
    ::testing::Values(TimeCase{"InsertTimeStretchesCrossingNotesAndMovesWhatFollows",
                               [](CLocalMIDITrack& t) {
                                 // 240 ticks go in at 480. The note 0-960 crosses that point, so
                                 // its end alone moves, to 1200. The note 480-600 and the program
                                 // at 480 start exactly there and move whole, to 720-840 and 720;
                                 // the controller at 100 and the marker at 200 lie before it and
                                 // stay.
                                 Note(t, 0, 60, 0, 960);
                                 Note(t, 0, 62, 480, 600);
                                 Program(t, 0, 5, 480);
                                 Control(t, 0, 7, 90, 100);
                                 Meta(t, meta_type::kMarker, 200);
                               },
                               kCommandInsertTime,
                               480,
                               240,
                               {"note 0:60 0-1200", "cc 0:7=90 100", "meta 6 200", "pc 0:5 720",
                                "note 0:62 720-840"}},
                      TimeCase{"DeleteTimeKeepsTheLastControllerValueAndDropsWhatLiesInside",
                               [](CLocalMIDITrack& t) {
                                 // The stretch from 480 to 960 goes. Note 60 is cut to end at 480,
                                 // note 62 starts at 480 and ends at 1200 - 480 = 720, and note 64
                                 // lies inside and disappears. Of the three controller values the
                                 // last one, 3, is left at 480. The marker exactly at 960 still
                                 // goes, while the pitch bend one tick later survives at 481.
                                 Note(t, 0, 60, 240, 720);
                                 Note(t, 0, 62, 600, 1200);
                                 Note(t, 0, 64, 500, 900);
                                 Control(t, 0, 7, 1, 500);
                                 Control(t, 0, 7, 2, 700);
                                 Control(t, 0, 7, 3, 960);
                                 Meta(t, meta_type::kMarker, 960);
                                 t.InsertChannelEvent(status::kPitchBend, 0, 961, 0, 64, false);
                               },
                               kCommandDeleteTime,
                               480,
                               480,
                               {"note 0:60 240-480", "cc 0:7=3 480", "note 0:62 480-720",
                                "chan E0 0:0:64 481"}},
                      TimeCase{"CropKeepsTheStateInForceAtItsStartAtTimeZero",
                               [](CLocalMIDITrack& t) {
                                 // The kept stretch starts at 480 and is 960 long, so it ends at
                                 // 1440. Program 2 and the controller values 20 and 30, the last
                                 // before 480, move to time 0. Note 60 keeps 480-600 as 0-120, and
                                 // note 64 is cut at 1440 and becomes 920-960. Notes 58 and 66 lie
                                 // outside and go. Three tempo events go in and three come out,
                                 // the one from 2500 at the new end, 960.
                                 Meta(t, meta_type::kTempo, 0);
                                 Note(t, 0, 58, 0, 240);
                                 Program(t, 0, 1, 100);
                                 Program(t, 0, 2, 300);
                                 Control(t, 0, 7, 10, 200);
                                 Control(t, 0, 7, 20, 450);
                                 Control(t, 1, 7, 30, 50);
                                 Meta(t, meta_type::kMarker, 300);
                                 Note(t, 0, 60, 400, 600);
                                 Meta(t, meta_type::kTempo, 600);
                                 Note(t, 0, 62, 1000, 1300);
                                 Control(t, 0, 7, 40, 1000);
                                 Note(t, 0, 64, 1400, 1500);
                                 Program(t, 0, 9, 2000);
                                 Meta(t, meta_type::kTempo, 2500);
                                 Note(t, 0, 66, 2000, 3000);
                               },
                               kCommandCrop,
                               480,
                               960,
                               {"pc 0:2 0", "cc 0:7=20 0", "cc 1:7=30 0", "tempo 0",
                                "note 0:60 0-120", "tempo 120", "cc 0:7=40 520",
                                "note 0:62 520-820", "note 0:64 920-960", "tempo 960"}}),
    [](const ::testing::TestParamInfo<TimeCase>& info) { return std::string(info.param.name); });

TEST_F(AsyncCommandTest, CropDestroysTheMetaAndSystemExclusiveEventsUpToItsStart) {
  CLocalMIDITrack& t = Local(0);
  Note(t, 0, 60, 600, 700);
  Meta(t, meta_type::kTempo, 0);
  // Exactly at the start of the crop: the marker must go too, so the start tick counts as part of
  // what is destroyed. The tempo at 0 stays, since it is the state in force.
  Meta(t, meta_type::kMarker, 480);
  ASSERT_EQ(seq_->SetTimeSignature(3, 4), com::S_OK);
  ASSERT_EQ(seq_->put_SequenceName(com::Bstr(u"Tune").get()), com::S_OK);
  ASSERT_EQ(seq_->put_CopyrightNotice(com::Bstr(u"(c)").get()), com::S_OK);
  ASSERT_EQ(seq_->PutSPPriority(0, 0), com::S_OK);
  ASSERT_EQ(seq_->IsSPMIDI(), com::S_OK);

  Run(kCommandCrop, 480, 960);
  EXPECT_EQ(EventTexts(t), (Texts{"tempo 0", "note 0:60 120-220"}));
  // The references stay, naming events that are gone.
  EXPECT_TRUE(object_->time_signature_ref().has_value());
  // has_value tells only that a reference was set once. Whether its event still exists comes from
  // Resolve, which answers null here, and get_SequenceName fails for the same reason.
  EXPECT_EQ(object_->Resolve(object_->time_signature_ref()), nullptr);
  EXPECT_EQ(object_->Resolve(object_->mip_ref()), nullptr);
  com::Bstr name;
  EXPECT_EQ(seq_->get_SequenceName(name.put()), com::E_FAIL);
  EXPECT_EQ(BrokenInvariants(*object_), Texts{});
}

// Undoing the crop puts the events back under new IDs: the references name them again.
TEST_F(AsyncCommandTest, MetaEventsPutBackAfterACropAreTheSequencesAgain) {
  CLocalMIDITrack& t = Local(0);
  Note(t, 0, 60, 600, 700);
  ASSERT_EQ(seq_->SetTimeSignature(3, 4), com::S_OK);
  ASSERT_EQ(seq_->put_SequenceName(com::Bstr(u"Tune").get()), com::S_OK);
  ASSERT_EQ(seq_->put_CopyrightNotice(com::Bstr(u"(c)").get()), com::S_OK);
  Run(kCommandCrop, 480, 960);
  com::Bstr text;
  ASSERT_EQ(seq_->get_SequenceName(text.put()), com::E_FAIL);

  // The same contents the setters wrote above, now as raw bytes. In the metre the second byte is
  // the power of two of the lower number, so 3 and 2 stand for 3/4.
  const std::uint8_t name[] = {'T', 'u', 'n', 'e'};
  const std::uint8_t notice[] = {'(', 'c', ')'};
  const std::uint8_t metre[] = {3, 2, 24, 8};
  // Goes into the track directly and not through put_SequenceName, so the sequence itself has to
  // notice that the new event takes the place of the one it lost.
  ASSERT_EQ(t.InsertMetaEvent(meta_type::kTrackName, 0, name, sizeof name, false, false),
            com::S_OK);
  ASSERT_EQ(t.InsertMetaEvent(meta_type::kCopyright, 0, notice, sizeof notice, false, false),
            com::S_OK);
  ASSERT_EQ(t.InsertMetaEvent(meta_type::kTimeSignature, 0, metre, sizeof metre, false, false),
            com::S_OK);
  ASSERT_EQ(seq_->get_SequenceName(text.put()), com::S_OK);
  EXPECT_EQ(std::u16string(text.get()), u"Tune");
  ASSERT_EQ(seq_->get_CopyrightNotice(text.put()), com::S_OK);
  EXPECT_EQ(std::u16string(text.get()), u"(c)");
  EXPECT_NE(object_->Resolve(object_->time_signature_ref()), nullptr);
  // A second name event is not the sequence's name while the first stands.
  const std::uint8_t other[] = {'B'};
  ASSERT_EQ(t.InsertMetaEvent(meta_type::kTrackName, 10, other, sizeof other, false, false),
            com::S_OK);
  ASSERT_EQ(seq_->get_SequenceName(text.put()), com::S_OK);
  EXPECT_EQ(std::u16string(text.get()), u"Tune");
  EXPECT_EQ(BrokenInvariants(*object_), Texts{});
}

TEST_F(AsyncCommandTest, MaximizeVolumeLeavesOneFullVolumePerChannelAndFullVelocities) {
  CLocalMIDITrack& t = Local(0);
  Note(t, 0, 60, 0, 480, 40);
  Note(t, 9, 36, 240, 300, 90);
  Control(t, 0, 7, 50, 0);
  Control(t, 0, 7, 60, 500);
  Control(t, 9, 7, 70, 100);
  Listen();
  // Taken before the command: the report at the end has to carry the old volumes and velocities.
  const std::string unchanged = GlobalChangeNow(0);

  Run(kCommandMaximizeVolume, kResetVolumeControllers | kSetVelocities, 0);
  EXPECT_EQ(EventTexts(t),
            (Texts{"note 0:60 0-480", "cc 0:7=127 0", "cc 9:7=127 0", "note 9:36 240-300"}));
  // The note texts show pitch and times but no velocity, so the events are read one by one.
  // Note-offs are checked too: both ends of a note get 127.
  for (const std::uint32_t id : t.list().ids()) {
    const CLocalChannelEvent* e = AsChannel(t.Find(id));
    if (e->status() == status::kNoteOn || e->status() == status::kNoteOff) {
      EXPECT_EQ(e->data2(), 127);
    }
  }
  EXPECT_EQ(WithoutProgress(*log_),
            (Texts{"cmd.SetString(1,6,-1,-1)", "cmd.SetString(2,4,0,-1)", "cmd.SetString(2,4,9,-1)",
                   "cmd.SetString(2,5,-1,-1)", "cmd.End()", unchanged}));
  // Two of channel 0's four events, then one of channel 9's three, then each event's share of
  // the velocity walk, and 0 to close it.
  EXPECT_EQ(CountOf(*log_, "cmd.Progress(50)"), 2u);
  // The last two entries are cmd.End() and the report of the track, so the third from the end is
  // the final progress call.
  EXPECT_EQ(log_->at(log_->size() - 3), "cmd.Progress(0)");
  EXPECT_EQ(BrokenInvariants(*object_), Texts{});
}

struct MaximizeAbortCase {
  const char* name;
  std::uint32_t options;
  // The text in whose handler the abort comes; the worker tests the abort right after it.
  const char* abort_at;
};

// The handler aborts at a chosen text, so the moment is set by the log and not by timing, and each
// case stops the worker at the same stage of its work every time.
class MaximizeAbortTest : public AsyncCommandTest,
                          public ::testing::WithParamInterface<MaximizeAbortCase> {};

// An aborted maximize volume keeps what it changed in the track it was working on: that track
// must still be marked and reported, so that it can be saved and undone.
TEST_P(MaximizeAbortTest, LeavesTheChangedTrackMarkedAndReported) {
  CLocalMIDITrack& t = Local(0);
  Note(t, 0, 60, 0, 480, 40);
  Note(t, 0, 62, 480, 960, 40);
  Note(t, 9, 36, 240, 300, 90);
  Control(t, 0, 7, 50, 0);
  Control(t, 9, 7, 70, 100);
  const std::string old_state = GlobalChangeNow(0);
  // Building the track has marked it and the sequence as changed. Both marks are cleared, since
  // otherwise the checks after the run would pass without the command having set anything.
  t.set_modified(false);
  object_->SetDirty(false);
  Listen();
  command_sink_->on_call = [&](const std::string& call) {
    if (call == GetParam().abort_at) command_->Abort();
  };

  Run(kCommandMaximizeVolume, GetParam().options, 0);
  // The partial change stays in the track, yet the report must hold the state before the command,
  // which is what an undo needs. Counting the reports and the matching text separately shows that
  // there is one report and that it is this one.
  EXPECT_NE(GlobalChangeNow(0), old_state);
  EXPECT_EQ(t.IsDirty(), com::S_OK);
  EXPECT_TRUE(object_->dirty());
  EXPECT_EQ(CountOf(*log_, "seq.GlobalChange"), 1u);
  EXPECT_EQ(std::count(log_->begin(), log_->end(), old_state), 1);
  EXPECT_EQ(BrokenInvariants(*object_), Texts{});
}

// With velocities alone no volume work can account for the change. Between the channels, channel 0
// has been handled already when the text for channel 9 arrives. In the last case the volumes of
// both channels are done before the velocity walk is announced.
INSTANTIATE_TEST_SUITE_P(
    AsyncCommand, MaximizeAbortTest,
    ::testing::Values(
        MaximizeAbortCase{"InTheVelocityWalk", kSetVelocities, "cmd.SetString(2,5,-1,-1)"},
        MaximizeAbortCase{"BetweenChannels", kResetVolumeControllers, "cmd.SetString(2,4,9,-1)"},
        MaximizeAbortCase{"AfterTheVolumes", kResetVolumeControllers | kSetVelocities,
                          "cmd.SetString(2,5,-1,-1)"}),
    [](const auto& info) { return std::string(info.param.name); });

// --- Notifications, refusals and the window -------------------------------------------------

TEST_F(AsyncCommandTest, ReportsTextsThenEndThenEveryTrackWithItsOldState) {
  Note(Local(0), 0, 60, 0, 960);
  com::ComPtr<IMIDITrack> second;
  ASSERT_EQ(seq_->AddTrack(second.put()), com::S_OK);
  Note(Local(1), 1, 62, 480, 600);
  // Both tracks are captured before the command, since each is reported with its own old state, in
  // track order and after cmd.End().
  const std::string before0 = GlobalChangeNow(0), before1 = GlobalChangeNow(1);
  Listen();
  const auto track_sink = com::make<RecordingTrackSink>(log_);
  const Connection track_connection(second.get(), IMIDITrackEvents::iid, track_sink.get());
  std::vector<com::HRESULT> refused;
  // Tries to start a second command in the middle of the work and again inside End. Both must be
  // refused: the sequence counts as busy until the window is gone, not just until End.
  command_sink_->on_call = [&](const std::string& call) {
    if (call == "cmd.SetString(2,1,2,2)" || call == "cmd.End()")
      refused.push_back(command_->Exec(kCommandDeleteTime, 0, 10));
  };

  Run(kCommandInsertTime, 240, 240);
  // Only the track that has an object for clients hears EventsChanged.
  EXPECT_EQ(WithoutProgress(*log_),
            (Texts{"cmd.SetString(1,1,-1,-1)", "cmd.SetString(2,1,1,2)", "cmd.SetString(2,1,2,2)",
                   "cmd.End()", before0, before1, "track.EventsChanged()"}));
  EXPECT_EQ(refused, (std::vector<com::HRESULT>{com::E_FAIL, com::E_FAIL}));
  EXPECT_EQ(EventTexts(Local(1)), (Texts{"note 1:62 720-840"}));

  // Once the window is gone the next command starts.
  command_sink_->on_call = nullptr;
  // Removes the 240 ticks before the note, which brings it back from 720-840 to 480-600.
  Run(kCommandDeleteTime, 0, 240);
  EXPECT_EQ(EventTexts(Local(1)), (Texts{"note 1:62 480-600"}));
}

TEST_F(AsyncCommandTest, UnknownCommandOnlyEndsAndIdleMembersAnswerAtOnce) {
  // The whole log is compared at the end, progress calls included, so it also proves that the idle
  // Abort and the unknown command notify nothing beyond one End. No track is reported, since none
  // was worked on.
  Listen();
  EXPECT_EQ(command_->Abort(), com::S_OK);
  EXPECT_EQ(command_->SetProgressRange(0, 100), com::E_NOTIMPL);
  EXPECT_EQ(command_->SetAbortTimeout(250), com::S_OK);
  EXPECT_EQ(object_->command_worker().abort_timeout(), 250);
  Run(9, 1, 2);
  EXPECT_EQ(*log_, (Texts{"cmd.End()"}));
}

TEST_F(AsyncCommandTest, ExecNeedsAThreadWithAMessageQueue) {
  com::HRESULT from_elsewhere = com::S_OK;
  // The new thread has created no message queue, unlike the test's own. Joining at once makes the
  // result readable here without further locking, and its starting value S_OK cannot pass for the
  // expected E_FAIL.
  std::thread([&] { from_elsewhere = command_->Exec(kCommandInsertTime, 0, 10); }).join();
  EXPECT_EQ(from_elsewhere, com::E_FAIL);
  EXPECT_FALSE(object_->command_worker().running());
}

// One object serves both interfaces, and each derives from IDispatch, so the answer has to depend
// on which of them is asked. The ID starts at -1, which neither expected value equals, so a failed
// lookup cannot go unnoticed.
TEST_F(AsyncCommandTest, DispatchOfTheSequenceAndOfTheCommandInterfaceFindTheirOwnMembers) {
  const auto dispid_of = [](com::IDispatch* dispatch, const char16_t* name) {
    const com::OLECHAR* names[] = {name};
    com::DISPID id = -1;
    dispatch->GetIDsOfNames(com::IID{}, names, 1, 0, &id);
    return id;
  };
  const com::ComPtr<com::IDispatch> dispatch = object_.query<com::IDispatch>();
  ASSERT_TRUE(dispatch);
  EXPECT_EQ(dispid_of(dispatch.get(), u"Duration"), 28);
  EXPECT_EQ(dispid_of(command_.get(), u"Abort"), 3);
}

// --- Abort ----------------------------------------------------------------------------------

TEST_F(AsyncCommandTest, AbortFromATextHandlerLeavesEveryTrackAsItWasAndStillReportsIt) {
  Note(Local(0), 0, 60, 0, 960);
  AddLocalTrack();
  Note(Local(1), 1, 62, 480, 600);
  // Texts and snapshots are both kept: the texts show that the tracks did not change, the
  // snapshots are what the final reports must still contain.
  const Texts before0 = EventTexts(Local(0)), before1 = EventTexts(Local(1));
  const std::string state0 = GlobalChangeNow(0), state1 = GlobalChangeNow(1);
  Listen();
  std::vector<com::HRESULT> aborts;
  // The worker waits for this very handler: Abort cannot wait for it and returns at once.
  command_sink_->on_call = [&](const std::string& call) {
    if (call == "cmd.SetString(1,1,-1,-1)") aborts.push_back(command_->Abort());
  };

  Run(kCommandInsertTime, 240, 240);
  // The tracks are still announced one by one after the abort, and both are reported although
  // neither was altered.
  EXPECT_EQ(aborts, (std::vector<com::HRESULT>{com::E_PENDING}));
  EXPECT_EQ(WithoutProgress(*log_), (Texts{"cmd.SetString(1,1,-1,-1)", "cmd.SetString(2,1,1,2)",
                                           "cmd.SetString(2,1,2,2)", "cmd.End()", state0, state1}));
  EXPECT_EQ(EventTexts(Local(0)), before0);
  EXPECT_EQ(EventTexts(Local(1)), before1);

  // That abort does not reach the next command.
  command_sink_->on_call = nullptr;
  Run(kCommandInsertTime, 240, 240);
  EXPECT_EQ(EventTexts(Local(1)), (Texts{"note 1:62 720-840"}));
}

// Each track holds 300 notes, one every 10 ticks and 5 long, so a track that was moved only in
// part would match neither of the two states compared at the end.
TEST_F(AsyncCommandTest, AbortFromAProgressHandlerWaitsForTheWorkerWhileDispatching) {
  std::vector<Texts> before, shifted;
  for (std::uint32_t track = 0; track < 3; ++track) {
    if (track > 0) AddLocalTrack();
    for (std::uint32_t k = 0; k < 300; ++k)
      Note(Local(track), 0, 60, 10 * k, 10 * k + 5);
  }
  for (std::uint32_t track = 0; track < 3; ++track)
    before.push_back(EventTexts(Local(track)));
  {
    // What a whole insert of 7 ticks at 0 makes of each track.
    const com::ComPtr<CMIDISequence> scratch = com::make<CMIDISequence>();
    // The expected result is built by hand with the shift already added: the note 10-15 becomes
    // 17-22. This way the check does not rely on the command it tests.
    for (std::uint32_t k = 0; k < 300; ++k)
      Note(*scratch->FindTrack(0), 0, 60, 10 * k + 7, 10 * k + 12);
    shifted.assign(3, EventTexts(*scratch->FindTrack(0)));
  }
  Listen();
  bool aborting = false, idle_after_abort = false;
  // Starts as a value the test does not accept, so a run in which no progress call ever arrived
  // fails.
  com::HRESULT waited = com::E_UNEXPECTED;
  std::vector<com::HRESULT> nested;
  command_sink_->on_call = [&](const std::string& call) {
    if (call.rfind("cmd.Progress", 0) == 0 && !aborting) {
      // Set before Abort is called, because Abort dispatches while it waits and this handler then
      // runs again inside it. The flag keeps later progress calls from aborting and sends the
      // texts to the second branch.
      aborting = true;
      waited = command_->Abort();
      // Read directly after Abort has returned: S_OK has to mean that the worker is already done,
      // not merely that it was asked to stop.
      idle_after_abort = !object_->command_worker().running();
    } else if (call.rfind("cmd.SetString", 0) == 0 && aborting) {
      // Texts dispatched inside the waiting Abort; an abort is under way.
      nested.push_back(command_->Abort());
    }
  };

  Run(kCommandInsertTime, 0, 7);
  EXPECT_EQ(waited, com::S_OK);
  EXPECT_TRUE(idle_after_abort);
  for (const com::HRESULT hr : nested)
    EXPECT_EQ(hr, com::E_PENDING);
  EXPECT_EQ(CountOf(*log_, "cmd.End()"), 1u);
  EXPECT_EQ(CountOf(*log_, "seq.GlobalChange"), 3u);
  // Each track was moved whole or not at all.
  for (std::uint32_t track = 0; track < 3; ++track) {
    const Texts now = EventTexts(Local(track));
    EXPECT_TRUE(now == before[track] || now == shifted[track]) << "track " << track;
  }
  EXPECT_EQ(BrokenInvariants(*object_), Texts{});
}

// --- Life of the sequence -------------------------------------------------------------------

TEST_F(AsyncCommandTest, SequenceLetGoDuringACommandLivesUntilItsWindowIsGone) {
  Note(Local(0), 0, 60, 0, 960);
  // Connected for good: the sequence lets go of its sinks only when it is destroyed.
  std::uint32_t cookie = 0;
  for (const auto& [iid, sink] :
       {std::pair<com::IID, com::IUnknown*>{IMIDISequenceEvents::iid, sequence_sink_.get()},
        {IMIDIAsyncCommandEvents::iid, command_sink_.get()}}) {
    com::ComPtr<com::IConnectionPoint> point;
    // The connection point is released at the end of each pass, so it cannot keep the sequence
    // alive later. The cookie is overwritten and not used again, as nothing is disconnected by
    // hand.
    ASSERT_EQ(object_->FindConnectionPoint(iid, point.put()), com::S_OK);
    ASSERT_EQ(point->Advise(sink, &cookie), com::S_OK);
  }
  // Release answers the count that is left, so the pair reads the number of references without
  // changing it.
  const auto references = [](com::IUnknown* object) {
    object->AddRef();
    return object->Release();
  };
  ASSERT_EQ(command_->Exec(kCommandInsertTime, 0, 240), com::E_PENDING);
  // All three pointers lead to the same object. Once they are cleared, the test holds no reference
  // and only the running command can keep the sequence alive.
  command_ = nullptr;
  seq_ = nullptr;
  object_ = nullptr;

  // PumpToEnd cannot be used here because it asks the sequence, which the test no longer holds. A
  // count of 1 leaves just the fixture's own reference to the sink, so the sequence has let go of
  // it and is destroyed.
  ASSERT_TRUE(queue_->pump_until([&] { return references(sequence_sink_.get()) == 1u; },
                                 msgqueue::deadline_after(std::chrono::seconds(20))));
  EXPECT_EQ(CountOf(*log_, "cmd.End()"), 1u);
  EXPECT_EQ(CountOf(*log_, "seq.GlobalChange(0"), 1u);
  EXPECT_EQ(references(command_sink_.get()), 1u);
  // Nothing more arrives for the window or the sequence.
  EXPECT_EQ(queue_->pump_pending(), 0u);
}

TEST_F(AsyncCommandTest, ChannelLeavingAnSpMidiSequenceIsHeardOfOnlyAtTheEnd) {
  Note(Local(0), 0, 60, 0, 100);
  // The only note of channel 1 lies within 480 to 960, so deleting that stretch empties the
  // channel; its priority then reads -1.
  Note(Local(0), 1, 62, 500, 600);
  ASSERT_EQ(seq_->PutSPPriority(0, 0), com::S_OK);
  ASSERT_EQ(seq_->PutSPPriority(1, 1), com::S_OK);
  // Taken after the priorities are set and before anyone listens, so the setup leaves no entries
  // in the log and the snapshot matches the state the command starts from.
  const std::string before = GlobalChangeNow(0);
  Listen();

  Run(kCommandDeleteTime, 480, 480);
  std::int32_t priority = 0;
  ASSERT_EQ(seq_->GetSPPriority(1, &priority), com::S_OK);
  EXPECT_EQ(priority, -1);
  // The priority list was rewritten on the worker, where no listener may be called: the
  // listeners hear of it through the track's old state at the end.
  EXPECT_EQ(WithoutProgress(*log_),
            (Texts{"cmd.SetString(1,2,-1,-1)", "cmd.SetString(2,2,1,1)", "cmd.End()", before}));
}

// --- Stress ---------------------------------------------------------------------------------

TEST_F(AsyncCommandTest, ManyCommandsAbortedAtRandomMomentsKeepTheSequenceWhole) {
  // A fixed seed keeps the generator's numbers the same from run to run. The interleaving of the
  // worker and the test thread still varies, so the checks below hold for any moment of the abort.
  std::mt19937 rng(20240611);
  const auto pick = [&](int low, int high) {
    return std::uniform_int_distribution<int>(low, high)(rng);
  };
  const auto refill = [&] {
    // The three reports expected per round rely on Reset leaving no track behind, as exactly three
    // are added afterwards.
    ASSERT_EQ(seq_->Reset(), com::S_OK);
    for (int track = 0; track < 3; ++track) {
      CLocalMIDITrack& t = AddLocalTrack();
      for (int k = 0; k < 60; ++k) {
        const auto time = static_cast<std::uint32_t>(pick(0, 4000));
        // A length of 0 is allowed, so notes that start and end at the same tick occur as well.
        Note(t, static_cast<std::uint8_t>(pick(0, 3)), static_cast<std::uint8_t>(pick(50, 70)),
             time, time + static_cast<std::uint32_t>(pick(0, 500)));
        if (k % 5 == 0) Control(t, static_cast<std::uint8_t>(pick(0, 3)), 7, 64, time);
        if (k % 11 == 0) Program(t, static_cast<std::uint8_t>(pick(0, 3)), 5, time);
        if (k % 17 == 0) Meta(t, meta_type::kTempo, time);
      }
    }
  };
  Listen();
  for (int round = 0; round < 200; ++round) {
    // The same tracks go through 20 rounds before they are refilled, so commands also work on what
    // earlier ones, finished or aborted, have left.
    if (round % 20 == 0) refill();
    // After the refill, so that its notifications do not count towards this round or shift the
    // moment chosen for mode 2.
    log_->clear();
    const auto command = static_cast<std::uint32_t>(pick(1, 4));
    const auto param1 = static_cast<std::uint32_t>(command == 4 ? pick(0, 3) : pick(0, 3000));
    const auto param2 = static_cast<std::uint32_t>(pick(0, 1500));
    // Mode 0 lets the command finish, 1 aborts right after Exec, 2 aborts inside a notification
    // and 3 aborts after some rounds of dispatching.
    const int mode = pick(0, 3);
    const int after = pick(0, 12);
    std::vector<com::HRESULT> aborts;
    command_sink_->on_call = [&](const std::string&) {
      // The log holds the current call already, so after = 0 means the first notification. The
      // test is for equality, so the calls that arrive while Abort dispatches do not abort again;
      // a command with fewer notifications runs to its end.
      if (mode == 2 && log_->size() == static_cast<std::size_t>(after) + 1)
        aborts.push_back(command_->Abort());
    };
    ASSERT_EQ(command_->Exec(command, param1, param2), com::E_PENDING);
    if (mode == 1) aborts.push_back(command_->Abort());
    if (mode == 3) {
      for (int k = 0; k < after; ++k)
        queue_->pump_pending();
      aborts.push_back(command_->Abort());
    }
    // Also protects the handler, which refers to this round's local variables: no command may be
    // running when they go out of scope.
    ASSERT_TRUE(PumpToEnd()) << "round " << round;
    for (const com::HRESULT hr : aborts)
      EXPECT_TRUE(hr == com::S_OK || hr == com::E_PENDING) << "round " << round;
    EXPECT_EQ(CountOf(*log_, "cmd.End()"), 1u) << "round " << round;
    // The time commands report all three tracks whether aborted or not. For maximize volume the
    // number is left open, since its options and the moment of the abort vary.
    if (command != kCommandMaximizeVolume) {
      EXPECT_EQ(CountOf(*log_, "seq.GlobalChange"), 3u) << "round " << round;
    }
    ASSERT_EQ(BrokenInvariants(*object_), Texts{}) << "round " << round;
  }
}

}  // namespace
}  // namespace tonebase
