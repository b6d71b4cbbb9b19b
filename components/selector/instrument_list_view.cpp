/*
 * Shows the instrument rows of a snapshot as a scrollable list and turns mouse, keyboard, menu and
 * file-drop gestures into calls on the commands object. The rows change only through setSnapshot:
 * a gesture sends a request, and its effect shows once a new snapshot arrives. Selection, hover
 * and drag are kept as row indices into that snapshot, with -1 for none, so setSnapshot resets
 * them and finds the selection again by window key. Painting, hit testing and drop targets share
 * rowHeight and the scroll bar's value, so they agree on where a row lies.
 */
#include "components/selector/instrument_list_view.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScrollBar>
#include <QStyle>
#include <QUrl>

#include <algorithm>
#include <set>

#include "components/selector/selector_palette.h"

namespace selector {

namespace {

QString Text(const std::u16string& text) {
  return QString::fromStdU16String(text);
}

// The largest number of notes a channel sounds at once.
QString VoicesText(std::int32_t voices) {
  // Zero takes the plural form as well: "0 voices".
  return voices == 1 ? QStringLiteral("1 voice") : QStringLiteral("%1 voices").arg(voices);
}

// A channel as users count them, 1 to 16.
QString ChannelText(std::uint8_t channel) {
  // The addition is done in int, so channel 15 gives "Ch 16".
  return QStringLiteral("Ch %1").arg(channel + 1);
}

}  // namespace

InstrumentListView::InstrumentListView(SelectorCommands& commands, QWidget* parent)
    : QAbstractScrollArea(parent), commands_(commands) {
  setFocusPolicy(Qt::StrongFocus);
  setAcceptDrops(true);
  // The viewport covers the list, so drags reach it first; the scroll area passes them on to the
  // drag handlers below.
  viewport()->setAcceptDrops(true);
  // Without tracking, move events would come only while a button is held, and the hover text for
  // the status bar would not follow the pointer.
  viewport()->setMouseTracking(true);
  // paintEvent fills the whole viewport with the Base colour itself, so Qt need not do it
  // beforehand.
  viewport()->setAutoFillBackground(false);
  setFrameShape(QFrame::NoFrame);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  setAccessibleName(QStringLiteral("Instruments"));
}

// Asks for six rows and 32 average characters, but not less than the width minimumSizeHint works
// out.
QSize InstrumentListView::sizeHint() const {
  const QSize least = minimumSizeHint();
  return {std::max(fontMetrics().averageCharWidth() * 32, least.width()), rowHeight() * 6};
}

QSize InstrumentListView::minimumSizeHint() const {
  // The row's geometry as paintRow lays it out: the badge column on the left, the meter text and
  // its bar (at least two lines long) on the right.
  const QFontMetrics metrics = fontMetrics();
  const int line = metrics.height();
  const int pad = line / 3;
  // Channel 15 and 16 voices stand for the widest usual texts: "Ch 16 · 16 voices".
  const int details =
      metrics.horizontalAdvance(ChannelText(15) + QStringLiteral(" \u00b7 ") + VoicesText(16));
  const int meter = metrics.horizontalAdvance(QStringLiteral("MIP 99 / 99"));
  const int column = details + meter + pad * 2 + line * 2;
  // Left margin, badge circle (line + pad) and the gap after it, the same sum that paintRow uses
  // for the left edge of its texts. Change the two together.
  const int badge_column = pad * 2 + line + pad + pad * 2;
  const int scroll_bar = style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, this);
  return {badge_column + column + pad * 2 + scroll_bar, rowHeight() * 2};
}

// Two text lines plus three quarters of a line and 2 pixels for the margins: a font height of 16
// gives 32 + 12 + 2 = 46. It depends on the font, so the scroll range must be set again when the
// font changes.
int InstrumentListView::rowHeight() const {
  const QFontMetrics metrics = fontMetrics();
  return metrics.height() * 2 + metrics.height() * 3 / 4 + 2;
}

// In viewport coordinates, so the top is negative for a row scrolled off above. The index is not
// checked against the rows: paintEvent also passes the row count to get the line below the last
// row.
QRect InstrumentListView::rowRect(int index) const {
  return {0, index * rowHeight() - verticalScrollBar()->value(), viewport()->width(), rowHeight()};
}

