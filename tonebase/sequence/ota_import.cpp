#include "tonebase/sequence/ota_import.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "tonebase/sequence/midi_sequence.h"

namespace tonebase {

namespace {

// Beats per minute for the 5-bit tempo values.
constexpr std::uint32_t kBeatsPerMinute[32] = {
    25,  28,  31,  35,  40,  45,  50,  56,  63,  70,  80,  90,  100, 112, 125, 140,
    160, 180, 200, 225, 250, 285, 320, 355, 400, 450, 500, 565, 635, 715, 800, 900};

// Command part codes.
constexpr std::uint32_t kRingingToneProgramming = 0x25;
constexpr std::uint32_t kUnicode = 0x22;
constexpr std::uint32_t kCancelCommand = 0x05;
constexpr std::uint32_t kSound = 0x1D;

// Song types.
constexpr std::uint32_t kBasicSong = 1;
constexpr std::uint32_t kTemporarySong = 2;

// Instruction codes.
enum Code : std::uint8_t { kNote = 1, kScale = 2, kStyle = 3, kTempo = 4, kVolume = 5 };

constexpr std::uint8_t kLastNoteValue = 12;

struct Instruction {
  std::uint8_t code = 0;
  // Note: value, duration, specifier; the settings: value.
  std::uint8_t value = 0;
  std::uint8_t duration = 0;
  std::uint8_t specifier = 0;
};

class OtaParser {
 public:
  OtaParser(com::IStream& stream, std::uint32_t ticks_per_quarter_note)
      : bits_(stream), ticks_per_quarter_note_(ticks_per_quarter_note) {}

  OtaRingtone Run() {
    ReadCommandBlocks();
    return std::move(result_);
  }

 private:
  // Reads a field into *value; on a short input records the error and answers false.
  template <class T>
  bool Read(unsigned bits, T* value) {
    std::uint32_t v = 0;
    if (!bits_.Read(bits, &v)) return Fail(OtaError::Truncated);
    *value = static_cast<T>(v);
    return true;
  }
  bool Fail(OtaError error) {
    result_.error = error;
    return false;
  }

  void ReadCommandBlocks() {
    for (;;) {
      std::uint32_t count = 0;
      if (!Read(8, &count) || count == 0) return;
      bool unicode = false;
      for (std::uint32_t part = 0; part < count; ++part) {
        std::uint32_t code = 0;
        if (!Read(7, &code)) return;
        if (part == 0) {
          if (code != kRingingToneProgramming) {
            Fail(OtaError::NotProgramming);
            return;
          }
        } else if (code == kUnicode) {
          unicode = true;
        } else if (code == kCancelCommand) {
          std::uint32_t cancelled = 0;
          if (!Read(7, &cancelled)) return;
          if (cancelled == kUnicode) unicode = false;
        } else if (code == kSound) {
          if (!ReadSong(unicode)) return;
        } else {
          Fail(OtaError::UnknownPart);
          return;
        }
        bits_.AlignToByte();
      }
    }
  }

  bool ReadSong(bool unicode) {
    std::uint32_t type = 0;
    if (!Read(3, &type)) return false;
    if (type == kBasicSong) {
      std::uint32_t title_length = 0;
      if (!Read(4, &title_length)) return false;
      for (std::uint32_t i = 0; i < title_length; ++i) {
        std::uint32_t character = 0;
        if (!Read(unicode ? 16 : 8, &character)) return false;
      }
    }
    if (type != kBasicSong && type != kTemporarySong) return true;
    return ReadSongSequence();
  }

  bool ReadSongSequence() {
    std::uint32_t patterns = 0;
    if (!Read(8, &patterns)) return false;
    for (std::uint32_t p = 0; p < patterns; ++p) {
      std::uint32_t header = 0, slot = 0, loop = 0, count = 0;
      if (!Read(3, &header)) return false;
      if (header != 0) return Fail(OtaError::PatternHeader);
      if (!Read(2, &slot) || !Read(4, &loop) || !Read(8, &count)) return false;
      // A pattern without instructions repeats what its slot received before.
      if (count != 0) {
        std::vector<Instruction>& instructions = slots_[slot];
        instructions.clear();
        for (std::uint32_t i = 0; i < count; ++i) {
          Instruction instruction;
          if (!ReadInstruction(&instruction)) return false;
          instructions.push_back(instruction);
        }
      }
      for (std::uint32_t round = 0; round <= loop; ++round)
        if (!Play(slots_[slot])) return false;
    }
    return true;
  }

  bool ReadInstruction(Instruction* out) {
    if (!Read(3, &out->code)) return false;
    switch (out->code) {
      case kNote:
        return Read(4, &out->value) && Read(3, &out->duration) && Read(2, &out->specifier);
      case kScale:
      case kStyle:
        return Read(2, &out->value);
      case kTempo:
        return Read(5, &out->value);
      case kVolume:
        return Read(4, &out->value);
      default:
        return true;
    }
  }

  bool Play(const std::vector<Instruction>& instructions) {
    for (const Instruction& instruction : instructions) {
      if (++played_ > kMaxOtaPlayedInstructions) return Fail(OtaError::TooManyInstructions);
      switch (instruction.code) {
        case kNote:
          if (!PlayNote(instruction)) return false;
          break;
        case kScale:
          scale_ = instruction.value;
          break;
        case kTempo: {
          if (++tempo_events_ > kMaxOtaTempoEvents) return Fail(OtaError::TooManyTempoEvents);
          OtaEvent tempo;
          tempo.kind = OtaEvent::Kind::Tempo;
          tempo.microseconds_per_quarter = 60'000'000 / kBeatsPerMinute[instruction.value];
          result_.events.push_back(tempo);
          break;
        }
        case kVolume:
          volume_ = instruction.value;
          break;
        default:  // style, and the codes without meaning
          break;
      }
    }
    return true;
  }

