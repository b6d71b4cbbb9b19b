// Offline playback and rendering as the tool and the editor use them: the audio handed on in
// bounded blocks after its length, the length limit, a cancel from another thread, and a sequence
// without time division refused at once.

#include "ringsmith/playback/offline_playback.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "ringsmith/playback/playback_status.h"
#include "tests/ringsmith/playback/playback_test_support.h"

namespace ringsmith::playback {
namespace {

using namespace std::chrono_literals;
using playback_test::SequenceBuilder;

// Records what the rendering hands on: the length announced and the size of every block.
class CountingSink final : public AudioSink {
 public:
  com::HRESULT Begin(std::uint64_t frames, std::uint32_t rate) override {
    ++begins;
    announced = frames;
    sample_rate = rate;
    return com::S_OK;
  }
  com::HRESULT Write(std::span<const std::int16_t> samples) override {
    // Samples are interleaved stereo, so two of them make one frame. Frames are counted to match
    // the length that Begin announces.
    written += samples.size() / 2;
    largest_block = std::max(largest_block, samples.size() / 2);
    // Only positive peaks count here, as loudest starts at 0; that is enough to tell a note from
    // near silence.
    for (std::int16_t s : samples)
      loudest = std::max<int>(loudest, s);
    // The block is counted before the failure is returned, so written includes the block that was
    // refused.
    return fail_writes ? com::hresult_from_errno(28) : com::S_OK;
  }

