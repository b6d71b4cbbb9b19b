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
  return true;
}

bool ProgramChangeList::present_order_broken(const TimeOf& time_of) const {
  // Pairs inside the sorted prefix cannot break the order.
  for (std::size_t i = std::max<std::size_t>(1, sorted_prefix_); i < entries_.size(); ++i) {
    if (IsMarker(entries_[i])) return true;
    const std::int32_t before = entries_[i - 1];
    if (IsMarker(before)) continue;
    if (time_of(static_cast<std::uint32_t>(entries_[i])) <
        time_of(static_cast<std::uint32_t>(before)))
      return true;
  }
  return false;
}

void ProgramChangeList::sort(const TimeOf& time_of) {
  if (sorted_prefix_ >= entries_.size()) return;
  const auto less = [&time_of](std::int32_t a, std::int32_t b) {
    if (IsMarker(a) || IsMarker(b)) return IsMarker(a) && !IsMarker(b);
    const std::uint32_t ta = time_of(static_cast<std::uint32_t>(a));
    const std::uint32_t tb = time_of(static_cast<std::uint32_t>(b));
    if (ta != tb) return ta < tb;
    return static_cast<std::uint32_t>(a) < static_cast<std::uint32_t>(b);
  };
  const auto middle = entries_.begin() + static_cast<std::ptrdiff_t>(sorted_prefix_);
  std::sort(middle, entries_.end(), less);
  std::inplace_merge(entries_.begin(), middle, entries_.end(), less);
  sorted_prefix_ = entries_.size();
}

void ProgramChangeList::swap(ProgramChangeList& other) noexcept {
  entries_.swap(other.entries_);
  std::swap(sorted_prefix_, other.sorted_prefix_);
}

void ProgramChangeList::clear() {
  entries_.clear();
  sorted_prefix_ = 0;
}

}  // namespace tonebase
