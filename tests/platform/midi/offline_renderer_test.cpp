// Offline rendering through FluidSynth and the WAV files it is saved in.

#include "platform/midi/offline_renderer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <iterator>
#include <vector>

#include "platform/midi/wav_file.h"
#include "tests/support/temp_dir.h"

namespace midi {
namespace {

using namespace std::chrono_literals;

// Frames per second. Tests count in frames, and the interleaved stereo output holds two samples
// for each.
constexpr std::uint32_t kRate = 22050;

std::unique_ptr<OfflineRenderer> make_renderer() {
  std::unique_ptr<OfflineRenderer> renderer;
  // A failure here does not stop the caller, which is why each test asserts that it got a renderer
  // before using it.
  EXPECT_EQ(OfflineRenderer::create({"", kRate}, renderer), com::S_OK);
  return renderer;
}

// The squares are summed as doubles because a few full-scale samples would overflow an int. An
// empty range gives 0 instead of dividing by zero.
double rms(const std::int16_t* begin, const std::int16_t* end) {
  double sum = 0;
  for (const std::int16_t* sample = begin; sample != end; ++sample)
    sum += double(*sample) * *sample;
  return begin == end ? 0 : std::sqrt(sum / double(end - begin));
}

TEST(OfflineRenderer, PlaysNotesFromTheirFrameOnAndRendersTheTail) {
  auto renderer = make_renderer();
  ASSERT_TRUE(renderer);
  // Times turn into frames: 500 ms is frame 11025 and 1500 ms is frame 33075.
  const std::vector<TimedMessage> messages = {
      {500ms, 0x00643C90},  {500ms, 0x00644090},  {500ms, 0x00644390},  // a C major chord
      {1500ms, 0x00003C80}, {1500ms, 0x00004080}, {1500ms, 0x00004380},
  };
  std::vector<std::int16_t> pcm;
  ASSERT_EQ(renderer->render_messages(messages, 250ms, pcm), com::S_OK);

  const std::size_t note_frame = kRate / 2;
  // The tail of 250 ms is 5512.5 frames, and the half frame is dropped: 33075 + 5512 = 38587
  // frames, or 77174 samples.
  EXPECT_EQ(pcm.size(), 2 * (kRate * 3 / 2 + kRate / 4)) << "up to the last message, then the tail";
  EXPECT_EQ(renderer->frames_rendered(), pcm.size() / 2);
  // FluidSynth dithers its 16-bit output by one step; anything louder is sound.
  const auto loudest = [](auto begin, auto end) {
    int peak = 0;
    // Each sample is widened to int before abs, so -32768 has a positive counterpart.
    for (auto sample = begin; sample != end; ++sample)
      peak = std::max(peak, std::abs(int{*sample}));
    return peak;
  };
  EXPECT_LE(loudest(pcm.begin(), pcm.begin() + 2 * note_frame), 1)
      << "silent before the first note-on";
  // 400 samples are 200 frames, about 9 ms at this rate.
  EXPECT_GT(loudest(pcm.begin() + 2 * note_frame, pcm.begin() + 2 * note_frame + 400), 100)
      << "sounding within 10 ms of its frame";
  // The window is the half second after the note-ons, well before the note-offs at 1500 ms, so it
  // measures held notes and no release.
  const double level = rms(pcm.data() + 2 * note_frame, pcm.data() + 2 * (note_frame + kRate / 2));
  EXPECT_GT(level, 300.0) << "the chord sounds";
}

TEST(OfflineRenderer, RefusesMessagesOutOfOrderAndRendersNothing) {
  auto renderer = make_renderer();
  ASSERT_TRUE(renderer);
  // Each message is valid alone; the second is refused for being earlier than the first.
  const std::vector<TimedMessage> messages = {{1s, 0x00643C90}, {500ms, 0x00003C80}};
  std::vector<std::int16_t> pcm;
  EXPECT_EQ(renderer->render_messages(messages, 0ms, pcm), com::E_INVALIDARG);
  const std::vector<TimedMessage> negative = {{-1ms, 0x00643C90}};
  EXPECT_EQ(renderer->render_messages(negative, 0ms, pcm), com::E_INVALIDARG);
  // The output is untouched and the frame count is still 0, so the list is checked before any part
  // of it is rendered.
  EXPECT_TRUE(pcm.empty());
  EXPECT_EQ(renderer->frames_rendered(), 0u);
  EXPECT_EQ(renderer->send(0xF0), com::E_INVALIDARG);
}

TEST(OfflineRenderer, RefusesAMissingSoundFontAndAnOddSampleRate) {
  std::unique_ptr<OfflineRenderer> renderer;
  EXPECT_EQ(OfflineRenderer::create({"/nonexistent/none.sf2", kRate}, renderer),
            com::STG_E_FILENOTFOUND);
  EXPECT_EQ(OfflineRenderer::create({"", 100}, renderer), com::E_INVALIDARG);
  // Neither refusal may leave a half-made renderer in the caller's pointer.
  EXPECT_FALSE(renderer);
}

std::uint32_t le32(const std::vector<unsigned char>& bytes, std::size_t at) {
  // The top byte is cast before the shift because a byte of 0x80 or more moved up by 24 would not
  // fit an int. The bytes 44 AC 00 00 give 0x44 + 0xAC00 = 44100.
  return bytes[at] | bytes[at + 1] << 8 | bytes[at + 2] << 16 | std::uint32_t(bytes[at + 3]) << 24;
}

TEST(WavFile, WritesAHeaderThatDescribesTheSamples) {
  test_support::TempDir dir;
  // The values cover both ends of the 16-bit range, the sign, and a number whose two bytes differ
  // in order.
  const std::vector<std::int16_t> samples = {0, 1, -1, 32767, -32768, 256};
  ASSERT_EQ(write_wav_file(dir / "out.wav", samples, 44100, 2), com::S_OK);

  std::ifstream file(dir / "out.wav", std::ios::binary);
  const std::vector<unsigned char> bytes((std::istreambuf_iterator<char>(file)),
                                         std::istreambuf_iterator<char>());
  ASSERT_EQ(bytes.size(), 44u + 12u);
  EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + 4), "RIFF");
  // The RIFF size leaves out the 8 bytes of its own tag and length: 56 - 8 = 48.
  EXPECT_EQ(le32(bytes, 4), 36u + 12u);
  EXPECT_EQ(std::string(bytes.begin() + 8, bytes.begin() + 16), "WAVEfmt ");
  EXPECT_EQ(le32(bytes, 24), 44100u);
  // Bytes per second: 44100 frames of two channels with two bytes each.
  EXPECT_EQ(le32(bytes, 28), 44100u * 4);
  EXPECT_EQ(bytes[22], 2);  // channels
  EXPECT_EQ(std::string(bytes.begin() + 36, bytes.begin() + 40), "data");
  EXPECT_EQ(le32(bytes, 40), 12u);
  const std::vector<unsigned char> data(bytes.begin() + 44, bytes.end());
  // Samples are stored low byte first: 256 becomes 0, 1 and -32768 becomes 0, 0x80.
  EXPECT_EQ(data, (std::vector<unsigned char>{0, 0, 1, 0, 0xFF, 0xFF, 0xFF, 0x7F, 0, 0x80, 0, 1}));
}

TEST(WavFile, RefusesWhatIsNotWholeFramesAndPathsItCannotWrite) {
  test_support::TempDir dir;
  const std::vector<std::int16_t> odd = {1, 2, 3};
  EXPECT_EQ(write_wav_file(dir / "odd.wav", odd, 44100, 2), com::E_INVALIDARG);
  // Three samples would make one whole frame of three channels, so here the channel count itself
  // is refused.
  EXPECT_EQ(write_wav_file(dir / "odd.wav", odd, 44100, 3), com::E_INVALIDARG);
  // With one channel the samples are in order, which leaves the missing folder as the reason to
  // fail.
  EXPECT_TRUE(com::failed(write_wav_file(dir / "missing" / "x.wav", odd, 44100, 1)));
}

}  // namespace
}  // namespace midi
