// Writes inputs of one exact size for measuring the speed of the readers' fuzz targets on large
// inputs: the seeds are a few hundred bytes, so the executions per second of a run from them
// say little about inputs of the size the targets are run with (-max_len). The inputs are what
// a reader meets at that size: valid files filled to the size with events of every kind,
// files whose chunk lengths lie and files cut off inside an event, for the file reader; bare
// event streams, track chunks and whole files behind the selector byte of the stream insertion;
// ringtones of many patterns behind the resolution byte of the OTA import.
//
//   make_sized_inputs midi|stream|ota FOLDER SIZE [COUNT]
//
// The same arguments give the same files.

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "tests/tonebase/sequence/midi_file_bytes.h"
#include "tonebase/sequence/ota_writer.h"

namespace {

using tonebase::file_testing::Bytes;
using tonebase::file_testing::FileHeader;
using tonebase::file_testing::PutMetaEvent;
using tonebase::file_testing::PutSysExEvent;
using tonebase::file_testing::PutVariableLength;
using tonebase::file_testing::operator+;

class Generator {
 public:
  explicit Generator(std::uint32_t seed) : random_(seed) {}

  std::uint32_t Pick(std::uint32_t below) { return random_() % below; }

  // A track body of exactly `size` bytes (at least 4), without its end-of-track event: mostly
  // notes under running status, as a ringtone's tracks are, with controllers, program changes,
  // bends, meta events and system exclusive messages between them.
  Bytes TrackBody(std::size_t size) {
    Bytes body;
    std::uint8_t running = 0;
    const std::uint8_t channel = static_cast<std::uint8_t>(Pick(16));
    while (body.size() + 40 <= size) {
      PutVariableLength(body, Pick(4) == 0 ? 0 : Pick(Pick(8) == 0 ? 20000 : 200));
      const std::uint32_t kind = Pick(32);
      if (kind < 22) {
        static constexpr std::uint8_t kStatuses[] = {0x90, 0x90, 0x90, 0x80, 0xB0,
                                                     0xC0, 0xE0, 0xA0, 0xD0};
        const std::uint8_t status = static_cast<std::uint8_t>(
            kStatuses[kind < 16 ? Pick(4) : Pick(9)] | (Pick(4) == 0 ? Pick(16) : channel));
        if (status != running || Pick(8) == 0) body.push_back(status);
        running = status;
        body.push_back(static_cast<std::uint8_t>(Pick(128)));
        if ((status & 0xF0) != 0xC0 && (status & 0xF0) != 0xD0)
          body.push_back(static_cast<std::uint8_t>(Pick(128)));
      } else if (kind < 28) {
        static constexpr std::uint8_t kTypes[] = {0x01, 0x03, 0x51, 0x58, 0x59, 0x21, 0x7F};
        const std::uint8_t type = kTypes[Pick(sizeof kTypes)];
        Bytes data(type == 0x51   ? 3
                   : type == 0x58 ? 4
                   : type == 0x59 ? 2
                   : type == 0x21 ? 1
                                  : Pick(16));
        for (std::uint8_t& byte : data)
          byte = static_cast<std::uint8_t>(Pick(256));
        PutMetaEvent(body, type, data);
        running = 0;
      } else if (kind < 31) {
        Bytes data(Pick(16));
        for (std::uint8_t& byte : data)
          byte = static_cast<std::uint8_t>(Pick(128));
        PutSysExEvent(body, data);
        running = 0;
      } else {
        body.push_back(0xF8);  // a timing clock between the events
        running = 0;
      }
    }
    // A text event takes exactly the bytes left: between 4 and 43 of them.
    const std::size_t left = size - body.size();
    body.insert(body.end(), {0x00, 0xFF, 0x01, static_cast<std::uint8_t>(left - 4)});
    for (std::size_t i = 4; i < left; ++i)
      body.push_back(static_cast<std::uint8_t>('a' + Pick(26)));
    return body;
  }

