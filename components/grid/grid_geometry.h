#pragma once
// Where the parts of the grid lie in its widget and how pixels map to ticks and pitches. The
// note area and the lower pane share one time axis; the keyboard and the lane names share the
// left column; the ruler runs along the top.

#include <algorithm>
#include <cmath>
#include <cstdint>

#include <QRect>
#include <QSize>

namespace grid {

struct GridLayout {
  QRect corner;    // top left: snap and pointer mode
  QRect ruler;     // bars, time selection, markers, program changes
  QRect keyboard;  // left of the note area
  QRect notes;
  QRect splitter;  // the handle between the note area and the lower pane
  QRect lane_names;
  QRect lane;
  QRect hscroll;
  QRect vscroll;

  static constexpr int kRulerHeight = 34;
  static constexpr int kSplitterHeight = 6;
  static constexpr int kMinNotesHeight = 40;

  static GridLayout Make(QSize size, int keyboard_width, int lane_depth, int scrollbar) {
    GridLayout l;
    const int w = size.width();
    const int h = size.height();
    const int right = std::max(keyboard_width + 1, w - scrollbar);
    const int bottom = std::max(kRulerHeight + 1, h - scrollbar);
    const int max_depth = std::max(0, bottom - kRulerHeight - kSplitterHeight - kMinNotesHeight);
    const int depth = std::clamp(lane_depth, 0, max_depth);
    const int lane_top = bottom - depth;
    const int splitter_top = lane_top - kSplitterHeight;
    l.corner = QRect(0, 0, keyboard_width, kRulerHeight);
    l.ruler = QRect(keyboard_width, 0, right - keyboard_width, kRulerHeight);
    l.keyboard = QRect(0, kRulerHeight, keyboard_width, splitter_top - kRulerHeight);
    l.notes = QRect(keyboard_width, kRulerHeight, right - keyboard_width, l.keyboard.height());
    l.splitter = QRect(0, splitter_top, right, kSplitterHeight);
    l.lane_names = QRect(0, lane_top, keyboard_width, depth);
    l.lane = QRect(keyboard_width, lane_top, right - keyboard_width, depth);
    l.hscroll = QRect(keyboard_width, bottom, right - keyboard_width, scrollbar);
    l.vscroll = QRect(right, kRulerHeight, scrollbar, splitter_top - kRulerHeight);
    return l;
  }
};

// Ticks along x: the tick at the left edge of the note area and the pixels per tick.
struct TimeAxis {
  double first = 0;    // tick at left
  double scale = 0.1;  // pixels per tick
  int left = 0;        // x of the note area's left edge

  double X(double tick) const { return left + (tick - first) * scale; }
  int Xi(double tick) const { return static_cast<int>(std::floor(X(tick))); }
  double Tick(double x) const { return first + (x - left) / scale; }
  std::uint32_t TickAt(double x) const {
    return static_cast<std::uint32_t>(std::clamp(Tick(x), 0.0, 4294967295.0));
  }
};

// Pitches along y: the pitch of the top row and the row height.
struct PitchAxis {
  int top_pitch = 84;
  int row = 12;
  int top = 0;  // y of the note area's top edge

  int Y(int pitch) const { return top + (top_pitch - pitch) * row; }
  // The pitch of the row at y (may lie outside 0..127).
  int PitchAt(int y) const {
    return top_pitch - static_cast<int>(std::floor(static_cast<double>(y - top) / row));
  }
};

}  // namespace grid
