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
  // The order of the entries can no longer be trusted (an event of the list changed its time).
  void invalidate_order() { sorted_prefix_ = 0; }

  // True when, in the present order, a marker stands anywhere but first or an event's time is
  // smaller than that of the event entry before it.
  bool present_order_broken(const TimeOf& time_of) const;
  // Sorts: the marker first, then event IDs by time stamp, equal times by ID.
  void sort(const TimeOf& time_of);

  void swap(ProgramChangeList& other) noexcept;
  void clear();

 private:
  std::vector<std::int32_t> entries_;
  std::size_t sorted_prefix_ = 0;  // entries_[0, sorted_prefix_) are in sorted order
};

}  // namespace tonebase
