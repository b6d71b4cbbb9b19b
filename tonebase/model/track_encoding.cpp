#include "tonebase/model/track_encoding.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <new>
#include <vector>

#include "platform/com/memory_stream.h"
#include "platform/com/variant.h"
#include "tonebase/model/chunk_bytes.h"
#include "tonebase/model/local_track.h"
#include "tonebase/model/midi_file_header.h"
#include "tonebase/model/midi_track.h"
#include "tonebase/model/note_queues.h"
#include "tonebase/sequence/midi_sequence.h"

namespace tonebase {

namespace {

constexpr std::uint32_t kMaxTime = std::numeric_limits<std::uint32_t>::max();
// The room a read makes at once for the data of its meta and system-exclusive events (names,
// texts, tempo): enough for most, so that the data does not grow step by step.
constexpr std::size_t kEventDataRoom = 64;

bool IsNote(const CLocalMIDIEvent& e) {
  return e.is_channel() && (e.status() == status::kNoteOn || e.status() == status::kNoteOff);
}

std::int32_t ChannelOf(const CLocalMIDIEvent& e) {
  return e.is_channel() ? e.channel() : -1;
}

}  // namespace

std::optional<double> ResolutionScale(std::uint32_t target_ticks, std::uint32_t source_ticks) {
  if (target_ticks == source_ticks) return 1.0;
  if (source_ticks == 0) return std::nullopt;
  return static_cast<double>(target_ticks) / static_cast<double>(source_ticks);
}

namespace {

// The time of an event delta source ticks after previous_time, and its delta in the track's
// ticks; false past 32 bits, where the time would wrap and land before the events read so far.
inline bool ScaledTime(std::uint32_t delta, double scale, std::uint32_t previous_time,
                       std::uint32_t* scaled_delta, std::uint32_t* time) {
  if (scale == 1.0) {
    // A delta of at most 28 bits is its own product with 1.
    *scaled_delta = delta;
  } else {
    const double scaled = std::trunc(static_cast<double>(delta) * scale);
    if (!(scaled >= 0 && scaled <= kMaxTime)) return false;
    *scaled_delta = static_cast<std::uint32_t>(scaled);
  }
  const std::uint64_t sum = std::uint64_t{previous_time} + *scaled_delta;
  if (sum > kMaxTime) return false;
  *time = static_cast<std::uint32_t>(sum);
  return true;
}

// The longest channel event: a four-byte delta time, the status byte and two data bytes.
constexpr std::size_t kLongestChannelEvent = 7;

// Decodes a well-formed channel event from bytes when count covers the longest one, with that
// one check for all its bytes; answers the bytes it took, or 0 with nothing changed. Anything
// else (other kinds, a malformed event, too few bytes at hand) is left for the byte-by-byte
// reading, which judges it as always.
inline std::size_t DecodeChannelEvent(const std::uint8_t* bytes, std::size_t count,
                                      std::uint32_t previous_time, double scale,
                                      std::uint8_t& running_status, CLocalMIDIEvent* record,
                                      std::uint32_t* delta_time) {
  if (count < kLongestChannelEvent) return 0;
  std::size_t at = 0;
  std::uint32_t delta = 0;
  for (;;) {
    const std::uint8_t b = bytes[at++];
    delta = (delta << 7) | (b & 0x7Fu);
    if (!(b & 0x80)) break;
    if (at == 4) return 0;
  }
  std::uint8_t status_byte = bytes[at];
  if (status_byte < 0x80)
    status_byte = running_status;  // a data byte: the running status stands for the status
  else
    ++at;
  if (status_byte < 0x80 || status_byte >= 0xF0) return 0;
  std::uint32_t scaled_delta = 0, time = 0;
  if (!ScaledTime(delta, scale, previous_time, &scaled_delta, &time)) return 0;

  const auto status = static_cast<std::int32_t>(status_byte & 0xF0);
  CLocalMIDIEvent& e = *record;
  e = CLocalMIDIEvent::Channel(time, status);
  e.set_channel(status_byte & 0x0F);
  e.set_data1(bytes[at++]);
  if (e.has_data2()) e.set_data2(bytes[at++] & 0x7F);
  *delta_time = scaled_delta;
  running_status = status_byte;
  return at;
}

bool ReadChannelEventInPlace(BufferedReader& in, std::uint32_t previous_time, double scale,
                             std::uint8_t& running_status, DetachedEvent* event) {
  std::size_t count = 0;
  const std::uint8_t* const bytes = in.pending(&count);
  const std::size_t used = DecodeChannelEvent(bytes, count, previous_time, scale, running_status,
                                              &event->record, &event->delta_time);
  if (used == 0) return false;
  event->data.clear();
  in.consume(used);
  return true;
}

}  // namespace

ReadResult ReadEventRecord(BufferedReader& in, std::uint32_t previous_time, double scale,
                           std::uint8_t& running_status, DetachedEvent* event) {
  if (ReadChannelEventInPlace(in, previous_time, scale, running_status, event))
    return ReadResult::Ok;
  std::uint32_t delta = 0;
  if (const ReadResult r = in.variable_length(&delta); r != ReadResult::Ok) return r;

  std::uint8_t status_byte = 0;
  if (in.byte(&status_byte) != ReadResult::Ok) return ReadResult::Broken;
  if (status_byte < 0x80) {
    // A data byte: the running status stands for the status byte, and the byte is the event's
    // first datum.
    in.unread();
    status_byte = running_status;
    if (status_byte < 0x80 || status_byte >= 0xF0) return ReadResult::Broken;
  }

  std::uint32_t scaled_delta = 0, t = 0;
  if (!ScaledTime(delta, scale, previous_time, &scaled_delta, &t)) return ReadResult::Broken;

  const std::uint8_t high = status_byte >> 4;
  const std::uint8_t low = status_byte & 0x0F;
  if (high < 0xF) {
    event->record = CLocalMIDIEvent::Channel(t, high * 16);
    running_status = status_byte;
  } else if (low == 0xF) {
    event->record = CLocalMIDIEvent::Meta(t, 0);
  } else {
    event->record = CLocalMIDIEvent::System(t, status_byte);
    running_status = 0;
  }
  event->delta_time = scaled_delta;
  if (com::failed(ReadEventBody(in, high, low, *event))) return ReadResult::Broken;
  return ReadResult::Ok;
}

// --- Reading into a track ------------------------------------------------------------------

com::HRESULT CLocalMIDITrack::ReadEvents(com::IStream& stream,
                                         const InsertionParameters& parameters,
                                         std::uint32_t source_ticks, bool notify,
                                         std::uint32_t* out_first) {
  return ReadEventsWithin(stream, parameters, source_ticks, notify, out_first,
                          BufferedReader::kNoLimit);
}

com::HRESULT CLocalMIDITrack::ReadEventsWithin(com::IStream& stream,
                                               const InsertionParameters& parameters,
                                               std::uint32_t source_ticks, bool notify,
                                               std::uint32_t* out_first, std::uint64_t byte_limit) {
  if (!out_first) return com::E_POINTER;
  *out_first = kNoEvent;
  if (!parameters.valid()) return com::E_INVALIDARG;
  if (!owner_) return com::E_FAIL;
  const std::optional<double> scale =
      ResolutionScale(owner_->ticks_per_quarter_note(), source_ticks);
  if (!scale) return com::E_FAIL;

  // A stream in memory: the bytes it has left, from where it stands (at most its end).
  auto* const memory = dynamic_cast<com::MemoryStream*>(&stream);
  std::uint64_t at = 0;
  std::span<const std::uint8_t> left;
  if (memory) {
    const std::span<const std::uint8_t> all = memory->bytes();
    at = std::min<std::uint64_t>(memory->position(), all.size());
    left = all.subspan(at);
  }

  if (!notify && ReadsInBulk(parameters) && memory) {
    // A file's chunk is read where the file's bytes already are, in memory.
    std::uint64_t consumed = 0;
    const com::HRESULT hr = AppendEventsRead(
        left.first(std::min<std::uint64_t>(left.size(), byte_limit)), *scale, out_first, &consumed);
    memory->Seek(static_cast<std::int64_t>(at + consumed), com::STREAM_SEEK_SET, nullptr);
    return hr;
  }

  EventTransform transform(parameters);
  // The first event's time is set from the start time (or its own delta) below, so its delta
  // counts from 0 here; every later one from the event before it.
  std::uint32_t previous = 0;
  std::uint8_t running_status = 0;
  // Each search starts after the event read before, so the events of one read keep their order
  // among themselves and reading is linear.
  Position hint = head();
  std::vector<std::uint32_t> new_ids;
  // The notes as read, for pairing them without finding their records again. With notify a
  // listener may change them meanwhile, and they are paired as they stand at the end.
  std::vector<NoteKey> notes;
  bool first = true;
  // A stream in memory needs no more room than it has bytes left (a paste is a few KiB).
  const std::size_t piece =
      memory ? std::min(left.size(), BufferedReader::kDefaultPiece) : BufferedReader::kDefaultPiece;
  BufferedReader in(stream, piece, byte_limit);
  // An event takes three bytes or so: room for the events of a read whose size is known (or of
  // its first piece), so that the lists do not grow event by event.
  if (piece < BufferedReader::kDefaultPiece || byte_limit < BufferedReader::kNoLimit) {
    const auto expected = static_cast<std::size_t>(std::min<std::uint64_t>(piece, byte_limit) / 3);
    new_ids.reserve(expected);
    if (!notify) notes.reserve(expected);
  }
  // One event value for the whole read: its data keeps its room from event to event.
  DetachedEvent event;
  event.data.reserve(kEventDataRoom);
  CLocalMIDIEvent* const record = &event.record;
  // A read into an empty track without listeners keeps the list of what it adds besides
  // channel events, for the sequence's scan after a load.
  struct ReadingScope {
    bool& flag;
    ~ReadingScope() { flag = false; }
  } reading{reading_into_empty_};
  reading_into_empty_ = !notify && list_.empty();

  for (;;) {
    const ReadResult r = ReadEventRecord(in, previous, *scale, running_status, &event);
    if (r == ReadResult::End) break;
    if (r == ReadResult::Broken) {
      // The stream stays where the broken event ended, for a caller that reads on from there.
      in.finish();
      return com::E_FAIL;
    }

    if (first) {
      first = false;
      record->set_time_stamp(parameters.start_time == kKeepTimes ? event.delta_time
                                                                 : parameters.start_time);
      MarkModified();
    }
    previous = record->time_stamp();

    if (const CLocalMetaEvent* meta = AsMeta(record);
        meta && meta->meta_type() == meta_type::kEndOfTrack)
      break;

    transform.Apply(event);
    if (IsNote(*record)) {
      const unsigned channel = record->channel();
      if (channel < 16 && program_changes_[channel].empty())
        program_changes_[channel].append(ProgramChangeList::MarkerFor(static_cast<int>(channel)));
    }

    // A listener may have removed the element the search was to start from.
    if (hint != kNone && !Find(hint)) hint = head();
    const std::int32_t channel = ChannelOf(*record);
    std::optional<NoteKey> note;
    if (IsNote(*record) && !notify) {
      const CLocalMIDIEvent& c = *record;
      note =
          NoteKey{kNoEvent, c.channel(), c.data1(), c.status() == status::kNoteOn && c.data2() > 0};
    }
    std::uint32_t id = kNoEvent;
    if (com::failed(AddEvent(event, hint, false, false, &id))) continue;
    // The next search starts after the new event; found before anyone is told of it, since a
    // listener may remove the event (and then the element after it, found again above).
    // An event appended at the end leaves nothing to search after it.
    if (hint != kNone && Find(id)) {
      EventList::Iterator after = list_.find(id);
      if (!after.at_end()) ++after;
      hint = after.position();
    }
    new_ids.push_back(id);
    if (note) notes.push_back({id, note->channel, note->pitch, note->on});
    if (*out_first == kNoEvent) *out_first = id;
    if (notify && com_object_ && Find(id)) com_object_->notifier().EventAdded(id, channel);
  }
  if (com::failed(in.finish())) return com::E_FAIL;

  if (notify)
    PairNotes(new_ids);
  else
    PairNoteKeys(*this, notes);
  if (notify) AnnounceEventsRead(new_ids, parameters.new_channel);
  return com::S_OK;
}

namespace {

// The note-ons of a read that wait for their note-offs, oldest first for each channel and pitch:
// each queue is threaded through the note-off ID fields of its note-ons until they are paired,
// so that pairing needs no room per note.
class OpenNotes {
  // The last note-on of a queue links to nothing, as an unpaired note-on does.
  static_assert(NoteQueues::kEmpty == kNoEvent);

