// Writes the seed corpus of the file reader's fuzz targets: small Standard MIDI Files saved by
// the sequence's own writer in both save modes, and files as they come from outside: an SP-MIDI
// file whose MIP values pass 127, and files whose chunk lengths lie. The build runs it, so the
// saved seeds always come from the writer as it stands.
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
using tonebase::file_testing::FileHeader;
using tonebase::file_testing::MidiFile;
using tonebase::file_testing::TrackChunk;
using tonebase::file_testing::operator+;

bool WriteFile(const std::filesystem::path& path, const Bytes& bytes) {
  std::ofstream file(path, std::ios::binary);
  file.write(reinterpret_cast<const char*>(bytes.data()),
             static_cast<std::streamsize>(bytes.size()));
  return static_cast<bool>(file);
}

bool WriteSeed(const std::filesystem::path& folder, const std::string& name,
               CMIDISequence& sequence, std::int32_t mode) {
  sequence.put_OptimisedSaveMode(mode);
  auto out = com::CreateMemoryStream();
  if (sequence.Save(out.get(), false) != com::S_OK) return false;
  return WriteFile(folder / (name + (mode != 0 ? "_optimised" : "_plain")),
                   tonebase::file_testing::BytesOf(*out));
}

// An SP-MIDI file whose MIP message claims 200 for its first channel, and whose notes make the
// cumulative MIP of the second channel 138: all 128 keys of channel 0 and ten of channel 1 held
// together. Phones' files carry such values; a MIP byte above 127 is legal in the message.
Bytes SpMidiAbove127() {
  Bytes body = {0x00, 0xF0, 0x09, 0x7F, 0x7F, 0x0B, 0x01, 0x00, 0xC8, 0x01, 0xFF, 0xF7};
  const auto note = [&](std::uint8_t delta, std::uint8_t status, std::uint8_t key) {
    body.insert(body.end(),
                {delta, status, key, static_cast<std::uint8_t>(status >= 0x90 ? 100 : 0)});
  };
  for (int key = 0; key < 128; ++key)
    note(0, 0x90, static_cast<std::uint8_t>(key));
  for (int key = 60; key < 70; ++key)
    note(0, 0x91, static_cast<std::uint8_t>(key));
  note(0x60, 0x80, 0);
  for (int key = 1; key < 128; ++key)
    note(0, 0x80, static_cast<std::uint8_t>(key));
  for (int key = 60; key < 70; ++key)
    note(0, 0x81, static_cast<std::uint8_t>(key));
  return MidiFile(0, 96, {body});
}

// Files whose lengths do not match what follows them, as truncated downloads and careless
// writers leave them.
struct LyingFile {
  const char* name;
  Bytes bytes;
};
std::vector<LyingFile> LyingChunkLengths() {
  const Bytes notes = {0x00, 0x90, 0x3C, 0x64, 0x60, 0x80, 0x3C, 0x00};
  Bytes long_track = FileHeader(1, 2, 96) + TrackChunk(notes) + TrackChunk(notes);
  long_track[14 + 4 + 3] = 0xF0;  // the first chunk claims 240 bytes more than it has
  Bytes huge_track = FileHeader(0, 1, 96) + TrackChunk(notes);
  for (int i = 0; i < 4; ++i)
    huge_track[14 + 4 + i] = 0xFF;  // 4 GiB announced
  Bytes short_track = FileHeader(1, 2, 96) + TrackChunk(notes) + TrackChunk(notes);
  short_track[14 + 4 + 3] = 5;  // ends inside the second event
  Bytes long_header = FileHeader(1, 1, 96, 100) + TrackChunk(notes);
  Bytes short_header = FileHeader(1, 1, 96, 2) + TrackChunk(notes);
  Bytes more_tracks = FileHeader(1, 9, 96) + TrackChunk(notes) + TrackChunk(notes);
  return {{"lying_track_length_long", long_track},     {"lying_track_length_4g", huge_track},
          {"lying_track_length_short", short_track},   {"lying_header_length_long", long_header},
          {"lying_header_length_short", short_header}, {"lying_track_count", more_tracks}};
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
  ok &= WriteFile(folder / "sp_midi_mip_above_127", SpMidiAbove127());
  for (const LyingFile& file : LyingChunkLengths())
    ok &= WriteFile(folder / file.name, file.bytes);
  return ok ? 0 : 1;
}