  int begins = 0;
  std::uint64_t announced = 0, written = 0;
  std::size_t largest_block = 0;
  std::uint32_t sample_rate = 0;
  int loudest = 0;
  bool fail_writes = false;
};

// The profile off and General MIDI mapping on: the ringtone plays as it stands.
PlaybackSettings PlainSettings() {
  PlaybackSettings settings;
  settings.enable_profile = false;
  settings.limit_polyphony = false;
  return settings;
}

class OfflinePlaybackTest : public ::testing::Test {
 protected:
  test_support::ScopedEnv capture_{"RINGSMITH_MIDI_CAPTURE", "1"};
  PlaybackSettings settings_ = PlainSettings();
  profiles::PhoneProfile profile_;
};

TEST_F(OfflinePlaybackTest, AudioGoesToTheSinkInBoundedBlocksAfterItsLength) {
  SequenceBuilder sequence(96);
  sequence.Note(0, 0, 0, 96 * 40, 60);  // twenty seconds at the default tempo
  CountingSink sink;
  OfflinePlayback playback;
  std::string detail;
  // The sink form passes the audio on block by block, and detail is printed only if the call
  // fails.
  ASSERT_EQ(RenderPlaybackAudio(*sequence.get(), settings_, profile_, {}, sink, &playback, &detail),
            com::S_OK)
      << detail;
  EXPECT_EQ(sink.begins, 1);
  EXPECT_EQ(sink.written, sink.announced) << "the length told first is the length written";
  // The note ends at 20 seconds (3840 ticks are 40 quarter notes of half a second). The expected
  // length adds up to 21.625 seconds, so the audio has to go on beyond the note-off.
  EXPECT_NEAR(static_cast<double>(sink.written) / sink.sample_rate, 20.5 + 0.125 + 1, 0.01);
  // 32768 frames of two 16-bit samples are 131072 bytes, or 128 KiB.
  EXPECT_LE(sink.largest_block, 32768u) << "no block holds more than 128 KiB of audio";
  EXPECT_GT(sink.loudest, 100)
      << "not silent: FluidSynth dithers by one step, a note is far louder";

  // The same into memory.
  std::vector<std::int16_t> pcm;
  ASSERT_EQ(RenderPlaybackAudio(*sequence.get(), settings_, profile_, {}, &pcm, &playback, &detail),
            com::S_OK);
  // The vector holds single samples while written counts frames, hence the factor 2.
  EXPECT_EQ(pcm.size(), 2 * sink.written);
}

TEST_F(OfflinePlaybackTest, LimitsEndPlaybackThatGoesOnTooLongOrIsCancelled) {
  SequenceBuilder sequence(96);
  // 7200 quarter notes at half a second each make 3600 seconds, far beyond both the ten-second
  // limit and the point where the second part cancels.
  sequence.Note(0, 0, 0, 96 * 7200, 60);  // an hour
  OfflinePlayback playback;
  std::string detail;
  OfflineLimits limits;
  limits.max_length = 10s;
  std::vector<OfflineStage> stages;
  // Recording the stages shows that progress was reported before the refusal, although the sink
  // never saw a Begin.
  limits.progress = [&](OfflineStage stage, midi::ClockTime) { stages.push_back(stage); };
  CountingSink sink;
  EXPECT_EQ(RenderPlaybackAudio(*sequence.get(), settings_, profile_, {}, sink, &playback, &detail,
                                limits),
            PLAYBACK_E_TOOLONG);
  EXPECT_EQ(sink.begins, 0) << "nothing written of what is refused";
  EXPECT_FALSE(stages.empty());
  EXPECT_TRUE(midi::captured_messages().empty()) << "the capture log is left empty";

  std::atomic<bool> cancel{false};
  // Without a length limit only the cancel flag can end the second call early. The limits still
  // point to the local flag, which therefore has to outlive that call.
  limits.max_length = midi::kNoDeadline;
  limits.cancel = &cancel;
  // This replaces the first callback. The flag is set once more than 30 seconds have been reached,
  // so the call has to notice it while under way, not just at its beginning.
  limits.progress = [&](OfflineStage, midi::ClockTime reached) {
    if (reached > 30s) cancel = true;
  };
  EXPECT_EQ(
      CaptureOfflinePlayback(*sequence.get(), settings_, profile_, &playback, &detail, limits),
      com::E_ABORT);
}

TEST_F(OfflinePlaybackTest, WriteFailuresAndASequenceWithoutTimeDivisionFailAtOnce) {
  SequenceBuilder sequence(96);
  sequence.Note(0, 0, 0, 96 * 4, 60);
  CountingSink full;
  full.fail_writes = true;
  OfflinePlayback playback;
  std::string detail;
  // The sink's own error code has to come back unchanged, not as a general failure.
  EXPECT_EQ(RenderPlaybackAudio(*sequence.get(), settings_, profile_, {}, full, &playback, &detail),
            com::hresult_from_errno(28));
  // One full block of 32768 frames is counted; a further Write after the failure would raise the
  // number.
  EXPECT_EQ(full.written, 32768u) << "the first refused block ends the rendering";

  SequenceBuilder timeless(0);
  timeless.Note(0, 0, 0, 10, 60);
  CountingSink sink;
  // The refusal comes before Begin, so the sink stays untouched, and detail names the division
  // that was refused.
  EXPECT_EQ(RenderPlaybackAudio(*timeless.get(), settings_, profile_, {}, sink, &playback, &detail),
            PLAYBACK_E_NOTIMEDIVISION);
  EXPECT_EQ(detail, "time division 0 cannot be played");
  EXPECT_EQ(sink.begins, 0);

  // The playable sequence is used again here, so the missing SoundFont is the only reason left to
  // fail. The flag synthesizer_refused tells this case from a fault of the sequence or the sink.
  AudioRenderOptions missing;
  missing.soundfont = "/nonexistent/none.sf2";
  EXPECT_EQ(
      RenderPlaybackAudio(*sequence.get(), settings_, profile_, missing, sink, &playback, &detail),
      com::STG_E_FILENOTFOUND);
  EXPECT_TRUE(playback.synthesizer_refused);
  EXPECT_EQ(detail, "the SoundFont '/nonexistent/none.sf2' does not exist");
}

}  // namespace
}  // namespace ringsmith::playback
