#pragma once
// The program-change list of one channel: the IDs of its program-change events and, at most
// once, the channel's implicit-instrument marker (-1 - channel: notes sound before any program
// change). Entries are kept in the order they were added until the list is sorted on demand;
// the list remembers how far it is known to be sorted, so that sorting after an append costs a
// merge rather than a full sort.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

namespace tonebase {

class ProgramChangeList {
 public:
  // The time stamp of an event ID; called for IDs that are not markers.
  using TimeOf = std::function<std::uint32_t(std::uint32_t)>;

  static constexpr std::int32_t MarkerFor(int channel) { return -1 - channel; }
  static constexpr bool IsMarker(std::int32_t entry) { return entry <= -1 && entry >= -16; }

  const std::vector<std::int32_t>& entries() const { return entries_; }
  bool empty() const { return entries_.empty(); }
  bool has_marker() const;

  void append(std::int32_t entry);
  // Removes the first entry equal to this one; false when there is none.
  bool remove(std::int32_t entry);
  // The event of this entry changed its time: its place may no longer be right.
  void entry_moved(std::int32_t entry);

  // True when, in the present order, a marker stands anywhere but first or an event's time is
  // smaller than that of the event entry before it.
  bool present_order_broken(const TimeOf& time_of) const;
  // Sorts: the marker first, then event IDs by time stamp, equal times by ID.
  void sort(const TimeOf& time_of);

  void swap(ProgramChangeList& other) noexcept;
  void clear();

 private:
  // Inserts entries_[from, end) one by one into the sorted entries_[0, from).
  template <class Less>
  void insert_tail(std::size_t from, const Less& less);

  std::vector<std::int32_t> entries_;
  // entries_[0, sorted_prefix_) were in sorted order when last sorted; of them, only the entries in
  // moved_ may have changed their time since.
  std::size_t sorted_prefix_ = 0;
  std::vector<std::int32_t> moved_;
};

}  // namespace tonebase
