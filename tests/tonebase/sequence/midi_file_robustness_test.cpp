// Files as outside input: every truncation and random damage of valid files gives a loaded
// sequence or the file error, and whatever loads survives a save and a load unchanged.

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "tests/tonebase/sequence/midi_file_bytes.h"
#include "tonebase/sequence/midi_sequence.h"

namespace tonebase {
namespace {

using file_testing::Bytes;
using file_testing::BytesOf;
using file_testing::MidiFile;
using file_testing::RandomMidiFile;
using file_testing::SequenceText;
using file_testing::StreamOf;
using file_testing::Texts;
using file_testing::operator+;

com::HRESULT Load(CMIDISequence& sequence, const Bytes& bytes) {
  return sequence.Load(StreamOf(bytes).get());
}

Bytes Save(CMIDISequence& sequence) {
  com::ComPtr<com::MemoryStream> out = com::CreateMemoryStream();
  EXPECT_EQ(sequence.Save(out.get(), true), com::S_OK);
  return BytesOf(*out);
}

bool IsPrefix(const Texts& part, const Texts& whole) {
  return part.size() <= whole.size() && std::equal(part.begin(), part.end(), whole.begin());
}

// Every event of every track, in one sorted list: what a save may move between chunks (the
// split of a first track, the merge of format 0) keeps this the same. An optimised save keeps
// no note-off velocity, so that is left out for it; and reading a first track split in two
// lists the channels of its second half in a MIP message that lacked them, so the message's
// channels are left out too.
Texts AllEvents(const CMIDISequence& sequence, bool without_note_off_velocity) {
  Texts all;
  for (Texts& track : SequenceText(sequence)) {
    for (std::string& event : track) {
      const std::size_t status = event.find(' ') + 1;
      if (without_note_off_velocity && event[status] == '8')
        event.replace(event.size() - 2, 2, "00");
      if (event.compare(status, 14, "F0 7F 7F 0B 01") == 0) event.resize(status + 14);
      all.push_back(std::move(event));
    }
  }
  std::sort(all.begin(), all.end());
  return all;
}

// Loads the bytes, then saves and loads twice: the events survive the first save (they may move
// between chunks), the layout the second, and the bytes of the second and third saves agree.
void ExpectRoundTrip(const Bytes& file, std::int32_t save_mode) {
  auto first = com::make<CMIDISequence>();
  ASSERT_EQ(Load(*first, file), com::S_OK);
  MIDITYPES type = mtZero;
  std::uint32_t ticks = 0;
  first->get_PersistType(&type);
  first->get_TicksPerQuarterNote(&ticks);
  if ((type != mtZero && type != mtOne) || ticks > 0x7FFF) return;  // not savable
  first->put_OptimisedSaveMode(save_mode);
  const Bytes saved = Save(*first);

  auto second = com::make<CMIDISequence>();
  second->put_OptimisedSaveMode(save_mode);
  ASSERT_EQ(Load(*second, saved), com::S_OK);
  EXPECT_EQ(AllEvents(*second, save_mode != 0), AllEvents(*first, save_mode != 0));
  const Bytes saved_again = Save(*second);

  auto third = com::make<CMIDISequence>();
  third->put_OptimisedSaveMode(save_mode);
  ASSERT_EQ(Load(*third, saved_again), com::S_OK);
  EXPECT_EQ(SequenceText(*third), SequenceText(*second));
  EXPECT_EQ(Save(*third), saved_again);
}

// The small files the other tests read, and random ones.
std::vector<Bytes> FilesToTry() {
  const Bytes notes = {0x00, 0x90, 0x3C, 0x64, 0x60, 0x80, 0x3C, 0x40,
                       0x00, 0x90, 0x40, 0x50, 0x10, 0xE0, 0x00, 0x40};
  const Bytes meta = {0x00, 0xFF, 0x51, 0x03, 0x07, 0xA1, 0x20, 0x00, 0xFF, 0x03, 0x02, 'A', 'B'};
  const Bytes system = {0x00, 0xF0, 0x05, 0x7E, 0x7F, 0x09, 0x01,
                        0xF7, 0x00, 0xF8, 0x05, 0xF2, 0x01, 0x02};
  std::vector<Bytes> files = {
      MidiFile(0, 96, {notes}),
      MidiFile(1, 480, {meta, notes, system + notes}),
      MidiFile(1, 96, {meta + notes, notes}),    // channel events in the first track: split
      MidiFile(0, 120, {meta + notes, system}),  // two chunks in format 0: merged
      MidiFile(1, 0, {notes}),
  };
  for (std::uint32_t seed = 0; seed < 80; ++seed)
    files.push_back(RandomMidiFile(seed));
  return files;
}

TEST(MidiFileRoundTrip, LoadSaveLoadKeepsEveryEvent) {
  int index = 0;
  for (const Bytes& file : FilesToTry()) {
    for (const std::int32_t mode : {0, 1}) {
      SCOPED_TRACE("file " + std::to_string(index) + ", save mode " + std::to_string(mode));
      ExpectRoundTrip(file, mode);
    }
    ++index;
  }
}

TEST(MidiFileBadInput, EveryTruncationLoadsAPrefixOrFails) {
  const Bytes file = FilesToTry()[1];
  auto sequence = com::make<CMIDISequence>();
  ASSERT_EQ(Load(*sequence, file), com::S_OK);
  const std::vector<Texts> whole = SequenceText(*sequence);
  ASSERT_EQ(whole.size(), 3u);

  for (std::size_t size = 0; size < file.size(); ++size) {
    SCOPED_TRACE("first " + std::to_string(size) + " bytes");
    const com::HRESULT hr = Load(*sequence, Bytes(file.begin(), file.begin() + size));
    const std::vector<Texts> part = SequenceText(*sequence);
    if (size == 0) {
      // No header: an empty stream is an empty track.
      EXPECT_EQ(hr, com::S_OK);
      EXPECT_EQ(part, std::vector<Texts>{{}});
    } else if (size < 14) {
      EXPECT_EQ(hr, com::E_FAIL);
      EXPECT_TRUE(part.empty());
    } else {
      // The tracks before the cut whole, the one it falls in as far as it got (or dropped).
      EXPECT_EQ(hr, com::S_OK);
      ASSERT_LE(part.size(), whole.size());
      for (std::size_t t = 0; t < part.size(); ++t) {
        if (t + 1 < part.size())
          EXPECT_EQ(part[t], whole[t]);
        else
          EXPECT_TRUE(IsPrefix(part[t], whole[t]));
      }
    }
  }
}

TEST(MidiFileBadInput, RandomDamageGivesALoadOrTheFileErrorAndWhatLoadsRoundTrips) {
  std::mt19937 random(2024);
  for (std::uint32_t round = 0; round < 400; ++round) {
    Bytes file = RandomMidiFile(round % 50);
    const std::uint32_t flips = 1 + random() % 4;
    for (std::uint32_t i = 0; i < flips; ++i)
      file[random() % file.size()] ^= static_cast<std::uint8_t>(1 + random() % 255);
    SCOPED_TRACE("round " + std::to_string(round));
    auto sequence = com::make<CMIDISequence>();
    const com::HRESULT hr = Load(*sequence, file);
    ASSERT_TRUE(hr == com::S_OK || hr == com::E_FAIL) << hr;
    if (hr == com::S_OK) ExpectRoundTrip(file, 0);
  }
}

}  // namespace
}  // namespace tonebase
