#include "tonebase/model/event_transform.h"

namespace tonebase {

namespace {

constexpr std::int64_t kMicrosecondsPerMinute = 60'000'000;
// Full scale for tempo conversions: 0 to 300 bpm is spread over 128 controller steps or 16384
// pitch bend steps.
constexpr std::int64_t kMaxBeatsPerMinute = 300;

bool IsController(std::int32_t value) {
  return value >= 0 && value < 128;
}

// A set-tempo event for bpm beats per minute at the record's place. Below 4 bpm the tempo needs
// more than 24 bits; only its low 24 bits are kept.
// Makes the event a set-tempo event (same time and delta time).
void MakeTempoEvent(DetachedEvent& event, std::int64_t bpm) {
  if (bpm < 1) bpm = 1;
  const std::int64_t tempo = kMicrosecondsPerMinute / bpm;
  event.record = CLocalMIDIEvent::Meta(event.record.time_stamp(), meta_type::kTempo);
  event.data = {static_cast<std::uint8_t>(tempo >> 16), static_cast<std::uint8_t>(tempo >> 8),
                static_cast<std::uint8_t>(tempo)};
}

// Makes the event a channel event (same time and delta time, no data).
void MakeChannelEvent(DetachedEvent& event, std::int32_t status, std::uint8_t channel,
                      std::int64_t data1, std::int64_t data2) {
  event.record = CLocalMIDIEvent::Channel(event.record.time_stamp(), status);
  event.record.set_channel(channel);
  // Values beyond a byte are stored as one byte, as every channel datum is.
  event.record.set_data1(static_cast<std::uint8_t>(data1));
  event.record.set_data2(static_cast<std::uint8_t>(data2));
  event.data.clear();
}

}  // namespace

// In both fields -1 means "keep what the event has". Apply narrows these values to a byte without
// checking them again.
bool InsertionParameters::valid() const {
  const bool channel_ok = new_channel == -1 || (new_channel >= 0 && new_channel < 16);
  const bool controller_ok = new_controller == -1 || IsController(new_controller) ||
                             new_controller == kPitchBendController ||
                             new_controller == kTempoController;
  return channel_ok && controller_ok;
}

void EventTransform::Apply(DetachedEvent& detached) {
  const std::int32_t new_controller = parameters_.new_controller;
  const bool converts = new_controller != -1;

  if (detached.record.is_meta()) {
    if (detached.record.meta_type() != meta_type::kTempo || detached.data.size() != 3 ||
        !converts || new_controller == kTempoController || parameters_.new_channel == -1)
      return;
    const auto& d = detached.data;
    const std::int64_t tempo = (std::int64_t{d[0]} << 16) | (std::int64_t{d[1]} << 8) | d[2];
    // A tempo of 0 microseconds per quarter note has no rate to convert: the event stays.
    if (tempo == 0) return;
    const std::int64_t bpm = kMicrosecondsPerMinute / tempo;
    const auto channel = static_cast<std::uint8_t>(parameters_.new_channel);
    if (new_controller == kPitchBendController) {
      const std::int64_t value = bpm * 16384 / kMaxBeatsPerMinute;
      MakeChannelEvent(detached, status::kPitchBend, channel, value & 0x7F, value / 128);
    } else {
      MakeChannelEvent(detached, status::kControlChange, channel, new_controller,
                       bpm * 128 / kMaxBeatsPerMinute);
    }
    return;  // the new event is on the new channel and of the target kind already
  }

  CLocalChannelEvent* event = AsChannel(&detached.record);
  if (!event) return;
  if (parameters_.new_channel != -1)
    event->set_channel(static_cast<std::uint8_t>(parameters_.new_channel));

  const std::int32_t st = event->status();
  if (st == status::kNoteOn || st == status::kNoteOff) {
    ApplyToNote(*event);
    return;
  }
  if (!converts) return;

  if (st == status::kControlChange) {
    const std::int64_t value = event->data2();
    if (new_controller == kTempoController) {
      MakeTempoEvent(detached, value * kMaxBeatsPerMinute / 128);
    } else if (new_controller == kPitchBendController) {
      event->set_status(status::kPitchBend);
      event->set_data1(0);
    } else {
      event->set_data1(static_cast<std::uint8_t>(new_controller));
    }
  } else if (st == status::kPitchBend) {
    const std::int64_t value = std::int64_t{event->data2()} * 128 + event->data1();
    if (new_controller == kTempoController) {
      MakeTempoEvent(detached, value * kMaxBeatsPerMinute / 16384);
    } else if (IsController(new_controller)) {
      event->set_status(status::kControlChange);
      event->set_data1(static_cast<std::uint8_t>(new_controller));
      event->set_data2(static_cast<std::uint8_t>(value / 128));
    }
  }
}

void EventTransform::ApplyToNote(CLocalChannelEvent& note) {
  if (parameters_.start_pitch != -1) {
    // The first note seen, on or off, fixes the offset. With start_pitch 60 and a first note of 64
    // it is -4, so a later 67 becomes 63.
    if (!pitch_offset_fixed_) {
      pitch_offset_ = std::int64_t{parameters_.start_pitch} - note.data1();
      pitch_offset_fixed_ = true;
    }
    const std::int64_t pitch = note.data1() + pitch_offset_;
    note.set_data1(pitch < 0 || pitch > 127 ? 0 : static_cast<std::uint8_t>(pitch));
  }
  // By MIDI convention a note-on with velocity 0 is a note-off; this gives both the same status.
  if (note.data2() == 0) note.set_status(status::kNoteOff);
}

}  // namespace tonebase
