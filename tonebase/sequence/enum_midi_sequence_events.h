#pragma once
// The events of a whole sequence (coclass EnumMIDISequenceEvents), made by EnumMIDIEvents: what
// playback and the MIP computation walk. In merge mode it keeps one event collection per track
// and hands out, each time, the earliest of the tracks' current events (earlier tracks first on
// equal times, each track's own order kept), choosing through a heap over the per-track cursors
// so that a step costs log(tracks). In tempo mode it hands out the sequence's tempo events in
// the tempo list's order. Next answers S_FALSE when the events ran out first.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/com/com_ptr.h"
#include "platform/com/dispatch_object.h"
#include "platform/com/enum_unknown.h"
#include "platform/com/object.h"
#include "tonebase/midi_collections.h"
#include "tonebase/midi_event.h"
#include "tonebase/model/enum_midi_events.h"

namespace tonebase {

class CMIDISequence;

class CEnumMIDISequenceEvents final
    : public com::Object<com::Dispatch<IEnumMIDISequenceEvents>, com::IEnumUnknown> {
 public:
  // The command filter that asks for the tempo events.
  static constexpr std::int32_t kTempoEvents = 0xFF51;

  // An enumeration of nothing: what a client that creates the class gets.
  CEnumMIDISequenceEvents() = default;

  // Tempo mode when command_filter is kTempoEvents and the tempo list yields at least one event;
  // otherwise merge mode over every track with the two filters of the track's EnumEvents.
  // keep_alive is the counted reference on owner that the enumerator and its events hold.
  static com::ComPtr<CEnumMIDISequenceEvents> Make(CMIDISequence& owner,
                                                   std::int32_t channel_filter,
                                                   std::int32_t command_filter,
                                                   com::IUnknown* keep_alive);

  bool tempo_mode() const { return tempo_mode_; }

  // --- IEnumUnknown: items and fetched must be given -----------------------------------------
  com::HRESULT Next(std::uint32_t celt, com::IUnknown** items, std::uint32_t* fetched) override;
  // Fetches and drops celt events; S_FALSE when fewer remained.
  com::HRESULT Skip(std::uint32_t celt) override;
  com::HRESULT Reset() override;
  // A copy at the same place. Its per-track collections are copies too, so the two move apart.
  com::HRESULT Clone(com::IEnumUnknown** out) override;

 private:
  struct TrackCursor {
    com::ComPtr<CEnumMIDIEvents> events;
    // The track's next event and its time when fetched; null once the track has no more.
    com::ComPtr<IMIDIEvent> current;
    std::uint32_t time = 0;
  };

  // Fetches the next event of cursors_[index] and enters it into the heap. A track whose next
  // event cannot be resolved any more has ended.
  void Fetch(std::size_t index);
  // The next event in time order, or null when there is none.
  com::ComPtr<IMIDIEvent> Take();

  bool tempo_mode_ = false;
  std::vector<com::ComPtr<IMIDIEvent>> tempo_events_;
  std::size_t tempo_cursor_ = 0;
  std::vector<TrackCursor> cursors_;
  // A min-heap of (time << 32 | cursor index) over the tracks that have a current event: the
  // smallest key is the earliest event, the lower index winning equal times.
  std::vector<std::uint64_t> heap_;
  com::ComPtr<com::IUnknown> sequence_ref_;
};

}  // namespace tonebase
