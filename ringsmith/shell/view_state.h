#pragma once
// The view state that all document windows share, owned by the main frame: the position cursor,
// the time selection (start and end in ticks, -1 when unset, kept ordered), the markers (numbered
// from 1 in the order they were made, the counter never reset during a run) and the pointer
// mode. A new document resets the position, the selection and the markers.

#include <cstdint>
#include <map>
#include <optional>

namespace ringsmith::shell {

class SharedViewState {
 public:
  std::uint32_t position() const { return position_; }
  void SetPosition(std::uint32_t ticks) { position_ = ticks; }

  std::int64_t selection_start() const { return selection_start_; }
  std::int64_t selection_end() const { return selection_end_; }
  // Keeps start <= end; either -1 clears the selection.
  void SetSelection(std::int64_t start, std::int64_t end);

  // A new marker at ticks; answers its number.
  int AddMarker(std::uint32_t ticks);
  void RemoveMarker(int number) { markers_.erase(number); }
  // Moves an existing marker to ticks; false when there is no such marker.
  bool MoveMarker(int number, std::uint32_t ticks);
  // The number of the marker at ticks, nullopt when there is none.
  std::optional<int> MarkerAt(std::uint32_t ticks) const;
  const std::map<int, std::uint32_t>& markers() const { return markers_; }
  // The largest marker time below ticks, nullopt when none; the smallest above, likewise.
  std::optional<std::uint32_t> MarkerBefore(std::uint32_t ticks) const;
  std::optional<std::uint32_t> MarkerAfter(std::uint32_t ticks) const;

  // 1: every grid in the second pointer mode, 0: the first.
  int pointer_mode() const { return pointer_mode_; }
  void SetPointerMode(int mode) { pointer_mode_ = mode; }

  // The document was replaced: position 0, no selection, no markers (numbers go on counting).
  void ResetForNewDocument();

 private:
  std::uint32_t position_ = 0;
  std::int64_t selection_start_ = -1;
  std::int64_t selection_end_ = -1;
  std::map<int, std::uint32_t> markers_;
  int next_marker_ = 1;
  int pointer_mode_ = 0;
};

}  // namespace ringsmith::shell