  bool PlayNote(const Instruction& note) {
    if (note.value > kLastNoteValue) return Fail(OtaError::NoteValue);
    // Whole note to 128th; each division of the specifiers truncates on its own.
    const std::uint64_t base = (std::uint64_t{4} * ticks_per_quarter_note_) >> note.duration;
    std::uint64_t length = base;
    if (note.specifier == 1) length = base + base / 2;
    if (note.specifier == 2) length = base + base / 2 + base / 4;
    if (note.specifier == 3) length = base * 2 / 3;
    if (time_ + length > 0xFFFFFFFFu) return Fail(OtaError::TimeOverflow);
    if (note.value != 0) {
      if (++notes_ > kMaxOtaNotes) return Fail(OtaError::TooManyNotes);
      OtaEvent event;
      event.time = static_cast<std::uint32_t>(time_);
      event.length = static_cast<std::uint32_t>(length);
      event.pitch = static_cast<std::uint8_t>(59 + 12 * scale_ + note.value);
      event.velocity = static_cast<std::uint8_t>(volume_ * 127 / 16);
      result_.events.push_back(event);
    }
    time_ += length;
    return true;
  }

  OtaBitReader bits_;
  const std::uint32_t ticks_per_quarter_note_;
  OtaRingtone result_;
  std::array<std::vector<Instruction>, 4> slots_;
  std::uint64_t time_ = 0;
  unsigned scale_ = 1;
  unsigned volume_ = 7;
  std::size_t notes_ = 0;
  std::size_t tempo_events_ = 0;
  std::size_t played_ = 0;
};

}  // namespace

// --- The bit reader ------------------------------------------------------------------------

bool OtaBitReader::FetchByte() {
  if (next_ == filled_) {
    if (ended_) return false;
    std::uint32_t got = 0;
    const com::HRESULT hr =
        stream_.Read(buffer_.data(), static_cast<std::uint32_t>(buffer_.size()), &got);
    if (com::failed(hr) || got == 0) {
      ended_ = true;
      return false;
    }
    filled_ = std::min<std::size_t>(got, buffer_.size());
    next_ = 0;
  }
  current_ = buffer_[next_++];
  bits_left_ = 8;
  return true;
}

bool OtaBitReader::Read(unsigned bits, std::uint32_t* value) {
  if (bits == 0 || bits > 32) return false;
  std::uint64_t v = 0;
  while (bits > 0) {
    if (bits_left_ == 0 && !FetchByte()) return false;
    const unsigned take = std::min(bits, bits_left_);
    const unsigned shift = bits_left_ - take;
    v = v << take | ((current_ >> shift) & ((1u << take) - 1));
    bits_left_ -= take;
    bits -= take;
  }
  *value = static_cast<std::uint32_t>(v);
  return true;
}

// --- The parser ----------------------------------------------------------------------------

OtaRingtone ParseOtaRingtone(com::IStream& stream, std::uint32_t ticks_per_quarter_note) {
  return OtaParser(stream, ticks_per_quarter_note).Run();
}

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
// it came: after every note-on of lower or equal pitch than the highest note-on before it,
// before every other one. So each event has a key, and the order is a sort.
std::vector<std::uint32_t> RuleOrder(const std::vector<DetachedEvent>& records) {
  struct Key {
    std::uint32_t time;
    bool after_note_offs;
    std::int32_t pitch;  // the tempo event's: the highest note-on pitch before it, or -1
    std::int64_t tie;    // the index, negated for note-offs
    std::uint32_t index;
  };
  std::vector<std::uint32_t> by_time(records.size());
  for (std::uint32_t i = 0; i < by_time.size(); ++i)
    by_time[i] = i;
  std::stable_sort(by_time.begin(), by_time.end(), [&](std::uint32_t a, std::uint32_t b) {
    return records[a].record.time_stamp() < records[b].record.time_stamp();
  });
  std::vector<Key> keys;
  keys.reserve(records.size());
  std::int32_t highest_on = -1;
  for (std::size_t k = 0; k < by_time.size(); ++k) {
    const std::uint32_t i = by_time[k];
    const CLocalMIDIEvent& r = records[i].record;
    if (k == 0 || r.time_stamp() != records[by_time[k - 1]].record.time_stamp()) highest_on = -1;
    if (r.is_channel() && r.status() == status::kNoteOff) {
      keys.push_back({r.time_stamp(), false, r.data1(), -std::int64_t{i}, i});
    } else if (r.is_channel()) {
      keys.push_back({r.time_stamp(), true, r.data1(), i, i});
      highest_on = std::max<std::int32_t>(highest_on, r.data1());
    } else {
      keys.push_back({r.time_stamp(), true, highest_on, i, i});
    }
  }
  std::sort(keys.begin(), keys.end(), [](const Key& a, const Key& b) {
    if (a.time != b.time) return a.time < b.time;
    if (a.after_note_offs != b.after_note_offs) return b.after_note_offs;
    if (a.pitch != b.pitch) return a.pitch < b.pitch;
    return a.tie < b.tie;
  });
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
