// The rows against the shipped SP-MIDI sample (four channels, priorities 1 to 4, cumulative MIP
// 1, 3, 4 and 7) with the 4-voice Kestrel Pip profile: the channel whose MIP exceeds the phone's
// polyphony is the one playback masks, and only its row wears the warning colour.

#include <gtest/gtest.h>

#include <QAbstractScrollArea>
#include <QImage>
#include <QWidget>

#include "tests/components/selector/selector_test_support.h"
#include "tonebase/midi_track.h"

namespace selector_test {
namespace {

// Takes the polyphony limit from the profile itself. The profile is first asserted to have 4
// voices, because the expected texts and the single masked row depend on that number.
class SelectorRows : public SelectorTest {
 protected:
  void SetUp() override {
    SelectorTest::SetUp();
    ASSERT_EQ(profile_.Load(PipProfilePath()), com::S_OK);
    ASSERT_EQ(profile_.GetPolyphony(), 4);
    sink_->profile = &profile_;
    sequence_ = LoadSequence(SamplePath());
    ASSERT_EQ(ctrl_->SetSequence(sequence_.get()), com::S_OK);
    ASSERT_EQ(ctrl_->SetPolyphonyLimit(profile_.GetPolyphony(), 1), com::S_OK);
  }

  com::ComPtr<tonebase::IMIDISequence> sequence_;
};

TEST_F(SelectorRows, TheSampleShowsItsPrioritiesMipsAndTheMaskedChannel) {
  // Registered in file order; shown in priority order.
  std::vector<TrackChannel> windows = TrackChannels(*sequence_);
  // Adding the windows backwards makes sure that the expected order comes from the priorities and
  // not from the order of the calls.
  std::reverse(windows.begin(), windows.end());
  AddWindows(windows);
  // A MIP equal to the limit still plays, so 4 of 4 is not masked and 7 of 4 is.
  EXPECT_EQ(HoverTexts(),
            (std::vector<std::u16string>{
                u"Synth, channel 1: priority 1, MIP 1 of 4 voices",
                u"Percussion, channel 10: priority 2, MIP 3 of 4 voices",
                u"Guitar, channel 2: priority 3, MIP 4 of 4 voices",
                u"Synth, channel 3: priority 4, MIP 7 of 4 voices, masked in playback",
            }));
}

TEST_F(SelectorRows, OnlyTheMaskedRowWearsTheWarningColour) {
  AddWindows(TrackChannels(*sequence_));
  const std::vector<RowSpan> rows = RowSpans();
  ASSERT_EQ(rows.size(), 4u);
  QWidget* viewport = List().viewport();
  const QImage image = viewport->grab().toImage();
  // The warning stripe runs down the left edge of a masked row: a strong red there.
  const auto warned = [&](const RowSpan& row) {
    // Reads one pixel close to the left edge at half the row's height. The bounds ask for a clear
    // red and not an exact shade, so a small change of the colour does not break the test.
    const QColor colour = image.pixelColor(1, (row.top + row.bottom) / 2);
    return colour.red() > 150 && colour.green() < 80 && colour.blue() < 80;
  };
  EXPECT_FALSE(warned(rows[0]));
  EXPECT_FALSE(warned(rows[1]));
  EXPECT_FALSE(warned(rows[2]));
  EXPECT_TRUE(warned(rows[3]));
}

TEST_F(SelectorRows, AFileWithoutPrioritiesKeepsTheWindowsInTheirOrder) {
  auto plain = LoadSequence({});
  com::ComPtr<tonebase::IMIDITrack> track;
  ASSERT_EQ(plain->GetTrack(0, track.put()), com::S_OK);
  com::ComPtr<tonebase::IMIDIChannelEvent> note;
  // One note on each channel puts all three into the document. The order 4, 9, 0 is not sorted, so
  // sorting by channel would show up in the result.
  for (const std::uint8_t channel : {4, 9, 0})
    ASSERT_EQ(track->InsertNote(channel, 0, 480, 60, 100, note.put()), com::S_OK);
  ASSERT_EQ(ctrl_->SetSequence(plain.get()), com::S_OK);
  AddWindows({{0, 4}, {0, 9}, {0, 0}});
  // Without priorities the windows keep the order they were added in, and the texts have no
  // priority or MIP part.
  EXPECT_EQ(HoverTexts(),
            (std::vector<std::u16string>{u"Piano, channel 5", u"Percussion, channel 10",
                                         u"Piano, channel 1"}));
}

// The name rule of the document windows, a row per case.
TEST_F(SelectorRows, RowsNameTheirChannelAsTheWindowTitlesDo) {
  struct Case {
    const char* what;
    std::uint8_t channel;
    std::vector<std::uint8_t> programs;  // program changes at ticks 0, 480, ...
    bool vibra;
    std::u16string name;
  };
  // The percussion channel and the vibra alert win over a program change: both cases have program
  // 33, which alone would give Guitar. With 33 at tick 0 and 80 at tick 480, the earlier one gives
  // the name and ",..." tells that there are more.
  const Case cases[] = {
      {"no program change: program 0", 3, {}, false, u"Piano"},
      {"one program change", 3, {33}, false, u"Guitar"},
      {"more than one: the first, marked", 3, {33, 80}, false, u"Guitar,..."},
      {"the percussion channel", 9, {33}, false, u"Percussion"},
      {"a vibra-alert channel", 3, {33}, true, u"Vibra Alert"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto sequence = LoadSequence({});
    com::ComPtr<tonebase::IMIDITrack> track;
    ASSERT_EQ(sequence->GetTrack(0, track.put()), com::S_OK);
    com::ComPtr<tonebase::IMIDIEvent> event;
    std::uint32_t time = 0;
    for (const std::uint8_t program : c.programs) {
      ASSERT_EQ(track->InsertChannelEvent(tonebase::mcProgramChange, c.channel, time, program, 0,
                                          event.put()),
                com::S_OK);
      time += 480;
    }
    com::ComPtr<tonebase::IMIDIChannelEvent> note;
    // The note puts the channel into the document even in the case that has no program change.
    ASSERT_EQ(track->InsertNote(c.channel, 0, 960, 60, 100, note.put()), com::S_OK);
    if (c.vibra) {
      ASSERT_EQ(track->EnableVibraAlert(c.channel, 1), com::S_OK);
    }
    ASSERT_EQ(ctrl_->SetSequence(sequence.get()), com::S_OK);
    AddWindows({{0, c.channel}});
    const std::vector<std::u16string> texts = HoverTexts();
    // The window takes the place of the channel's own row, so there is one row and not two.
    ASSERT_EQ(texts.size(), 1u);
    // Cut at ", channel" and not at the first comma, because a name such as "Guitar,..." has a
    // comma of its own.
    EXPECT_EQ(texts[0].substr(0, texts[0].find(u", channel")), c.name);
    // Each case adds its window under key 100 to the same control, so the key has to be freed
    // before the next one.
    ASSERT_EQ(ctrl_->RemoveWindow(100), com::S_OK);
  }
}

}  // namespace
}  // namespace selector_test
