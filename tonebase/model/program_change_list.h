#pragma once
// The program-change list of one channel: the IDs of its program-change events and, at most
// once, the channel's implicit-instrument marker (-1 - channel: notes sound before any program
// change). Entries keep the order they were added in until the list is sorted on demand, and
// that present order is what present_order_broken() judges. The list is an ordered tree of the
// entries sorted when it was last sorted (each with the time it had then), a tail of entries
// added since, and the entries whose time changed since: every update costs O(log n), and a
// sort costs O(log n) per entry added or moved since the last one. Entries added with their
// times in order after every sorted one (a file's, as it is read) go straight into the tree.
// A marker alone (the list of every channel with notes and no program change) is kept beside
// the tree, which it joins when a second entry comes: a track's sixteen lists then cost nothing
// until a program change.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <set>
#include <utility>
#include <vector>

#include "tonebase/model/id_map.h"

namespace tonebase {

class ProgramChangeList {
 public:
  // The time stamp of an event ID; called for IDs that are not markers.
  using TimeOf = std::function<std::uint32_t(std::uint32_t)>;

  static constexpr std::int32_t MarkerFor(int channel) { return -1 - channel; }
  static constexpr bool IsMarker(std::int32_t entry) { return entry <= -1 && entry >= -16; }

  ProgramChangeList() = default;
  ProgramChangeList(const ProgramChangeList& other);
  ProgramChangeList& operator=(const ProgramChangeList& other);
  ProgramChangeList(ProgramChangeList&&) noexcept = default;
  ProgramChangeList& operator=(ProgramChangeList&&) noexcept = default;

  // Every entry in the present order (O(n)).
  std::vector<std::int32_t> entries() const;
  std::size_t size() const { return slots_.size() + (lone_marker_ != 0 ? 1 : 0); }
  bool empty() const { return size() == 0; }
  // The first entry in the present order; the list must not be empty.
  std::int32_t front() const;
  bool has_marker() const { return markers_ > 0; }
  bool contains(std::int32_t entry) const {
    return (lone_marker_ != 0 && entry == lone_marker_) || slots_.contains(Key32(entry));
  }

  // Adds the entry at the end of the present order. An entry stands in a list once: adding one
  // that is there already changes nothing. With its event's time given, the list remembers it
  // and does not ask for it again until told that the entry moved.
  void append(std::int32_t entry);
  void append(std::int32_t entry, std::uint32_t time);
  // Removes the entry; false when it is not in the list.
  bool remove(std::int32_t entry);
  // The event of this entry changes or changed its time: its place may no longer be right. May
  // be called before or after the change, as long as it is before the next sort.
  void entry_moved(std::int32_t entry);
  // The times of events changed in place without entry_moved (a batch edit): every entry whose
  // time differs from the time it was sorted by is taken as moved. O(n).
  void times_changed(const TimeOf& time_of);

  // True when, in the present order, a marker stands anywhere but first or an event's time is
  // smaller than that of the event entry before it.
  bool present_order_broken(const TimeOf& time_of) const;
  // Sorts: the marker first, then event IDs by time stamp, equal times by ID.
  void sort(const TimeOf& time_of);

  // In a sorted list, the last entry at or before time and the first after it among those that
  // `counts` accepts (markers are never offered), each none where there is none. O(log n) plus
  // the entries that `counts` refuses on the way.
  std::pair<std::optional<std::int32_t>, std::optional<std::int32_t>> around(
      std::uint32_t time, const std::function<bool(std::int32_t)>& counts) const;

  void swap(ProgramChangeList& other) noexcept;
  void clear();

 private:
  struct Key {
    bool event = false;  // markers (false) sort first
    std::uint32_t time = 0;
    std::uint32_t value = 0;  // the entry as unsigned: equal times by ID
    friend bool operator<(const Key& a, const Key& b) {
      if (a.event != b.event) return !a.event;
      if (a.time != b.time) return a.time < b.time;
      return a.value < b.value;
    }
  };
  using Tree = std::set<Key>;
  struct Slot {
    bool in_tail = false;
    bool moved = false;
    Tree::iterator at;           // in the tree unless in_tail
    std::size_t tail_index = 0;  // in tail_ when in_tail
  };
  struct TailEntry {
    std::int32_t entry;
    bool live;
    // Whether time is the time of the entry's event; otherwise it is asked for.
    bool timed;
    std::uint32_t time;
  };

  static Key KeyOf(std::int32_t entry, const TimeOf& time_of);
  static Key KeyOf(const TailEntry& t, const TimeOf& time_of);
  void add(std::int32_t entry, bool timed, std::uint32_t time);
  static std::int32_t EntryOf(const Key& key) { return static_cast<std::int32_t>(key.value); }
  static std::uint32_t Key32(std::int32_t entry) { return static_cast<std::uint32_t>(entry); }
  void rebuild_slots();
  // Puts a lone marker into the tree, where the entries that come after it stand.
  void join_lone_marker();

  // Sorted when last sorted, each entry with the time it had then; present order is tree order.
  Tree sorted_;
  // Added since, in order; removed ones stay as dead entries until the next sort.
  std::vector<TailEntry> tail_;
  IdMap<Slot> slots_;
  // Entries of the tree whose time may have changed since it was sorted.
  std::vector<std::int32_t> moved_;
  std::size_t markers_ = 0;
  // The marker when it is the list's only entry and stands outside the tree; 0 otherwise (then
  // the marker, if any, is in the tree or the tail).
  std::int32_t lone_marker_ = 0;
};

}  // namespace tonebase
