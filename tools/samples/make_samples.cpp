// make_samples: writes the ringtones that Ringsmith Studio ships as samples, all composed here,
// so that no ringtone from elsewhere is ever needed:
//   ringsmith-demo.ott       a monophonic OTA ringtone with a title, tempo, volume, scale
//                            changes, a looped pattern and a repeated one
//   ringsmith-polyphony.mid  an SP-MIDI Standard MIDI File (format 1): melody, drums, bass and
//                            chords on four channels with their priorities and MIP message
// With --fuzz-seeds it writes instead the seed inputs of the OTA import's fuzzing target.
//
// usage: make_samples FOLDER
//        make_samples --fuzz-seeds FOLDER

#include <cstdio>
#include <cstring>
#include <span>
#include <string>
#include <vector>

#include "platform/com/memory_stream.h"
#include "tonebase/sequence/midi_sequence.h"
#include "tonebase/sequence/ota_writer.h"

namespace {

using tonebase::OtaInstruction;
using tonebase::OtaPattern;
using tonebase::OtaSong;
using I = OtaInstruction;
using Bytes = std::vector<std::uint8_t>;

// Note values of the ringtone format: 1 = C up to 12 = B.
enum : std::uint8_t { C = 1, D = 3, E = 5, F = 6, G = 8, A = 10, B = 12 };
// Durations: 2 quarter, 3 eighth, 4 sixteenth.
constexpr std::uint8_t kQuarter = 2, kEighth = 3, kSixteenth = 4, kHalf = 1;

bool WriteFile(const std::string& path, std::span<const std::uint8_t> bytes) {
  std::FILE* file = std::fopen(path.c_str(), "wb");
  if (!file) return false;
  const bool written = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
  return std::fclose(file) == 0 && written;
}

// A bright little phrase, its answer played twice, and the phrase again.
Bytes DemoRingtone() {
  OtaSong song;
  song.title = u"Ringsmith";
  song.patterns = {
      {0,
       0,
       {I::Tempo(14), I::Volume(11), I::Style(1), I::Scale(1),  // 125 bpm
        I::Note(E, kEighth), I::Note(G, kEighth), I::Note(C, kQuarter), I::Scale(2),
        I::Note(C, kEighth), I::Scale(1), I::Note(B, kEighth), I::Note(G, kQuarter, 1),
        I::Pause(kEighth)}},
      {1,
       1,
       {I::Note(A, kSixteenth), I::Note(G, kSixteenth), I::Note(F, kEighth), I::Note(E, kEighth),
        I::Note(D, kEighth), I::Note(E, kQuarter), I::Pause(kEighth)}},
      {0, 0, {}},
      {2, 0, {I::Volume(13), I::Note(C, kHalf, 1)}},
  };
  return tonebase::WriteOtaRingtone({song});
}

// Four channels in four tracks after a conductor track, written by the library's own writer,
// which also computes the MIP values.
bool PolyphonicRingtone(Bytes* out) {
  com::ComPtr<tonebase::CMIDISequence> sequence = com::make<tonebase::CMIDISequence>();
  const std::uint32_t q = sequence->ticks_per_quarter_note();
  sequence->put_PersistType(tonebase::mtOne);
  tonebase::CLocalMIDITrack& conductor = *sequence->FirstTrack();
  const std::uint8_t tempo[3] = {0x07, 0xA1, 0x20};  // 500,000 microseconds: 120 bpm
  conductor.InsertMetaEvent(0x51, 0, tempo, sizeof tempo, false, false);
  sequence->put_SequenceName(com::Bstr(u"Ringsmith polyphony").get());

  struct Part {
    std::uint8_t channel;
    std::uint8_t program;
  };
  const Part parts[] = {{0, 80}, {9, 0}, {1, 33}, {2, 89}};
  tonebase::CLocalMIDITrack* tracks[4];
  for (int i = 0; i < 4; ++i) {
    tracks[i] = sequence->CreateTrack();
    if (parts[i].channel != 9)
      tracks[i]->InsertChannelEvent(tonebase::status::kProgramChange, parts[i].channel, 0,
                                    parts[i].program, 0, false);
  }
  const std::uint8_t melody[] = {76, 79, 84, 83, 79, 81, 79, 76};
  for (std::uint32_t bar = 0; bar < 2; ++bar) {
    const std::uint32_t start = bar * 4 * q;
    for (std::uint32_t i = 0; i < 8; ++i)
      tracks[0]->InsertNote(0, start + i * q / 2, start + (i + 1) * q / 2 - 10, melody[i], 100,
                            false);
    for (std::uint32_t beat = 0; beat < 4; ++beat) {
      const std::uint32_t t = start + beat * q;
      tracks[1]->InsertNote(9, t, t + q / 4, beat % 2 == 0 ? 36 : 38, 110, false);
      tracks[1]->InsertNote(9, t, t + q / 4, 42, 80, false);
      tracks[2]->InsertNote(1, t, t + q - 20, bar == 0 ? 36 : 41, 95, false);
    }
    const std::uint8_t root = bar == 0 ? 60 : 65;
    for (std::uint8_t step : {0, 4, 7})
      tracks[3]->InsertNote(2, start, start + 4 * q, root + step, 70, false);
  }
  // Melody first, then the drums, the bass and the chords.
  for (std::int32_t priority = 0; priority < 4; ++priority)
    sequence->PutSPPriority(parts[priority].channel, priority);

  com::ComPtr<com::MemoryStream> stream = com::CreateMemoryStream();
  if (!stream || com::failed(sequence->Save(stream.get(), true))) return false;
  out->assign(stream->bytes().begin(), stream->bytes().end());
  return true;
}

// Seeds for the fuzzing target: a selector byte (the sequence's resolution), then a ringtone.
std::vector<std::pair<std::string, Bytes>> FuzzSeeds() {
  std::vector<std::pair<std::string, Bytes>> seeds;
  const auto add = [&seeds](std::string name, std::uint8_t selector, const Bytes& tone) {
    Bytes seed = {selector};
    seed.insert(seed.end(), tone.begin(), tone.end());
    seeds.emplace_back(std::move(name), std::move(seed));
  };
  add("empty_block", 0, {0, 0, 0, 0});
  add("demo", 0, DemoRingtone());
  add("demo_low_resolution", 2, DemoRingtone());

  OtaSong settings;
  settings.title = u"Codes";
  settings.patterns = {{3,
                        2,
                        {I::Scale(0),
                         I::Scale(3),
                         I::Volume(0),
                         I::Volume(15),
                         I::Style(2),
                         I::Tempo(0),
                         I::Tempo(31),
                         {0, 0, 0, 0},
                         {6, 0, 0, 0},
                         {7, 0, 0, 0},
                         I::Note(12, 7, 3),
                         I::Note(1, 0, 2),
                         I::Pause(6, 1)}},
                       {3, 15, {}},
                       {1, 0, {}}};
  add("every_instruction", 0, tonebase::WriteOtaRingtone({settings}));
  add("unicode_title", 1,
      tonebase::WriteOtaRingtone({OtaSong{true, u"T\u00f6n\u00e9", {{0, 0, {I::Note(A, 2)}}}}},
                                 true));
  add("temporary_songs", 0,
      tonebase::WriteOtaRingtone({OtaSong{false, u"", {{0, 1, {I::Note(C, 3), I::Note(D, 3)}}}},
                                  OtaSong{false, u"", {{0, 0, {}}, {1, 0, {I::Note(E, 1)}}}}}));
  // Two command blocks: the settings and slots carry over.
  Bytes two_blocks =
      tonebase::WriteOtaRingtone({OtaSong{true, u"One", {{0, 0, {I::Scale(3), I::Note(G, 2)}}}}});
  two_blocks.pop_back();
  const Bytes second = tonebase::WriteOtaRingtone({OtaSong{true, u"Two", {{0, 3, {}}}}});
  two_blocks.insert(two_blocks.end(), second.begin(), second.end());
  add("two_blocks", 0, two_blocks);

  // A small Standard MIDI File, which the import reads as one.
  add("midi_file", 0, {'M',  'T',  'h',  'd',  0,    0,    0,    6,    0,    0,   0,    1,
                       0,    0x60, 'M',  'T',  'r',  'k',  0,    0,    0,    12,  0x00, 0x90,
                       0x3C, 0x64, 0x60, 0x80, 0x3C, 0x40, 0x00, 0xFF, 0x2F, 0x00});
  return seeds;
}

int Usage() {
  std::fprintf(stderr, "usage: make_samples FOLDER\n       make_samples --fuzz-seeds FOLDER\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 3 && std::strcmp(argv[1], "--fuzz-seeds") == 0) {
    for (const auto& [name, bytes] : FuzzSeeds()) {
      if (!WriteFile(std::string(argv[2]) + "/" + name, bytes)) {
        std::fprintf(stderr, "make_samples: cannot write %s/%s\n", argv[2], name.c_str());
        return 1;
      }
    }
    return 0;
  }
  if (argc != 2 || argv[1][0] == '-') return Usage();
  const std::string folder = argv[1];
  Bytes midi;
  if (!PolyphonicRingtone(&midi)) {
    std::fprintf(stderr, "make_samples: the polyphonic sample could not be saved\n");
    return 1;
  }
  if (!WriteFile(folder + "/ringsmith-demo.ott", DemoRingtone()) ||
      !WriteFile(folder + "/ringsmith-polyphony.mid", midi)) {
    std::fprintf(stderr, "make_samples: cannot write into %s\n", folder.c_str());
    return 1;
  }
  return 0;
}
