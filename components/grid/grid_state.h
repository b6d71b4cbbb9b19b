#pragma once
// The view state of one grid: what it shows of the document (set by the host: play position,
// time selection, markers, mute and solo, percussion names) and how it shows it (zoom, scroll,
// pointer mode, snap, the lane of the lower pane, the selected notes). Owned by the grid object,
// read and changed by its widget; it outlives the widget.

#include <cstdint>
#include <map>
#include <set>
#include <string>

#include <QString>

#include "components/grid/grid_editor.h"
#include "components/grid/time_grid.h"

namespace grid {

struct GridState {
  static constexpr double kQuarterPixels = 64;  // at zoom 1
  static constexpr double kMinZoom = 1.0 / 64;
  static constexpr double kMaxZoom = 32;
  static constexpr int kDefaultLaneDepth = 70;
  static constexpr std::uint8_t kPercussionChannel = 9;

  bool attached = false;
  std::uint8_t channel = 0;
  TimeSignature signature;
  std::uint32_t duration = 0;  // of the sequence, in ticks

  double zoom = 1;
  double first_tick = 0;  // at the left edge of the note area
  int top_pitch = 84;
  int row_height = 12;
  int lane_depth = kDefaultLaneDepth;

  std::int32_t edit_mode = 0;
  bool follow = false;
  Snap snap = Snap::Sixteenth;
  Lane lane = Lane::Velocity;

  std::int32_t play_position = 0;  // -1: hidden
  std::int32_t cursor = 0;         // the edit cursor
  std::int32_t selection_start = -1;
  std::int32_t selection_end = -1;
  std::map<std::int32_t, std::int32_t> markers;  // id -> time
  std::map<int, QString> percussion_names;       // note -> name
  bool mute = false;
  bool solo = false;

  std::set<std::uint32_t> selected;  // note-on IDs
  std::uint8_t last_pitch = 60;      // of the last note drawn or touched
  std::uint8_t last_velocity = 100;

  double Scale() const {
    return zoom * kQuarterPixels / std::max<std::uint32_t>(1, signature.ticks_per_quarter);
  }
  std::uint32_t SnapUnit() const { return SnapTicks(snap, signature.ticks_per_quarter); }
  bool Percussion() const { return channel == kPercussionChannel; }
  int KeyboardWidth() const { return Percussion() && !percussion_names.empty() ? 150 : 64; }
  bool HasTimeSelection() const { return selection_start >= 0 && selection_end >= 0; }
};

}  // namespace grid
