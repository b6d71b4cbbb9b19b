#pragma once
// The events of a whole sequence (coclass EnumMIDISequenceEvents), made by EnumMIDIEvents: what
// playback and the MIP computation walk. In merge mode it walks every track and hands out, each
// time, the earliest of the tracks' current events (earlier tracks first on equal times, each
// track's own order kept), choosing through a heap over the per-track walks so that a step costs
// log(tracks). A walk of all events reads the track's live list until the list is about to
// change and takes a copy of its IDs then, so that making the enumeration costs nothing per
// event and it still hands out the events that were there when it was made; a filtered walk
// takes its copy when made. SeekTime puts every walk at a time by a search of its list. In tempo
// mode it hands out the sequence's tempo events in the tempo list's order. Next answers S_FALSE
// when the events ran out first.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "platform/com/com_ptr.h"
#include "platform/com/dispatch_object.h"
#include "platform/com/enum_unknown.h"
#include "platform/com/object.h"
#include "tonebase/midi_collections.h"
#include "tonebase/midi_event.h"
#include "tonebase/model/event_list.h"

namespace tonebase {

class CLocalMIDITrack;
class CMIDISequence;

class CEnumMIDISequenceEvents final
    : public com::Object<com::Dispatch<IEnumMIDISequenceEvents>, com::IEnumUnknown,
                         IMIDISequenceEventsSeek> {
 public:
  // The command filter that asks for the tempo events.
  static constexpr std::int32_t kTempoEvents = 0xFF51;

  // An enumeration of nothing: what a client that creates the class gets.
  CEnumMIDISequenceEvents() = default;
  ~CEnumMIDISequenceEvents() override;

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
  // A copy at the same place. Its per-track walks are copies too, so the two move apart.
  com::HRESULT Clone(com::IEnumUnknown** out) override;

  // --- IMIDISequenceEventsSeek ----------------------------------------------------------------
  com::HRESULT SeekTime(std::uint32_t ticks) override;
  com::HRESULT GetTempoBefore(std::uint32_t ticks, IMIDIEvent** event) override;

 private:
  // The walk over one track's events.
  class TrackWalk final : public EventList::Watcher {
   public:
    // Over the track's live list, all its events.
    TrackWalk(std::uint32_t track_id, const CLocalMIDITrack& track);
    // Over a copy of IDs.
    TrackWalk(std::uint32_t track_id, std::vector<std::uint32_t> ids);
    // At the same place as other.
    TrackWalk(const TrackWalk& other);
    TrackWalk& operator=(const TrackWalk&) = delete;
    ~TrackWalk();

    // The next event's record and its track, moving past it; false at the end or when the
    // event or its track is gone (the walk then stays).
    bool Next(const CMIDISequence& owner, const CLocalMIDITrack** track, std::uint32_t* id);
    void Reset();
    // Moves past the events ahead whose time stamps are before ticks.
    void SeekTime(const CMIDISequence& owner, std::uint32_t ticks);
    void ListChanging(const EventList& list) override;

   private:
    const CLocalMIDITrack* TrackOf(const CMIDISequence& owner) const;

    std::uint32_t track_id_;
    // Live: the track and its list, and the next element; null once the walk reads its copy.
    const CLocalMIDITrack* track_ = nullptr;
    const EventList* list_ = nullptr;
    std::optional<EventList::Iterator> at_;
    // The copy and the index of the next element in it.
    std::shared_ptr<const std::vector<std::uint32_t>> ids_;
    std::size_t index_ = 0;
  };

  struct TrackCursor {
    std::unique_ptr<TrackWalk> walk;
    // The track's next event and its time when fetched; null once the track has no more.
    com::ComPtr<IMIDIEvent> current;
    std::uint32_t time = 0;
  };

  // Fetches the next event of cursors_[index]; false when its track has ended. A track whose
  // next event cannot be resolved any more has ended.
  bool Fetch(std::size_t index);
  void BuildHeap();
  void SiftDown(std::size_t at);
  // The next event in time order, or null when there is none.
  com::ComPtr<IMIDIEvent> Take();

  // First, so that it goes last: the walks leave the lists while the tracks still stand.
  com::ComPtr<com::IUnknown> sequence_ref_;
  CMIDISequence* owner_ = nullptr;
  bool tempo_mode_ = false;
  std::vector<com::ComPtr<IMIDIEvent>> tempo_events_;
  std::size_t tempo_cursor_ = 0;
  std::vector<TrackCursor> cursors_;
  // A min-heap of (time << 32 | cursor index) over the tracks that have a current event: the
  // smallest key is the earliest event, the lower index winning equal times.
  std::vector<std::uint64_t> heap_;
};

}  // namespace tonebase