int InstrumentListView::rowAt(const QPoint& pos) const {
  const int index = (pos.y() + verticalScrollBar()->value()) / rowHeight();
  // The test of pos.y() is needed beside that of index: division rounds toward zero, so y = -3 in
  // an unscrolled list would give row 0, and in a scrolled list a point above the viewport would
  // hit a hidden row.
  if (pos.y() < 0 || index < 0 || index >= static_cast<int>(snapshot_.rows.size())) return -1;
  return index;
}

// Replaces the rows and keeps the selection on the same window even when its index changed. The
// host is not told, as the selection is restored through selectKey. A selected row whose key is
// kNoWindow cannot be found again and loses the selection.
void InstrumentListView::setSnapshot(SelectorSnapshot snapshot) {
  const WindowKey key = currentKey();
  snapshot_ = std::move(snapshot);
  current_ = -1;
  // With no hovered row remembered, the next mouse move over a row sends its status text again,
  // which may have changed with the snapshot.
  hovered_ = -1;
  pressed_ = -1;
  dragging_ = false;
  if (key != kNoWindow) selectKey(key);
  updateScrollBar();
  viewport()->update();
}

// Selects the first row with this key without reporting it through CurrentRowChanged. An unknown
// key, or kNoWindow, clears the selection and returns false.
bool InstrumentListView::selectKey(WindowKey key) {
  // Rows without a window may carry kNoWindow as their key, so searching for it could select one
  // of them by accident.
  if (key != kNoWindow) {
    for (std::size_t i = 0; i < snapshot_.rows.size(); ++i) {
      if (snapshot_.rows[i].key == key) {
        setCurrent(static_cast<int>(i), false);
        return true;
      }
    }
  }
  setCurrent(-1, false);
  return false;
}

WindowKey InstrumentListView::currentKey() const {
  if (current_ < 0) return kNoWindow;
  return snapshot_.rows[current_].key;
}

// The one place where the selection moves, apart from the reset in setSnapshot. An index past the
// end becomes -1. tell is true for the user's gestures and false for selections set from outside,
// so that the host does not hear back what it asked for itself.
void InstrumentListView::setCurrent(int index, bool tell) {
  if (index >= static_cast<int>(snapshot_.rows.size())) index = -1;
  const bool changed = index != current_;
  current_ = index;
  if (current_ >= 0) {
    const QRect box = rowRect(current_);
    QScrollBar* bar = verticalScrollBar();
    if (box.top() < 0) {
      bar->setValue(bar->value() + box.top());
    } else if (box.bottom() > viewport()->height()) {
      // QRect::bottom is the last pixel inside the row, hence the + 1. In a viewport 200 high, a
      // row from 170 to 215 scrolls by 215 - 200 + 1 = 16 and then ends at 199, the last visible
      // pixel.
      bar->setValue(bar->value() + box.bottom() - viewport()->height() + 1);
    }
  }
  viewport()->update();
  setAccessibleDescription(current_ >= 0 ? statusText(snapshot_.rows[current_]) : QString());
  // Comes last, when index, scroll position and description already agree, because the host
  // handles the call synchronously and may call back into the control.
  if (changed && tell) commands_.CurrentRowChanged(currentKey());
}

// The range depends on the row count, the row height and the viewport height, so it is set again
// after a new snapshot, a font change and a resize. Ten rows of 46 in a viewport of 200 give 0 to
// 260; rows that all fit give 0 to 0, which leaves nothing to scroll.
void InstrumentListView::updateScrollBar() {
  const int total = static_cast<int>(snapshot_.rows.size()) * rowHeight();
  verticalScrollBar()->setPageStep(viewport()->height());
  verticalScrollBar()->setSingleStep(rowHeight());
  verticalScrollBar()->setRange(0, std::max(0, total - viewport()->height()));
}

void InstrumentListView::resizeEvent(QResizeEvent* event) {
  QAbstractScrollArea::resizeEvent(event);
  updateScrollBar();
}

void InstrumentListView::changeEvent(QEvent* event) {
  QAbstractScrollArea::changeEvent(event);
  if (event->type() == QEvent::FontChange) updateScrollBar();
}

