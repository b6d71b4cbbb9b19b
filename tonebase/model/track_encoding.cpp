#include "tonebase/model/track_encoding.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

#include "platform/com/memory_stream.h"
#include "platform/com/variant.h"
#include "tonebase/model/local_track.h"
#include "tonebase/model/midi_file_header.h"
#include "tonebase/model/midi_track.h"
#include "tonebase/sequence/midi_sequence.h"

namespace tonebase {

namespace {

constexpr std::uint32_t kMaxTime = std::numeric_limits<std::uint32_t>::max();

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
bool ScaledTime(std::uint32_t delta, double scale, std::uint32_t previous_time,
                std::uint32_t* scaled_delta, std::uint32_t* time) {
  const double scaled = std::trunc(static_cast<double>(delta) * scale);
  if (!(scaled >= 0 && scaled <= kMaxTime)) return false;
  *scaled_delta = static_cast<std::uint32_t>(scaled);
  const std::uint64_t sum = std::uint64_t{previous_time} + *scaled_delta;
  if (sum > kMaxTime) return false;
  *time = static_cast<std::uint32_t>(sum);
  return true;
}

// The longest channel event: a four-byte delta time, the status byte and two data bytes.
constexpr std::size_t kLongestChannelEvent = 7;

// Decodes a well-formed channel event from the reader's pending bytes when they hold the longest
// one, with that one check for all its bytes. Anything else (other kinds, a malformed event, too
// few bytes at hand) is left unconsumed for the byte-by-byte reading, which judges it as always.
bool ReadChannelEventInPlace(BufferedReader& in, std::uint32_t previous_time, double scale,
                             std::uint8_t& running_status, DetachedEvent* event) {
  std::size_t count = 0;
  const std::uint8_t* const bytes = in.pending(&count);
  if (count < kLongestChannelEvent) return false;
  std::size_t at = 0;
  std::uint32_t delta = 0;
  for (;;) {
    const std::uint8_t b = bytes[at++];
    delta = (delta << 7) | (b & 0x7Fu);
    if (!(b & 0x80)) break;
    if (at == 4) return false;
  }
  std::uint8_t status_byte = bytes[at];
  if (status_byte < 0x80)
    status_byte = running_status;  // a data byte: the running status stands for the status
  else
    ++at;
  if (status_byte < 0x80 || status_byte >= 0xF0) return false;
  std::uint32_t scaled_delta = 0, time = 0;
  if (!ScaledTime(delta, scale, previous_time, &scaled_delta, &time)) return false;

  const auto status = static_cast<std::int32_t>(status_byte & 0xF0);
  CLocalMIDIEvent& e = event->record;
  e = CLocalMIDIEvent::Channel(time, status);
  e.set_channel(status_byte & 0x0F);
  e.set_data1(bytes[at++]);
  if (e.has_data2()) e.set_data2(bytes[at++] & 0x7F);
  event->data.clear();
  event->delta_time = scaled_delta;
  running_status = status_byte;
  in.consume(at);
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
  BufferedReader in(stream, BufferedReader::kDefaultPiece, byte_limit);
  // One event value for the whole read: its data keeps its room from event to event.
  DetachedEvent event;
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

    if (const CLocalMetaEvent* meta = AsMeta(record); meta && meta->meta_type() == kMetaEndOfTrack)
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

// --- Writing -------------------------------------------------------------------------------

namespace {

// Collects a chunk's bytes and hands them to the stream in large writes: one stream call per
// event piece would cost more than the encoding.
class ChunkBuffer {
 public:
  explicit ChunkBuffer(com::IStream& stream) : stream_(stream), bytes_(kCapacity) {}

  // Room for n bytes (n at most kCapacity) at the end of what is collected.
  std::uint8_t* room(std::size_t n) {
    if (kCapacity - used_ < n) flush();
    return bytes_.data() + used_;
  }
  void commit(std::size_t n) { used_ += n; }
  void put(const std::uint8_t* data, std::size_t n) {
    if (n > kCapacity - used_) {
      flush();
      if (n > kCapacity) {
        if (com::failed(WriteBytes(stream_, data, n))) failed_ = true;
        return;
      }
    }
    std::copy(data, data + n, bytes_.data() + used_);
    used_ += n;
  }
  void put_variable_length(std::uint32_t value) { commit(EncodeVariableLength(value, room(4))); }
  // Writes what is collected; false once any write has failed.
  bool flush() {
    if (used_ > 0 && com::failed(WriteBytes(stream_, bytes_.data(), used_))) failed_ = true;
    used_ = 0;
    return !failed_;
  }

  static constexpr std::size_t kCapacity = 64 * 1024;

 private:
  com::IStream& stream_;
  std::vector<std::uint8_t> bytes_;
  std::size_t used_ = 0;
  bool failed_ = false;
};

}  // namespace

com::HRESULT CLocalMIDITrack::WriteTrackChunk(com::IStream* stream, bool clear_dirty) {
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

  // One pass computes each record's delta time (as ComputeDeltaTimes does) and encodes it as
  // WriteToStream would, into large writes.
  ChunkBuffer out(*stream);
  std::int32_t running_status = 0;
  std::uint32_t previous = 0;
  for (EventList::Iterator it = list_.begin(); !it.at_end(); ++it) {
    CLocalMIDIEvent* e = table_.find(*it);
    if (!e) continue;
    // The delta time written is the distance from the event before, which is what an event's
    // delta time is without a value of its own: any it had is dropped.
    const std::uint32_t delta = e->time_stamp() - previous;
    ForgetDelta(*e, *it);
    previous = e->time_stamp();
    if (clear_dirty) e->set_modified(false);
    // A gap that the 28 bits of a delta time cannot hold would be written as another time.
    if (delta > kMaxVariableLength) return com::E_FAIL;
    out.put_variable_length(delta);

    if (const CLocalChannelEvent* c = AsChannel(e)) {
      // With optimised save a note-off goes as a note-on of velocity 0.
      const bool as_note_on = optimised && c->status() == status::kNoteOff;
      const std::int32_t status_value = as_note_on ? status::kNoteOn : c->status();
      const std::int32_t status_byte = status_value + c->channel();
      // A first data byte of 0x80 or more would read back as a status byte: such an event keeps
      // its status byte.
      const bool leave_out = optimised && status_byte == running_status && c->data1() < 0x80;
      if (!leave_out) running_status = status_byte;
      std::uint8_t* p = out.room(3);
      std::size_t n = 0;
      if (!leave_out) p[n++] = static_cast<std::uint8_t>(status_byte);
      p[n++] = c->data1();
      if (!CLocalChannelEvent::HasOneDataByte(status_value)) p[n++] = as_note_on ? 0 : c->data2();
      out.commit(n);
    } else if (const CLocalMetaEvent* m = AsMeta(e)) {
      const std::uint8_t head[2] = {0xFF, m->meta_type()};
      const std::span<const std::uint8_t> data = DataOf(*m);
      out.put(head, 2);
      out.put_variable_length(static_cast<std::uint32_t>(data.size()));
      out.put(data.data(), data.size());
    } else if (const CLocalSystemEvent* x = AsSystem(e)) {
      // Every system event ends running status, real-time ones included: the reader starts
      // afresh after any of them, so a status left out behind one could not be read back.
      running_status = 0;
      const auto status_byte = static_cast<std::uint8_t>(x->status());
      out.put(&status_byte, 1);
      const std::span<const std::uint8_t> data = DataOf(*x);
      if (x->status() == status::kSystemExclusive)
        out.put_variable_length(static_cast<std::uint32_t>(data.size()));
      out.put(data.data(), data.size());
    }
  }
  out.put(kEndOfTrackBytes, sizeof kEndOfTrackBytes);
  // Events lost to a failing write would leave a chunk that reads back as something else.
  if (!out.flush()) return com::E_FAIL;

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