 public:
  explicit OpenNotes(EventTable& table) : table_(table) {}

  // A note-on whose queue cannot be had stays unpaired.
  void open(std::uint32_t id, std::uint8_t channel, std::uint8_t pitch) {
    NoteQueues::Ends* q = queues_.get(channel, pitch);
    if (!q) return;
    if (q->tail == NoteQueues::kEmpty)
      q->head = id;
    else
      table_.find(q->tail)->set_note_off_id(id);
    q->tail = id;
    ++open_;
  }
  // Pairs the oldest open note-on of the channel and pitch with the note-off; false when none
  // is open.
  bool close(std::uint32_t off_id, std::uint8_t channel, std::uint8_t pitch) {
    NoteQueues::Ends* q = queues_.find(channel, pitch);
    if (!q || q->head == NoteQueues::kEmpty) return false;
    CLocalMIDIEvent* on = table_.find(q->head);
    q->head = on->note_off_id();
    if (q->head == kNoEvent) q->tail = NoteQueues::kEmpty;
    on->set_note_off_id(off_id);
    --open_;
    return true;
  }
  // The note-ons left open end unpaired.
  void finish() {
    if (open_ == 0) return;
    queues_.for_each([this](NoteQueues::Ends& q) {
      for (std::uint32_t id = q.head; id != kNoEvent;) {
        CLocalMIDIEvent* on = table_.find(id);
        id = on->note_off_id();
        on->set_note_off_id(kNoEvent);
      }
      q = NoteQueues::Ends{NoteQueues::kEmpty, NoteQueues::kEmpty};
    });
    open_ = 0;
  }

