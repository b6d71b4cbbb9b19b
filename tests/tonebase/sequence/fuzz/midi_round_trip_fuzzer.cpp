// libFuzzer target for the round trip of a file through the reader and the writer: arbitrary
// bytes loaded as a file, saved (in the mode the parity of the input's length chooses, so that
// the corpus is plain files shared with midi_file_fuzzer) and loaded again must give the same
// events, and a second save and load the same tracks and bytes. It also traps when a load
// answers anything but S_OK or E_FAIL and when a track comes out of time order.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "platform/com/memory_stream.h"
#include "tests/tonebase/sequence/midi_file_bytes.h"
#include "tonebase/sequence/midi_sequence.h"

namespace {

using tonebase::CMIDISequence;
using tonebase::file_testing::Bytes;
using tonebase::file_testing::Texts;

void Check(bool condition) {
  if (!condition) __builtin_trap();
}

void CheckTimeOrder(const CMIDISequence& sequence) {
  for (const auto& [id, track] : sequence.tracks()) {
    std::uint32_t previous = 0;
    for (auto it = track->list().begin(); !it.at_end(); ++it) {
      const std::uint32_t t = track->Find(*it)->time_stamp();
      Check(t >= previous);
      previous = t;
    }
  }
}

// Every event of every track, sorted; without the note-off velocities, which an optimised save
// does not keep, and without the channels of a MIP message: reading a first track split in two
// lists the channels of its second half, which the message may have lacked.
Texts AllEvents(const CMIDISequence& sequence, bool optimised) {
  Texts all;
  for (Texts& track : tonebase::file_testing::SequenceText(sequence)) {
    for (std::string& event : track) {
      const std::size_t status = event.find(' ') + 1;
      if (optimised && event[status] == '8') event.replace(event.size() - 2, 2, "00");
      if (event.compare(status, 14, "F0 7F 7F 0B 01") == 0) event.resize(status + 14);
      all.push_back(std::move(event));
    }
  }
  std::sort(all.begin(), all.end());
  return all;
}

// Loads into one of the sequences kept for every input (a load clears it first): making three
// sequences per input would cost more than the round trip itself.
CMIDISequence& Load(int slot, std::span<const std::uint8_t> bytes, std::int32_t mode,
                    com::HRESULT* hr) {
  static const com::ComPtr<CMIDISequence> sequences[] = {
      com::make<CMIDISequence>(), com::make<CMIDISequence>(), com::make<CMIDISequence>()};
  CMIDISequence& sequence = *sequences[slot];
  sequence.put_OptimisedSaveMode(mode);
  *hr = sequence.Load(com::CreateMemoryStream(bytes).get());
  return sequence;
}

// The bytes a save writes, or nothing when the save is refused; only a sequence spanning more
// ticks than a delta time holds may be refused (a gap between the events of a chunk may then
// be too long).
bool Save(CMIDISequence& sequence, Bytes* bytes) {
  auto out = com::CreateMemoryStream();
  const com::HRESULT hr = sequence.Save(out.get(), true);
  std::uint32_t duration = 0;
  sequence.get_Duration(&duration);
  Check(hr == com::S_OK || (hr == com::E_FAIL && duration > 0x0FFFFFFF));
  *bytes = tonebase::file_testing::BytesOf(*out);
  return hr == com::S_OK;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::int32_t mode = static_cast<std::int32_t>(size & 1);
  const auto bytes = std::span<const std::uint8_t>(data, size);

  com::HRESULT hr = com::S_OK;
  CMIDISequence& first = Load(0, bytes, mode, &hr);
  Check(hr == com::S_OK || hr == com::E_FAIL);
  CheckTimeOrder(first);
  if (hr != com::S_OK) return 0;

  tonebase::MIDITYPES type = tonebase::mtZero;
  std::uint32_t ticks = 0;
  first.get_PersistType(&type);
  first.get_TicksPerQuarterNote(&ticks);
  const bool savable = (type == tonebase::mtZero || type == tonebase::mtOne) && ticks <= 0x7FFF;
  if (!savable) {
    auto out = com::CreateMemoryStream();
    Check(first.Save(out.get(), true) == com::E_FAIL && out->bytes().empty());
    return 0;
  }

  Bytes saved;
  if (!Save(first, &saved)) return 0;
  CMIDISequence& second = Load(1, saved, mode, &hr);
  Check(hr == com::S_OK);
  Check(AllEvents(second, mode != 0) == AllEvents(first, mode != 0));
  Bytes saved_again, saved_third;
  Check(Save(second, &saved_again));
  CMIDISequence& third = Load(2, saved_again, mode, &hr);
  Check(hr == com::S_OK);
  Check(tonebase::file_testing::SequenceText(third) ==
        tonebase::file_testing::SequenceText(second));
  Check(Save(third, &saved_third) && saved_third == saved_again);
  return 0;
}