// ---- Gestures ------------------------------------------------------------------------------

void InstrumentListView::activateRow(int index) {
  if (index < 0) return;
  const InstrumentRow& row = snapshot_.rows[index];
  // A row with a window goes to its start, which the negative event ID stands for. A row without
  // one can be opened only when its track is known; otherwise nothing happens.
  if (row.has_window()) {
    commands_.GoToWindowEvent(row.key, -1);
  } else if (row.track_known) {
    commands_.OpenChannel(row.track_id, row.channel);
  }
}

// A left press on empty space clears the selection, since rowAt gives -1 there. It also prepares a
// drag, but only from a row with a window: merging and setting a priority both name the dragged
// row by its window key.
void InstrumentListView::mousePressEvent(QMouseEvent* event) {
  const int index = rowAt(event->position().toPoint());
  if (event->button() == Qt::LeftButton) {
    setCurrent(index, true);
    pressed_ = index >= 0 && snapshot_.rows[index].has_window() ? index : -1;
    press_pos_ = event->position().toPoint();
    dragging_ = false;
  } else if (event->button() == Qt::RightButton && index >= 0) {
    setCurrent(index, true);
  }
  event->accept();
}

void InstrumentListView::mouseMoveEvent(QMouseEvent* event) {
  const QPoint pos = event->position().toPoint();
  if (pressed_ >= 0 && (event->buttons() & Qt::LeftButton)) {
    // A press becomes a drag only after the platform's drag distance, so a slightly shaky click
    // moves nothing. Once started, the drag goes on even if the pointer returns to where it began.
    if (!dragging_ && (pos - press_pos_).manhattanLength() >= QApplication::startDragDistance())
      dragging_ = true;
    if (dragging_) {
      target_ = dropTargetAt(pos);
      viewport()->update();
    }
  }
  updateHoverText(rowAt(pos));
}

// Ends a drag inside the list. The target is worked out again from the release position, and
// pressed_ is cleared last because both dropTargetAt and finishDrag read it.
void InstrumentListView::mouseReleaseEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) return;
  const bool was_dragging = dragging_;
  const DropTarget target = dropTargetAt(event->position().toPoint());
  dragging_ = false;
  viewport()->update();
  if (was_dragging) finishDrag(target);
  pressed_ = -1;
}

void InstrumentListView::mouseDoubleClickEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) return;
  const int index = rowAt(event->position().toPoint());
  if (index < 0) return;
  setCurrent(index, true);
  activateRow(index);
}

// Gives either a row to merge into (onto) or a gap to insert at. Gap n lies before row n, and the
// gap numbered with the row count lies after the last row. With rows 46 high, offsets 0 to 10
// within row n mean gap n, 11 to 33 mean merging, and 34 to 45 mean gap n + 1.
InstrumentListView::DropTarget InstrumentListView::dropTargetAt(const QPoint& pos) const {
  DropTarget target;
  const int rows = static_cast<int>(snapshot_.rows.size());
  if (pressed_ < 0 || rows == 0) return target;
  const int height = rowHeight();
  const int y = pos.y() + verticalScrollBar()->value();
  const int index = std::clamp(y / height, 0, rows - 1);
  const int within = y - index * height;
  // The middle half of a row merges into it; its outer quarters insert before or after it.
  if (y >= 0 && y < rows * height && within >= height / 4 && within < height * 3 / 4) {
    // The dragged row itself and rows without a window take no merge; the target then stays empty
    // and the drop does nothing.
    if (index != pressed_ && snapshot_.rows[index].has_window()) target.onto = index;
    return target;
  }
  // Above the first row counts as gap 0, below the last one as the final gap.
  int gap = y < 0 ? 0 : (y >= rows * height ? rows : (within < height / 4 ? index : index + 1));
  // Dropping a row next to itself changes nothing.
  if (gap != pressed_ && gap != pressed_ + 1) target.gap = gap;
  return target;
}

