// The transport on the capture device and a virtual clock: looping over the time selection, the
// end of playback, the preview output around playing, and restarts after changes.

#include "ringsmith/playback/playback_transport.h"

#include <gtest/gtest.h>

#include <vector>

#include "tests/ringsmith/playback/playback_test_support.h"

namespace ringsmith::playback {
namespace {

using namespace std::chrono_literals;
using midi::TimedMessage;
using playback_test::At;
using playback_test::SequenceBuilder;

// 480 ticks per quarter note at 480,000 microseconds per quarter note: a tick is a millisecond,
// a slice (and so a position report) 120 ticks.
class Transport : public playback_test::PlaybackFixture {
 protected:
  Transport() { sequence_.Tempo(0, 0, 480000); }

  std::vector<midi::ClockTime> NoteOnTimes(std::uint8_t note) const {
    std::vector<midi::ClockTime> times;
    for (const TimedMessage& m : SentWithStatus(0x90)) {
      if (((m.message >> 8) & 0x7F) == note) times.push_back(m.time);
    }
    return times;
  }

  SequenceBuilder sequence_{480};
};

TEST_F(Transport, PlaybackJumpsToTheSelectionAndLoopsOverIt) {
  sequence_.Note(0, 0, 100, 150, 50);  // before the selection
  sequence_.Note(0, 0, 500, 600, 60);
  host_.selection = {480, 960};
  PlayFrom(sequence_, 0);
  Run(2000ms);

  // The first report (tick 120) jumps to 480; each report past 960 (at 1080) starts again at
  // 480, 600 ticks after the stream before it started.
  EXPECT_EQ(NoteOnTimes(60), (std::vector<midi::ClockTime>{140ms, 740ms, 1340ms, 1940ms}));
  EXPECT_EQ(NoteOnTimes(50), (std::vector<midi::ClockTime>{100ms}));
  EXPECT_TRUE(player_->IsPlaying());
  EXPECT_EQ(transport_->state(), TransportState::playing);
}

TEST_F(Transport, SelectionShorterThanASliceStopsAtItsStart) {
  sequence_.Note(0, 0, 480, 2000, 60);
  host_.selection = {480, 599};
  PlayFrom(sequence_, 480);
  Run(500ms);

  EXPECT_FALSE(player_->IsPlaying());
  EXPECT_EQ(transport_->state(), TransportState::paused);
  EXPECT_EQ(player_->GetPosition(), 480u);
  EXPECT_EQ(owner_.positions.back(), 480u);
  EXPECT_EQ(NoteOnTimes(60).size(), 1u) << "stays paused instead of looping";
  EXPECT_TRUE(preview_->IsOutputOpen());
}

TEST_F(Transport, PlaybackEndsOnceThePositionPassesTheLastEventByAQuarterNote) {
  sequence_.Note(0, 0, 0, 960, 60);  // Duration 960: the end comes after 1440
  PlayFrom(sequence_, 0);
  Run(1559ms);
  EXPECT_TRUE(player_->IsPlaying()) << "the report at 1440 is not past the end";
  Run(1ms);

  EXPECT_FALSE(player_->IsPlaying());
  EXPECT_EQ(host_.ends, 1);
  EXPECT_EQ(transport_->state(), TransportState::stopped);
  EXPECT_EQ(host_.cursor, 0u);
  EXPECT_EQ(player_->GetPosition(), 0u);
  EXPECT_TRUE(preview_->IsOutputOpen());
}

TEST_F(Transport, PreviewOutputIsClosedWhilePlayingAndOpenAfterStop) {
  sequence_.Note(0, 0, 0, 960, 60);
  ASSERT_EQ(preview_->OpenOutput(), com::S_OK);
  PlayFrom(sequence_, 0);
  EXPECT_FALSE(preview_->IsOutputOpen());
  EXPECT_EQ(preview_->PlayNote(0, 60, 100, false), com::E_FAIL) << "previews are silent";
  Run(100ms);
  transport_->Stop();
  EXPECT_TRUE(preview_->IsOutputOpen());
  EXPECT_EQ(host_.displays,
            (std::vector<TransportState>{TransportState::playing, TransportState::stopped}));
  EXPECT_EQ(owner_.positions.back(), 0u);
  EXPECT_TRUE(errors_->empty());

  // Without a device the play request only moves the position, and the preview stays closed.
  ASSERT_EQ(player_->SelectDevice(CMIDIStreamPlayer::kNoDevice), com::S_OK);
  host_.cursor = 240;
  transport_->Play();
  EXPECT_FALSE(player_->IsPlaying());
  EXPECT_EQ(owner_.positions.back(), 240u);
  EXPECT_EQ(host_.displays.size(), 2u);
  EXPECT_EQ(host_.play_failures, 0);
}

TEST_F(Transport, ABurstOfDocumentChangesRestartsOnceFromThePosition) {
  sequence_.Note(0, 0, 0, 100, 60);
  PlayFrom(sequence_, 0);
  Run(500ms);  // the last report was at 480
  const std::uint32_t generation = player_->GetGenerationNumber();
  sequence_.Note(0, 0, 700, 800, 64);  // beyond what is queued already
  transport_->OnDocumentChanged();
  transport_->OnDocumentChanged();
  Run(1000ms);

  EXPECT_EQ(player_->GetGenerationNumber(), generation + 1);
  EXPECT_EQ(NoteOnTimes(64), (std::vector<midi::ClockTime>{500ms + 220ms}));
}

TEST_F(Transport, MuteChangeRestartsWithTheNewMuteState) {
  sequence_.Note(0, 0, 0, 100, 60);
  sequence_.Note(0, 0, 600, 700, 62);
  PlayFrom(sequence_, 0);
  Run(300ms);
  owner_.muted.insert({sequence_.TrackId(0), 0});
  transport_->OnMuteStateChanged();
  Run(1000ms);

  EXPECT_EQ(NoteOnTimes(60).size(), 1u);
  EXPECT_TRUE(NoteOnTimes(62).empty()) << "muted after the restart";
  EXPECT_EQ(SentWithStatus(0x80).back(), At(300ms + 700ms - 240ms, 0x80, 62, 100))
      << "its note-off still goes out";
}

TEST_F(Transport, MovingToAMarkerPlaysOnFromThereOnlyWhenPlaying) {
  sequence_.Note(0, 0, 0, 100, 60);
  sequence_.Note(0, 0, 1000, 1100, 62);
  PlayFrom(sequence_, 0);
  Run(200ms);
  transport_->MoveTo(960);
  Run(100ms);
  EXPECT_EQ(NoteOnTimes(62), (std::vector<midi::ClockTime>{200ms + 40ms}));
  EXPECT_EQ(owner_.positions.back(), 960u);

  transport_->Stop();
  Start();
  transport_->MoveTo(480);
  Run(500ms);
  EXPECT_FALSE(player_->IsPlaying());
  EXPECT_EQ(player_->GetPosition(), 480u);
  EXPECT_TRUE(SentWithStatus(0x90).empty());
}

}  // namespace
}  // namespace ringsmith::playback
