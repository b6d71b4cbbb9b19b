/*
 * Turns a sequence's events into MIDI stream records, one buffer of about four quarter notes at a
 * time. SetTicksPerQuarterNote and a successful Seek must come before Fill, which gathers the
 * buffer's events through Collect and converts them slice by slice through ConvertSlice. The emit
 * cursor links the steps: it is the time of the last record written, so each record's delta is
 * counted from it and the next buffer starts where it stands. The tempo, the look-ahead event and
 * the list of active notes also carry over from one buffer to the next. CheckPolyphony and
 * GetProgramsInEffect work on the sequence directly and need no enumeration.
 */
#include "ringsmith/playback/playback_renderer.h"

#include <algorithm>

#include "platform/com/enum_variant.h"
#include "platform/com/safe_array.h"
#include "platform/com/variant.h"
#include "tonebase/midi_collections.h"
#include "tonebase/midi_track.h"
#include "tonebase/midi_types.h"

namespace ringsmith::playback {
namespace {

using tonebase::IMIDIChannelEvent;
using tonebase::IMIDIEvent;
using tonebase::IMIDIMetaEvent;

constexpr std::uint8_t kSetTempo = 0x51;
constexpr std::uint32_t kTempoEvent = std::uint32_t{midi::MEVT_TEMPO} << 24;
// A record that makes no sound but asks the stream for a callback, which is how the play position
// gets reported once per slice.
constexpr std::uint32_t kSliceMarker =
    (std::uint32_t{midi::MEVT_NOP} << 24) | midi::MEVT_F_CALLBACK;

std::optional<std::uint32_t> TempoFromMeta(IMIDIMetaEvent& meta) {
  com::VARIANT data;
  if (com::failed(meta.get_MetaData(&data))) return std::nullopt;
  const auto* array = data.get_if<com::SafeArray>();
  if (!array) return std::nullopt;
  const auto bytes = array->elements<std::uint8_t>();
  // Shorter data would make the conversion read past it: such an event sets no tempo.
  if (bytes.size() < 3) return std::nullopt;
  // The tempo is stored high byte first, in microseconds per quarter note: 07 A1 20 gives 500000,
  // which is 120 beats per minute. It fills the low 24 bits, below the event type.
  return kTempoEvent | (std::uint32_t{bytes[0]} << 16) | (std::uint32_t{bytes[1]} << 8) | bytes[2];
}

// What a channel event becomes in a buffer, and the track it came from.
struct ConvertedEvent {
  midi::MIDIStreamEvent record;
  std::uint32_t track_id = 0;
};

// Gives no record when a property cannot be read, the channel is out of range or the note-on is
// muted. The caller must then leave its cursor alone, because the delta passed in was not used.
std::optional<ConvertedEvent> ConvertChannelEvent(std::uint32_t delta, IMIDIChannelEvent& event,
                                                  const PlaybackSettings& settings,
                                                  const PlayerOwner& owner, bool apply_mutes) {
  std::uint32_t track_id = 0;
  std::uint8_t data1 = 0, data2 = 0, channel = 0;
  tonebase::MIDISTATUS status = tonebase::mcUnknown;
  if (com::failed(event.get_TrackID(&track_id)) || com::failed(event.get_Data1(&data1)) ||
      com::failed(event.get_Data2(&data2)) || com::failed(event.get_Channel(&channel)) ||
      com::failed(event.get_Status(&status))) {
    return std::nullopt;
  }
  // A channel beyond 15 cannot be addressed: added to the status it would make another command.
  if (channel > 15) return std::nullopt;
  if (status == tonebase::mcProgramChange && MapsPrograms(settings)) {
    // A negative answer means the profile has no replacement, so the stored program is sent
    // unchanged.
    const int mapped = owner.GetPhoneProfile().MapProgram(data1);
    if (mapped >= 0) data1 = static_cast<std::uint8_t>(mapped);
  }
  // Only note-ons are dropped. Note-offs still go out, so a note that was already sounding when
  // its window was muted gets released.
  if (apply_mutes && status == tonebase::mcNoteOn && owner.IsMuted(track_id, channel)) {
    return std::nullopt;
  }
  const auto status_byte = static_cast<std::uint8_t>(static_cast<std::uint32_t>(status) + channel);
  return ConvertedEvent{{delta, 0, midi::short_message_event(status_byte, data1, data2)}, track_id};
}

}  // namespace

std::optional<std::uint32_t> TempoEventWord(IMIDIEvent& event) {
  auto meta = com::ComPtr<IMIDIEvent>::share(&event).query<IMIDIMetaEvent>();
  std::uint8_t type = 0;
  if (!meta || com::failed(meta->get_MetaType(&type)) || type != kSetTempo) return std::nullopt;
  return TempoFromMeta(*meta);
}

PlaybackRenderer::PlaybackRenderer(const PlayerOwner& owner) : owner_(owner) {
  channel_enabled_.fill(true);
}

// Returns true only for an SP-MIDI sequence under an active limit where no channel with a priority
// fits. As an example, with a limit of 4 and channels whose MIP values are 2, 4 and 6, the first
// two stay enabled, the third is disabled and the answer is false.
bool PlaybackRenderer::CheckPolyphony(tonebase::IMIDISequence& sequence) {
  channel_enabled_.fill(true);
  if (sequence.IsSPMIDI() != com::S_OK) return false;
  const PlaybackSettings settings = owner_.GetPlaybackSettings();
  if (!settings.enable_profile && !settings.limit_polyphony) return false;
  // The profile's polyphony takes precedence when both settings are on.
  const std::int32_t limit =
      settings.enable_profile ? owner_.GetPhoneProfile().GetPolyphony() : settings.max_poly;
  bool some_channel_fits = false;
  for (std::uint8_t channel = 0; channel < 16; ++channel) {
    std::int32_t priority = -1;
    if (com::failed(sequence.GetSPPriority(channel, &priority))) priority = -1;
    std::int32_t mip = 0;
    // A channel whose MIP value cannot be read stays enabled but does not count as fitting.
    if (com::failed(sequence.GetMIP(channel, 1, &mip))) continue;
    if (mip > limit) {
      // These flags hold back notes only while the profile is enabled; with the plain limit,
      // PassesNoteOnGate counts active notes instead.
      channel_enabled_[channel] = false;
    } else if (priority != -1) {
      some_channel_fits = true;
    }
  }
  return !some_channel_fits;
}

bool PlaybackRenderer::IsChannelEnabled(std::uint8_t channel) const {
  return channel < channel_enabled_.size() && channel_enabled_[channel];
}

com::HRESULT PlaybackRenderer::SetTicksPerQuarterNote(std::uint32_t ticks_per_quarter_note) {
  // The upper bound keeps four quarter notes within 32 bits. After a refusal both spans are 0,
  // which makes Fill answer E_UNEXPECTED instead of dividing by zero.
  if (ticks_per_quarter_note == 0 || ticks_per_quarter_note > 0xFFFFFFFFu / 4) {
    slice_span_ = buffer_span_ = 0;
    return com::E_INVALIDARG;
  }
  // At 480 ticks a slice is 120 ticks and a buffer 1920, giving 16 slices. Below 4 ticks the
  // quotient would be 0, so a slice is at least one tick.
  slice_span_ = std::max<std::uint32_t>(1, ticks_per_quarter_note / 4);
  buffer_span_ = 4 * ticks_per_quarter_note;
  return com::S_OK;
}

// Walks every track and, for each channel its instrument list names, looks up the program change
// in effect at the given time. Messages are appended, not replaced, and may already hold some when
// the call fails. Two tracks sharing a channel each add a message, so the later track's program
// wins when they are sent in order.
com::HRESULT PlaybackRenderer::GetProgramsInEffect(tonebase::IMIDISequence& sequence,
                                                   std::uint32_t at,
                                                   std::vector<std::uint32_t>* messages) const {
  if (!messages) return com::E_POINTER;
  com::ComPtr<com::IUnknown> tracks_object;
  if (const com::HRESULT hr = sequence.EnumMIDITracks(0, tracks_object.put()); com::failed(hr)) {
    return hr;
  }
  auto tracks = tracks_object.query<com::IEnumUnknown>();
  if (!tracks) return com::E_FAIL;
  const PlaybackSettings settings = owner_.GetPlaybackSettings();
  const bool map = MapsPrograms(settings);
  for (;;) {
    com::ComPtr<com::IUnknown> item;
    std::uint32_t fetched = 0;
    if (com::failed(tracks->Next(1, item.put(), &fetched)) || fetched == 0) break;
    auto track = item.query<tonebase::IMIDITrack>();
    std::uint32_t track_id = 0;
    com::ComPtr<com::IUnknown> instruments_object;
    if (!track || com::failed(track->get_TrackID(&track_id)) ||
        com::failed(track->get_Instruments(instruments_object.put()))) {
      return com::E_FAIL;
    }
    auto instruments = instruments_object.query<com::IEnumVARIANT>();
    if (!instruments) return com::E_FAIL;
    for (;;) {
      com::VARIANT value;
      std::uint32_t got = 0;
      if (com::failed(instruments->Next(1, &value, &got)) || got == 0) break;
      const auto* number = value.get_if<std::uint32_t>();
      if (!number) continue;
      // The channel is in the low byte of the instrument number; the other bits are not needed
      // here.
      const auto channel = static_cast<std::uint8_t>(*number & 0xFF);
      if (channel > 15) continue;
      std::int32_t previous = -1, next = -1;
      // A negative answer is the channel's implicit instrument: no program change precedes.
      if (com::failed(track->GetProgChangeID(at, channel, &previous, &next)) || previous < 0) {
        continue;
      }
      com::ComPtr<IMIDIEvent> event;
      if (com::failed(track->GetEvent(static_cast<std::uint32_t>(previous), event.put()))) continue;
      auto program_change = event.query<IMIDIChannelEvent>();
      std::uint8_t program = 0;
      if (!program_change || com::failed(program_change->get_Data1(&program))) continue;
      if (map) {
        const int mapped = owner_.GetPhoneProfile().MapProgram(program);
        if (mapped >= 0) program = static_cast<std::uint8_t>(mapped);
      }
      messages->push_back(
          midi::short_message_event(static_cast<std::uint8_t>(0xC0 | channel), program));
    }
  }
  return com::S_OK;
}

// Leaves the emit cursor untouched, so the caller must have it at start before the next Fill.
// Fails when no event stands at or after start, for instance when start lies past the last event.
com::HRESULT PlaybackRenderer::Seek(tonebase::IMIDISequence& sequence, std::uint32_t start,
                                    std::uint32_t generation) {
  enumerator_ = nullptr;
  look_ahead_ = {};
  tempo_.reset();
  com::ComPtr<com::IUnknown> object;
  if (com::failed(sequence.EnumMIDIEvents(-1, -1, 0, object.put()))) return com::E_FAIL;
  enumerator_ = object.query<com::IEnumUnknown>();
  if (!enumerator_) return com::E_FAIL;
  // An enumeration that can be put at a time saves the walk to it: the tempo in effect is then
  // asked for instead of picked up on the way.
  if (auto seek = object.query<tonebase::IMIDISequenceEventsSeek>()) {
    if (com::failed(seek->SeekTime(start))) return com::E_FAIL;
    com::ComPtr<IMIDIEvent> tempo;
    if (seek->GetTempoBefore(start, tempo.put()) == com::S_OK && tempo)
      tempo_ = TempoEventWord(*tempo);
  }
  // One walk: the first event at or after the start is kept back as the next one to play, so
  // the enumeration need not be walked a second time to stand just before it.
  for (;;) {
    com::ComPtr<com::IUnknown> item;
    std::uint32_t fetched = 0;
    if (com::failed(enumerator_->Next(1, item.put(), &fetched)) || fetched == 0) {
      return com::E_FAIL;
    }
    auto event = item.query<IMIDIEvent>();
    std::uint32_t time = 0;
    if (!event || com::failed(event->get_TimeStamp(&time))) return com::E_FAIL;
    if (time >= start) {
      look_ahead_ = {std::move(event), time};
      look_ahead_generation_ = generation;
      return com::S_OK;
    }
    // Of the events before start only the tempo matters here; the last one found is the one in
    // effect.
    if (const auto tempo = TempoEventWord(*event)) tempo_ = tempo;
  }
}

bool PlaybackRenderer::NextEvent(Collected& next) {
  for (;;) {
    com::ComPtr<com::IUnknown> item;
    std::uint32_t fetched = 0;
    if (com::failed(enumerator_->Next(1, item.put(), &fetched)) || fetched == 0) return false;
    next.event = item.query<IMIDIEvent>();
    if (next.event && com::succeeded(next.event->get_TimeStamp(&next.time))) return true;
  }
}

// Relies on the enumeration being in time order, since it stops at the first event at or past end.
// That event has already been taken from the enumerator, so it is kept for the next buffer. One
// kept under another generation is discarded.
void PlaybackRenderer::Collect(std::uint32_t end, std::uint32_t generation) {
  list_.clear();
  for (;;) {
    Collected next;
    if (look_ahead_.event && look_ahead_generation_ == generation) {
      next = std::move(look_ahead_);
      look_ahead_ = {};
    } else {
      look_ahead_ = {};
      if (!NextEvent(next)) return;
    }
    if (next.time >= end) {
      look_ahead_ = std::move(next);
      look_ahead_generation_ = generation;
      return;
    }
    list_.push_back(std::move(next));
  }
}

com::HRESULT PlaybackRenderer::Fill(std::uint32_t generation,
                                    std::vector<midi::MIDIStreamEvent>& records) {
  records.clear();
  if (!enumerator_ || slice_span_ == 0) return com::E_UNEXPECTED;
  // Read once per buffer, so a changed setting takes effect from the next buffer, not between two
  // slices.
  const PlaybackSettings settings = owner_.GetPlaybackSettings();
  const std::uint32_t buffer_start = emit_cursor_;
  // Only whole slices are played: at 13 ticks a slice is 3 and the buffer 52, so 17 slices cover
  // 51 ticks and the next buffer begins at tick 51.
  const std::uint32_t slices = buffer_span_ / slice_span_;
  Collect(buffer_start + slices * slice_span_, generation);
  // Sized once for the worst case: every event, a marker per slice and the tempo.
  records.reserve(list_.size() + 2 * std::size_t{slices});

  // The tempo in effect at the buffer start: the last one before it, or one standing at it.
  std::optional<std::uint32_t> tempo = tempo_;
  for (const Collected& item : list_) {
    if (item.time > buffer_start) break;
    if (const auto at_start = TempoEventWord(*item.event)) tempo = at_start;
  }
  if (tempo) records.push_back({0, 0, *tempo});

  std::size_t cursor = 0;
  com::HRESULT result = com::S_OK;
  // Slices are written even when no events are left, so position callbacks go on past the end of
  // the sequence.
  for (std::uint32_t slice = 0; slice < slices && com::succeeded(result); ++slice) {
    result = ConvertSlice(emit_cursor_ + slice_span_, cursor, settings, records);
  }
  list_.clear();
  return result;
}

// With the plain limit a new note is dropped, never an older one cut: at a limit of 4, a fifth
// note is refused until one of the four ends. A limit of 0 or less lets no note through, and
// testing that first keeps a negative value out of the unsigned cast.
bool PlaybackRenderer::PassesNoteOnGate(std::uint8_t channel,
                                        const PlaybackSettings& settings) const {
  if (settings.enable_profile) return IsChannelEnabled(channel);
  if (settings.limit_polyphony) {
    return settings.max_poly > 0 &&
           active_notes_.size() < static_cast<std::size_t>(settings.max_poly);
  }
  return true;
}

// The cursor moves only when a record is written, so the time of a skipped event flows into the
// next delta. From 0 to a slice end of 120, events at 30 and 100 give deltas of 30 and 70, and the
// marker gets 20.
com::HRESULT PlaybackRenderer::ConvertSlice(std::uint32_t slice_end, std::size_t& cursor,
                                            const PlaybackSettings& settings,
                                            std::vector<midi::MIDIStreamEvent>& records) {
  // An event exactly at the slice end goes out before the marker. At the end of the last slice it
  // was not collected, so it opens the next buffer with delta 0.
  for (; cursor < list_.size() && list_[cursor].time <= slice_end; ++cursor) {
    IMIDIEvent& event = *list_[cursor].event;
    const std::uint32_t time = list_[cursor].time;
    std::uint32_t event_id = 0;
    if (com::failed(event.get_EventID(&event_id))) return com::E_FAIL;
    // An earlier time would wrap the unsigned delta round to a huge wait.
    if (time < emit_cursor_) continue;

    if (auto channel_event = com::ComPtr<IMIDIEvent>::share(&event).query<IMIDIChannelEvent>()) {
      tonebase::MIDISTATUS status = tonebase::mcUnknown;
      std::uint8_t channel = 0;
      if (com::failed(channel_event->get_Status(&status)) ||
          com::failed(channel_event->get_Channel(&channel))) {
        continue;
      }
      if (status == tonebase::mcNoteOn && !PassesNoteOnGate(channel, settings)) continue;
      const auto converted =
          ConvertChannelEvent(time - emit_cursor_, *channel_event, settings, owner_, apply_mutes_);
      if (!converted) continue;
      records.push_back(converted->record);
      if (status == tonebase::mcNoteOn) {
        // A note-on is remembered by the identifier of the event that ends it, paired with its
        // track, so that the matching note-off below can take it out of the polyphony count.
        std::uint32_t stop_id = 0xFFFFFFFF;
        channel_event->get_EventStopID(&stop_id);
        active_notes_.emplace_back(stop_id, converted->track_id);
      } else if (status == tonebase::mcNoteOff) {
        const auto found = std::find(active_notes_.begin(), active_notes_.end(),
                                     std::make_pair(event_id, converted->track_id));
        if (found != active_notes_.end()) active_notes_.erase(found);
      }
      emit_cursor_ = time;
      continue;
    }

    if (auto meta = com::ComPtr<IMIDIEvent>::share(&event).query<IMIDIMetaEvent>()) {
      std::uint8_t type = 0;
      if (com::failed(meta->get_MetaType(&type))) return com::E_FAIL;
      if (type != kSetTempo) continue;
      const auto tempo = TempoFromMeta(*meta);
      if (!tempo) continue;
      records.push_back({time - emit_cursor_, 0, *tempo});
      // Kept so that the next buffer can open with this tempo.
      tempo_ = tempo;
      emit_cursor_ = time;
    }
    // System events are never sent.
  }
  records.push_back({slice_end - emit_cursor_, 0, kSliceMarker});
  emit_cursor_ = slice_end;
  return com::S_OK;
}

}  // namespace ringsmith::playback
