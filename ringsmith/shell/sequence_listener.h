#pragma once
// What the parts of the editor that follow the document implement to hear the sequence's
// notifications, in the C++ types of the library's outgoing interface: the undo history records
// old states from them, the document windows update from them. The frame's sequence sink calls
// every listener synchronously, in the order they were added, before the library's call returns
// (old-state streams are only valid then). Every member has an empty default.

#include <cstdint>

#include "platform/com/unknown.h"
#include "platform/com/variant.h"
#include "tonebase/midi_types.h"

namespace ringsmith::shell {

class SequenceListener {
 public:
  virtual ~SequenceListener() = default;

  virtual void DataChanged() {}
  virtual void Loaded() {}
  virtual void EventPropertyChanged(std::uint32_t /*track_id*/, std::uint32_t /*event_id*/,
                                    com::IUnknown* /*old_state*/) {}
  virtual void EventAdded(std::uint32_t /*track_id*/, std::uint32_t /*event_id*/) {}
  virtual void EventRemoved(std::uint32_t /*track_id*/, std::uint32_t /*event_id*/,
                            std::int32_t /*channel*/, com::IUnknown* /*old_event*/) {}
  virtual void InstrumentAdded(std::uint32_t /*track_id*/, std::uint8_t /*channel*/) {}
  virtual void TrackPropertyChanged(std::uint32_t /*track_id*/) {}
  virtual void SequencePropertyChanged(tonebase::SEQUENCEPROPTYPE /*type*/) {}
  virtual void EventOrderChanged(std::uint32_t /*track_id*/) {}
  virtual void InstrumentRemoved(std::uint32_t /*track_id*/, std::uint8_t /*channel*/) {}
  virtual void NoteAdded(std::uint32_t /*track_id*/, std::uint32_t /*event_id*/) {}
  virtual void NoteRemoved(std::uint32_t /*track_id*/, std::uint32_t /*note_on_id*/,
                           std::int32_t /*channel*/, com::IUnknown* /*old_note*/) {}
  virtual void NotePropertyChanged(std::uint32_t /*track_id*/, std::uint32_t /*note_on_id*/,
                                   com::IUnknown* /*old_state*/) {}
  virtual void EventsAdded(std::uint32_t /*track_id*/, std::int32_t /*channel*/,
                           const com::VARIANT& /*event_ids*/, com::IUnknown* /*stream*/) {}
  virtual void GlobalChange(std::uint32_t /*track_id*/, com::IUnknown* /*old_state*/) {}
};

}  // namespace ringsmith::shell