 private:
  EventTable& table_;
  NoteQueues queues_;
  std::size_t open_ = 0;
};

}  // namespace

bool CLocalMIDITrack::ReadsInBulk(const InsertionParameters& parameters) const {
  const bool plain = parameters.start_time == kKeepTimes && parameters.start_pitch == -1 &&
                     parameters.new_channel == -1 && parameters.new_controller == -1;
  // Counting channel events can change an SP-MIDI sequence's priority list, which its
  // listeners hear of: they must hear of it event by event, as the events arrive.
  return plain && list_.empty() && owner_ &&
         (owner_->IsSPMIDI() != com::S_OK || !owner_->notifier().has_listeners());
}

com::HRESULT CLocalMIDITrack::AppendEventsRead(std::span<const std::uint8_t> bytes, double scale,
                                               std::uint32_t* out_first, std::uint64_t* consumed) {
  BufferedReader in(bytes);
  DetachedEvent event;
  event.data.reserve(kEventDataRoom);
  std::uint32_t previous = 0;
  std::uint8_t running_status = 0;
  bool first = true;
  bool broken = false;
  bool paired = false;
  const std::uint32_t first_id = next_event_id_;
  // What AddEvent keeps per event, kept for the chunk: the channel events counted in the order
  // their channels first appear, the size estimate summed.
  std::array<std::uint32_t, 16> counts{};
  std::array<std::uint8_t, 16> appearance{};
  unsigned channels_seen = 0;
  std::uint64_t size_max = 0;
  // Channels whose program-change list is known not to be empty.
  std::uint16_t listed = 0;
  for (unsigned channel = 0; channel < 16; ++channel)
    if (!program_changes_[channel].empty()) listed |= static_cast<std::uint16_t>(1u << channel);
  OpenNotes notes(table_);
  // Each event is told to the table and the list at once, and the list is in time order after
  // every event: the indexes and the sequence's hooks may look at it at any time.
  for (;;) {
    std::size_t count = 0;
    const std::uint8_t* const pending = in.pending(&count);
    // A channel event is decoded straight into the table's next slot where there is one.
    CLocalMIDIEvent* const slot = table_.next_slot(next_event_id_);
    CLocalMIDIEvent* in_place = slot ? slot : &event.record;
    std::uint32_t delta = 0;
    if (const std::size_t used =
            DecodeChannelEvent(pending, count, previous, scale, running_status, in_place, &delta)) {
      in.consume(used);
      event.data.clear();
    } else if (const ReadResult r = ReadEventRecord(in, previous, scale, running_status, &event);
               r == ReadResult::Ok) {
      in_place = &event.record;
    } else {
      broken = r == ReadResult::Broken;
      break;
    }
    CLocalMIDIEvent& record = *in_place;
    if (first) {
      first = false;
      MarkModified();
    }
    previous = record.time_stamp();
    const std::uint32_t id = next_event_id_;
    if (record.is_channel()) {
      const std::uint8_t channel = record.channel();
      const auto bit = static_cast<std::uint16_t>(1u << channel);
      std::int32_t s = record.status();
      // A note-on of velocity 0 is a note-off in the model.
      if (s == status::kNoteOn && record.data2() == 0) {
        s = status::kNoteOff;
        record.set_status(s);
      }
      const bool note = s == status::kNoteOn || s == status::kNoteOff;
      if (note && !(listed & bit)) {
        if (program_changes_[channel].empty())
          program_changes_[channel].append(ProgramChangeList::MarkerFor(channel));
        listed |= bit;
      }
      ++next_event_id_;
      CLocalMIDIEvent* stored = &record;
      if (stored == slot)
        table_.keep_next();
      else
        stored = table_.append(id, record);
      list_.push_back(id, *stored);
      size_max += kLongestChannelEvent;
      if (counts[channel]++ == 0) appearance[channels_seen++] = channel;
      if (s == status::kNoteOn) {
        notes.open(id, channel, stored->data1());
      } else if (s == status::kNoteOff) {
        paired |= notes.close(id, channel, stored->data1());
      } else if (s == status::kProgramChange || s == status::kControlChange) {
        if (s == status::kProgramChange) listed |= bit;
        IndexAdded(id, *stored);
      }
    } else {
      if (record.is_meta() && record.meta_type() == meta_type::kEndOfTrack) break;
      std::uint32_t handle = kNoPayload;
      // As AddEvent, an event whose data cannot be stored is left out.
      if (!payloads_.store(event.data, &handle)) continue;
      record.set_payload(handle);
      ++next_event_id_;
      CLocalMIDIEvent& stored = *table_.append(id, record);
      list_.push_back(id, stored);
      size_max += MaxEncodedSize(stored, event.data.size());
      read_besides_channels_.push_back(id);
      IndexAdded(id, stored);
    }
    if (*out_first == kNoEvent) *out_first = id;
  }
  *consumed = in.consumed();
  notes.finish();
  size_max_ += size_max;
  if (broken) {
    // A broken read pairs none of its notes.
    for (std::uint32_t id = first_id; id != next_event_id_; ++id) {
      CLocalMIDIEvent* e = table_.find(id);
      if (e && e->is_channel() && e->status() == status::kNoteOn) e->set_note_off_id(kNoEvent);
    }
  }
  // Last, since it may notify (an SP-MIDI channel joining the priority list). A track read aside
  // tells its sequence when it joins it.
  for (unsigned i = 0; i < channels_seen; ++i) {
    const std::uint8_t channel = appearance[i];
    if (owner_)
      owner_->AdjustChannelEventCount(channel, static_cast<int>(counts[channel]));
    else
      counts_untold_.emplace_back(channel, counts[channel]);
  }
  if (broken) return com::E_FAIL;
  if (paired) MarkModified();
  return com::S_OK;
}

void CLocalMIDITrack::AnnounceEventsRead(const std::vector<std::uint32_t>& ids,
                                         std::int32_t new_channel) {
  if (owner_ && SequenceHeard()) {
    // The new events as an event stream of their own, each delta from the one before, without
    // disturbing the delta times the records hold.
    com::ComPtr<com::IStream> events = com::CreateMemoryStream();
    std::uint32_t previous = 0;
    for (std::uint32_t id : ids) {
      const CLocalMIDIEvent* e = Find(id);
      if (!e || !events) continue;
      if (com::failed(WriteEvent(*events, *e, DataOf(*e), e->time_stamp() - previous, true)))
        events = nullptr;
      previous = e->time_stamp();
    }
    const com::VARIANT array(com::SafeArray::of(ids));
    owner_->notifier().EventsAdded(track_id_, new_channel, array, events.get());
  }
  bool changed = false;
  if (new_channel >= 0) {
    changed = CheckInstrumentStart(static_cast<unsigned>(new_channel));
  } else {
    for (unsigned channel = 0; channel < 16; ++channel)
      changed |= CheckInstrumentStart(channel);
  }
  if (changed && owner_) owner_->notifier().TrackPropertyChanged(track_id_);
}

com::HRESULT CLocalMIDITrack::ReadTrackChunk(com::IStream& stream,
                                             const InsertionParameters& parameters,
                                             std::uint32_t source_ticks, bool notify,
                                             std::uint32_t* out_first) {
  if (!out_first) return com::E_POINTER;
  *out_first = kNoEvent;
  std::uint32_t tag = 0, length = 0;
  if (ReadBigEndian32(stream, &tag) != ReadResult::Ok || tag != kTrackChunkTag) return com::E_FAIL;
  if (ReadBigEndian32(stream, &length) != ReadResult::Ok) return com::E_FAIL;
  // The chunk ends where its length says, or where the stream does when that comes first: a
  // chunk without end-of-track event, or whose last event is cut, must not read on into the next
  // chunk. A stream that cannot tell its positions is read to its end-of-track event.
  std::uint64_t body = 0, size = 0;
  std::uint64_t limit = BufferedReader::kNoLimit;
  const bool bounded =
      com::succeeded(stream.Seek(0, com::STREAM_SEEK_CUR, &body)) &&
      com::succeeded(stream.Seek(0, com::STREAM_SEEK_END, &size)) &&
      com::succeeded(stream.Seek(static_cast<std::int64_t>(body), com::STREAM_SEEK_SET, nullptr));
  if (bounded) limit = std::min<std::uint64_t>(length, size > body ? size - body : 0);
  const com::HRESULT hr =
      ReadEventsWithin(stream, parameters, source_ticks, notify, out_first, limit);
  if (bounded && hr != com::E_INVALIDARG)
    stream.Seek(static_cast<std::int64_t>(body + limit), com::STREAM_SEEK_SET, nullptr);
  // Broken events end the chunk; what was read of it stays. Refused parameters are still told.
  return hr == com::E_INVALIDARG ? hr : com::S_OK;
}

com::HRESULT CLocalMIDITrack::InsertFromStream(com::IStream* stream,
                                               const InsertionParameters& parameters, bool notify,
                                               std::uint32_t* out_first) {
  if (!out_first || !stream) return com::E_POINTER;
  *out_first = kNoEvent;
  if (!parameters.valid()) return com::E_INVALIDARG;
  std::uint32_t tag = 0, count = 0;
  if (com::failed(PeekChunkTag(*stream, &tag, &count))) return com::E_FAIL;
  if (!owner_) return com::E_FAIL;
  const std::uint32_t own_ticks = owner_->ticks_per_quarter_note();
  if (count == 4 && tag == kTrackChunkTag)
    return ReadTrackChunk(*stream, parameters, own_ticks, notify, out_first);
  if (count == 4 && tag == kFileHeaderTag)
    return InsertFileFromStream(*stream, parameters, out_first);
  return ReadEvents(*stream, parameters, own_ticks, notify, out_first);
}

com::HRESULT CLocalMIDITrack::Load(com::IStream* stream) {
  if (!stream) return com::E_INVALIDARG;
  ClearEvents();
  std::uint32_t first = kNoEvent;
  if (com::failed(InsertFromStream(stream, InsertionParameters{}, false, &first)))
    return com::E_FAIL;
  modified_ = false;
  return com::S_OK;
}

void CLocalMIDITrack::ReadChunkBodyAside(std::span<const std::uint8_t> body) {
  // As Load reads a chunk at the sequence's own resolution: whatever the events hold, the read
  // keeps what it got and leaves the track unmodified.
  std::uint32_t first = kNoEvent;
  std::uint64_t consumed = 0;
  AppendEventsRead(body, 1.0, &first, &consumed);
  modified_ = false;
}

// --- Writing -------------------------------------------------------------------------------

namespace {

// The bytes EncodeVariableLength writes, with the one-byte case (most delta times) inline.
inline std::size_t PutVariableLength(std::uint32_t value, std::uint8_t* out) {
  if (value < 0x80) {
    *out = static_cast<std::uint8_t>(value);
    return 1;
  }
  return EncodeVariableLength(value, out);
}

}  // namespace

bool CLocalMIDITrack::ChunkWriteLeavesEvents(bool clear_dirty) const {
  return zero_deltas_ == 0 && deltas_.empty() && !(clear_dirty && flagged_records_ > 0);
}

void CLocalMIDITrack::EncodeChunkAhead(bool optimised, EncodedChunk* out) {
  out->bytes.reserve(size_max_ + sizeof kEndOfTrackBytes);
  out->result = EncodeChunkBody(optimised, false, out->bytes);
}

com::HRESULT CLocalMIDITrack::EncodeChunkBody(bool optimised, bool clear_dirty, ChunkBytes& out) {
  // One pass computes each record's delta time (as ComputeDeltaTimes does) and encodes it as
  // WriteToStream would. Delta times of their own and modified flags are dropped in the pass,
  // when there are any.
  const bool pinned = zero_deltas_ > 0 || !deltas_.empty();
  const bool clear_flags = clear_dirty && flagged_records_ > 0;
  std::int32_t running_status = 0;
  std::uint32_t previous = 0;
  // The bytes go through a local cursor with room for the longest piece of an event at all times;
  // the buffer learns of them when it must grow and at the end.
  std::uint8_t* p = out.room(ChunkBytes::kLongestPiece);
  std::uint8_t* limit = out.limit();
  const auto make_room = [&](std::size_t n) {
    out.keep_up_to(p);
    p = out.room(n);
    limit = out.limit();
  };
  // The data of a meta or system event, straight into the room where it fits.
  const auto put_data = [&](std::span<const std::uint8_t> data) {
    if (data.empty()) return;
    if (static_cast<std::size_t>(limit - p) >= data.size() + ChunkBytes::kLongestPiece) {
      std::memcpy(p, data.data(), data.size());
      p += data.size();
      return;
    }
    out.keep_up_to(p);
    out.put(data.data(), data.size());
    p = out.room(ChunkBytes::kLongestPiece);
    limit = out.limit();
  };
  for (EventList::Iterator it = list_.begin(); !it.at_end(); ++it) {
    CLocalMIDIEvent* e = table_.find(*it);
    if (!e) continue;
    // The delta time written is the distance from the event before, which is what an event's
    // delta time is without a value of its own: any it had is dropped.
    const std::uint32_t delta = e->time_stamp() - previous;
    if (pinned) ForgetDelta(*e, *it);
    previous = e->time_stamp();
    if (clear_flags) e->set_modified(false);
    // A gap that the 28 bits of a delta time cannot hold would be written as another time.
    if (delta > kMaxVariableLength) {
      out.keep_up_to(p);
      return com::E_FAIL;
    }
    if (static_cast<std::size_t>(limit - p) < ChunkBytes::kLongestPiece)
      make_room(ChunkBytes::kLongestPiece);

    if (e->is_channel()) {
      const CLocalChannelEvent* c = e;
      p += PutVariableLength(delta, p);
      // With optimised save a note-off goes as a note-on of velocity 0.
      const bool as_note_on = optimised && c->status() == status::kNoteOff;
      const std::int32_t status_value = as_note_on ? status::kNoteOn : c->status();
      const std::int32_t status_byte = status_value + c->channel();
      // A first data byte of 0x80 or more would read back as a status byte: such an event keeps
      // its status byte.
      const bool leave_out = optimised && status_byte == running_status && c->data1() < 0x80;
      if (!leave_out) {
        running_status = status_byte;
        *p++ = static_cast<std::uint8_t>(status_byte);
      }
      *p++ = c->data1();
      if (!CLocalChannelEvent::HasOneDataByte(status_value)) *p++ = as_note_on ? 0 : c->data2();
    } else if (const CLocalMetaEvent* m = AsMeta(e)) {
      const std::span<const std::uint8_t> data = DataOf(*m);
      p += PutVariableLength(delta, p);
      *p++ = 0xFF;
      *p++ = m->meta_type();
      p += PutVariableLength(static_cast<std::uint32_t>(data.size()), p);
      put_data(data);
    } else if (const CLocalSystemEvent* x = AsSystem(e)) {
      // Every system event ends running status, real-time ones included: the reader starts
      // afresh after any of them, so a status left out behind one could not be read back.
      running_status = 0;
      const std::span<const std::uint8_t> data = DataOf(*x);
      p += PutVariableLength(delta, p);
      *p++ = static_cast<std::uint8_t>(x->status());
      if (x->status() == status::kSystemExclusive)
        p += PutVariableLength(static_cast<std::uint32_t>(data.size()), p);
      put_data(data);
    }
  }
  out.keep_up_to(p);
  out.put(kEndOfTrackBytes, sizeof kEndOfTrackBytes);
  return com::S_OK;
}

com::HRESULT CLocalMIDITrack::WriteTrackChunk(com::IStream* stream, bool clear_dirty,
                                              EncodedChunk* ahead) {
  if (!owner_) return com::E_FAIL;
  std::int32_t mode = 0;
  if (com::failed(owner_->get_OptimisedSaveMode(&mode))) return com::E_FAIL;
  const bool optimised = mode != 0;
  if (!stream) return com::E_INVALIDARG;

  if (com::failed(WriteBigEndian32(*stream, kTrackChunkTag))) return com::E_FAIL;
  // A second cursor on the same bytes stays at the length field, to fill it in at the end.
  com::ComPtr<com::IStream> length_field;
  if (com::failed(stream->Clone(length_field.put())) || !length_field) return com::E_FAIL;
  if (com::failed(WriteBigEndian32(*stream, 0))) return com::E_FAIL;

  ChunkBytes own;
  ChunkBytes* out = &own;
  if (ahead) {
    if (com::failed(ahead->result)) return com::E_FAIL;
    out = &ahead->bytes;
  } else {
    own.reserve(size_max_ + sizeof kEndOfTrackBytes);
    if (com::failed(EncodeChunkBody(optimised, clear_dirty, own))) return com::E_FAIL;
  }
  // Events lost to a failing write would leave a chunk that reads back as something else.
  // A chunk that found no memory for its bytes is not written at all.
  if (out->failed() || com::failed(WriteBytes(*stream, out->data(), out->size())))
    return com::E_FAIL;
  out->release();

  std::uint64_t end = 0, field = 0;
  if (com::succeeded(stream->Seek(0, com::STREAM_SEEK_CUR, &end)) &&
      com::succeeded(length_field->Seek(0, com::STREAM_SEEK_CUR, &field)) && end >= field + 4 &&
      end - field - 4 <= kMaxTime)
    WriteBigEndian32(*length_field, static_cast<std::uint32_t>(end - field - 4));

  if (clear_dirty) {
    modified_ = false;
    flagged_records_ = 0;
  }
  return com::S_OK;
}

}  // namespace tonebase
