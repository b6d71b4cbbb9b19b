// The OTA import into a sequence: the parsed ringtone's events become the records of one new
// track, placed at once where the ordering rule would put each of them inserted in turn. Apart
// from the parser (ota_import.cpp), so that the fuzzing build traces the comparisons of reading
// alone and not those of sorting.

#include <algorithm>
#include <cstring>
#include <vector>

#include "tonebase/sequence/midi_sequence.h"
#include "tonebase/sequence/ota_import.h"

namespace tonebase {

// --- The import into a sequence ------------------------------------------------------------

namespace {

// The ringtone's events as the track's records, in the order the import inserts them, which is
// the order of their IDs: each note's note-off, then its note-on, which names it.
std::vector<DetachedEvent> RecordsOf(const std::vector<OtaEvent>& events, std::uint32_t first_id) {
  std::vector<DetachedEvent> records;
  records.reserve(2 * events.size());
  for (const OtaEvent& event : events) {
    if (event.kind == OtaEvent::Kind::Note) {
      const auto id = first_id + static_cast<std::uint32_t>(records.size());
      for (const std::int32_t s : {status::kNoteOff, status::kNoteOn}) {
        DetachedEvent& r = records.emplace_back();
        r.record = CLocalMIDIEvent::Channel(
            s == status::kNoteOff ? event.time + event.length : event.time, s);
        r.record.set_channel(0);
        r.record.set_data1(event.pitch);
        r.record.set_data2(event.velocity);
      }
      records.back().record.set_note_off_id(id);
    } else {
      DetachedEvent& r = records.emplace_back();
      // At time 0, not at the time the song has reached.
      r.record = CLocalMIDIEvent::Meta(0, meta_type::kTempo);
      const std::uint32_t us = event.microseconds_per_quarter;
      r.data = {static_cast<std::uint8_t>(us >> 16), static_cast<std::uint8_t>(us >> 8),
                static_cast<std::uint8_t>(us)};
    }
  }
  return records;
}

// Where the ordering rule puts these records when each is inserted in turn into an empty
// track, as list order of their indexes. Among the events of one time the rule puts the
// note-offs first, by rising pitch, a later one before an earlier one of its pitch; note-ons
// by rising pitch, an earlier one first; and a tempo event after everything its time held when
// it came: after the note-ons of lower pitch than the highest note-on before it and those of
// that pitch that came before it, before every other note-on. So each event has a key, and the
// order is a sort.
std::vector<std::uint32_t> RuleOrder(const std::vector<DetachedEvent>& records) {
  struct Key {
    std::uint32_t time;
    std::uint32_t index;
    std::int32_t pitch;  // a tempo event's: the highest note-on pitch before it, or -1
    bool after_note_offs;
    // Within one time: note-offs, then the rest; by pitch; a note-off's later index first.
    bool operator<(const Key& b) const {
      if (after_note_offs != b.after_note_offs) return b.after_note_offs;
      if (pitch != b.pitch) return pitch < b.pitch;
      return after_note_offs ? index < b.index : index > b.index;
    }
  };
  // By time, and in the order of their indexes within one time. Note-ons come in time order
  // already, tempo events all at time 0, note-offs nearly in time order: each kind is sorted
  // only when it is not, and the three are merged.
  const auto earlier = [](const Key& a, const Key& b) {
    return a.time != b.time ? a.time < b.time : a.index < b.index;
  };
  std::vector<Key> kinds[3];
  for (std::uint32_t i = 0; i < records.size(); ++i) {
    const CLocalMIDIEvent& r = records[i].record;
    const bool note_off = r.is_channel() && r.status() == status::kNoteOff;
    kinds[note_off         ? 0
          : r.is_channel() ? 1
                           : 2]
        .push_back({r.time_stamp(), i, r.is_channel() ? r.data1() : -1, !note_off});
  }
  for (std::vector<Key>& kind : kinds) {
    if (!std::is_sorted(kind.begin(), kind.end(), earlier))
      std::sort(kind.begin(), kind.end(), earlier);
  }
  std::vector<Key> channel_keys(kinds[0].size() + kinds[1].size());
  std::merge(kinds[0].begin(), kinds[0].end(), kinds[1].begin(), kinds[1].end(),
             channel_keys.begin(), earlier);
  std::vector<Key> keys(records.size());
  std::merge(channel_keys.begin(), channel_keys.end(), kinds[2].begin(), kinds[2].end(),
             keys.begin(), earlier);
  for (std::size_t begin = 0; begin < keys.size();) {
    std::size_t end = begin + 1;
    while (end < keys.size() && keys[end].time == keys[begin].time)
      ++end;
    if (end - begin > 1) {
      // In the order of their indexes, the order they were inserted in.
      std::int32_t highest_on = -1;
      for (std::size_t k = begin; k < end; ++k) {
        const CLocalMIDIEvent& r = records[keys[k].index].record;
        if (!r.is_channel())
          keys[k].pitch = highest_on;
        else if (r.status() == status::kNoteOn)
          highest_on = std::max<std::int32_t>(highest_on, r.data1());
      }
      std::sort(keys.begin() + static_cast<std::ptrdiff_t>(begin),
                keys.begin() + static_cast<std::ptrdiff_t>(end));
    }
    begin = end;
  }
  std::vector<std::uint32_t> order(keys.size());
  for (std::size_t k = 0; k < keys.size(); ++k)
    order[k] = keys[k].index;
  return order;
}

}  // namespace

com::HRESULT CMIDISequence::ImportOtaRingtone(com::IUnknown* pStream) {
  if (!pStream) return com::E_INVALIDARG;
  com::ComPtr<com::IStream> stream;
  if (com::failed(pStream->QueryInterface(com::IStream::iid, stream.put_void())) || !stream)
    return com::E_INVALIDARG;

  ClearAll();
  std::uint8_t magic[4] = {};
  std::uint32_t got = 0;
  if (com::failed(stream->Seek(0, com::STREAM_SEEK_SET, nullptr)) ||
      com::failed(stream->Read(magic, sizeof magic, &got)) || got < sizeof magic ||
      com::failed(stream->Seek(0, com::STREAM_SEEK_SET, nullptr)))
    return com::E_FAIL;
  // A Standard MIDI File given as a ringtone is read as one; the file loader announces it.
  if (std::memcmp(magic, "MThd", 4) == 0)
    return com::succeeded(ReadSequence(*stream, false)) ? com::S_OK : com::E_FAIL;

  CLocalMIDITrack* const track = CreateTrack();
  const std::uint32_t track_id = track->track_id();
  const OtaRingtone tone = ParseOtaRingtone(*stream, ticks_per_quarter_note_);
  // The events go into the new track at once, where inserting each in turn would put them (the
  // sequence lost its MIP message with ClearAll, so counting them announces nothing); then each
  // is announced as its insert would have announced it.
  const std::uint32_t first_id = track->next_event_id();
  const std::vector<DetachedEvent> records = RecordsOf(tone.events, first_id);
  const com::HRESULT added = track->AppendPlaced(records, RuleOrder(records));
  std::uint32_t id = first_id;
  bool first_note = true;
  for (const OtaEvent& event : tone.events) {
    // Looked up for every event: a listener may have destroyed the track meanwhile.
    CLocalMIDITrack* const current = FindTrack(track_id);
    if (!current || id >= current->next_event_id()) return com::E_FAIL;
    if (event.kind == OtaEvent::Kind::Note) {
      // The first note-on of the channel sets its implicit-instrument marker.
      current->AnnounceNoteAdded(id + 1, 0, first_note);
      first_note = false;
      id += 2;
    } else {
      current->AnnounceEventAdded(id);
      id += 1;
    }
  }
  if (com::failed(added)) return com::E_FAIL;
  return tone.status();
}

}  // namespace tonebase
