/*
 * Byte strings are built by appending: the Put helpers add pieces to a track body, TrackChunk and
 * FileHeader frame them, and MidiFile joins a header and its chunks. RandomMidiFile drives the
 * same helpers from a seeded generator. TrackText and SequenceText go the other way, turning
 * loaded events into texts whose hex digits can be set against the bytes that went in. A body
 * holds its own delta times, so one has to be written before each call of PutMetaEvent or
 * PutSysExEvent, while the end-of-track event comes from TrackChunk.
 */
#include "tests/tonebase/sequence/midi_file_bytes.h"

#include <random>

namespace tonebase::file_testing {

namespace {

// The cast keeps the low eight bits after each shift: 480 in two bytes gives 0x01 at shift 8 and
// 0xE0 at shift 0. Bits above the requested width are dropped without notice.
void PutBigEndian(Bytes& out, std::uint32_t value, int bytes) {
  for (int shift = 8 * (bytes - 1); shift >= 0; shift -= 8)
    out.push_back(static_cast<std::uint8_t>(value >> shift));
}

// Appends " XY", the byte in hex.
void PutHex(std::string& text, std::uint32_t value) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  text.push_back(' ');
  text.push_back(kDigits[(value >> 4) & 0xF]);
  text.push_back(kDigits[value & 0xF]);
}

}  // namespace

void PutVariableLength(Bytes& out, std::uint32_t value) {
  std::uint8_t groups[4];
  int n = 0;
  // The groups come out lowest first and are written in reverse, bit 7 set on all but the last:
  // 200 splits into 0x48 and 0x01 and is written 81 48. The loop body runs once even for 0, which
  // gives one byte 00. Bits above the 28th are lost.
  do {
    groups[n++] = value & 0x7F;
    value >>= 7;
  } while (value && n < 4);
  while (n > 1)
    out.push_back(groups[--n] | 0x80);
  out.push_back(groups[0]);
}

void PutMetaEvent(Bytes& out, std::uint8_t type, const Bytes& data) {
  out.insert(out.end(), {0xFF, type});
  PutVariableLength(out, static_cast<std::uint32_t>(data.size()));
  out.insert(out.end(), data.begin(), data.end());
}

void PutSysExEvent(Bytes& out, const Bytes& data) {
  out.push_back(0xF0);
  // The length counts the closing F7 as well, hence one more than the data.
  PutVariableLength(out, static_cast<std::uint32_t>(data.size() + 1));
  out.insert(out.end(), data.begin(), data.end());
  out.push_back(0xF7);
}

