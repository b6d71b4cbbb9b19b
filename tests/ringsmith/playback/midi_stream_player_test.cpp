// The stream player on the capture device, timed by a virtual clock: the exact messages and
// times of what it plays, the notes it drops or rewrites, and its transport and device calls.

#include "ringsmith/playback/midi_stream_player.h"

#include <gtest/gtest.h>

#include <vector>

#include "platform/midi/capture_log.h"
#include "ringsmith/playback/playback_status.h"
#include "ringsmith/playback/playback_transport.h"
#include "tests/ringsmith/playback/playback_test_support.h"

namespace ringsmith::playback {
namespace {

using namespace std::chrono_literals;
using midi::TimedMessage;
using playback_test::At;
using playback_test::SequenceBuilder;
using playback_test::TickTime;

class StreamPlayer : public playback_test::PlaybackFixture {
 protected:
  // The note numbers of the note-ons (or note-offs) sent, in order.
  std::vector<int> Notes(std::uint8_t status) const {
    std::vector<int> notes;
    for (const TimedMessage& m : Sent()) {
      // The low byte of a message is its status and the next one the note. Masking off the channel
      // makes this match notes of every channel: 0x644093 is a note-on (0x93 & 0xF0 is 0x90) of
      // note 0x40, which is 64.
      if ((m.message & 0xF0) == status) notes.push_back(static_cast<int>((m.message >> 8) & 0x7F));
    }
    return notes;
  }
};

TEST_F(StreamPlayer, SendsEveryEventAtItsTimeAcrossSliceAndBufferEnds) {
  // At 96 ticks per quarter note a slice is 24 ticks and a buffer 384, so the first two notes put
  // events exactly on both kinds of border, where one could be lost or sent twice.
  SequenceBuilder sequence(96);
  sequence.Note(0, 0, 0, 24, 60);     // note-off at the first slice end
  sequence.Note(0, 0, 384, 400, 62);  // at the first buffer end
  sequence.Note(1, 3, 1000, 1200, 64);
  PlayFrom(sequence, 0);
  // The last event, at tick 1200, is due after 6.25 seconds at 500000 microseconds per quarter
  // note, so eight seconds reach past the end.
  Run(8s);

  // Times are compared exactly, which the virtual clock makes possible. The sequence has no
  // program changes, so none may appear here either.
  EXPECT_EQ(Sent(), (std::vector<TimedMessage>{
                        At(TickTime(0), 0x90, 60, 100), At(TickTime(24), 0x80, 60, 100),
                        At(TickTime(384), 0x90, 62, 100), At(TickTime(400), 0x80, 62, 100),
                        At(TickTime(1000), 0x93, 64, 100), At(TickTime(1200), 0x83, 64, 100)}));
  EXPECT_TRUE(errors_->empty());
}

TEST_F(StreamPlayer, StartingBetweenEventsSendsTheProgramsInEffectBeforeTheFirstEvent) {
  SequenceBuilder sequence(96);
  sequence.Program(0, 0, 0, 5);
  sequence.Note(0, 0, 0, 50, 60);
  sequence.Program(0, 0, 60, 7);
  sequence.Note(0, 0, 100, 140, 62);
  sequence.Note(0, 9, 120, 130, 36);  // percussion without a program change: none is sent
  sequence.Note(0, 0, 200, 250, 64);
  // Program 7 of tick 60 has replaced 5 by tick 150. The note from 100 to 140 lies wholly before
  // the start, so neither its note-on nor its note-off is sent.
  PlayFrom(sequence, 150);
  Run(3s);

  // Times count from the start position: the note at tick 200 sounds 200 - 150 = 50 ticks after
  // Play and ends at 100.
  EXPECT_EQ(Sent(), (std::vector<TimedMessage>{At(0ms, 0xC0, 7), At(TickTime(50), 0x90, 64, 100),
                                               At(TickTime(100), 0x80, 64, 100)}));
}

TEST_F(StreamPlayer, NoteOnsPassThePolyphonyGateAsTheSettingsSay) {
  struct Row {
    const char* what;
    bool enable_profile, limit_polyphony;
    std::int32_t max_poly;
    std::vector<int> note_ons;
  };
  // With two voices, 60 and 62 take both by tick 10, so 64 at tick 20 is dropped. Note 60 frees
  // its voice at tick 100, and 65 at tick 150 takes it while 62 still sounds.
  const std::vector<Row> rows = {
      {"Max Poly 2: the third overlapping note is dropped, a later one sounds",
       false,
       true,
       2,
       {60, 62, 65}},
      {"no limit", false, false, 2, {60, 62, 64, 65}},
      {"with the profile on the limit does not apply", true, true, 2, {60, 62, 64, 65}},
  };
  SequenceBuilder sequence(96);
  sequence.Note(0, 0, 0, 100, 60);
  sequence.Note(0, 0, 10, 200, 62);
  sequence.Note(0, 0, 20, 200, 64);
  sequence.Note(0, 0, 150, 250, 65);  // after the first note ended
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    // The owner is shared by the rows, so each row sets all three values and nothing carries over
    // from the one before.
    owner_.settings.enable_profile = row.enable_profile;
    owner_.settings.limit_polyphony = row.limit_polyphony;
    owner_.settings.max_poly = row.max_poly;
    PlayFrom(sequence, 0);
    Run(3s);
    EXPECT_EQ(Notes(0x90), row.note_ons);
    // This includes the note-off of 64 in the first row, whose note-on was dropped. Notes 62 and
    // 64 both end at tick 200 and keep the order of their note-ons.
    EXPECT_EQ(Notes(0x80), (std::vector<int>{60, 62, 64, 65})) << "every note-off is sent";
  }
}

TEST_F(StreamPlayer, ProgramChangesGoThroughTheProfileMappingWhenItApplies) {
  test_support::TempDir dir;
  std::string text = "[program names]\n";
  // Programs 0 to 7 share one name, and a program goes out as the first one with its name, so 5
  // becomes 0. Programs 8 and 9 have names of their own.
  for (int program = 0; program < 8; ++program)
    text += std::to_string(program) + "=Piano\n";
  text += "8=Celesta\n9=Glockenspiel\n";
  ASSERT_EQ(owner_.profile.Load(playback_test::WriteProfile(dir, text)), com::S_OK);

  struct Row {
    bool enable_profile, use_gm_mapping;
    std::uint8_t five_goes_out_as;
  };
  // The last row shows that the mapping also applies with the profile off once General MIDI
  // mapping is off. In the middle row, with the profile off and General MIDI mapping on, program 5
  // stays as it is.
  const Row rows[] = {{true, true, 0}, {false, true, 5}, {false, false, 0}};
  SequenceBuilder sequence(96);
  sequence.Program(0, 0, 0, 5);
  sequence.Note(0, 0, 0, 50, 60);
  sequence.Program(0, 0, 100, 9);  // a name of its own: unchanged
  for (const Row& row : rows) {
    SCOPED_TRACE(testing::Message() << row.enable_profile << row.use_gm_mapping);
    owner_.settings.enable_profile = row.enable_profile;
    owner_.settings.use_gm_mapping = row.use_gm_mapping;
    PlayFrom(sequence, 0);
    Run(2s);
    // A program change at the start position is sent twice at time 0, once as the program in
    // effect and once as the event itself. Both have to pass through the mapping, or the second
    // would undo the first.
    EXPECT_EQ(SentWithStatus(0xC0),
              (std::vector<TimedMessage>{At(0ms, 0xC0, row.five_goes_out_as),  // in effect
                                         At(0ms, 0xC0, row.five_goes_out_as),  // the event
                                         At(TickTime(100), 0xC0, 9)}));
  }
}

TEST_F(StreamPlayer, SpMidiChannelsBeyondTheProfilePolyphonySendNoNoteOns) {
  SequenceBuilder sequence(96);
  for (std::uint8_t note : {60, 61})
    sequence.Note(0, 0, 0, 100, note);  // MIP 2
  for (std::uint8_t note : {62, 63})
    sequence.Note(0, 1, 0, 100, note);  // cumulative 4
  sequence.Program(0, 2, 0, 10);
  sequence.Event(0, tonebase::mcControlChange, 2, 0, 7, 100);
  sequence.Note(0, 2, 0, 100, 64);  // cumulative 5
  // Each channel gets its own number as priority, so channel 0 is counted first and channel 2
  // last. The needed polyphony then adds up to 2, 4 and 5 notes.
  for (std::uint8_t channel = 0; channel < 3; ++channel) {
    ASSERT_EQ(sequence.get()->PutSPPriority(channel, channel), com::S_OK);
  }
  ASSERT_EQ(sequence.get()->IsSPMIDI(), com::S_OK);

  test_support::TempDir dir;
  struct Row {
    const char* what;
    const char* profile;
    bool enable_profile;
    std::vector<int> note_ons;
    int warnings;
  };
  // A channel may play while its cumulative value is within the profile's mip. With mip=4 the
  // values 2 and 4 fit and 5 does not, so only note 64 is lost; with mip=1 even the 2 of channel 0
  // is too much. A warning is due only when no channel is left.
  const std::vector<Row> rows = {
      {"a phone of 4 notes drops the channel beyond them",
       "[general]\nmip=4\n",
       true,
       {60, 61, 62, 63},
       0},
      {"a profile without mip masks every channel", "[general]\n", true, {}, 1},
      {"not even the first channel fits", "[general]\nmip=1\n", true, {}, 1},
      {"the profile off: nothing is masked", "[general]\nmip=1\n", false, {60, 61, 62, 63, 64}, 0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    // Every row overwrites the same file and loads it into the same profile object. The second row
    // therefore also shows that the mip=4 of the first is forgotten on loading, since otherwise
    // four notes would sound.
    ASSERT_EQ(owner_.profile.Load(playback_test::WriteProfile(dir, row.profile)), com::S_OK);
    owner_.settings.enable_profile = row.enable_profile;
    // The counter belongs to the shared owner and would otherwise add up over the rows.
    owner_.no_channel_fits = 0;
    PlayFrom(sequence, 0);
    Run(1s);
    EXPECT_EQ(owner_.no_channel_fits, row.warnings);
    EXPECT_EQ(Notes(0x90), row.note_ons);
    // Masking holds back note-ons alone, so the note-offs of masked channels still go out.
    EXPECT_EQ(Notes(0x80), (std::vector<int>{60, 61, 62, 63, 64}));
    EXPECT_EQ(SentWithStatus(0xB2).size(), 1u) << "the masked channel's controller is sent";
    EXPECT_EQ(SentWithStatus(0xC2).size(), 2u) << "its program, in effect and as an event";

    PlayFrom(sequence, 0);
    // Changing the mutes while playing restarts playback. With the run above and the PlayFrom
    // before this line, that makes three Plays, hence the factor 3 below. The clock does not move
    // in between, so the warning has to come from the Play itself.
    transport_->OnMuteStateChanged();
    EXPECT_EQ(owner_.no_channel_fits, 3 * row.warnings) << "every Play warns, restarts too";
    // Nothing has run the clock since PlayFrom, so the player is still playing; the next row
    // should begin with a stopped one.
    transport_->Stop();
  }
}

TEST_F(StreamPlayer, NoteOnsOfMutedWindowsAreNotSentAndHoldNoVoice) {
  SequenceBuilder sequence(96);
  sequence.Note(1, 2, 0, 50, 62);   // the muted window: track 1, channel 2
  sequence.Note(0, 2, 10, 50, 60);  // the same channel on another track plays
  // A muted window is a pair of track ID and channel, so muting channel 2 on track 1 leaves
  // channel 2 on track 0 audible.
  owner_.muted.insert({sequence.TrackId(1), 2});
  owner_.settings.limit_polyphony = true;
  owner_.settings.max_poly = 1;
  struct Row {
    bool apply_mutes;
    std::vector<int> note_ons;
  };
  // With mutes applied, 62 at tick 0 must not use up the single voice, or 60 at tick 10 would be
  // dropped as well and nothing would sound.
  const Row rows[] = {{true, {60}}, {false, {62}}};  // unmuted, 62 takes the only voice
  for (const Row& row : rows) {
    SCOPED_TRACE(row.apply_mutes);
    Start();
    preview_->CloseOutput();  // as the play command does: the stream needs the device
    // The player is called directly, not through PlayFrom, because the row chooses whether mutes
    // apply.
    ASSERT_EQ(player_->Play(sequence.get(), row.apply_mutes), com::S_OK);
    Run(2s);
    EXPECT_EQ(Notes(0x90), row.note_ons);
    EXPECT_EQ(Notes(0x80), (std::vector<int>{60, 62})) << "equal times: the earlier track first";
    player_->Stop();
  }
}

TEST_F(StreamPlayer, SecondPlayIgnoresWhatTheFirstLeftInTheQueue) {
  SequenceBuilder sequence(96);
  sequence.Program(0, 0, 0, 5);
  sequence.Note(0, 0, 0, 50, 60);
  const std::uint32_t generation = player_->GetGenerationNumber();
  Start();
  ASSERT_EQ(player_->Play(sequence.get(), true), com::S_OK);
  // Only the clock is advanced and the queue is not pumped, so the announcement stays waiting
  // until Run, after the second Play. Its generation is out of date by then.
  clock_->advance(0ms);  // the first start buffer comes back and is announced
  ASSERT_EQ(player_->Play(sequence.get(), true), com::S_OK);
  Run(2s);

  // Each Play raises the generation by one, which is how a message from an earlier Play is told
  // apart.
  EXPECT_EQ(player_->GetGenerationNumber(), generation + 2);
  // If the old announcement were taken for the new stream's, events could be sent twice. Of the
  // three program changes, the first comes from the first Play, and the other two are the second
  // Play's program in effect and its event.
  EXPECT_EQ(Sent(),
            (std::vector<TimedMessage>{At(0ms, 0xC0, 5), At(0ms, 0xC0, 5), At(0ms, 0xC0, 5),
                                       At(0ms, 0x90, 60, 100), At(TickTime(50), 0x80, 60, 100)}))
      << "the programs in effect of each Play, then the events once";
}

TEST_F(StreamPlayer, PauseKeepsThePositionAndPlayResumesThere) {
  SequenceBuilder sequence(96);
  sequence.Note(0, 0, 0, 300, 60);
  sequence.Note(0, 0, 500, 600, 62);
  PlayFrom(sequence, 0);
  // One second is two quarter notes at the default tempo, or 192 ticks, exactly eight slices of
  // 24. The position is therefore known without rounding.
  Run(1s);  // 192 ticks, a slice end
  const std::uint32_t before = player_->GetPosition();
  ASSERT_EQ(before, 192u);

  transport_->Pause();
  EXPECT_FALSE(player_->IsPlaying());
  EXPECT_EQ(player_->GetPosition(), before);
  EXPECT_EQ(transport_->state(), TransportState::paused);
  transport_->Pause();  // pausing again resumes
  ASSERT_TRUE(player_->IsPlaying());
  Run(3s);

  // The clock stands still between the two Pause calls, so stopping and resuming both fall at one
  // second.
  const midi::ClockTime resumed = 1s;
  // Note 60 gets two note-offs: the release with velocity 0 on stopping, and its own at tick 300
  // with velocity 100, which is 108 ticks or 562.5 ms after resuming. Its note-on at tick 0 lies
  // before the resume position and is not repeated.
  EXPECT_EQ(Sent(),
            (std::vector<TimedMessage>{At(0ms, 0x90, 60, 100),
                                       At(resumed, 0x80, 60, 0),  // the stopping stream releases it
                                       At(resumed + TickTime(300 - 192), 0x80, 60, 100),
                                       At(resumed + TickTime(500 - 192), 0x90, 62, 100),
                                       At(resumed + TickTime(600 - 192), 0x80, 62, 100)}));
}

TEST_F(StreamPlayer, PlayWithoutADeviceFailsAndStopWithoutAStreamSucceeds) {
  SequenceBuilder sequence(96);
  sequence.Note(0, 0, 0, 50, 60);
  ASSERT_EQ(player_->SelectDevice(CMIDIStreamPlayer::kNoDevice), com::S_OK);
  EXPECT_EQ(player_->Play(sequence.get(), true), com::E_FAIL);
  EXPECT_FALSE(player_->IsPlaying());
  EXPECT_EQ(player_->Stop(), com::S_OK);
  Run(100ms);
  // The raw log is read instead of Sent, which would hide the silencing messages of a stopping
  // stream. Not even those may appear here.
  EXPECT_TRUE(midi::captured_messages().empty());
  EXPECT_TRUE(errors_->empty());
}

TEST_F(StreamPlayer, ASequenceWithoutTimeDivisionIsRefusedAtOnceAndOpensNoStream) {
  SequenceBuilder sequence(0);
  sequence.Note(0, 0, 0, 50, 60);
  // PlayFrom would not do here, since it asserts that the player is playing afterwards.
  host_.document = sequence.get();
  transport_->Play();
  EXPECT_FALSE(player_->IsPlaying());
  EXPECT_EQ(player_->GetLastPlayResult(), PLAYBACK_E_NOTIMEDIVISION);
  EXPECT_EQ(host_.play_failures, 1) << "the editor is told at once, not left playing";
  EXPECT_EQ(transport_->state(), TransportState::stopped);
  Run(100ms);
  EXPECT_TRUE(Sent().empty());

  // The same player plays a sequence that has one.
  SequenceBuilder playable(1);
  // With one tick per quarter note this note lasts half a second, so three seconds are enough to
  // reach the end and let the player stop on its own.
  playable.Note(0, 0, 0, 1, 60);
  PlayFrom(playable, 0);
  EXPECT_EQ(player_->GetLastPlayResult(), com::S_OK);
  Run(3s);
  EXPECT_EQ(Notes(0x90), std::vector<int>{60});
  EXPECT_EQ(Notes(0x80), std::vector<int>{60});
  EXPECT_FALSE(player_->IsPlaying()) << "ended after the last event";
}

TEST_F(StreamPlayer, AFailingOpenIsReportedWithItsCallName) {
  SequenceBuilder sequence(96);
  sequence.Note(0, 0, 0, 50, 60);
  midi::HMIDIOUT other{};
  ASSERT_EQ(midi::midiOutOpen(&other, capture_id_), midi::MMSYSERR_NOERROR);  // the device is busy
  EXPECT_EQ(player_->Play(sequence.get(), true), com::E_FAIL);
  // Closed before the checks, because a failing ASSERT leaves the test at once and would keep the
  // device open.
  midi::midiOutClose(other);

  EXPECT_FALSE(player_->IsPlaying());
  ASSERT_EQ(errors_->size(), 1u);
  char text[256];
  // The expected text is asked from the MIDI layer, so the test does not depend on its wording.
  midi::midiOutGetErrorTextA(midi::MMSYSERR_ALLOCATED, text, sizeof text);
  EXPECT_EQ(errors_->front().text, text);
  EXPECT_EQ(errors_->front().call, u"midiStreamOpen");
}

TEST_F(StreamPlayer, DeviceSelectionKeepsTheOldDeviceWhenRefused) {
  // Device IDs run from 0 to count - 1, so count itself is the first one that must be refused.
  const int count = static_cast<int>(midi::midiOutGetNumDevs());
  EXPECT_EQ(player_->SelectDevice(count), com::E_INVALIDARG);
  EXPECT_EQ(player_->GetDeviceNumber(), static_cast<int>(capture_id_));
  EXPECT_EQ(player_->SelectDeviceByLabel("midi capture"), com::E_INVALIDARG) << "case counts";
  EXPECT_EQ(player_->GetDeviceNumber(), static_cast<int>(capture_id_));
  // Having no device is a valid choice, unlike an unknown ID. It also clears the selection, so
  // that the selection by label below has to set it again to pass.
  EXPECT_EQ(player_->SelectDevice(CMIDIStreamPlayer::kNoDevice), com::S_OK);
  EXPECT_EQ(player_->GetDeviceNumber(), CMIDIStreamPlayer::kNoDevice);
  EXPECT_EQ(player_->SelectDeviceByLabel(midi::kCaptureDeviceName), com::S_OK);
  EXPECT_EQ(player_->GetDeviceNumber(), static_cast<int>(capture_id_));
  midi::MIDIOUTCAPSA caps;
  EXPECT_EQ(player_->GetDeviceCaps(CMIDIStreamPlayer::kNoDevice, &caps), com::E_FAIL);
}

}  // namespace
}  // namespace ringsmith::playback
