#pragma once
// Draws one screen of the grid: rows and keyboard, bar and beat lines, the notes of the visible
// time range coloured by velocity, the lower pane's lane, the ruler with the time selection,
// markers and program changes, and the play and edit cursors. It asks the channel index only for
// the visible range, so a screen costs the same on a short and on a huge track. Lines and bars
// lie on whole logical pixels, which stay sharp at every whole device pixel ratio.

#include <cstdint>
#include <vector>

#include <QPainter>
#include <QRect>

#include "components/grid/channel_index.h"
#include "components/grid/grid_geometry.h"
#include "components/grid/grid_palette.h"
#include "components/grid/grid_state.h"

namespace grid {

// What a gesture in progress adds on top: outlines of notes as they would land, a rubber band,
// the values a lane drag would set.
struct PaintOverlay {
  std::vector<NoteItem> ghosts;
  QRect rubber_band;
  std::vector<std::pair<std::uint32_t, std::int32_t>> lane_ghosts;  // time, value
  bool ramp = false;
  QLine ramp_line;
};

struct PaintInput {
  const GridState& state;
  const ChannelIndex& index;
  const GridLayout& layout;
  const GridColours& colours;
  const PaintOverlay& overlay;
  bool focused = false;
};

TimeAxis MakeTimeAxis(const GridState& state, const GridLayout& layout);
PitchAxis MakePitchAxis(const GridState& state, const GridLayout& layout);

void PaintGrid(QPainter& painter, const PaintInput& input);

// "C3" for 60: note names by pitch mod 12, octave pitch / 12 - 2.
QString NoteName(int pitch);
// The top and bottom of value in a lane rectangle: volume and velocity 0..127, bend 0..16383.
int LaneY(const QRect& lane, Lane kind, std::int32_t value);
std::int32_t LaneValueAt(const QRect& lane, Lane kind, int y);

}  // namespace grid
