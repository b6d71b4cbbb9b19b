#pragma once
// The list of the control: one row per document window, drawn by hand so that it stays sharp at
// every device pixel ratio and takes its colours from the palette. The user moves through it
// with the keyboard or the mouse, goes to a window (double click, Enter), drags a row between
// two others to change its SP-MIDI priority or onto another to merge the two, opens a context
// menu for the instrument, and drops a file to open it. Every request goes to SelectorCommands;
// the view changes nothing but its own selection.

#include <QAbstractScrollArea>
#include <QPointer>

#include <optional>

#include "components/selector/instrument_row.h"
#include "components/selector/selector_commands.h"

class QMenu;

namespace selector {

class InstrumentListView : public QAbstractScrollArea {
 public:
  InstrumentListView(SelectorCommands& commands, QWidget* parent = nullptr);

  void setSnapshot(SelectorSnapshot snapshot);
  const SelectorSnapshot& snapshot() const { return snapshot_; }

  // Selects the row of key (none for kNoWindow or an unknown key); false when there is none.
  bool selectKey(WindowKey key);
  // The selected row's index, or -1.
  int currentRow() const { return current_; }
  WindowKey currentKey() const;

  // Where row index lies in the viewport, for tests and for the menu's position.
  QRect rowRect(int index) const;
  int rowHeight() const;

  // The context menu of the selected row (or of the empty list), opened without blocking at
  // global position; the menu deletes itself when it closes.
  QMenu* openContextMenu(const QPoint& global);

  QSize sizeHint() const override;
  // Wide enough that the second line of the widest row (channel 16, double-digit voices and
  // MIP against a limit) shows whole beside its meter.
  QSize minimumSizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void contextMenuEvent(QContextMenuEvent* event) override;
  void dragEnterEvent(QDragEnterEvent* event) override;
  void dragMoveEvent(QDragMoveEvent* event) override;
  void dropEvent(QDropEvent* event) override;
  void changeEvent(QEvent* event) override;
  bool viewportEvent(QEvent* event) override;
  void scrollContentsBy(int dx, int dy) override;

 private:
  // Where a dragged row would land: between two rows (a new priority) or onto one (a merge).
  struct DropTarget {
    int gap = -1;   // 0 .. rows: insert before row gap
    int onto = -1;  // row index to merge into
  };

  int rowAt(const QPoint& viewport_pos) const;
  DropTarget dropTargetAt(const QPoint& viewport_pos) const;
  void setCurrent(int index, bool tell);
  void activateRow(int index);
  void finishDrag(const DropTarget& target);
  // The priority a row takes when dropped into gap: the number of other prioritised channels
  // shown above the gap.
  std::int32_t priorityForGap(int dragged, int gap) const;
  // The number of channels with a priority, for the priority menu.
  int priorityCount() const;
  void updateScrollBar();
  void updateHoverText(int index);
  QString statusText(const InstrumentRow& row) const;
  void paintRow(QPainter& painter, const InstrumentRow& row, const QRect& box, bool current) const;

  SelectorCommands& commands_;
  SelectorSnapshot snapshot_;
  int current_ = -1;
  int hovered_ = -1;
  // Mouse drag of a row: the row and the press position until it starts, then the target.
  int pressed_ = -1;
  QPoint press_pos_;
  bool dragging_ = false;
  DropTarget target_;
};

}  // namespace selector
