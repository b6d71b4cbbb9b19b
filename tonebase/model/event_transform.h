#pragma once
// The insertion parameters of an event-stream read (start time, start pitch, new channel, new
// controller) and the per-event rules they drive: moving events onto one channel, transposing
// notes from the pitch of the first note, and converting between control changes, pitch bends
// and set-tempo events, which map 0 to 300 beats per minute linearly onto the controller range 0
// to 128 and onto the pitch-bend range 0 to 16384. One EventTransform serves one read: the first
// note it sees fixes the transposition for the rest.

#include <cstdint>
#include <memory>

#include "tonebase/model/local_event.h"

namespace tonebase {

// The start time that keeps the times of the stream.
inline constexpr std::uint32_t kKeepTimes = 0xFFFFFFFF;
// New-controller values that are not controller numbers: the status and type bytes of a
// set-tempo meta event stand for the tempo, 142 for pitch bend.
inline constexpr std::int32_t kTempoController = 0xFF51;
inline constexpr std::int32_t kPitchBendController = 142;

// Every member at its "not used" value means a plain read (a file, a whole track).
struct InsertionParameters {
  std::uint32_t start_time = kKeepTimes;  // where the first event goes
  std::int32_t start_pitch = -1;          // the pitch the first note is moved to
  std::int32_t new_channel = -1;          // 0..15: every channel event goes there
  std::int32_t new_controller = -1;       // 0..127, kPitchBendController or kTempoController

  // Channels outside 0..15 would turn into other statuses when written, controllers outside
  // 0..127 into status bytes: such values are refused rather than stored.
  bool valid() const;
};

class EventTransform {
 public:
  explicit EventTransform(const InsertionParameters& parameters) : parameters_(parameters) {}

  // Applies the rules to a record just read and not yet added to a track. A conversion between a
  // channel event and a set-tempo event replaces the record by one of the other class with the
  // same time stamp and delta time. Note-ons of velocity 0 always become note-offs.
  void Apply(DetachedEvent& event);

 private:
  void ApplyToNote(CLocalChannelEvent& note);

  InsertionParameters parameters_;
  bool pitch_offset_fixed_ = false;
  std::int64_t pitch_offset_ = 0;
};

}  // namespace tonebase