  // A valid file of exactly `size` bytes with `tracks` chunks sharing the space evenly.
  Bytes File(std::size_t size, std::uint16_t format, std::uint16_t tracks, std::uint16_t division,
             const Bytes& lead = {}) {
    Bytes out = FileHeader(format, tracks, division);
    const std::size_t space = size - out.size() - tracks * 12;  // each chunk: 8 + end of track
    for (std::uint16_t t = 0; t < tracks; ++t) {
      const std::size_t share = space / tracks + (t == 0 ? space % tracks : 0);
      Bytes body = t == 0 ? lead : Bytes{};
      body = body + TrackBody(share - body.size());
      out = out + tonebase::file_testing::TrackChunk(body);
    }
    return out;
  }

 private:
  std::mt19937 random_;
};

// Files for the file reader (and its round trip): three quarters valid, the rest with a lying
// first chunk length, cut off before their end, or an SP-MIDI file whose MIP values pass 127.
std::vector<Bytes> MidiInputs(std::size_t size, std::size_t count) {
  std::vector<Bytes> out;
  static constexpr std::uint16_t kDivisions[] = {96, 120, 480, 960, 0xE728};
  for (std::uint32_t i = 0; i < count; ++i) {
    Generator g(i);
    const std::uint16_t tracks = static_cast<std::uint16_t>(i % 4 == 0 ? 1 : 1 + g.Pick(8));
    const std::uint16_t format = tracks == 1 ? static_cast<std::uint16_t>(g.Pick(2)) : 1;
    const std::uint16_t division = kDivisions[g.Pick(i % 16 == 5 ? 5 : 4)];
    switch (i % 8) {
      case 6: {  // the first chunk claims more or fewer bytes than it has
        Bytes file = g.File(size, format, tracks, division);
        file[14 + 4 + 2] = static_cast<std::uint8_t>(file[14 + 4 + 2] + (g.Pick(2) ? 1 : -1));
        out.push_back(file);
        break;
      }
      case 7: {  // a larger file cut off at the size, as a broken download leaves it
        Bytes file = g.File(size + size / 2, format, tracks, division);
        file.resize(size);
        out.push_back(file);
        break;
      }
      case 3: {  // MIP 200 for channel 0 at the start of the first track
        const Bytes mip = {0x00, 0xF0, 0x09, 0x7F, 0x7F, 0x0B, 0x01, 0x00, 0xC8, 0x01, 0xFF, 0xF7};
        out.push_back(g.File(size, format, tracks, division, mip));
        break;
      }
      default:
        out.push_back(g.File(size, format, tracks, division));
    }
  }
  return out;
}

// Inputs of the stream insertion: a selector byte, then a bare event stream, a track chunk or
// a whole file.
std::vector<Bytes> StreamInputs(std::size_t size, std::size_t count) {
  std::vector<Bytes> out;
  for (std::uint32_t i = 0; i < count; ++i) {
    Generator g(1000 + i);
    const Bytes selector = {static_cast<std::uint8_t>(i)};
    const std::size_t left = size - 1;
    switch (i % 5) {
      case 3:
        out.push_back(selector + g.File(left, 1, static_cast<std::uint16_t>(1 + g.Pick(4)), 96));
        break;
      case 4: {
        Bytes chunk = tonebase::file_testing::TrackChunk(g.TrackBody(left - 12));
        out.push_back(selector + chunk);
        break;
      }
      default:
        out.push_back(selector + g.TrackBody(left));
    }
  }
  return out;
}

// Inputs of the OTA import: the resolution byte, then a ringtone of note patterns up to the
// size (zeros after the closing count fill the rest: the import stops at the count).
std::vector<Bytes> OtaInputs(std::size_t size, std::size_t count) {
  using tonebase::OtaInstruction;
  std::vector<Bytes> out;
  for (std::uint32_t i = 0; i < count; ++i) {
    Generator g(2000 + i);
    std::vector<tonebase::OtaSong> songs(1 + (i % 4 == 3 ? 1 : 0));
    for (tonebase::OtaSong& song : songs) {
      song.basic = g.Pick(4) != 0;
      if (song.basic) song.title = u"Sized";
    }
    const auto instruction = [&]() {
      const std::uint32_t kind = g.Pick(40);
      if (kind < 34) {
        return OtaInstruction::Note(static_cast<std::uint8_t>(g.Pick(13)),
                                    static_cast<std::uint8_t>(1 + g.Pick(5)),
                                    static_cast<std::uint8_t>(g.Pick(6) == 0 ? g.Pick(4) : 0));
      }
      if (kind < 36) return OtaInstruction::Scale(static_cast<std::uint8_t>(g.Pick(4)));
      if (kind < 37) return OtaInstruction::Style(static_cast<std::uint8_t>(g.Pick(3)));
      if (kind < 39) return OtaInstruction::Tempo(static_cast<std::uint8_t>(g.Pick(32)));
      return OtaInstruction::Volume(static_cast<std::uint8_t>(g.Pick(16)));
    };
    // Patterns are added until the ringtone passes the size, then the last instructions are
    // taken back until it fits.
    Bytes ringtone = tonebase::WriteOtaRingtone(songs);
    std::size_t song = 0;
    while (ringtone.size() + 1 < size) {
      tonebase::OtaPattern pattern;
      pattern.slot = static_cast<std::uint8_t>(g.Pick(4));
      pattern.loop = static_cast<std::uint8_t>(g.Pick(6) == 0 ? 1 + g.Pick(2) : 0);
      if (g.Pick(8) != 0) {
        pattern.instructions.resize(32 + g.Pick(224));
        std::generate(pattern.instructions.begin(), pattern.instructions.end(), instruction);
      }
      songs[song].patterns.push_back(pattern);
      song = (song + 1) % songs.size();
      ringtone = tonebase::WriteOtaRingtone(songs);
    }
    while (ringtone.size() + 1 > size) {
      auto& patterns = songs[(song + songs.size() - 1) % songs.size()].patterns;
      if (patterns.empty()) return {};  // no ringtone of these patterns fits
      if (patterns.back().instructions.empty())
        patterns.pop_back();
      else
        patterns.back().instructions.pop_back();
      ringtone = tonebase::WriteOtaRingtone(songs);
    }
    ringtone.resize(size - 1, 0);
    out.push_back(Bytes{static_cast<std::uint8_t>(i)} + ringtone);
  }
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4 && argc != 5) {
    std::fprintf(stderr, "usage: make_sized_inputs midi|stream|ota FOLDER SIZE [COUNT]\n");
    return 2;
  }
  const std::string kind = argv[1];
  const std::filesystem::path folder = argv[2];
  const long size = std::strtol(argv[3], nullptr, 10);
  const long count = argc == 5 ? std::strtol(argv[4], nullptr, 10) : 32;
  if (size < 256 || size > (1 << 20) || count < 1 || count > 10000) {
    std::fprintf(stderr, "make_sized_inputs: SIZE 256 to 1048576, COUNT 1 to 10000\n");
    return 2;
  }
  std::vector<Bytes> inputs;
  if (kind == "midi")
    inputs = MidiInputs(static_cast<std::size_t>(size), count);
  else if (kind == "stream")
    inputs = StreamInputs(static_cast<std::size_t>(size), count);
  else if (kind == "ota")
    inputs = OtaInputs(static_cast<std::size_t>(size), count);
  else {
    std::fprintf(stderr, "make_sized_inputs: unknown kind %s\n", kind.c_str());
    return 2;
  }
  if (inputs.size() != static_cast<std::size_t>(count)) {
    std::fprintf(stderr, "make_sized_inputs: no %s input fits in %ld bytes\n", kind.c_str(), size);
    return 1;
  }
  std::filesystem::create_directories(folder);
  for (std::size_t i = 0; i < inputs.size(); ++i) {
    char name[32];
    std::snprintf(name, sizeof name, "%s_%04zu", kind.c_str(), i);
    std::ofstream file(folder / name, std::ios::binary);
    file.write(reinterpret_cast<const char*>(inputs[i].data()),
               static_cast<std::streamsize>(inputs[i].size()));
    if (!file || inputs[i].size() != static_cast<std::size_t>(size)) {
      std::fprintf(stderr, "make_sized_inputs: could not write %s\n", name);
      return 1;
    }
  }
  return 0;
}