// The new priority is the number of other channels above the gap, as 0 is the highest. Channels
// are counted once however many rows they have, and the dragged channel is left out. With rows on
// channels 0, 1, 1, 2, dragging the first row to gap 3 gives priority 1.
std::int32_t InstrumentListView::priorityForGap(int dragged, int gap) const {
  const std::uint8_t channel = snapshot_.rows[dragged].channel;
  std::set<std::uint8_t> above;
  for (int i = 0; i < gap && i < static_cast<int>(snapshot_.rows.size()); ++i) {
    const InstrumentRow& row = snapshot_.rows[i];
    if (row.channel == channel) continue;
    // In an SP-MIDI document, channels without a priority hold no place in the order and do not
    // count; otherwise each channel does.
    if (!snapshot_.sp_midi || row.priority >= 0) above.insert(row.channel);
  }
  return static_cast<std::int32_t>(above.size());
}

// The number of places in the priority order, counted by the same rule as priorityForGap; the
// context menu offers that many.
int InstrumentListView::priorityCount() const {
  std::set<std::uint8_t> channels;
  for (const InstrumentRow& row : snapshot_.rows)
    if (!snapshot_.sp_midi || row.priority >= 0) channels.insert(row.channel);
  return static_cast<int>(channels.size());
}

void InstrumentListView::finishDrag(const DropTarget& target) {
  if (pressed_ < 0) return;
  const InstrumentRow& dragged = snapshot_.rows[pressed_];
  if (target.onto >= 0) {
    // The dragged row is the source and the row under the pointer the target, which is the
    // argument order of MergeTracks.
    commands_.MergeTracks(dragged.key, snapshot_.rows[target.onto].key);
  } else if (target.gap >= 0) {
    commands_.SetPriority(dragged.key, priorityForGap(pressed_, target.gap));
  }
}

void InstrumentListView::keyPressEvent(QKeyEvent* event) {
  const int rows = static_cast<int>(snapshot_.rows.size());
  // At least one row, so that the page keys still move in a viewport lower than a row.
  const int page = std::max(1, viewport()->height() / rowHeight());
  const bool control = event->modifiers() & Qt::ControlModifier;
  switch (event->key()) {
    case Qt::Key_Up:
    case Qt::Key_Down: {
      const bool up = event->key() == Qt::Key_Up;
      if (control) {
        // Moves the selected window's channel one place up or down in the priorities.
        if (current_ < 0 || !snapshot_.rows[current_].has_window()) break;
        // The gaps at the row's own edges would change nothing, so the move goes one further: row
        // 2 goes up to gap 1 and down to gap 4. For the first row going up and the last going
        // down, the result is out of range and the key does nothing.
        const int gap = up ? current_ - 1 : current_ + 2;
        if (gap < 0 || gap > rows) break;
        commands_.SetPriority(snapshot_.rows[current_].key, priorityForGap(current_, gap));
      } else if (rows > 0) {
        // With no selection, either arrow selects the first row; at the ends the selection stays
        // where it is.
        setCurrent(std::clamp(current_ < 0 ? 0 : current_ + (up ? -1 : 1), 0, rows - 1), true);
      }
      break;
    }
    case Qt::Key_PageUp:
    case Qt::Key_PageDown:
      if (rows > 0) {
        const int step = event->key() == Qt::Key_PageUp ? -page : page;
        setCurrent(std::clamp(current_ + step, 0, rows - 1), true);
      }
      break;
    case Qt::Key_Home:
      if (rows > 0) setCurrent(0, true);
      break;
    case Qt::Key_End:
      if (rows > 0) setCurrent(rows - 1, true);
      break;
    case Qt::Key_Return:
    case Qt::Key_Enter:
      activateRow(current_);
      break;
    case Qt::Key_Escape:
      commands_.ReturnFocus();
      break;
    case Qt::Key_Menu:
      openContextMenu(
          viewport()->mapToGlobal(current_ >= 0 ? rowRect(current_).center() : QPoint(0, 0)));
      break;
    default:
      QAbstractScrollArea::keyPressEvent(event);
      // Leaves without accepting the event, so that a key the list does not use can travel on to
      // the parent widget.
      return;
  }
  event->accept();
}

