/*
 * Keeps one position, selection and marker set for all document windows to read and change.
 * Markers are keyed by number, not by time, so the searches by time scan the whole map.
 */
#include "ringsmith/shell/view_state.h"

#include <utility>

namespace ringsmith::shell {

void SharedViewState::SetSelection(std::int64_t start, std::int64_t end) {
  // One negative end is enough to clear both: (-1, 480) leaves no selection.
  if (start < 0 || end < 0) {
    selection_start_ = selection_end_ = -1;
    return;
  }
  if (start > end) std::swap(start, end);
  selection_start_ = start;
  selection_end_ = end;
}

int SharedViewState::AddMarker(std::uint32_t ticks) {
  const int number = next_marker_++;
  markers_[number] = ticks;
  return number;
}

std::optional<std::uint32_t> SharedViewState::MarkerBefore(std::uint32_t ticks) const {
  std::optional<std::uint32_t> best;
  for (const auto& [number, time] : markers_) {
    // The comparison is strict: with markers at 480 and 960, asking from 960 gives 480, so
    // repeated calls step backwards.
    if (time < ticks && (!best || time > *best)) best = time;
  }
  return best;
}

std::optional<std::uint32_t> SharedViewState::MarkerAfter(std::uint32_t ticks) const {
  std::optional<std::uint32_t> best;
  for (const auto& [number, time] : markers_) {
    if (time > ticks && (!best || time < *best)) best = time;
  }
  return best;
}

void SharedViewState::ResetForNewDocument() {
  position_ = 0;
  selection_start_ = selection_end_ = -1;
  markers_.clear();
}

bool SharedViewState::MoveMarker(int number, std::uint32_t ticks) {
  const auto it = markers_.find(number);
  if (it == markers_.end()) return false;
  it->second = ticks;
  return true;
}

std::optional<int> SharedViewState::MarkerAt(std::uint32_t ticks) const {
  for (const auto& [number, time] : markers_) {
    // If two markers share a tick, the lower number wins, as the map is walked in number order.
    if (time == ticks) return number;
  }
  return std::nullopt;
}

}  // namespace ringsmith::shell
