#pragma once
// CMidiAppSequenceSink: the main frame's listener on the document sequence. It hands every
// notification to the registered SequenceListeners at once (undo history, document windows) and
// posts the frame's private messages of the notifications the frame reacts to itself (EventAdded
// 0x432, NoteAdded 0x433, EventOrderChanged 0x434, Loaded 0x438, SequencePropertyChanged 0x43B,
// InstrumentAdded 0x43C, InstrumentRemoved 0x43D) to the frame's queue window.

#include <cstdint>
#include <vector>

#include "platform/com/com_ptr.h"
#include "platform/com/connection.h"
#include "platform/com/dispatch_sink.h"
#include "platform/msgqueue/message.h"
#include "ringsmith/shell/sequence_listener.h"
#include "tonebase/midi_events.h"
#include "tonebase/midi_sequence.h"

namespace ringsmith::shell {

class CMidiAppSequenceSink final : public com::DispatchSink<tonebase::IMIDISequenceEvents> {
 public:
  // The frame's queue window; kNoWindow posts nothing.
  void BindFrame(msgqueue::WindowId frame) { frame_ = frame; }
  // Listeners are not owned and must be removed before they go.
  void AddListener(SequenceListener* listener);
  void RemoveListener(SequenceListener* listener);

  // Connects to the sequence's _IMIDISequenceEvents (disconnecting from any earlier one first).
  com::HRESULT Connect(tonebase::IMIDISequence& sequence);
  // S_OK when not connected.
  com::HRESULT Disconnect();
  bool IsConnected() const { return connection_.connected(); }

  com::HRESULT DataChanged() override;
  com::HRESULT Loaded() override;
  com::HRESULT EventPropertyChanged(std::uint32_t track_id, std::uint32_t event_id,
                                    com::IUnknown* old_state) override;
  com::HRESULT EventAdded(std::uint32_t track_id, std::uint32_t event_id) override;
  com::HRESULT EventRemoved(std::uint32_t track_id, std::uint32_t event_id, std::int32_t channel,
                            com::IUnknown* old_event) override;
  com::HRESULT InstrumentAdded(std::uint32_t track_id, std::uint8_t channel) override;
  com::HRESULT TrackPropertyChanged(std::uint32_t track_id) override;
  com::HRESULT SequencePropertyChanged(tonebase::SEQUENCEPROPTYPE type) override;
  com::HRESULT EventOrderChanged(std::uint32_t track_id) override;
  com::HRESULT InstrumentRemoved(std::uint32_t track_id, std::uint8_t channel) override;
  com::HRESULT NoteAdded(std::uint32_t track_id, std::uint32_t event_id) override;
  com::HRESULT NoteRemoved(std::uint32_t track_id, std::uint32_t note_on_id, std::int32_t channel,
                           com::IUnknown* old_note) override;
  com::HRESULT NotePropertyChanged(std::uint32_t track_id, std::uint32_t note_on_id,
                                   com::IUnknown* old_state) override;
  com::HRESULT EventsAdded(std::uint32_t track_id, std::int32_t channel,
                           const com::VARIANT& event_ids, com::IUnknown* stream) override;
  com::HRESULT GlobalChange(std::uint32_t track_id, com::IUnknown* old_state) override;

 private:
  template <class Call>
  void Notify(Call call);
  void Post(std::uint32_t number, msgqueue::WParam w = 0, msgqueue::LParam l = 0);

  msgqueue::WindowId frame_ = msgqueue::kNoWindow;
  std::vector<SequenceListener*> listeners_;
  com::Connection connection_;
};

}  // namespace ringsmith::shell