// A right click first selects the row under the pointer, or clears the selection on empty space,
// because the menu is built for the selected row. A request from the keyboard keeps the selection
// and opens the menu at that row's centre.
void InstrumentListView::contextMenuEvent(QContextMenuEvent* event) {
  if (event->reason() == QContextMenuEvent::Mouse) {
    const int index = rowAt(viewport()->mapFromGlobal(event->globalPos()));
    setCurrent(index, true);
  }
  QPoint at = event->globalPos();
  if (event->reason() != QContextMenuEvent::Mouse && current_ >= 0)
    at = viewport()->mapToGlobal(rowRect(current_).center());
  openContextMenu(at);
  event->accept();
}

// Builds the menu for the selected row and returns while it is still open. The menu deletes itself
// when it closes, so the returned pointer is good only until then.
QMenu* InstrumentListView::openContextMenu(const QPoint& global) {
  auto* menu = new QMenu(this);
  menu->setAttribute(Qt::WA_DeleteOnClose);
  if (current_ >= 0) {
    // A copy, and the actions also capture their keys and IDs by value: a new snapshot may replace
    // the rows while the menu is open.
    const InstrumentRow row = snapshot_.rows[current_];
    if (row.has_window()) {
      menu->addAction(QStringLiteral("Go to Start"),
                      [this, key = row.key] { commands_.GoToWindowEvent(key, -1); });
    } else if (row.track_known) {
      menu->addAction(QStringLiteral("Open Window"),
                      [this, row] { commands_.OpenChannel(row.track_id, row.channel); });
    }
    // These entries name the track and channel rather than a window key, so they are offered for
    // rows without a window too.
    if (row.track_known && !row.program_changes.empty()) {
      QMenu* go = menu->addMenu(QStringLiteral("Go to Program Change"));
      for (const ProgramChangeEntry& entry : row.program_changes) {
        go->addAction(QStringLiteral("%1 at tick %2").arg(Text(entry.name)).arg(entry.time),
                      [this, row, id = entry.event_id] {
                        commands_.GoToTrackEvent(row.track_id, row.channel, id);
                      });
      }
    }
    if (row.has_window()) {
      menu->addSeparator();
      menu->addAction(QStringLiteral("Instrument Properties..."),
                      [this, key = row.key] { commands_.InstrumentProperties(key, -1); });
      if (!row.program_changes.empty()) {
        QMenu* edit = menu->addMenu(QStringLiteral("Program Change Properties"));
        for (const ProgramChangeEntry& entry : row.program_changes) {
          edit->addAction(QStringLiteral("%1 at tick %2").arg(Text(entry.name)).arg(entry.time),
                          [this, key = row.key, id = entry.event_id] {
                            commands_.InstrumentProperties(key, id);
                          });
        }
      }
      QMenu* priority = menu->addMenu(QStringLiteral("Priority"));
      const int count = std::max(priorityCount(), 1);
      // Priorities count from 0 but are shown from 1. A row without a priority has no entry
      // checked.
      for (int p = 0; p < count; ++p) {
        QAction* action =
            priority->addAction(p == 0 ? QStringLiteral("1 (highest)") : QString::number(p + 1),
                                [this, key = row.key, p] { commands_.SetPriority(key, p); });
        action->setCheckable(true);
        action->setChecked(row.priority == p);
      }
      menu->addSeparator();
      if (!row.program_changes.empty()) {
        QMenu* remove = menu->addMenu(QStringLiteral("Remove Program Change"));
        for (const ProgramChangeEntry& entry : row.program_changes) {
          remove->addAction(
              QStringLiteral("%1 at tick %2").arg(Text(entry.name)).arg(entry.time),
              [this, key = row.key, id = entry.event_id] { commands_.RemoveChannel(key, id); });
        }
      }
      // The -1 removes the whole channel, whereas the submenu above passes the ID of a single
      // program change.
      menu->addAction(QStringLiteral("Remove Channel"),
                      [this, key = row.key] { commands_.RemoveChannel(key, -1); });
    }
    menu->addSeparator();
  }
  // Offered without a selected row as well, where it is the whole menu.
  menu->addAction(QStringLiteral("Hide Pane"), [this] { commands_.HidePane(); });
  menu->popup(global);
  return menu;
}

bool InstrumentListView::viewportEvent(QEvent* event) {
  // The pointer left the rows: the host's status text goes with it.
  if (event->type() == QEvent::Leave) updateHoverText(-1);
  return QAbstractScrollArea::viewportEvent(event);
}

