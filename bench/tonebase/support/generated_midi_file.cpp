/*
 * Builds a Standard MIDI File in memory and writes byte vectors to disk. Each track's events are
 * first collected in a body of their own, because a chunk's length stands before its data;
 * PutChunk then appends the finished chunk to the file. One random generator serves the conductor
 * and then the note tracks in order, so adding, dropping or moving a draw changes the bytes that
 * follow.
 */
#include "bench/tonebase/support/generated_midi_file.h"

#include <fstream>
#include <random>

#include "tonebase/model/stream_io.h"

namespace tonebase::bench {
namespace {

using Bytes = std::vector<std::uint8_t>;

void PutBigEndian(Bytes& out, std::uint32_t value, int bytes) {
  for (int shift = 8 * (bytes - 1); shift >= 0; shift -= 8)
    out.push_back(static_cast<std::uint8_t>(value >> shift));
}

void PutVariableLength(Bytes& out, std::uint32_t value) {
  std::uint8_t bytes[4];
  out.insert(out.end(), bytes, bytes + EncodeVariableLength(value, bytes));
}

void PutChunk(Bytes& file, const Bytes& body) {
  file.insert(file.end(), {'M', 'T', 'r', 'k'});
  // The extra 4 covers the end-of-track event appended below, which callers leave out of the body.
  PutBigEndian(file, static_cast<std::uint32_t>(body.size() + 4), 4);
  file.insert(file.end(), body.begin(), body.end());
  file.insert(file.end(), {0x00, 0xFF, 0x2F, 0x00});
}

}  // namespace

Bytes GeneratedMidiFile(std::size_t events) {
  // The standard fixes this generator's output for a seed but not that of its distributions, so
  // plain remainders keep the bytes equal across libraries.
  std::mt19937 rng(11);
  Bytes file = {'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 1};
  PutBigEndian(file, kGeneratedTracks, 2);
  PutBigEndian(file, 480, 2);

  // The conductor: a name, a time signature and a tempo change every four bars.
  constexpr std::size_t kConductorEvents = 200;
  Bytes conductor = {0x00, 0xFF, 0x03, 0x05, 'B',  'e',  'n',  'c', 'h',
                     0x00, 0xFF, 0x58, 0x04, 0x04, 0x02, 0x18, 0x08};
  // Starts at 2 because the name and time signature count too, which leaves 198 tempo events.
  for (std::size_t i = 2; i < kConductorEvents; ++i) {
    PutVariableLength(conductor, i == 2 ? 0 : 480 * 16);
    const std::uint32_t tempo = 400'000 + static_cast<std::uint32_t>(rng() % 200'000);
    conductor.insert(conductor.end(), {0xFF, 0x51, 0x03});
    PutBigEndian(conductor, tempo, 3);
  }
  PutChunk(file, conductor);

  // Needs at least 215 events: 200 for the conductor and a program change per note track. For
  // 1,000,000, each track gets 66,653 and the last one 5 more.
  const std::size_t per_track = (events - kConductorEvents) / (kGeneratedTracks - 1);
  for (std::size_t t = 1; t < kGeneratedTracks; ++t) {
    const std::size_t count =
        per_track +
        (t == kGeneratedTracks - 1 ? (events - kConductorEvents) % (kGeneratedTracks - 1) : 0);
    const auto channel = static_cast<std::uint8_t>(t - 1);
    Bytes body = {0x00, static_cast<std::uint8_t>(0xC0 | channel),
                  static_cast<std::uint8_t>(rng() % 128)};
    std::size_t written = 1;
    while (written < count) {
      // A note counts as two events, so when one is left only the other branch can reach the count
      // exactly.
      if (written + 2 <= count && rng() % 8 != 0) {
        const auto pitch = static_cast<std::uint8_t>(36 + rng() % 48);
        PutVariableLength(body, rng() % 120);
        // Velocity starts at 1, since a note-on with velocity 0 means a note-off.
        body.insert(body.end(), {static_cast<std::uint8_t>(0x90 | channel), pitch,
                                 static_cast<std::uint8_t>(1 + rng() % 127)});
        PutVariableLength(body, 30 + rng() % 240);
        body.insert(body.end(), {static_cast<std::uint8_t>(0x80 | channel), pitch, 0x40});
        written += 2;
      } else {
        PutVariableLength(body, rng() % 60);
        if (rng() % 2) {
          body.insert(body.end(), {static_cast<std::uint8_t>(0xB0 | channel), 7,
                                   static_cast<std::uint8_t>(rng() % 128)});
        } else {
          body.insert(body.end(), {static_cast<std::uint8_t>(0xE0 | channel), 0,
                                   static_cast<std::uint8_t>(rng() % 128)});
        }
        written += 1;
      }
    }
    PutChunk(file, body);
  }
  return file;
}

bool WriteFile(const std::string& path, const Bytes& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
  return static_cast<bool>(out);
}

}  // namespace tonebase::bench