// Bytes is an alias of a std::vector, so argument-dependent lookup does not find this operator;
// code outside the namespace needs a using declaration for it.
Bytes operator+(Bytes a, const Bytes& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

Bytes FileHeader(std::uint16_t format, std::uint16_t tracks, std::uint16_t division,
                 std::uint32_t length) {
  Bytes out = {'M', 'T', 'h', 'd'};
  PutBigEndian(out, length, 4);
  PutBigEndian(out, format, 2);
  PutBigEndian(out, tracks, 2);
  PutBigEndian(out, division, 2);
  return out;
}

Bytes TrackChunk(const Bytes& body) {
  Bytes out = {'M', 'T', 'r', 'k'};
  // The length covers the four bytes of the end-of-track event too, so an empty body gives a
  // length of 4.
  PutBigEndian(out, static_cast<std::uint32_t>(body.size() + kEndOfTrack.size()), 4);
  return out + body + kEndOfTrack;
}

Bytes MidiFile(std::uint16_t format, std::uint16_t division, const std::vector<Bytes>& bodies) {
  Bytes out = FileHeader(format, static_cast<std::uint16_t>(bodies.size()), division);
  for (const Bytes& body : bodies)
    out = out + TrackChunk(body);
  return out;
}

Bytes RandomMidiFile(std::uint32_t seed) {
  std::mt19937 random(seed);
  // Every draw goes through this one generator, so an added, removed or moved draw changes the
  // rest of the file for a given seed.
  const auto pick = [&](std::uint32_t below) { return random() % below; };
  const std::uint32_t tracks = 1 + pick(4);
  std::vector<Bytes> bodies;
  for (std::uint32_t t = 0; t < tracks; ++t) {
    Bytes body;
    std::uint8_t running = 0;
    const std::uint32_t events = pick(40);
    for (std::uint32_t e = 0; e < events; ++e) {
      // Mostly small steps, now and then a long one, often none (events at equal times).
      const std::uint32_t kind_of_delta = pick(10);
      PutVariableLength(body, kind_of_delta < 4   ? 0
                              : kind_of_delta < 9 ? pick(200)
                                                  : pick(1u << 21));
      const std::uint32_t kind = pick(20);
      if (kind < 13) {
        // Note-ons are listed three times among the nine entries, so they make up a third of the
        // channel events.
        static constexpr std::uint8_t kStatuses[] = {0x80, 0x90, 0x90, 0x90, 0xA0,
                                                     0xB0, 0xC0, 0xD0, 0xE0};
        const std::uint8_t status =
            static_cast<std::uint8_t>(kStatuses[pick(sizeof kStatuses)] | pick(16));
        // Running status only where the writer of a file may use it.
        if (status != running || pick(2)) body.push_back(status);
        running = status;
        body.push_back(static_cast<std::uint8_t>(pick(128)));
        // Program changes (C0) and channel pressure (D0) carry one data byte, the other channel
        // messages two.
        if ((status & 0xF0) != 0xC0 && (status & 0xF0) != 0xD0)
          body.push_back(static_cast<std::uint8_t>(pick(128)));
      } else if (kind < 17) {
        static constexpr std::uint8_t kTypes[] = {0x01, 0x02, 0x03, 0x51, 0x58, 0x7F};
        const std::uint8_t type = kTypes[pick(sizeof kTypes)];
        Bytes data(type == 0x51 ? 3 : type == 0x58 ? 4 : pick(12));
        for (std::uint8_t& byte : data)
          byte = static_cast<std::uint8_t>(pick(256));
        PutMetaEvent(body, type, data);
      } else if (kind < 19) {
        Bytes data(pick(8));
        for (std::uint8_t& byte : data)
          byte = static_cast<std::uint8_t>(pick(128));
        PutSysExEvent(body, data);
        // No channel status is 0, so the next channel event is sure to write its status byte.
        running = 0;
      } else {
        static constexpr std::uint8_t kSystem[] = {0xF1, 0xF2, 0xF3, 0xF6, 0xF8, 0xFA, 0xFE};
        const std::uint8_t status = kSystem[pick(sizeof kSystem)];
        body.push_back(status);
        const int length = status == 0xF2 ? 2 : (status == 0xF1 || status == 0xF3) ? 1 : 0;
        for (int i = 0; i < length; ++i)
          body.push_back(static_cast<std::uint8_t>(pick(128)));
        running = 0;
      }
    }
    bodies.push_back(std::move(body));
  }
  // Format 0 is drawn only for a single track; several tracks give format 1.
  const auto format = static_cast<std::uint16_t>(tracks == 1 ? pick(2) : 1);
  static constexpr std::uint16_t kDivisions[] = {96, 120, 480, 960};
  return MidiFile(format, kDivisions[pick(4)], bodies);
}

com::ComPtr<com::MemoryStream> StreamOf(const Bytes& bytes) {
  return com::CreateMemoryStream(bytes);
}

Bytes BytesOf(const com::MemoryStream& stream) {
  const auto bytes = stream.bytes();
  return Bytes(bytes.begin(), bytes.end());
}

Texts TrackText(const CLocalMIDITrack& track) {
  Texts out;
  for (EventList::Iterator it = track.list().begin(); !it.at_end(); ++it) {
    const CLocalMIDIEvent* e = track.Find(*it);
    std::string text = std::to_string(e->time_stamp());
    if (const CLocalChannelEvent* c = AsChannel(e)) {
      // Status and channel are kept apart in the event; their sum is the byte of the file, as 0x90
      // and channel 2 give 92.
      PutHex(text, static_cast<std::uint32_t>(c->status() + c->channel()));
      PutHex(text, c->data1());
      if (c->has_data2()) PutHex(text, c->data2());
    } else if (const CLocalMetaEvent* m = AsMeta(e)) {
      PutHex(text, 0xFF);
      PutHex(text, m->meta_type());
      for (std::uint8_t b : track.DataOf(*m))
        PutHex(text, b);
    } else if (const CLocalSystemEvent* s = AsSystem(e)) {
      PutHex(text, static_cast<std::uint32_t>(s->status()));
      for (std::uint8_t b : track.DataOf(*s))
        PutHex(text, b);
    }
    out.push_back(std::move(text));
  }
  return out;
}

std::vector<Texts> SequenceText(const CMIDISequence& sequence) {
  std::vector<Texts> out;
  for (const auto& [id, track] : sequence.tracks())
    out.push_back(TrackText(*track));
  return out;
}

}  // namespace tonebase::file_testing