// Rows take their position from the scroll bar when they are painted, so a repaint is all that
// scrolling needs.
void InstrumentListView::scrollContentsBy(int, int) {
  viewport()->update();
}

void InstrumentListView::updateHoverText(int index) {
  // Mouse moves within one row end here, so the host gets a text only when the row under the
  // pointer changes. Index -1 sends an empty text, which clears the status bar.
  if (index == hovered_) return;
  hovered_ = index;
  commands_.ShowStatusText(index < 0 ? std::u16string()
                                     : statusText(snapshot_.rows[index]).toStdU16String());
}

// The sentence for the status bar and for the accessible description of the selected row, such as
// "Piano, channel 1: priority 2, MIP 12 of 16 voices, muted". The MIP appears only together with a
// priority, and the limit only while it is in force.
QString InstrumentListView::statusText(const InstrumentRow& row) const {
  QString text = QStringLiteral("%1, channel %2").arg(Text(row.name)).arg(row.channel + 1);
  if (!row.has_window()) text += QStringLiteral(" (no window: double-click to open one)");
  if (row.priority >= 0) {
    text += QStringLiteral(": priority %1").arg(row.priority + 1);
    if (row.mip >= 0) {
      text += snapshot_.limit_in_force
                  ? QStringLiteral(", MIP %1 of %2 voices").arg(row.mip).arg(snapshot_.limit)
                  : QStringLiteral(", MIP %1").arg(row.mip);
    }
  }
  if (row.masked) text += QStringLiteral(", masked in playback");
  if (row.mute) text += QStringLiteral(", muted");
  if (row.solo) text += QStringLiteral(", soloed");
  return text;
}

// ---- Files dropped from outside ------------------------------------------------------------

namespace {

// The path of the first local file among the dropped URLs, or an empty string when there is none.
// Further files are ignored, as the host opens one document per drop.
QString FirstLocalFile(const QMimeData* data) {
  if (!data || !data->hasUrls()) return {};
  for (const QUrl& url : data->urls())
    if (url.isLocalFile()) return url.toLocalFile();
  return {};
}

}  // namespace

void InstrumentListView::dragEnterEvent(QDragEnterEvent* event) {
  // A drag without a local file is not accepted, so the pointer shows that it cannot be dropped
  // here.
  if (!FirstLocalFile(event->mimeData()).isEmpty()) event->acceptProposedAction();
}

void InstrumentListView::dragMoveEvent(QDragMoveEvent* event) {
  if (!FirstLocalFile(event->mimeData()).isEmpty()) event->acceptProposedAction();
}

void InstrumentListView::dropEvent(QDropEvent* event) {
  const QString path = FirstLocalFile(event->mimeData());
  if (path.isEmpty()) return;
  event->acceptProposedAction();
  commands_.OpenFile(path.toStdU16String());
}

// ---- Drawing -------------------------------------------------------------------------------

void InstrumentListView::paintEvent(QPaintEvent*) {
  QPainter painter(viewport());
  painter.setRenderHint(QPainter::Antialiasing);
  const QPalette& pal = palette();
  painter.fillRect(viewport()->rect(), pal.color(QPalette::Base));
  const SelectorColours colours = ColoursFor(pal);
  if (snapshot_.rows.empty()) {
    painter.setPen(colours.muted_text);
    painter.drawText(viewport()->rect().adjusted(8, 8, -8, -8), Qt::AlignHCenter | Qt::AlignTop,
                     QStringLiteral("No instruments"));
    return;
  }
  for (int i = 0; i < static_cast<int>(snapshot_.rows.size()); ++i) {
    const QRect box = rowRect(i);
    // Rows wholly outside the viewport are skipped, which keeps long lists quick to paint.
    if (box.bottom() < 0 || box.top() > viewport()->height()) continue;
    paintRow(painter, snapshot_.rows[i], box, i == current_);
  }
  // The drop mark is drawn after the rows so that they do not cover it: a dashed frame for a
  // merge, a thick line for an insertion.
  if (dragging_) {
    painter.setBrush(Qt::NoBrush);
    if (target_.onto >= 0) {
      painter.setPen(QPen(colours.active, 2, Qt::DashLine));
      painter.drawRoundedRect(QRectF(rowRect(target_.onto)).adjusted(2, 2, -2, -2), 4, 4);
    } else if (target_.gap >= 0) {
      // Gap 0 of an unscrolled list lies at y = 0, where half of the thick line would be cut off;
      // the clamp keeps the line inside the viewport.
      const int y = std::clamp(rowRect(target_.gap).top(), 1, viewport()->height() - 2);
      painter.setPen(QPen(colours.active, 3, Qt::SolidLine, Qt::RoundCap));
      painter.drawLine(QPointF(6, y), QPointF(viewport()->width() - 6, y));
    }
  }
}

