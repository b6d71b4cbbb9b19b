// The note preview on the capture device: which messages each preview sends on which channel,
// the release after 100 milliseconds, and the preview of a note event of a track.

#include "ringsmith/playback/midi_player_low.h"

#include <gtest/gtest.h>

#include <vector>

#include "tests/ringsmith/playback/playback_test_support.h"

namespace ringsmith::playback {
namespace {

using namespace std::chrono_literals;
using midi::TimedMessage;
using playback_test::SequenceBuilder;

// Drops the times, so that a test compares only which messages went out and in what order.
std::vector<std::uint32_t> Messages(const std::vector<TimedMessage>& sent) {
  std::vector<std::uint32_t> messages;
  for (const TimedMessage& m : sent)
    messages.push_back(m.message);
  return messages;
}

// The second data byte defaults to 0 for program changes, which carry a single data byte, as in
// Msg(0xC0, 5).
std::uint32_t Msg(std::uint8_t status, std::uint8_t data1, std::uint8_t data2 = 0) {
  return midi::short_message_event(status, data1, data2);
}

class PreviewPlayer : public playback_test::PlaybackFixture {
 protected:
  // The base fixture creates the preview and selects the capture device but does not open the
  // preview's output. Start comes last, so that nothing logged while opening counts as sent by a
  // test.
  void SetUp() override {
    PlaybackFixture::SetUp();
    ASSERT_EQ(preview_->OpenOutput(), com::S_OK);
    Start();
  }
};

TEST_F(PreviewPlayer, EachPreviewReleasesTheOneBeforeOnTheChannelItStartedOn) {
  struct Note {
    std::uint8_t program, note;
    bool drum;
  };
  struct Row {
    const char* what;
    Note first, second;
    std::vector<std::uint32_t> expected;
  };
  // Melodic notes go out on channel 0 and percussion on channel 9. The second PlayNote sends its
  // program first, then the note-off of the note before, then its own note-on. In the second row
  // that note-off is 0x89 although the new note plays on channel 0, so the release has to use the
  // channel of the old note, not of the new one.
  const Row rows[] = {
      {"melodic, then melodic",
       {5, 60, false},
       {6, 62, false},
       {Msg(0xC0, 5), Msg(0x90, 60, 90), Msg(0xC0, 6), Msg(0x80, 60, 90), Msg(0x90, 62, 90)}},
      {"percussion, then melodic",
       {0, 36, true},
       {5, 60, false},
       {Msg(0xC9, 0), Msg(0x99, 36, 90), Msg(0xC0, 5), Msg(0x89, 36, 90), Msg(0x90, 60, 90)}},
      {"melodic, then percussion",
       {5, 60, false},
       {0, 38, true},
       {Msg(0xC0, 5), Msg(0x90, 60, 90), Msg(0xC9, 0), Msg(0x80, 60, 90), Msg(0x99, 38, 90)}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    Start();
    ASSERT_EQ(preview_->PlayNote(row.first.program, row.first.note, 90, row.first.drum), com::S_OK);
    ASSERT_EQ(preview_->PlayNote(row.second.program, row.second.note, 90, row.second.drum),
              com::S_OK);
    EXPECT_EQ(Messages(Sent()), row.expected);
    EXPECT_EQ(preview_->sounding_note_count(), 1u) << "one preview note sounds at a time";
    // A note left sounding would be released by the next row's first PlayNote and put an extra
    // note-off into its log. The release sent here is cleared by that row's Start.
    preview_->ReleaseSoundingNotes();
  }
}

TEST_F(PreviewPlayer, WithoutAnOpenOutputNothingIsSentOrReported) {
  // SetUp opened the output, so it has to be closed first. The E_FAIL below is then the only sign
  // of the failure: the error handler hears nothing.
  ASSERT_EQ(preview_->CloseOutput(), com::S_OK);
  EXPECT_EQ(preview_->PlayNote(0, 60, 100, false), com::E_FAIL);
  EXPECT_TRUE(Sent().empty());
  EXPECT_TRUE(errors_->empty());
}

TEST_F(PreviewPlayer, ClosingReleasesWhatSoundsAndForgetsIt) {
  ASSERT_EQ(preview_->PlayNote(0, 60, 100, true), com::S_OK);
  ASSERT_EQ(preview_->CloseOutput(), com::S_OK);
  // The note-off sent on closing has velocity 0, while a preview replaced by the next one is
  // released with the velocity it started with.
  EXPECT_EQ(Messages(Sent()),
            (std::vector<std::uint32_t>{Msg(0xC9, 0), Msg(0x99, 60, 100), Msg(0x89, 60, 0)}));
  EXPECT_EQ(preview_->sounding_note_count(), 0u);
}

TEST_F(PreviewPlayer, NoteEventPlaysWithTheStoredProgramInEffect) {
  SequenceBuilder sequence(96);
  sequence.Program(0, 2, 0, 7);
  // The melodic note starts at tick 100, between the two program changes, so program 7 applies and
  // this later 9 must not be picked.
  sequence.Program(0, 2, 200, 9);
  const std::uint32_t melodic = sequence.Note(0, 2, 100, 150, 64, 80);
  const std::uint32_t percussion = sequence.Note(0, 9, 100, 150, 36, 70);  // no program change
  struct Row {
    std::uint32_t event;
    std::uint8_t channel;
    std::vector<std::uint32_t> expected;
  };
  // The channel of the track decides only between melodic and percussion: the note of channel 2 is
  // previewed on channel 0. Without a program change the percussion note gets program 0.
  const Row rows[] = {
      {melodic, 2, {Msg(0xC0, 7), Msg(0x90, 64, 80)}},
      {percussion, 9, {Msg(0xC9, 0), Msg(0x99, 36, 70)}},
  };
  // A profile that would map every program to 0 is not applied to previews.
  owner_.settings.enable_profile = true;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.channel);
    // Released before Start, so that the note-off of the previous row's note is not in this row's
    // log.
    preview_->ReleaseSoundingNotes();
    Start();
    ASSERT_EQ(PreviewNoteEvent(*preview_, *sequence.Track(0), row.event, row.channel), com::S_OK);
    EXPECT_EQ(Messages(Sent()), row.expected);
  }
  // The track has no event with this ID; the failure comes back as a result.
  EXPECT_EQ(PreviewNoteEvent(*preview_, *sequence.Track(0), 9999, 2), com::E_FAIL);
}

TEST_F(PreviewPlayer, WithNoDeviceSelectedTheMapperIsOpened) {
  // The output is open on the capture device from SetUp. Closing it makes OpenOutput below open
  // anew with the changed selection.
  ASSERT_EQ(preview_->CloseOutput(), com::S_OK);
  ASSERT_EQ(player_->SelectDevice(CMIDIStreamPlayer::kNoDevice), com::S_OK);
  EXPECT_EQ(preview_->OpenOutput(), com::S_OK);
  EXPECT_TRUE(preview_->IsOutputOpen());
  EXPECT_TRUE(errors_->empty());
}

// The release timer runs on the real clock of the message queue.
TEST(PreviewRelease, NoteIsReleasedAHundredMillisecondsAfterItStarted) {
  test_support::ScopedEnv capture_env{"RINGSMITH_MIDI_CAPTURE", "1"};
  const auto capture = playback_test::FindDevice(midi::kCaptureDeviceName);
  ASSERT_TRUE(capture.has_value());
  auto queue = msgqueue::MessageQueue::create();
  ASSERT_TRUE(queue);
  playback_test::TestOwner owner;
  CMIDIStreamPlayer player(nullptr, owner);
  ASSERT_EQ(player.SelectDevice(static_cast<int>(*capture)), com::S_OK);
  // Locals are destroyed in reverse order, so the preview goes before the player it was given, and
  // the message queue outlives both.
  CMIDIPlayerLow preview(nullptr, player);
  ASSERT_EQ(preview.Create(), com::S_OK);
  ASSERT_EQ(preview.OpenOutput(), com::S_OK);
  midi::clear_captured_messages();

  ASSERT_EQ(preview.PlayNote(0, 60, 100, false), com::S_OK);
  // The five seconds are only an upper limit for a slow machine; pumping ends as soon as the note
  // is released.
  const bool released = queue->pump_until([&] { return preview.sounding_note_count() == 0; },
                                          msgqueue::deadline_after(5000ms));
  ASSERT_TRUE(released);
  const auto sent = midi::captured_messages();
  ASSERT_EQ(sent.size(), 3u);
  EXPECT_EQ(sent[2].message, Msg(0x80, 60, 100));
  // Index 1 is the note-on, after the program change, and index 2 the note-off. Only a lower bound
  // is checked, since a real timer may fire late.
  EXPECT_GE(sent[2].time - sent[1].time, CMIDIPlayerLow::kNoteLength);
}

}  // namespace
}  // namespace ringsmith::playback
