#pragma once
// The grid's widget: paints the grid state and the channel index, and turns mouse, wheel and
// key input into edits (through GridEditor) and events (through GridNotifier). It owns its
// scroll bars; everything it shows comes from the state and the index, which the grid object
// owns and keeps true from the track's notifications.

#include <cstdint>
#include <functional>
#include <optional>
#include <utility>
#include <vector>

#include <QPoint>
#include <QWidget>

#include "components/grid/grid_geometry.h"
#include "components/grid/grid_painter.h"
#include "grid/grid_drag_data.h"
#include "platform/com/com_ptr.h"

class QMimeData;
class QScrollBar;

namespace grid {

class ChannelIndex;
class GridEditor;
class GridNotifier;
struct GridState;
struct IGridClipboard;

// What the widget needs from the grid object beyond the state: the index made current, the
// clipboard in use, and the formats of its drags (the clipboard's own, or the grid's).
class GridServices {
 public:
  virtual void RefreshIndex() = 0;
  virtual IGridClipboard& Clipboard() = 0;
  virtual com::ComPtr<IGridDragData> DragData() = 0;

 protected:
  ~GridServices() = default;
};

class GridView final : public QWidget {
  Q_OBJECT

 public:
  GridView(GridState& state, ChannelIndex& index, GridEditor& editor, GridNotifier& notifier,
           GridServices& services, QWidget* parent);

  // A key press: true when the grid acted on it.
  bool HandleKey(int key, Qt::KeyboardModifiers modifiers);
  // Runs cut (11), copy (12) or paste (13); false when there was nothing to do.
  bool RunCommand(int command);

  // The state changed from outside (scroll, zoom, host state): scroll bars follow, repaint.
  void StateChanged();
  // Scrolls so that time sits at the horizontal centre (clamped at the start).
  void CentreTime(double time);
  // Zooms by factor keeping the tick under x (a widget coordinate) in place.
  void ZoomAround(double factor, int x);
  // The play position moved: follow it when the option is on.
  void FollowPlayPosition();

  GridLayout Layout() const;
  int RowsVisible() const;
  // The ticks at the edges of the note area.
  std::pair<double, double> VisibleTicks() const;

  QSize sizeHint() const override { return {640, 420}; }

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;
  void wheelEvent(QWheelEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void leaveEvent(QEvent* event) override;
  void dragEnterEvent(QDragEnterEvent* event) override;
  void dragMoveEvent(QDragMoveEvent* event) override;
  void dragLeaveEvent(QDragLeaveEvent* event) override;
  void dropEvent(QDropEvent* event) override;
  void focusInEvent(QFocusEvent* event) override;
  void focusOutEvent(QFocusEvent* event) override;

 private:
  enum class Drag {
    None,
    Draw,
    Move,
    Resize,
    Rubber,
    Ruler,
    Marker,
    Splitter,
    VelocityBar,
    VelocityRamp,
    LanePaint,
    LaneErase,
  };

  TimeAxis Axis() const;
  PitchAxis Pitches() const;
  // The note under a point of the note area (the last drawn wins), or null.
  const NoteItem* NoteAt(QPoint point) const;
  bool NearNoteEnd(const NoteItem& note, QPoint point) const;
  std::uint32_t SnappedTick(int x) const;
  // How far a drag from the press to point moves a note edge at anchor, snapped where it lands.
  std::int64_t SnappedDelta(std::uint32_t anchor, QPoint point) const;
  std::vector<std::uint32_t> SelectedIds() const;
  void SelectOnly(std::uint32_t id);
  void SelectionChanged();
  void SetCursor(std::int32_t time);
  void UpdateScrollBars();
  void ScrollBarsMoved();
  void ScrollRows(int rows);
  void ScrollPixels(double pixels);
  void Hover(QPoint point);
  void UpdateGhosts(QPoint point);
  void FinishDrag(QPoint point);
  void ApplyRamp(QPoint from, QPoint to);
  void PaintLaneAt(QPoint point);
  std::int32_t MarkerAt(QPoint point) const;
  std::int32_t ProgramFlagAt(QPoint point) const;
  void SetEditMode(std::int32_t mode);
  void MoveCursorToNote(int direction);
  // The selected notes leave the grid under the pointer: they travel as an event list to
  // whichever grid takes them ("Drag" here, "Drop" there), or stay when the drag is refused.
  void StartEventDrag();
  // The events a drag brings to this grid, read once as it enters: the stream in the
  // document's resolution, its first event, where the pointer held it (for notes dragged from
  // a grid) and its notes for the outlines.
  struct IncomingEvents {
    com::ComPtr<com::IStream> events;
    std::uint32_t first_time = 0;
    std::int32_t first_pitch = -1;  // -1: the first event is no note
    bool held = false;
    std::int64_t held_ticks = 0;  // in this grid's resolution
    int held_pitches = 0;
    std::vector<NoteItem> notes;
  };
  // Nothing when data carries no events this grid can take.
  std::optional<IncomingEvents> ReadIncoming(const QMimeData& data);
  // Where a drop at point puts them: the time of the first event and the pitch of the first
  // note (-1: the pitches are kept). Events from another program land with their first at the
  // pointer's time; notes dragged from a grid land as the pointer held them.
  std::pair<std::uint32_t, std::int32_t> Landing(const IncomingEvents& incoming,
                                                 QPoint point) const;
  // Outlines the incoming notes where a drop at point puts them.
  void ShowLanding(QPoint point);
  void ClearLanding();
  // Inserts dropped events with their first at time (and first note at pitch, unless -1) and
  // selects them.
  void DropEvents(com::IStream& events, std::uint32_t time, std::int32_t pitch);
  void InsertNoteAtCursor();

  GridState& state_;
  ChannelIndex& index_;
  GridEditor& editor_;
  GridNotifier& notifier_;
  GridServices& services_;
  QScrollBar* hbar_;
  QScrollBar* vbar_;
  bool syncing_bars_ = false;

  Drag drag_ = Drag::None;
  QPoint press_;
  bool moved_ = false;
  std::uint32_t drag_note_ = 0;
  std::int32_t drag_marker_ = -1;
  int drag_depth_ = 0;
  bool lane_started_ = false;
  PaintOverlay overlay_;
  std::optional<IncomingEvents> incoming_;  // while a drag of events is over the grid

  int hover_pitch_ = -1;
  int hover_velocity_ = -2;
  std::int32_t hover_program_ = -3;
};

}  // namespace grid