void InstrumentListView::paintRow(QPainter& painter, const InstrumentRow& row, const QRect& box,
                                  bool current) const {
  const QPalette& pal = palette();
  const SelectorColours colours = ColoursFor(pal);
  const QFontMetrics metrics = fontMetrics();
  const int line = metrics.height();
  const int pad = line / 3;

  // The current row of the focused list is filled with the highlight; without the focus it is
  // only tinted, so that its text keeps the contrast of the other rows.
  const bool filled = current && hasFocus();
  QColor text = pal.color(QPalette::Text);
  QColor secondary = colours.muted_text;
  if (filled) {
    painter.fillRect(box, pal.color(QPalette::Highlight));
    text = pal.color(QPalette::HighlightedText);
    secondary = text;
    secondary.setAlphaF(0.8f);
  } else if (current) {
    QColor tint = pal.color(QPalette::Highlight);
    tint.setAlphaF(0.2f);
    painter.fillRect(box, tint);
  }
  QColor rule = pal.color(QPalette::Text);
  rule.setAlphaF(0.1f);
  painter.fillRect(QRect(box.left(), box.bottom(), box.width(), 1), rule);
  if (row.masked)
    painter.fillRect(QRect(box.left(), box.top(), pad, box.height() - 1), colours.warning);

  // The priority badge: the place in the SP-MIDI order, counted from 1.
  const int badge = line + pad;
  const QRectF badge_box(box.left() + pad * 2, box.top() + (box.height() - badge) / 2.0, badge,
                         badge);
  QColor badge_fill = row.masked ? colours.warning : colours.active;
  // Later lines override earlier ones: a row without a priority gets the neutral fill, and a
  // ranked, unmasked row on the highlight gets the Base colour with normal text ink. The ink
  // chosen below follows the same conditions and must change with them.
  if (row.priority < 0) badge_fill = colours.meter_track;
  if (filled && !row.masked && row.priority >= 0) badge_fill = pal.color(QPalette::Base);
  painter.setPen(Qt::NoPen);
  painter.setBrush(badge_fill);
  painter.drawEllipse(badge_box);
  QFont bold = font();
  bold.setBold(true);
  painter.setFont(bold);
  QColor badge_ink = pal.color(QPalette::HighlightedText);
  if (row.priority < 0) badge_ink = secondary;
  if (filled && !row.masked && row.priority >= 0) badge_ink = pal.color(QPalette::Text);
  painter.setPen(badge_ink);
  painter.drawText(badge_box, Qt::AlignCenter,
                   row.priority >= 0 ? QString::number(row.priority + 1) : QStringLiteral("-"));

  const int left = static_cast<int>(badge_box.right()) + pad * 2;
  const int right = box.right() - pad * 2;
  const int top = box.top() + pad;

  // Mute and solo, at the right of the first line.
  int name_right = right;
  // Draws one flag at name_right and moves that edge left by the flag's width and a gap. The calls
  // below therefore run from right to left, and the name gets the width that remains. The painter
  // still has the bold font from the badge, which is the font measured here.
  const auto flag = [&](const QString& letter, const QColor& colour) {
    const int w = std::max(line + pad, QFontMetrics(bold).horizontalAdvance(letter) + pad * 2);
    const QRectF r(name_right - w, top + 1, w, line - 2);
    painter.setPen(Qt::NoPen);
    painter.setBrush(colour);
    painter.drawRoundedRect(r, 3, 3);
    painter.setPen(colours.badge_text);
    painter.drawText(r, Qt::AlignCenter, letter);
    name_right -= w + pad;
  };
  if (row.solo) flag(QStringLiteral("S"), colours.solo_badge);
  if (row.mute) flag(QStringLiteral("M"), colours.mute_badge);
  if (row.masked) flag(QStringLiteral("masked"), colours.warning);

  QFont name_font = bold;
  name_font.setItalic(!row.has_window());
  painter.setFont(name_font);
  painter.setPen(row.has_window() ? text : secondary);
  const QString name = Text(row.name);
  painter.drawText(QRect(left, top, name_right - left, line), Qt::AlignLeft | Qt::AlignVCenter,
                   QFontMetrics(name_font).elidedText(name, Qt::ElideRight, name_right - left));

  // Second line: channel and voices on the left, the polyphony meter on the right.
  painter.setFont(font());
  const int second = top + line;
  const int limit = snapshot_.limit_in_force ? snapshot_.limit : -1;
  // The MIP is measured only in an SP-MIDI document and when the row has one; otherwise the
  // channel's own number of voices takes its place. The text below uses the same condition, so
  // that bar and number agree.
  const int measured = snapshot_.sp_midi && row.mip >= 0 ? row.mip : row.polyphony;
  QString meter_text = snapshot_.sp_midi && row.mip >= 0 ? QStringLiteral("MIP %1").arg(row.mip)
                                                         : VoicesText(row.polyphony);
  if (snapshot_.limit_in_force) meter_text += QStringLiteral(" / %1").arg(limit);
  const int meter_text_width = metrics.horizontalAdvance(meter_text);
  QString details = ChannelText(row.channel);
  if (!row.has_window()) details += QStringLiteral(" \u00b7 no window");
  if (snapshot_.sp_midi && row.mip >= 0)
    details += QStringLiteral(" \u00b7 ") + VoicesText(row.polyphony);
  // The bar takes a quarter of the line where there is room and gives way to the texts down to
  // two lines' length.
  const int room = right - left - metrics.horizontalAdvance(details) - meter_text_width - pad * 2;
  // With a line height of 16 and 300 pixels between left and right, the bar gets at most 75. Room
  // for 60 gives 60, and room for 10 still gives the minimum of 32; the channel text is then
  // shortened instead.
  const int bar_width = std::max(line * 2, std::min((right - left) / 4, room));
  const QRectF bar(right - bar_width, second + line * 0.35, bar_width, line * 0.32);
  const int meter_left = static_cast<int>(bar.left()) - pad - meter_text_width;
  QColor meter_ink = row.masked ? colours.warning : secondary;
  if (filled && row.masked) meter_ink = text;
  painter.setPen(meter_ink);
  painter.drawText(QRect(meter_left, second, meter_text_width, line),
                   Qt::AlignRight | Qt::AlignVCenter, meter_text);
  painter.setPen(Qt::NoPen);
  painter.setBrush(filled ? QColor(255, 255, 255, 70) : colours.meter_track);
  painter.drawRoundedRect(bar, bar.height() / 2, bar.height() / 2);
  if (snapshot_.limit_in_force || measured > 0) {
    // With a limit of 8, a value of 4 fills half the bar, and 12 is clamped to a full one. Without
    // a limit the value is its own scale, so the bar is full. A limit of 0 or less also fills it,
    // whatever the value.
    const qreal scale = snapshot_.limit_in_force && limit > 0 ? limit : std::max(measured, 1);
    const qreal fraction =
        snapshot_.limit_in_force && limit <= 0 ? 1.0 : std::clamp(measured / scale, 0.0, 1.0);
    if (fraction > 0) {
      painter.setBrush(row.masked ? colours.warning : colours.meter);
      painter.drawRoundedRect(QRectF(bar.left(), bar.top(), bar.width() * fraction, bar.height()),
                              bar.height() / 2, bar.height() / 2);
    }
  }

  painter.setPen(row.masked && !filled ? colours.warning : secondary);
  // Never negative, even in a very narrow list where the meter text reaches past the left edge.
  const int details_width = std::max(0, meter_left - pad - left);
  painter.drawText(QRect(left, second, details_width, line), Qt::AlignLeft | Qt::AlignVCenter,
                   metrics.elidedText(details, Qt::ElideRight, details_width));
}

}  // namespace selector
