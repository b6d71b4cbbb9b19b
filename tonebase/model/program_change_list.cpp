#include "tonebase/model/program_change_list.h"

#include <algorithm>
#include <utility>

namespace tonebase {

bool ProgramChangeList::has_marker() const {
  return std::any_of(entries_.begin(), entries_.end(), IsMarker);
}

void ProgramChangeList::append(std::int32_t entry) {
  // An entry appended to a fully sorted list may well keep it sorted; that is decided when the
  // list is next sorted, from the unsorted tail only.
  entries_.push_back(entry);
}

bool ProgramChangeList::remove(std::int32_t entry) {
  const auto it = std::find(entries_.begin(), entries_.end(), entry);
  if (it == entries_.end()) return false;
  const std::size_t index = static_cast<std::size_t>(it - entries_.begin());
  entries_.erase(it);
  if (index < sorted_prefix_) --sorted_prefix_;
  moved_.erase(std::remove(moved_.begin(), moved_.end(), entry), moved_.end());
  return true;
}

void ProgramChangeList::entry_moved(std::int32_t entry) {
  const auto it = std::find(entries_.begin(),
                            entries_.begin() + static_cast<std::ptrdiff_t>(sorted_prefix_), entry);
  if (it == entries_.begin() + static_cast<std::ptrdiff_t>(sorted_prefix_))
    return;  // in the tail already
  if (std::find(moved_.begin(), moved_.end(), entry) == moved_.end()) moved_.push_back(entry);
}

bool ProgramChangeList::present_order_broken(const TimeOf& time_of) const {
  // The pair (entries_[i - 1], entries_[i]) breaks the order.
  const auto breaks = [&](std::size_t i) {
    if (IsMarker(entries_[i])) return true;
    const std::int32_t before = entries_[i - 1];
    if (IsMarker(before)) return false;
    return time_of(static_cast<std::uint32_t>(entries_[i])) <
           time_of(static_cast<std::uint32_t>(before));
  };
  // Pairs inside the sorted prefix cannot break the order unless one of them moved.
  for (std::int32_t entry : moved_) {
    const std::size_t i = static_cast<std::size_t>(
        std::find(entries_.begin(), entries_.end(), entry) - entries_.begin());
    if (i > 0 && breaks(i)) return true;
    if (i + 1 < entries_.size() && breaks(i + 1)) return true;
  }
  for (std::size_t i = std::max<std::size_t>(1, sorted_prefix_); i < entries_.size(); ++i) {
    if (breaks(i)) return true;
  }
  return false;
}

template <class Less>
void ProgramChangeList::insert_tail(std::size_t from, const Less& less) {
  for (std::size_t i = from; i < entries_.size(); ++i) {
    const auto end = entries_.begin() + static_cast<std::ptrdiff_t>(i);
    const auto at = std::upper_bound(entries_.begin(), end, entries_[i], less);
    std::rotate(at, end, end + 1);
  }
}

void ProgramChangeList::sort(const TimeOf& time_of) {
  if (sorted_prefix_ >= entries_.size() && moved_.empty()) return;
  const auto less = [&time_of](std::int32_t a, std::int32_t b) {
    if (IsMarker(a) || IsMarker(b)) return IsMarker(a) && !IsMarker(b);
    const std::uint32_t ta = time_of(static_cast<std::uint32_t>(a));
    const std::uint32_t tb = time_of(static_cast<std::uint32_t>(b));
    if (ta != tb) return ta < tb;
    return static_cast<std::uint32_t>(a) < static_cast<std::uint32_t>(b);
  };
  // Entries that moved leave the sorted prefix and join the tail; a short tail is then placed by
  // binary search, a long one sorted and merged.
  for (std::int32_t entry : moved_) {
    const auto prefix_end = entries_.begin() + static_cast<std::ptrdiff_t>(sorted_prefix_);
    const auto it = std::find(entries_.begin(), prefix_end, entry);
    if (it == prefix_end) continue;
    std::rotate(it, it + 1, entries_.end());
    --sorted_prefix_;
  }
  moved_.clear();
  const std::size_t tail = entries_.size() - sorted_prefix_;
  if (tail <= 16) {
    insert_tail(sorted_prefix_, less);
  } else {
    const auto middle = entries_.begin() + static_cast<std::ptrdiff_t>(sorted_prefix_);
    std::sort(middle, entries_.end(), less);
    std::inplace_merge(entries_.begin(), middle, entries_.end(), less);
  }
  sorted_prefix_ = entries_.size();
}

void ProgramChangeList::swap(ProgramChangeList& other) noexcept {
  entries_.swap(other.entries_);
  std::swap(sorted_prefix_, other.sorted_prefix_);
  moved_.swap(other.moved_);
}

void ProgramChangeList::clear() {
  entries_.clear();
  sorted_prefix_ = 0;
  moved_.clear();
}

}  // namespace tonebase
