// The sample ringtones in resources/samples, as tools/samples/make_samples wrote them, load
// through the sequence's own file loader with everything they were made with.

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "platform/com/persist.h"
#include "tonebase/sequence/midi_sequence.h"

namespace tonebase {
namespace {

com::ComPtr<CMIDISequence> LoadSample(const char* name) {
  com::ComPtr<CMIDISequence> sequence = com::make<CMIDISequence>();
  const std::string path = std::string(RINGSMITH_SAMPLES_DIR) + "/" + name;
  const std::u16string wide(path.begin(), path.end());
  com::ComPtr<com::IPersistFile> file = sequence.query<com::IPersistFile>();
  EXPECT_EQ(file->Load(wide.c_str(), 0), com::S_OK) << path;
  return sequence;
}

TEST(ShippedSamples, TheOtaRingtoneHasItsMelodyTempoAndLoop) {
  com::ComPtr<CMIDISequence> sequence = LoadSample("ringsmith-demo.ott");
  ASSERT_EQ(sequence->tracks().size(), 1u);
  const CLocalMIDITrack& track = *sequence->FirstTrack();
  // Phrase A of 6 notes, the answer B of 6 notes played twice, A repeated, a closing note; the
  // tempo instruction of A comes again with its repeat.
  EXPECT_EQ(track.event_count(), 2u * (6 + 6 * 2 + 6 + 1) + 2);
  EXPECT_EQ(sequence->tempo_list().size(), 2u);
  std::uint32_t duration = 0;
  sequence->get_Duration(&duration);
  EXPECT_EQ(duration, 2400u + 2 * 1680 + 2400 + 1440);
}

TEST(ShippedSamples, ThePolyphonicRingtoneIsSpMidiWithFourPrioritisedChannels) {
  com::ComPtr<CMIDISequence> sequence = LoadSample("ringsmith-polyphony.mid");
  EXPECT_EQ(sequence->IsSPMIDI(), com::S_OK);
  EXPECT_EQ(sequence->tracks().size(), 5u);
  CMIDISequence::PriorityList list;
  ASSERT_EQ(sequence->GetPriorityList(&list), com::S_OK);
  EXPECT_EQ(list, (CMIDISequence::PriorityList{{0, 1}, {9, 3}, {1, 4}, {2, 7}}));
  for (const CMIDISequence::PriorityEntry& entry : list) {
    std::int32_t mip = -1;
    EXPECT_EQ(sequence->GetMIP(entry.channel, 1, &mip), com::S_OK);
    EXPECT_EQ(mip, entry.mip) << "channel " << int{entry.channel};
  }
}

}  // namespace
}  // namespace tonebase
