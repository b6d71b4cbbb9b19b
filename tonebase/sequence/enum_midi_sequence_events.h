#pragma once
// The events of a whole sequence (coclass EnumMIDISequenceEvents), made by EnumMIDIEvents: what
// playback and the MIP computation walk. In merge mode it walks every track and hands out, each
// time, the earliest of the tracks' current events (earlier tracks first on equal times, each
// track's own order kept), choosing through a tournament over the per-track walks so that a step
// costs log(tracks). A walk of all events reads the track's live list until the list is about to
// change and takes a copy of its IDs then, so that making the enumeration costs nothing per
// event and it still hands out the events that were there when it was made; a filtered walk
// takes its copy when made. The per-track walks read the records themselves; an event object is
// made only when an event is handed out, and the objects that the caller has released are
// handed out again. SeekTime puts every walk at a time by a search of its list. In tempo mode it
// hands out the sequence's tempo events in the tempo list's order. Next answers S_FALSE when the
// events ran out first.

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
#include "tonebase/model/midi_event_object.h"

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
  // The walk over one track's events, with the event it has fetched and not handed out yet.
  class TrackWalk final : public EventList::Watcher {
   public:
    // Over the track's live list, all its events.
    TrackWalk(std::uint32_t track_id, CLocalMIDITrack& track);
    // The IDs of events of a track in list order, and for a copy taken of channel events while
    // the list stood as it does, their time stamps.
    struct Copied {
      std::uint32_t id;
      std::uint32_t time;  // 0 in a copy of all events
    };
    using Copy = std::vector<Copied>;
    // Over a copy of the track's channel events with their times, taken just now.
    TrackWalk(std::uint32_t track_id, CLocalMIDITrack& track, Copy events);
    // At the same place as other, with the same event fetched.
    TrackWalk(const TrackWalk& other);
    TrackWalk& operator=(const TrackWalk&) = delete;
    ~TrackWalk();

    // Fetches the next event as the current one, moving past it; false at the end or when the
    // event or its track is gone (the walk then stays).
    bool Fetch(const CMIDISequence& owner);
    void Reset();
    // Moves past the events ahead whose time stamps are before ticks.
    void SeekTime(const CMIDISequence& owner, std::uint32_t ticks);
    void ListChanging(const EventList& list) override;

    std::uint32_t track_id() const { return track_id_; }
    // The track while the walk knows it stands (its list has not changed since), else null.
    CLocalMIDITrack* track() const { return track_; }
    // The current event: its kind, ID and time stamp as they were when it was fetched.
    EventKind kind() const { return kind_; }
    std::uint32_t event_id() const { return event_id_; }
    std::uint32_t time() const { return time_; }

   private:
    // An event read ahead of the walk.
    struct Ahead {
      std::uint32_t id;
      std::uint32_t time;
      EventKind kind;
    };
    // How many events a walk of a live list reads at a time: the records of a run are then
    // looked up together, not one per step of the merge among the other tracks.
    static constexpr std::size_t kReadAhead = 32;

    const CLocalMIDITrack* TrackOf(const CMIDISequence& owner) const;
    // Reads the next events of the live list ahead; false when there are none.
    bool ReadAhead();
    std::size_t pending() const { return ahead_.size() - ahead_at_; }

    std::uint32_t track_id_;
    EventKind kind_ = EventKind::Channel;
    std::uint32_t event_id_ = 0;
    std::uint32_t time_ = 0;
    // The track and its list while the list has not changed since the walk began to watch it
    // (the track surely stands then); null afterwards, when the track is looked up by its ID.
    CLocalMIDITrack* track_ = nullptr;
    const EventList* list_ = nullptr;
    // Reading the live list: the element after those read ahead. Empty once the walk reads a
    // copy.
    std::optional<EventList::Iterator> at_;
    // The copy and the index of the element after the current one in it. While the walk
    // watches the list, its times are those of the events (a time change changes the list).
    std::shared_ptr<const Copy> copy_;
    std::size_t index_ = 0;
    // Read from the live list: the events after the current one, from ahead_at_ on.
    std::vector<Ahead> ahead_;
    std::size_t ahead_at_ = 0;
  };

  // The order of the walks' current events: (time << 32 | track index), so that the smallest
  // key is the earliest event, the track that comes first winning equal times; kEnded for a
  // walk that has no more.
  static constexpr std::uint64_t kEnded = ~std::uint64_t{0};
  static std::uint64_t KeyOf(const TrackWalk& walk, std::size_t index) {
    return std::uint64_t{walk.time()} << 32 | index;
  }

  // Fetches every walk's current event again and plays the tournament.
  void Rebuild();
  // Plays every match of the tournament over the keys as they stand.
  void Play();
  // Plays the matches on the way from walk w, the winner, to the top after its key changed.
  void Replay(std::uint32_t w, std::uint64_t key);
  // Hands out (items non-null) or passes over up to celt events in time order; answers how many.
  // Handing out stops early when no object can be made.
  std::uint32_t Walk(std::uint32_t celt, com::IUnknown** items);

  // First, so that it goes last: the walks leave the lists while the tracks still stand.
  com::ComPtr<com::IUnknown> sequence_ref_;
  CMIDISequence* owner_ = nullptr;
  bool tempo_mode_ = false;
  std::vector<com::ComPtr<IMIDIEvent>> tempo_events_;
  std::size_t tempo_cursor_ = 0;
  // One per track, in the order of the sequence's tracks; the lists they watch hold their
  // addresses.
  std::vector<std::unique_ptr<TrackWalk>> walks_;
  std::optional<EventObjectRecycler> objects_;
  // The key of each walk's current event, by track index.
  std::vector<std::uint64_t> keys_;
  // A tournament over the walks (a loser tree): walk i stands at place keys_.size() + i, place p
  // above places 2p and 2p + 1 keeps the walk that lost the match there with its key, and place
  // 0 the overall winner. A step replays only the matches above the winner: log(tracks)
  // comparisons, whose keys are where the matches are, not behind the walks' numbers.
  struct Match {
    std::uint64_t key;
    std::uint32_t walk;
  };
  std::vector<Match> tree_;
};

}  // namespace tonebase
