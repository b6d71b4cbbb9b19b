/*
 * Passes the sequence's notifications on by two routes. Each handler first runs Notify, which
 * calls the listeners before the handler returns, and some then call Post, which leaves a message
 * in the frame's queue. The listeners have therefore already been told of a change when its
 * message is posted. Handlers that receive an interface pointer or a VARIANT post nothing, so such
 * arguments never outlive the call by way of the queue. Each handler answers S_OK, since listeners
 * return nothing that could be reported back to the sequence.
 */
#include "ringsmith/shell/sequence_sink.h"

#include <algorithm>

#include "platform/com/connection_point.h"
#include "platform/msgqueue/window.h"
#include "ringsmith/shell/frame_messages.h"

namespace ringsmith::shell {

void CMidiAppSequenceSink::AddListener(SequenceListener* listener) {
  // Null and an already registered listener are ignored, so a listener added twice is still told
  // once per notification and needs one removal.
  if (listener && std::find(listeners_.begin(), listeners_.end(), listener) == listeners_.end()) {
    listeners_.push_back(listener);
  }
}

void CMidiAppSequenceSink::RemoveListener(SequenceListener* listener) {
  // remove moves the remaining pointers forward in their old order and erase cuts off the tail; a
  // listener that isn't registered changes nothing.
  listeners_.erase(std::remove(listeners_.begin(), listeners_.end(), listener), listeners_.end());
}

com::HRESULT CMidiAppSequenceSink::Connect(tonebase::IMIDISequence& sequence) {
  // The pointer handed over has to be the interface that the iid names, hence the cast from the
  // class to that base.
  return connection_.connect(&sequence, tonebase::IMIDISequenceEvents::iid,
                             static_cast<tonebase::IMIDISequenceEvents*>(this));
}

com::HRESULT CMidiAppSequenceSink::Disconnect() {
  const com::HRESULT hr = connection_.disconnect();
  // S_FALSE, the answer for no connection, counts as success here, so callers may compare with
  // S_OK; other codes pass through unchanged.
  return hr == com::S_FALSE ? com::S_OK : hr;
}

template <class Call>
void CMidiAppSequenceSink::Notify(Call call) {
  // A copy: a listener may remove itself while it is told.
  const std::vector<SequenceListener*> listeners = listeners_;
  // The copy also fixes who is told in this round: a listener added meanwhile first hears the next
  // notification.
  for (SequenceListener* listener : listeners)
    call(*listener);
}

void CMidiAppSequenceSink::Post(std::uint32_t number, msgqueue::WParam w, msgqueue::LParam l) {
  // Without a bound frame the message is dropped, though the listeners are told all the same.
  if (frame_ != msgqueue::kNoWindow) msgqueue::post_message(frame_, number, w, l);
}

com::HRESULT CMidiAppSequenceSink::DataChanged() {
  Notify([](SequenceListener& l) { l.DataChanged(); });
  return com::S_OK;
}

com::HRESULT CMidiAppSequenceSink::Loaded() {
  Notify([](SequenceListener& l) { l.Loaded(); });
  Post(msg::kLoaded);
  return com::S_OK;
}

com::HRESULT CMidiAppSequenceSink::EventPropertyChanged(std::uint32_t track_id,
                                                        std::uint32_t event_id,
                                                        com::IUnknown* old_state) {
  Notify([&](SequenceListener& l) { l.EventPropertyChanged(track_id, event_id, old_state); });
  return com::S_OK;
}

com::HRESULT CMidiAppSequenceSink::EventAdded(std::uint32_t track_id, std::uint32_t event_id) {
  Notify([&](SequenceListener& l) { l.EventAdded(track_id, event_id); });
  // Track and event ids travel as the two message parameters: event 17 on track 2 is posted with w
  // = 2 and l = 17.
  Post(msg::kEventAdded, track_id, event_id);
  return com::S_OK;
}

com::HRESULT CMidiAppSequenceSink::EventRemoved(std::uint32_t track_id, std::uint32_t event_id,
                                                std::int32_t channel, com::IUnknown* old_event) {
  Notify([&](SequenceListener& l) { l.EventRemoved(track_id, event_id, channel, old_event); });
  return com::S_OK;
}

com::HRESULT CMidiAppSequenceSink::InstrumentAdded(std::uint32_t track_id, std::uint8_t channel) {
  Notify([&](SequenceListener& l) { l.InstrumentAdded(track_id, channel); });
  Post(msg::kInstrumentAdded, track_id, channel);
  return com::S_OK;
}

com::HRESULT CMidiAppSequenceSink::TrackPropertyChanged(std::uint32_t track_id) {
  Notify([&](SequenceListener& l) { l.TrackPropertyChanged(track_id); });
  return com::S_OK;
}

com::HRESULT CMidiAppSequenceSink::SequencePropertyChanged(tonebase::SEQUENCEPROPTYPE type) {
  Notify([&](SequenceListener& l) { l.SequencePropertyChanged(type); });
  // The enum value goes as a number in w, and l keeps its default 0.
  Post(msg::kSequencePropertyChanged, static_cast<msgqueue::WParam>(type));
  return com::S_OK;
}

com::HRESULT CMidiAppSequenceSink::EventOrderChanged(std::uint32_t track_id) {
  Notify([&](SequenceListener& l) { l.EventOrderChanged(track_id); });
  Post(msg::kEventOrderChanged, track_id);
  return com::S_OK;
}

com::HRESULT CMidiAppSequenceSink::InstrumentRemoved(std::uint32_t track_id, std::uint8_t channel) {
  Notify([&](SequenceListener& l) { l.InstrumentRemoved(track_id, channel); });
  Post(msg::kInstrumentRemoved, track_id, channel);
  return com::S_OK;
}

com::HRESULT CMidiAppSequenceSink::NoteAdded(std::uint32_t track_id, std::uint32_t event_id) {
  Notify([&](SequenceListener& l) { l.NoteAdded(track_id, event_id); });
  Post(msg::kNoteAdded, track_id, event_id);
  return com::S_OK;
}

com::HRESULT CMidiAppSequenceSink::NoteRemoved(std::uint32_t track_id, std::uint32_t note_on_id,
                                               std::int32_t channel, com::IUnknown* old_note) {
  Notify([&](SequenceListener& l) { l.NoteRemoved(track_id, note_on_id, channel, old_note); });
  return com::S_OK;
}

com::HRESULT CMidiAppSequenceSink::NotePropertyChanged(std::uint32_t track_id,
                                                       std::uint32_t note_on_id,
                                                       com::IUnknown* old_state) {
  Notify([&](SequenceListener& l) { l.NotePropertyChanged(track_id, note_on_id, old_state); });
  return com::S_OK;
}

com::HRESULT CMidiAppSequenceSink::EventsAdded(std::uint32_t track_id, std::int32_t channel,
                                               const com::VARIANT& event_ids,
                                               com::IUnknown* stream) {
  Notify([&](SequenceListener& l) { l.EventsAdded(track_id, channel, event_ids, stream); });
  return com::S_OK;
}

com::HRESULT CMidiAppSequenceSink::GlobalChange(std::uint32_t track_id, com::IUnknown* old_state) {
  Notify([&](SequenceListener& l) { l.GlobalChange(track_id, old_state); });
  return com::S_OK;
}

}  // namespace ringsmith::shell
