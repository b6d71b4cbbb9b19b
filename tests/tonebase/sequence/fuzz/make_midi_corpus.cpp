// Writes the seed corpus of the file-load fuzz target: small Standard MIDI Files saved by the
// sequence's own writer, in both save modes, each behind the mode byte that the target reads
// first. The build runs it, so the seeds always come from the writer as it stands.
//
//   make_midi_corpus <folder>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "platform/com/bstr.h"
#include "tests/tonebase/sequence/midi_file_bytes.h"
#include "tonebase/sequence/midi_sequence.h"

namespace {

using tonebase::CMIDISequence;
using tonebase::file_testing::Bytes;

bool WriteSeed(const std::filesystem::path& folder, const std::string& name,
               CMIDISequence& sequence, std::int32_t mode) {
  sequence.put_OptimisedSaveMode(mode);
  auto out = com::CreateMemoryStream();
  if (sequence.Save(out.get(), false) != com::S_OK) return false;
  const Bytes bytes = tonebase::file_testing::BytesOf(*out);
  std::ofstream file(folder / (name + "_mode" + std::to_string(mode)), std::ios::binary);
  file.put(static_cast<char>(mode));
  file.write(reinterpret_cast<const char*>(bytes.data()),
             static_cast<std::streamsize>(bytes.size()));
  return static_cast<bool>(file);
}

// A sequence made through the interface: name, copyright, time signature, a second track.
com::ComPtr<CMIDISequence> Composed(tonebase::MIDITYPES type) {
  auto sequence = com::make<CMIDISequence>();
  sequence->put_PersistType(type);
  sequence->put_TicksPerQuarterNote(96);
  sequence->put_SequenceName(com::Bstr(u"Seed").get());
  sequence->put_CopyrightNotice(com::Bstr(u"(c)").get());
  sequence->SetTimeSignature(3, 4);
  tonebase::CLocalMIDITrack& first = *sequence->FirstTrack();
  const std::uint8_t tempo[] = {0x07, 0xA1, 0x20};
  first.InsertMetaEvent(0x51, 0, tempo, sizeof tempo, false, false);
  first.InsertNote(0, 0, 96, 60, 100, false);
  first.InsertChannelEvent(0xC0, 1, 0, 5, 0, false);
  com::ComPtr<tonebase::IMIDITrack> added;
  sequence->AddTrack(added.put());
  tonebase::CLocalMIDITrack& second = *sequence->FindTrack(sequence->tracks().rbegin()->first);
  second.InsertNote(1, 48, 144, 64, 90, false);
  second.InsertChannelEvent(0xE0, 1, 60, 0, 64, false);
  const std::uint8_t exclusive[] = {0x7E, 0x7F, 0x09, 0x01, 0xF7};
  second.InsertSystemEvent(0xF0, 0, exclusive, sizeof exclusive, false);
  return sequence;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: make_midi_corpus <folder>\n");
    return 2;
  }
  const std::filesystem::path folder = argv[1];
  std::filesystem::create_directories(folder);
  bool ok = true;
  for (const std::int32_t mode : {0, 1}) {
    auto empty = com::make<CMIDISequence>();
    ok &= WriteSeed(folder, "new_sequence", *empty, mode);
    ok &= WriteSeed(folder, "composed_format0", *Composed(tonebase::mtZero), mode);
    ok &= WriteSeed(folder, "composed_format1", *Composed(tonebase::mtOne), mode);
    for (std::uint32_t seed = 0; seed < 12; ++seed) {
      auto sequence = com::make<CMIDISequence>();
      if (sequence->Load(
              tonebase::file_testing::StreamOf(tonebase::file_testing::RandomMidiFile(seed))
                  .get()) != com::S_OK)
        return 1;
      ok &= WriteSeed(folder, "random" + std::to_string(seed), *sequence, mode);
    }
  }
  return ok ? 0 : 1;
}
