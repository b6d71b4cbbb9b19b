#pragma once
// One entry of the undo history: the state a notification reported (an old-state event stream,
// the events just added, or a whole track before an asynchronous command), or the start of a
// named group that bundles the entries after it into one undo step. Streams are kept as their
// bytes, copied while the notification runs, because the library's streams live only that long.

#include <QString>
#include <cstdint>
#include <vector>

namespace ringsmith::editing {

// The document window an entry belongs to; 0 for edits made for the whole document.
using WindowKey = std::uintptr_t;
inline constexpr WindowKey kGlobalWindow = 0;
// "No active window": only global entries are reachable.
inline constexpr WindowKey kNoActiveWindow = ~WindowKey{0};

struct UndoRecord {
  enum Kind : int {
    kEventsAdded = 0,    // added: copies of the events now in the track
    kEventsRemoved = 1,  // old_state: the events as they were (removed or replaced)
    // One event changed in place (a time, data bytes, meta or system data): old_state the event
    // as it was, added as it is now. Replayed in place too, so that the event keeps its ID and
    // whatever the library found in it when it was added (the sequence's references, the
    // vibra-alert and LED tables) stays as the change left it.
    kEventChanged = 2,
    kGroupStart = 3,     // name: the step's name
    kTrackReplaced = 4,  // old_state: the track chunk before; added: the track after, once undone
  };

  Kind kind = kGroupStart;
  std::uint32_t track_id = 0xFFFFFFFFu;
  std::int32_t channel = -1;
  std::vector<std::uint8_t> old_state;
  std::vector<std::uint8_t> added;
  // The places of the streams' events among the events of their time stamps (one for each event,
  // in stream order), as the library reported them; empty when it did not, and the events then
  // go where the library's ordering rule puts them.
  std::vector<std::uint32_t> old_places;
  std::vector<std::uint32_t> added_places;
  QString name;
  WindowKey window = kGlobalWindow;

  bool is_group() const { return kind == kGroupStart; }
};

}  // namespace ringsmith::editing
