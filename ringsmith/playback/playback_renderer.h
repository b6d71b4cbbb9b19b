#pragma once
// Turns the sequence being played into the stream events of the stream player's buffers: one
// buffer of four quarter notes per fill, cut into slices of a sixteenth note that each end with a
// position marker. It walks one time-ordered enumeration of every event of the sequence forward
// only, drops note-ons beyond the polyphony limit, on SP-MIDI channels the profile cannot hold or
// on muted windows, maps programs through the phone profile, and keeps the tempo in effect as it
// goes, so that the cost of a buffer does not depend on where in the sequence it lies. Used by
// CMIDIStreamPlayer on the UI thread; it makes no MIDI output call itself.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "platform/com/com_ptr.h"
#include "platform/com/enum_unknown.h"
#include "platform/com/hresult.h"
#include "platform/midi/stream_event.h"
#include "ringsmith/playback/player_owner.h"
#include "tonebase/midi_event.h"
#include "tonebase/midi_sequence.h"

namespace ringsmith::playback {

class PlaybackRenderer {
 public:
  // The owner gives the settings, the profile and the mute state; it must outlive the renderer.
  explicit PlaybackRenderer(const PlayerOwner& owner);

  // --- Preparation of a Play -----------------------------------------------------------------

  // Enables all 16 channels, then, for an SP-MIDI sequence with the profile or the polyphony
  // limit on, disables every channel whose cumulative MIP exceeds the limit (the profile's
  // polyphony with the profile on, else Max Poly). True when no channel with a priority fits,
  // which the owner reports to the user. The flags gate note-ons only while the profile is on.
  bool CheckPolyphony(tonebase::IMIDISequence& sequence);
  bool IsChannelEnabled(std::uint8_t channel) const;

  // Derives the spans from the ticks per quarter note: a slice is a sixteenth note (at least one
  // tick, so that sequences below 4 ticks per quarter note play), a buffer four quarter notes.
  // E_INVALIDARG for 0, which leaves both spans 0 so that no buffer is filled.
  com::HRESULT SetTicksPerQuarterNote(std::uint32_t ticks_per_quarter_note);
  std::uint32_t slice_span() const { return slice_span_; }
  std::uint32_t buffer_span() const { return buffer_span_; }

  // Whether note-ons of muted windows are dropped.
  void SetApplyMutes(bool apply) { apply_mutes_ = apply; }

  // Notes sent a note-on and not yet their note-off, as (note-off event ID, track ID).
  const std::vector<std::pair<std::uint32_t, std::uint32_t>>& active_notes() const {
    return active_notes_;
  }
  void ClearActiveNotes() { active_notes_.clear(); }

  // Appends to *messages the program changes in effect at `at` on every channel that each track
  // uses, as short messages (0xC0 + channel, program), mapped as program changes in the buffers
  // are. Fails, keeping what it appended, at a track that gives no track interface, track ID or
  // instruments; channels whose program change cannot be read are skipped.
  com::HRESULT GetProgramsInEffect(tonebase::IMIDISequence& sequence, std::uint32_t at,
                                   std::vector<std::uint32_t>* messages) const;

  // --- Rendering -----------------------------------------------------------------------------

  // Starts a new enumeration of every event of the sequence in time order and walks it up to the
  // first event at or after start, which becomes the next event of the play generation. The
  // tempo in effect is picked up on the way, or asked for when the enumeration can be put at the
  // start by a search (IMIDISequenceEventsSeek) instead of walked there. Fails when the sequence
  // gives no enumeration, an item is no event or has no time stamp, or no event lies at or after
  // start (the enumeration is then at its end, so later fills hold only slice markers).
  com::HRESULT Seek(tonebase::IMIDISequence& sequence, std::uint32_t start,
                    std::uint32_t generation);
  void DropEnumerator() { enumerator_ = nullptr; }
  bool HasEnumerator() const { return enumerator_ != nullptr; }

  // Replaces records with the next buffer from the emit cursor on, which it advances to the end
  // of the buffer's last slice: the tempo in effect first (when the sequence has one), then each
  // slice's events and its closing marker. An event kept back from an older generation is never
  // used. E_UNEXPECTED without an enumeration or spans; E_FAIL when an event's ID or a meta
  // event's type cannot be read.
  com::HRESULT Fill(std::uint32_t generation, std::vector<midi::MIDIStreamEvent>& records);

  // The time of the last event written; before a Play the start position.
  std::uint32_t emit_cursor() const { return emit_cursor_; }
  void set_emit_cursor(std::uint32_t ticks) { emit_cursor_ = ticks; }

 private:
  struct Collected {
    com::ComPtr<tonebase::IMIDIEvent> event;
    std::uint32_t time = 0;
  };

  // The next event of the enumeration with its time stamp; false at its end. Items that are no
  // event or give no time stamp are passed over.
  bool NextEvent(Collected& next);
  // Fills list_ with the events before end; the first event at or after it is kept back.
  void Collect(std::uint32_t end, std::uint32_t generation);
  com::HRESULT ConvertSlice(std::uint32_t slice_end, std::size_t& cursor,
                            const PlaybackSettings& settings,
                            std::vector<midi::MIDIStreamEvent>& records);
  bool PassesNoteOnGate(std::uint8_t channel, const PlaybackSettings& settings) const;

  const PlayerOwner& owner_;
  std::array<bool, 16> channel_enabled_;
  std::vector<std::pair<std::uint32_t, std::uint32_t>> active_notes_;
  bool apply_mutes_ = true;
  std::uint32_t slice_span_ = 0;
  std::uint32_t buffer_span_ = 0;
  std::uint32_t emit_cursor_ = 0;
  com::ComPtr<com::IEnumUnknown> enumerator_;
  Collected look_ahead_;
  std::uint32_t look_ahead_generation_ = 0;
  // The tempo event word of the last Set Tempo written or passed over before the emit cursor.
  std::optional<std::uint32_t> tempo_;
  std::vector<Collected> list_;
};

// The tempo of a Set Tempo meta event as a stream event word (0x01000000 + microseconds per
// quarter note from its first three data bytes); none for any other event, or for a Set Tempo
// whose data holds fewer than three bytes.
std::optional<std::uint32_t> TempoEventWord(tonebase::IMIDIEvent& event);

}  // namespace ringsmith::playback
