/*
 * Turns a track into short texts and byte vectors into MIDI file images, so that tests can compare
 * whole results with ==. TrackText reads the track through its ID list and looks up each event by
 * ID. The byte helpers build upwards: TrackChunk wraps a body, MidiFile puts a header before
 * finished chunks, and StreamOf and BytesOf carry the bytes into and out of a memory stream.
 */
#include "tests/tonebase/model/track_text.h"

#include <cstdio>
#include <unordered_map>

namespace tonebase::testing {

namespace {

// The buffer holds exactly a space, two digits and the terminator; the mask keeps larger values
// from needing a third digit.
void AppendHex(std::string& out, unsigned value) {
  char hex[4];
  std::snprintf(hex, sizeof hex, " %02X", value & 0xFF);
  out += hex;
}

// Highest byte first, as MIDI files store numbers: 480 in 2 bytes gives 01 E0.
void AppendBigEndian(Bytes& out, std::uint32_t value, int bytes) {
  for (int i = bytes - 1; i >= 0; --i)
    out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}

}  // namespace

Texts TrackText(const CLocalMIDITrack& track) {
  const std::vector<std::uint32_t> ids = track.list().ids();
  // Filled before any text is made, because a note-on refers to a note-off that stands later in
  // the list. Indexes are used since event IDs depend on the track's editing history.
  std::unordered_map<std::uint32_t, std::size_t> index;
  for (std::size_t i = 0; i < ids.size(); ++i)
    index[ids[i]] = i;
  Texts texts;
  for (std::uint32_t id : ids) {
    const CLocalMIDIEvent* e = track.Find(id);
    std::string text = std::to_string(e->time_stamp());
    if (const CLocalChannelEvent* c = AsChannel(e)) {
      AppendHex(text, static_cast<unsigned>(c->status() + c->channel()));
      AppendHex(text, c->data1());
      if (c->has_data2()) AppendHex(text, c->data2());
      // A note-on whose note-off ID is not in the list gets no arrow, so an unpaired note shows up
      // as a difference in the text.
      if (const auto link = index.find(c->note_off_id());
          c->status() == status::kNoteOn && link != index.end())
        text += " ->#" + std::to_string(link->second);
    } else if (const CLocalMetaEvent* m = AsMeta(e)) {
      AppendHex(text, 0xFF);
      AppendHex(text, m->meta_type());
      for (std::uint8_t b : track.DataOf(*m))
        AppendHex(text, b);
    } else if (const CLocalSystemEvent* s = AsSystem(e)) {
      AppendHex(text, static_cast<unsigned>(s->status()));
      for (std::uint8_t b : track.DataOf(*s))
        AppendHex(text, b);
    }
    texts.push_back(std::move(text));
  }
  return texts;
}

com::ComPtr<com::MemoryStream> StreamOf(const Bytes& bytes) {
  return com::CreateMemoryStream(bytes);
}

Bytes BytesOf(const com::MemoryStream& stream) {
  const auto view = stream.bytes();
  return Bytes(view.begin(), view.end());
}

Bytes TrackChunk(const Bytes& body) {
  Bytes chunk = {'M', 'T', 'r', 'k'};
  AppendBigEndian(chunk, static_cast<std::uint32_t>(body.size()), 4);
  chunk.insert(chunk.end(), body.begin(), body.end());
  return chunk;
}

Bytes MidiFile(std::uint16_t format, std::uint16_t division, const std::vector<Bytes>& chunks) {
  Bytes file = {'M', 'T', 'h', 'd', 0, 0, 0, 6};
  AppendBigEndian(file, format, 2);
  AppendBigEndian(file, static_cast<std::uint32_t>(chunks.size()), 2);
  AppendBigEndian(file, division, 2);
  for (const Bytes& chunk : chunks)
    file.insert(file.end(), chunk.begin(), chunk.end());
  return file;
}

}  // namespace tonebase::testing
