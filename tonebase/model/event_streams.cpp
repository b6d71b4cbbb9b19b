// Event streams: the selected events of a track written as a stream (SaveEvents), a whole
// Standard MIDI File read into one track, and the copy of another track object event by event
// (InsertTrack). The reading of streams themselves is in track_encoding.cpp.

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

#include "platform/com/enum_unknown.h"
#include "tonebase/midi_sequence.h"
#include "tonebase/model/byte_array.h"
#include "tonebase/model/local_track.h"
#include "tonebase/model/midi_file_header.h"
#include "tonebase/model/midi_track.h"
#include "tonebase/model/track_encoding.h"
#include "tonebase/sequence/midi_sequence.h"

namespace tonebase {

namespace {

constexpr std::uint32_t kMaxTime = std::numeric_limits<std::uint32_t>::max();

// A time of another resolution in this one, or nullopt when it does not fit 32 bits.
std::optional<std::uint32_t> ScaledTime(std::uint32_t time, double ratio) {
  const double scaled = std::trunc(static_cast<double>(time) * ratio);
  if (!(scaled >= 0 && scaled <= kMaxTime)) return std::nullopt;
  return static_cast<std::uint32_t>(scaled);
}

// A time moved by (start - first), or nullopt when the result leaves the 32-bit range.
std::optional<std::uint32_t> Moved(std::uint32_t time, std::uint32_t first, std::uint32_t start) {
  if (start == kKeepTimes) return time;
  const std::int64_t moved = std::int64_t{time} - first + start;
  if (moved < 0 || moved > kMaxTime) return std::nullopt;
  return static_cast<std::uint32_t>(moved);
}

// The data of a meta or system event object. An event without data leaves the VARIANT as it
// was, so it starts as an empty byte array: such an event copies with empty data.
template <class Event>
std::optional<std::vector<std::uint8_t>> BytesOfEvent(Event& event) {
  com::VARIANT value(com::SafeArray::create(com::VT_UI1, 0));
  if (com::failed(event.get_MetaData(&value))) return std::nullopt;
  return BytesOf(value);
}

}  // namespace

// --- SaveEvents ----------------------------------------------------------------------------

com::HRESULT CLocalMIDITrack::SaveEvents(com::IStream& stream, std::span<const std::uint32_t> ids) {
  // The selection in the track's order without walking the whole track: the selected events
  // are sorted by time, and for each of their times the list's events of that time are visited
  // in list order.
  std::vector<std::uint32_t> selected;
  selected.reserve(ids.size());
  for (std::uint32_t id : ids)
    if (Find(id)) selected.push_back(id);
  std::sort(selected.begin(), selected.end());
  selected.erase(std::unique(selected.begin(), selected.end()), selected.end());
  std::vector<std::uint32_t> times;
  times.reserve(selected.size());
  for (std::uint32_t id : selected)
    times.push_back(Find(id)->time_stamp());
  std::sort(times.begin(), times.end());
  times.erase(std::unique(times.begin(), times.end()), times.end());

  std::uint32_t previous = 0;
  EventList::Iterator it = list_.begin();
  for (std::uint32_t t : times) {
    for (it = list_.lower_bound(it, t); !it.at_end(); ++it) {
      CLocalMIDIEvent* e = Find(*it);
      if (e->time_stamp() != t) break;
      if (!std::binary_search(selected.begin(), selected.end(), *it)) continue;
      if (com::failed(WriteEvent(stream, *e, DataOf(*e), t - previous, true))) return com::E_FAIL;
      previous = t;
    }
  }
  return com::S_OK;
}

// --- A Standard MIDI File in a stream --------------------------------------------------------

com::HRESULT CLocalMIDITrack::InsertFileFromStream(com::IStream& stream,
                                                   const InsertionParameters& parameters,
                                                   std::uint32_t* out_first) {
  // Chunk positions count from where the file starts in the stream.
  std::uint64_t base = 0;
  if (com::failed(stream.Seek(0, com::STREAM_SEEK_CUR, &base))) return com::E_FAIL;
  MidiFileHeader header;
  if (com::failed(ReadMidiFileHeader(stream, &header)) || header.tag != kFileHeaderTag)
    return com::E_FAIL;
  // Format and header length are not looked at; the resolution must allow scaling.
  const std::uint32_t source_ticks = header.ticks_per_quarter_note();
  if (!owner_ || !ResolutionScale(owner_->ticks_per_quarter_note(), source_ticks))
    return com::E_FAIL;

  std::uint64_t chunk = base + kFileHeaderSize;
  for (unsigned i = 0; i < header.track_count; ++i) {
    const auto at = static_cast<std::int64_t>(chunk);
    std::uint32_t length = 0;
    if (com::failed(stream.Seek(at + 4, com::STREAM_SEEK_SET, nullptr)) ||
        ReadBigEndian32(stream, &length) != ReadResult::Ok ||
        com::failed(stream.Seek(at, com::STREAM_SEEK_SET, nullptr)))
      return com::E_FAIL;
    std::uint32_t first = kNoEvent;
    if (com::failed(ReadTrackChunk(stream, parameters, source_ticks, true, &first)))
      return com::E_FAIL;
    if (i == 0) *out_first = first;
    chunk += 8 + std::uint64_t{length};
  }
  return com::S_OK;
}

// --- InsertTrack ---------------------------------------------------------------------------

com::HRESULT CLocalMIDITrack::InsertTrack(IMIDITrack* other, const InsertionParameters& parameters,
                                          bool notify) {
  if (!other) return com::E_POINTER;
  if (!parameters.valid()) return com::E_INVALIDARG;
  if (!owner_) return com::E_FAIL;
  com::ComPtr<IMIDISequence> other_sequence;
  std::uint32_t other_ticks = 0, other_id = 0;
  if (com::failed(other->GetParentSequence(other_sequence.put())) || !other_sequence ||
      com::failed(other_sequence->get_TicksPerQuarterNote(&other_ticks)) ||
      com::failed(other->get_TrackID(&other_id)))
    return com::E_FAIL;
  const std::optional<double> ratio =
      ResolutionScale(owner_->ticks_per_quarter_note(), other_ticks);
  if (!ratio) return com::E_FAIL;
  com::ComPtr<com::IUnknown> collection;
  if (com::failed(other->EnumEvents(-1, -1, collection.put()))) return com::E_FAIL;
  com::ComPtr<com::IEnumUnknown> events = collection.query<com::IEnumUnknown>();
  if (!events) return com::E_FAIL;

  const std::uint32_t start = parameters.start_time;
  std::optional<std::uint32_t> first;  // time of the other track's first channel event
  std::optional<std::int64_t> pitch_offset;
  bool instrument_changed = false;

  for (;;) {
    com::ComPtr<com::IUnknown> item;
    std::uint32_t fetched = 0;
    if (com::failed(events->Next(1, item.put(), &fetched))) return com::E_FAIL;
    if (fetched == 0) break;
    const com::ComPtr<IMIDIEvent> event = item.query<IMIDIEvent>();
    std::uint32_t stamp = 0;
    if (!event || com::failed(event->get_TimeStamp(&stamp))) return com::E_FAIL;
    const std::optional<std::uint32_t> t = ScaledTime(stamp, *ratio);
    if (!t) return com::E_FAIL;

    if (const auto channel_event = item.query<IMIDIChannelEvent>()) {
      std::uint8_t channel = 0, data1 = 0, data2 = 0;
      MIDISTATUS st = mcUnknown;
      if (com::failed(channel_event->get_Channel(&channel)) ||
          com::failed(channel_event->get_Data1(&data1)) ||
          com::failed(channel_event->get_Data2(&data2)) ||
          com::failed(channel_event->get_Status(&st)))
        return com::E_FAIL;
      if (parameters.new_channel != -1) channel = static_cast<std::uint8_t>(parameters.new_channel);
      if (!first) first = *t;
      bool changed = false;
      if (st == mcNoteOn) {
        if (!pitch_offset)
          pitch_offset =
              parameters.start_pitch != -1 ? std::int64_t{parameters.start_pitch} - data1 : 0;
        std::uint32_t stop_stamp = 0;
        if (com::failed(channel_event->get_StopTimeStamp(&stop_stamp))) return com::E_FAIL;
        const std::optional<std::uint32_t> stop = ScaledTime(stop_stamp, *ratio);
        const std::optional<std::uint32_t> on = Moved(*t, *first, start);
        const std::optional<std::uint32_t> off = stop ? Moved(*stop, *first, start) : std::nullopt;
        if (!on || !off) return com::E_FAIL;
        const auto pitch =
            static_cast<std::uint8_t>(std::clamp<std::int64_t>(data1 + *pitch_offset, 0, 127));
        if (com::failed(InsertNote(channel, *on, *off, pitch, data2, notify, nullptr, &changed)))
          return com::E_FAIL;
      } else if (st == mcNoteOff) {
        continue;  // notes are rebuilt from their note-ons
      } else if (com::failed(InsertChannelEvent(st, channel, *t, data1, data2, notify, nullptr,
                                                &changed))) {
        return com::E_FAIL;
      }
      instrument_changed |= changed;
    } else if (const auto meta = item.query<IMIDIMetaEvent>()) {
      const auto data = BytesOfEvent(*meta);
      std::uint8_t type = 0;
      if (!data || com::failed(meta->get_MetaType(&type)) ||
          com::failed(InsertMetaEvent(type, *t, data->data(), data->size(), false, notify)))
        return com::E_FAIL;
    } else if (const auto system = item.query<IMIDISystemEvent>()) {
      MIDISTATUS st = mcUnknown;
      if (com::failed(system->get_Status(&st))) return com::E_FAIL;
      const auto data = BytesOfEvent(*system);
      if (!data || com::failed(InsertSystemEvent(st, *t, data->data(), data->size(), notify)))
        return com::E_FAIL;
    } else {
      return com::E_FAIL;
    }
  }

  if (notify) {
    if (com_object_) com_object_->notifier().EventsChanged();
    if (instrument_changed) owner_->notifier().TrackPropertyChanged(track_id_);
  }
  MarkModified();
  return com::S_OK;
}

}  // namespace tonebase
