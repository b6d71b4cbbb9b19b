#pragma once
// The colours of the grid, taken from the widget's palette so that the grid follows the
// program's light or dark theme, and the colour of a note by its velocity.

#include <cstdint>

#include <QColor>
#include <QPalette>

namespace grid {

struct GridColours {
  bool dark = false;
  QColor background, black_row, octave_line, sub_line, beat_line, bar_line;
  QColor ruler, ruler_text, ruler_line;
  QColor white_key, black_key, key_line, key_text, black_key_text;
  QColor selection_band, play_cursor, edit_cursor, marker, program_flag, program_text;
  QColor highlight, highlight_text, lane_background, lane_line, text, dim_text;

  static GridColours From(const QPalette& palette);
  // Soft notes cool, loud notes warm; muted notes lose their colour.
  QColor NoteFill(std::uint8_t velocity, bool selected, bool muted) const;
  QColor NoteEdge(std::uint8_t velocity, bool selected, bool muted) const;
};

// a mixed toward b by t (0..1).
QColor Mix(const QColor& a, const QColor& b, double t);

}  // namespace grid
