/*
 * Shows the grid and turns mouse, wheel, key and drag-and-drop input into view state changes,
 * edits through the editor and events for the host. A press chooses the gesture in drag_, moves
 * show its outcome in overlay_, and FinishDrag carries most gestures out on release; lane painting
 * writes at once. Code that reads notes after a change calls RefreshIndex first, since edits reach
 * the index only through the track. Scroll, zoom and pane depth live in the shared state, and
 * UpdateScrollBars must follow a change to them. Event drops pass through ReadIncoming, Landing
 * and DropEvents.
 */
#include "components/grid/grid_view.h"

#include <algorithm>
#include <cmath>

#include <QDrag>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QKeyEvent>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QScrollBar>
#include <QStyle>
#include <QUrl>
#include <QWheelEvent>
#include <functional>
#include <optional>

#include "components/grid/channel_index.h"
#include "components/grid/grid_editor.h"
#include "components/grid/grid_notifier.h"
#include "components/grid/grid_state.h"
#include "components/grid/stream_notes.h"
#include "grid/grid_ctrl_events.h"
#include "grid/grid_host.h"
#include "platform/com/memory_stream.h"

namespace grid {

namespace {

constexpr int kEdgeGrab = 5;  // pixels at a note's end that resize it
// Pixels, horizontal plus vertical, from the press before it counts as a drag. Until then,
// releasing on a note only leaves it selected and releasing on the ruler is a click.
constexpr int kDragThreshold = 3;

// Where the pointer held the dragged notes: "ticks pitches division", from the stream's first
// event to the pressed point and the dragging document's ticks a quarter, so that the drop puts
// the notes under the pointer as they were held.
constexpr char kDragGrabMimeType[] = "application/x-ringsmith-grid-grab";

// The drag of events that a grid of this process runs. Drops into other grids wait until it is
// over, so that the source's "Drag" comes before the target's "Drop" and the two undo together.
struct EventDragSession {
  // True while StartEventDrag waits for the drag to end. dropEvent then puts its work in after,
  // and StartEventDrag runs it once the dragged notes have been dealt with.
  bool active = false;
  std::vector<std::function<void()>> after;
};
// One session for all grids of the process, because the grid that is dropped on may not be the one
// that started the drag.
EventDragSession& DragSession() {
  static EventDragSession session;
  return session;
}

struct FirstEvent {
  std::uint32_t time;
  int pitch;  // -1 when the first event is no note
};

// The first event of an event stream: its delta time (its time) and its pitch. The stream is
// left at its start.
std::optional<FirstEvent> ReadFirstEvent(com::IStream& stream) {
  // A delta of at most four bytes, a status and a first data byte.
  std::uint8_t head[6] = {};
  std::uint32_t read = 0;
  if (com::failed(stream.Seek(0, com::STREAM_SEEK_SET, nullptr)) ||
      com::failed(stream.Read(head, sizeof head, &read)) ||
      com::failed(stream.Seek(0, com::STREAM_SEEK_SET, nullptr))) {
    return std::nullopt;
  }
  std::uint32_t time = 0;
  std::uint32_t at = 0;
  for (int i = 0;; ++i) {
    // Runs out when the stream ends inside the delta time or when four bytes have all asked for
    // another one.
    if (at >= read || i == 4) return std::nullopt;
    const std::uint8_t byte = head[at++];
    // Each byte adds seven bits, highest first, and its top bit says that more follow: 0x83 0x60
    // gives 3 * 128 + 96 = 480.
    time = (time << 7) | (byte & 0x7F);
    if (!(byte & 0x80)) break;
  }
  // The status byte and the first data byte must both have been read; otherwise the zeros that
  // head was filled with would pass for data.
  if (at + 1 >= read) return std::nullopt;
  // The low four bits hold the channel, which does not matter here. What remains is 0x90 for a
  // note-on and 0x80 for a note-off.
  const auto status = head[at] & 0xF0;
  const std::uint8_t data1 = head[at + 1];
  const bool note = status == 0x80 || status == 0x90;
  return FirstEvent{time, note && data1 < 128 ? data1 : -1};
}

// Where the pointer held the notes of a drag, as its grid wrote it: ticks from the first event
// to the pointer in the dragging document's resolution, rows from the first note, and that
// resolution (missing from older copies of the program: then the drop's own).
struct HeldAt {
  std::int64_t ticks;
  int pitches;
  std::uint32_t ticks_per_quarter;  // 0: unknown
};

std::optional<HeldAt> ReadHeldAt(const QMimeData& data) {
  const QList<QByteArray> fields = data.data(QString::fromLatin1(kDragGrabMimeType)).split(' ');
  // Data without this format splits into a single empty field and ends here. The drop is then
  // placed by the pointer alone.
  if (fields.size() != 2 && fields.size() != 3) return std::nullopt;
  // division_ok starts out true for the two-field form, so the resolution has to parse only when
  // it is there.
  bool ticks_ok = false, pitches_ok = false, division_ok = fields.size() == 2;
  HeldAt held{fields[0].toLongLong(&ticks_ok), fields[1].toInt(&pitches_ok), 0};
  if (fields.size() == 3) held.ticks_per_quarter = fields[2].toUInt(&division_ok);
  // One bad or out-of-range number discards the whole position instead of using part of it. "240 2
  // 480" passes as 240 ticks, 2 rows and 480 ticks a quarter.
  if (!ticks_ok || !pitches_ok || !division_ok || held.ticks_per_quarter > 0x7FFF ||
      std::abs(held.ticks) > 0x7FFFFFFF || std::abs(held.pitches) > 127) {
    return std::nullopt;
  }
  return held;
}

std::u16string_view View(const char16_t* text) {
  return text;
}

}  // namespace

// State, index, editor, notifier and services are kept as references, so they must outlive the
// widget. The scroll bars are its children and Qt deletes them with it.
GridView::GridView(GridState& state, ChannelIndex& index, GridEditor& editor,
                   GridNotifier& notifier, GridServices& services, QWidget* parent)
    : QWidget(parent),
      state_(state),
      index_(index),
      editor_(editor),
      notifier_(notifier),
      services_(services),
      hbar_(new QScrollBar(Qt::Horizontal, this)),
      vbar_(new QScrollBar(Qt::Vertical, this)) {
  setFocusPolicy(Qt::StrongFocus);
  // Without tracking, Qt sends moves only while a button is down, and Hover would not run.
  setMouseTracking(true);
  setAcceptDrops(true);
  // Tells Qt not to clear the background, so paintEvent has to cover the whole widget itself.
  setAttribute(Qt::WA_OpaquePaintEvent);
  // A click on a scroll bar leaves the keyboard focus, and so the grid's keys, where they were.
  hbar_->setFocusPolicy(Qt::NoFocus);
  vbar_->setFocusPolicy(Qt::NoFocus);
  connect(hbar_, &QScrollBar::valueChanged, this, [this] { ScrollBarsMoved(); });
  connect(vbar_, &QScrollBar::valueChanged, this, [this] { ScrollBarsMoved(); });
  UpdateScrollBars();
}

GridLayout GridView::Layout() const {
  // Worked out anew on each call from the widget size and the state, so a changed lane depth or
  // keyboard width counts at once and no cached copy can go stale.
  const int extent = style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, this);
  return GridLayout::Make(size(), state_.KeyboardWidth(), state_.lane_depth, extent);
}

TimeAxis GridView::Axis() const {
  return MakeTimeAxis(state_, Layout());
}
PitchAxis GridView::Pitches() const {
  return MakePitchAxis(state_, Layout());
}

int GridView::RowsVisible() const {
  // A row that is only partly visible is not counted: 200 pixels with rows of 12 give 16. The
  // result is at least 1, so scrolling by pages still moves in a very small widget.
  return std::max(1, Layout().notes.height() / std::max(1, state_.row_height));
}

std::pair<double, double> GridView::VisibleTicks() const {
  const GridLayout layout = Layout();
  const TimeAxis axis = MakeTimeAxis(state_, layout);
  // QRect::right() is the last pixel inside the rectangle, so one more gives the far edge of the
  // note area.
  return {axis.Tick(layout.notes.left()), axis.Tick(layout.notes.right() + 1)};
}

// --- Scrolling and zoom ---------------------------------------------------------------------

void GridView::UpdateScrollBars() {
  const GridLayout layout = Layout();
  hbar_->setGeometry(layout.hscroll);
  vbar_->setGeometry(layout.vscroll);
  const double scale = state_.Scale();
  const double page_ticks = layout.notes.width() / scale;
  // Leaves four bars of room after the sequence. The current view counts too, so that a position
  // scrolled beyond that room stays within the bar's range.
  const double end = std::max<double>(state_.duration + 4.0 * state_.signature.BarTicks(),
                                      state_.first_tick + page_ticks);
  const int rows = RowsVisible();
  // The lower limit puts pitch 0 in the bottom row: with 16 rows, top_pitch stays at 15 or above.
  // min(127, ...) keeps the limits in order when more than 128 rows fit.
  state_.top_pitch = std::clamp(state_.top_pitch, std::min(127, rows - 1), 127);
  // Setting ranges and values makes the bars emit valueChanged. The flag keeps ScrollBarsMoved
  // from writing the rounded bar positions back into the state meanwhile.
  syncing_bars_ = true;
  // The horizontal bar counts pixels, not ticks. The cap of 2e9 keeps the value within int for
  // long sequences at high zoom.
  hbar_->setRange(0, static_cast<int>(std::min(2e9, std::max(0.0, (end - page_ticks) * scale))));
  hbar_->setPageStep(std::max(1, layout.notes.width()));
  hbar_->setSingleStep(16);
  hbar_->setValue(static_cast<int>(std::lround(state_.first_tick * scale)));
  vbar_->setRange(0, std::max(0, 128 - rows));
  vbar_->setPageStep(rows);
  vbar_->setSingleStep(1);
  // The bar grows downward while pitches grow upward, hence the subtraction: position 0 shows
  // pitch 127 in the top row.
  vbar_->setValue(127 - state_.top_pitch);
  syncing_bars_ = false;
}

void GridView::ScrollBarsMoved() {
  if (syncing_bars_) return;
  const double scale = state_.Scale();
  // At 64 pixels to 480 ticks, tick 1001 lies at pixel 133.47 and the bar holds 133, which reads
  // back as 997.5. Taking that over each time would shift the view even on a purely vertical
  // scroll.
  const double wanted = hbar_->value() / scale;
  // Keep the exact tick while the bar's pixel value still agrees with it.
  if (std::lround(state_.first_tick * scale) != hbar_->value()) state_.first_tick = wanted;
  state_.top_pitch = 127 - vbar_->value();
  update();
}

// To be called after zoom, first_tick, top_pitch or lane_depth have changed; it also brings
// top_pitch back into range. It does not inform the host: that is the notifier's function of the
// same name.
void GridView::StateChanged() {
  UpdateScrollBars();
  update();
}

void GridView::ScrollRows(int rows) {
  state_.top_pitch = std::clamp(state_.top_pitch + rows, std::min(127, RowsVisible() - 1), 127);
  StateChanged();
}

void GridView::ScrollPixels(double pixels) {
  state_.first_tick = std::max(0.0, state_.first_tick + pixels / state_.Scale());
  StateChanged();
}

void GridView::CentreTime(double time) {
  const auto [first, last] = VisibleTicks();
  // Times within half a screen of the start cannot be centred, and the view then begins at tick 0.
  state_.first_tick = std::max(0.0, time - (last - first) / 2);
  StateChanged();
}

void GridView::ZoomAround(double factor, int x) {
  const TimeAxis before = Axis();
  const double tick = before.Tick(x);
  state_.zoom = std::clamp(state_.zoom * factor, GridState::kMinZoom, GridState::kMaxZoom);
  // Keeps the tick under x in place; it was read before the zoom changed. With x 480 pixels into
  // the note area, first_tick 0 and a scale of 0.1 it is tick 4800; doubled to 0.2, the view
  // starts at 4800 - 2400 = 2400. Near the start the limit at 0 wins.
  state_.first_tick = std::max(0.0, tick - (x - before.left) / state_.Scale());
  StateChanged();
  notifier_.StateChanged(kStateZoom);
}

void GridView::FollowPlayPosition() {
  if (!state_.follow || state_.play_position < 0) return;
  const auto [first, last] = VisibleTicks();
  const double width = last - first;
  // Turns the page instead of scrolling steadily. With 1000 ticks visible from 0, position 951 is
  // past 95 percent, and the view then starts at 901, with the play cursor 5 percent from the
  // left.
  if (state_.play_position < first || state_.play_position > first + width * 0.95) {
    state_.first_tick = std::max(0.0, state_.play_position - width * 0.05);
    StateChanged();
  }
}

// --- Painting -------------------------------------------------------------------------------

void GridView::paintEvent(QPaintEvent*) {
  // Notifications only mark events as changed, so the index is brought up to date before its notes
  // are drawn.
  services_.RefreshIndex();
  QPainter painter(this);
  const GridLayout layout = Layout();
  const GridColours colours = GridColours::From(palette());
  const PaintInput input{state_, index_, layout, colours, overlay_, hasFocus()};
  PaintGrid(painter, input);
  // The corner under the vertical bar.
  painter.fillRect(QRect(layout.vscroll.left(), layout.hscroll.top(), layout.vscroll.width(),
                         layout.hscroll.height()),
                   colours.ruler);
  // This strip and the next two lie beside the scroll bars and belong to no rectangle of the
  // layout. Left unpainted in an opaque widget, they could show stale pixels.
  painter.fillRect(QRect(0, layout.hscroll.top(), layout.hscroll.left(), layout.hscroll.height()),
                   colours.ruler);
  painter.fillRect(QRect(layout.vscroll.left(), 0, layout.vscroll.width(), layout.vscroll.top()),
                   colours.ruler);
  painter.fillRect(QRect(layout.vscroll.left(), layout.splitter.top(), layout.vscroll.width(),
                         layout.hscroll.top() - layout.splitter.top()),
                   colours.ruler);
}

void GridView::resizeEvent(QResizeEvent*) {
  UpdateScrollBars();
}

// --- Hit tests ------------------------------------------------------------------------------

const NoteItem* GridView::NoteAt(QPoint point) const {
  const GridLayout layout = Layout();
  if (!layout.notes.contains(point)) return nullptr;
  const TimeAxis axis = MakeTimeAxis(state_, layout);
  const PitchAxis pitches = MakePitchAxis(state_, layout);
  const int pitch = pitches.PitchAt(point.y());
  const double tick = axis.Tick(point.x());
  const double slack = 3 / axis.scale;  // short notes stay at least 3 pixels wide
  const NoteItem* found = nullptr;
  // Starts early by the slack, so that a short note which has already ended before the pointer is
  // still looked at. At a scale of 0.1 the slack is 30 ticks, and a note from 480 to 490 can be
  // hit up to 510.
  const std::uint32_t from = static_cast<std::uint32_t>(std::max(0.0, tick - slack));
  const std::uint32_t to = static_cast<std::uint32_t>(std::max(0.0, tick + 1));
  for (const NoteItem& n : index_.NotesIn(from, to)) {
    if (n.pitch != pitch) continue;
    const double end = std::max<double>(n.off, n.on + slack);
    // Where notes of one pitch overlap, the last one in the index's order wins. The pointer
    // belongs to the index, so it should not be kept across a RefreshIndex.
    if (tick >= n.on && tick <= end) found = index_.FindNote(n.id);
  }
  return found;
}

bool GridView::NearNoteEnd(const NoteItem& note, QPoint point) const {
  const TimeAxis axis = Axis();
  const int right = std::max(axis.Xi(note.on) + 3, axis.Xi(note.off));
  const int width = right - axis.Xi(note.on);
  // A note narrower than ten pixels can only be moved; otherwise its resize edge would leave too
  // little to grab for a move. A note from x 100 to 140 resizes from 135 on.
  return width >= 2 * kEdgeGrab && point.x() >= right - kEdgeGrab;
}

std::int64_t GridView::SnappedDelta(std::uint32_t anchor, QPoint point) const {
  const TimeAxis axis = Axis();
  const double moved = axis.Tick(point.x()) - axis.Tick(press_.x());
  // Snaps the place where the note would land, not the distance moved. With steps of 120, a note
  // at 125 dragged by 100 ticks aims at 225, snaps to 240 and gives a delta of 115, so it ends up
  // on the grid. Targets before tick 0 count as 0.
  const std::int64_t wanted = std::max<std::int64_t>(0, std::llround(anchor + moved));
  return std::int64_t{
             SnapNearest(static_cast<std::uint32_t>(std::min<std::int64_t>(wanted, 0xFFFFFFFFll)),
                         state_.SnapUnit())} -
         anchor;
}

std::uint32_t GridView::SnappedTick(int x) const {
  return SnapNearest(Axis().TickAt(x), state_.SnapUnit());
}

std::int32_t GridView::MarkerAt(QPoint point) const {
  const GridLayout layout = Layout();
  // Markers respond only in the lower half of the ruler. A press in the upper half starts a click
  // or a time selection even above a marker.
  if (!layout.ruler.contains(point) || point.y() < layout.ruler.center().y()) return -1;
  const TimeAxis axis = MakeTimeAxis(state_, layout);
  for (const auto& [id, time] : state_.markers) {
    const int x = axis.Xi(time);
    // The map is ordered by ID, so where two flags overlap the lower ID is taken.
    if (point.x() >= x - 2 && point.x() <= x + 16) return id;
  }
  return -1;
}

std::int32_t GridView::ProgramFlagAt(QPoint point) const {
  const TimeAxis axis = Axis();
  const auto [from, to] = VisibleTicks();
  // Only the x position is compared; the caller has already checked that the point is in the lower
  // half of the ruler. Flags outside the visible range are not searched.
  for (const ValueItem& pc : ChannelIndex::Window(index_.ProgramChanges(),
                                                  static_cast<std::uint32_t>(std::max(0.0, from)),
                                                  static_cast<std::uint32_t>(std::max(0.0, to)))) {
    const int x = axis.Xi(pc.time);
    if (point.x() >= x - 2 && point.x() <= x + 20) return static_cast<std::int32_t>(pc.id);
  }
  return -1;
}

// --- Selection ------------------------------------------------------------------------------

std::vector<std::uint32_t> GridView::SelectedIds() const {
  // A contiguous copy in ascending ID order: the editor takes spans, which a set cannot supply,
  // and the copy stays the same if the selection changes during an edit.
  return {state_.selected.begin(), state_.selected.end()};
}

void GridView::SelectionChanged() {
  update();
  notifier_.StateChanged(kStateSelection);
}

void GridView::SelectOnly(std::uint32_t id) {
  // Selecting the one note that is already selected neither repaints nor informs the host.
  if (state_.selected.size() == 1 && state_.selected.count(id)) return;
  state_.selected = {id};
  SelectionChanged();
}

void GridView::SetCursor(std::int32_t time) {
  state_.cursor = time;
  update();
}

void GridView::SetEditMode(std::int32_t mode) {
  if (state_.edit_mode == mode) return;
  state_.edit_mode = mode;
  update();
  notifier_.StateChanged(kStateEditMode);
}

// --- Mouse ----------------------------------------------------------------------------------

void GridView::mousePressEvent(QMouseEvent* event) {
  services_.RefreshIndex();
  notifier_.Clicked();
  setFocus(Qt::MouseFocusReason);
  const QPoint point = event->position().toPoint();
  const GridLayout layout = Layout();
  // Each press starts from a clean gesture. The branches that finish their work right here leave
  // drag_ at None, so later moves only hover.
  press_ = point;
  moved_ = false;
  drag_ = Drag::None;
  overlay_ = PaintOverlay();
  const bool shift = event->modifiers() & Qt::ShiftModifier;
  const bool right = event->button() == Qt::RightButton;
  if (event->button() != Qt::LeftButton && !right) return;

  if (layout.corner.contains(point)) {
    if (point.y() < layout.corner.center().y()) {
      SetEditMode(state_.edit_mode == 0 ? 1 : 0);
    } else {
      state_.snap = NextSnap(state_.snap, right ? -1 : 1);
      update();
    }
    return;
  }
  if (layout.splitter.contains(point)) {
    drag_ = Drag::Splitter;
    // The depth at the press is what later moves are measured from, and what the release compares
    // with to tell whether the pane was resized at all.
    drag_depth_ = state_.lane_depth;
    return;
  }
  if (layout.ruler.contains(point)) {
    drag_marker_ = MarkerAt(point);
    drag_ = drag_marker_ >= 0 ? Drag::Marker : Drag::Ruler;
    return;
  }
  if (layout.lane_names.contains(point)) {
    // Rows are between 12 and 18 pixels high: a pane of 70 gives 23, cut to 18, and one of 45
    // gives 15.
    const int h = std::max(12, std::min(18, layout.lane_names.height() / 3));
    const int row = (point.y() - layout.lane_names.top() - 3) / h;
    if (row >= 0 && row < 3) {
      // Relies on the order of the Lane enumerators, with Velocity as row 0, Volume as row 1 and
      // PitchBend as row 2.
      state_.lane = static_cast<Lane>(row);
      update();
    }
    return;
  }
  if (layout.keyboard.contains(point)) {
    // A key selects every note of its pitch.
    const int pitch = Pitches().PitchAt(point.y());
    // With Shift the notes of this key join the selection; without it they replace it.
    if (!shift) state_.selected.clear();
    for (const NoteItem& n : index_.Notes())
      if (n.pitch == pitch) state_.selected.insert(n.id);
    SelectionChanged();
    return;
  }
  if (layout.lane.contains(point)) {
    const TimeAxis axis = Axis();
    if (state_.lane == Lane::Velocity) {
      const auto [from, to] = VisibleTicks();
      bool found = false;
      // Only a bar within three pixels of the pointer is taken. The nearest one wins, and at equal
      // distance the one found first.
      int best_distance = 4;
      for (const NoteItem& n : index_.NotesIn(static_cast<std::uint32_t>(std::max(0.0, from)),
                                              static_cast<std::uint32_t>(std::max(0.0, to)))) {
        const int distance = std::abs(axis.Xi(n.on) + 1 - point.x());
        if (distance < best_distance) {
          best_distance = distance;
          drag_note_ = n.id;
          found = true;
        }
      }
      if (found) {
        drag_ = Drag::VelocityBar;
        UpdateGhosts(point);
      } else {
        // A press on empty space starts a ramp across several notes instead of changing a single
        // one.
        drag_ = Drag::VelocityRamp;
      }
      return;
    }
    drag_ = right ? Drag::LaneErase : Drag::LanePaint;
    // Makes the first PaintLaneAt of this drag announce the edit. That call comes with the press
    // itself, so a plain click also sets a value.
    lane_started_ = false;
    if (drag_ == Drag::LanePaint) PaintLaneAt(point);
    return;
  }
  if (!layout.notes.contains(point)) return;

  const NoteItem* note = NoteAt(point);
  if (right) {
    if (note) {
      const std::uint32_t ids[] = {note->id};
      editor_.DeleteNotes(ids, u"Delete Note");
      state_.selected.erase(note->id);
    }
    return;
  }
  if (note) {
    notifier_.NoteTouched(static_cast<std::int32_t>(note->id));
    // The next drawn note takes over this velocity, and a note inserted from the keyboard takes
    // over both pitch and velocity.
    state_.last_pitch = note->pitch;
    state_.last_velocity = note->velocity;
    if (shift) {
      // erase returns 0 when the note was not selected, so this one line toggles it.
      if (!state_.selected.erase(note->id)) state_.selected.insert(note->id);
      SelectionChanged();
      return;
    }
    // A press on a note that is already selected leaves the group alone, so that all of it can be
    // dragged. Any other note becomes the only selected one first.
    if (!state_.selected.count(note->id)) SelectOnly(note->id);
    drag_note_ = note->id;
    drag_ = NearNoteEnd(*note, point) ? Drag::Resize : Drag::Move;
    return;
  }
  // Snaps downward, as the start of a drawn note does, so the cursor and the new note begin on the
  // same grid line.
  SetCursor(static_cast<std::int32_t>(SnapDown(Axis().TickAt(point.x()), state_.SnapUnit())));
  if (state_.edit_mode == 0) {
    drag_ = Drag::Draw;
    UpdateGhosts(point);
  } else {
    drag_ = Drag::Rubber;
    if (!shift && !state_.selected.empty()) {
      state_.selected.clear();
      SelectionChanged();
    }
  }
}

// Rebuilds the preview from press_ and the current point on each call, without touching the track.
// For Draw it is more than a preview: FinishDrag makes the note from the outline left here.
void GridView::UpdateGhosts(QPoint point) {
  const TimeAxis axis = Axis();
  const PitchAxis pitches = Pitches();
  const std::uint32_t unit = state_.SnapUnit();
  overlay_.ghosts.clear();
  overlay_.lane_ghosts.clear();
  overlay_.ramp = false;
  overlay_.rubber_band = QRect();
  switch (drag_) {
    case Drag::Draw: {
      NoteItem n;
      n.on = SnapDown(axis.TickAt(press_.x()), unit);
      const std::uint32_t end = SnapNearest(axis.TickAt(point.x()), unit);
      const std::uint32_t length =
          state_.snap == Snap::Off ? SnapTicks(Snap::Sixteenth, state_.signature.ticks_per_quarter)
                                   : unit;
      // The note is at least one step long, also when the pointer goes back left. With steps of
      // 120 and a press at 250 it starts at 240; a pointer at 290 gives an end of 360, one at 500
      // gives 480.
      n.off = std::max(n.on + length, end);
      n.pitch = static_cast<std::uint8_t>(std::clamp(pitches.PitchAt(press_.y()), 0, 127));
      n.velocity = state_.last_velocity;
      overlay_.ghosts.push_back(n);
      break;
    }
    case Drag::Move:
    case Drag::Resize: {
      const NoteItem* anchor = index_.FindNote(drag_note_);
      // The track can change during the gesture, so the pressed note may no longer exist. The
      // overlay then stays empty.
      if (!anchor) break;
      if (drag_ == Drag::Move) {
        const std::int64_t delta = SnappedDelta(anchor->on, point);
        const int dp = pitches.PitchAt(point.y()) - pitches.PitchAt(press_.y());
        for (const std::uint32_t id : state_.selected) {
          const NoteItem* n = index_.FindNote(id);
          if (!n) continue;
          NoteItem g = *n;
          g.on = static_cast<std::uint32_t>(std::max<std::int64_t>(0, n->on + delta));
          // The length is taken from the original note, so a start stopped at tick 0 does not
          // shorten the outline.
          g.off = g.on + (n->off - n->on);
          g.pitch = static_cast<std::uint8_t>(std::clamp(n->pitch + dp, 0, 127));
          overlay_.ghosts.push_back(g);
        }
      } else {
        const std::int64_t delta = SnappedDelta(anchor->off, point);
        for (const std::uint32_t id : state_.selected) {
          const NoteItem* n = index_.FindNote(id);
          if (!n) continue;
          NoteItem g = *n;
          // The same lower limit that ResizeNotes applies when it gets unit as its minimum, so the
          // outline shows the length that the release will give.
          g.off = static_cast<std::uint32_t>(
              std::max<std::int64_t>(n->on + std::max<std::uint32_t>(1, unit), n->off + delta));
          overlay_.ghosts.push_back(g);
        }
      }
      break;
    }
    case Drag::Rubber:
      // Cut to the note area for display only. FinishDrag takes its own band from the press and
      // the release point.
      overlay_.rubber_band = QRect(press_, point).normalized().intersected(Layout().notes);
      break;
    case Drag::VelocityBar: {
      const NoteItem* n = index_.FindNote(drag_note_);
      if (n) {
        const std::int32_t v =
            std::clamp(LaneValueAt(Layout().lane, Lane::Velocity, point.y()), 1, 127);
        overlay_.lane_ghosts.emplace_back(n->on, v);
        // The host sees the value while the bar is dragged; the track gets it only on release.
        notifier_.ControllerUnderPointer(kControllerVelocity, v);
      }
      break;
    }
    case Drag::VelocityRamp:
      overlay_.ramp = true;
      overlay_.ramp_line = QLine(press_, point);
      break;
    default:
      break;
  }
  update();
}

void GridView::PaintLaneAt(QPoint point) {
  const GridLayout layout = Layout();
  // Without snapping, painting still goes in thirty-second steps, so that a drag does not put an
  // event at every pixel.
  const std::uint32_t unit = state_.snap == Snap::Off
                                 ? SnapTicks(Snap::ThirtySecond, state_.signature.ticks_per_quarter)
                                 : state_.SnapUnit();
  const std::uint32_t time = SnapDown(Axis().TickAt(point.x()), unit);
  const std::int32_t value = LaneValueAt(
      layout.lane, state_.lane, std::clamp(point.y(), layout.lane.top(), layout.lane.bottom()));
  // Only the first call of a drag passes a name. SetLaneValue does not announce an empty one, so
  // the whole stroke counts as one action.
  const std::u16string_view name =
      lane_started_ ? std::u16string_view()
                    : (state_.lane == Lane::Volume ? View(u"Volume") : View(u"Pitch Bend"));
  editor_.SetLaneValue(state_.lane, time, value, name);
  lane_started_ = true;
  notifier_.ControllerUnderPointer(
      state_.lane == Lane::Volume ? ChannelIndex::kVolumeController : kControllerPitchBend, value);
}

void GridView::Hover(QPoint point) {
  const GridLayout layout = Layout();
  // 128 tells the host that no pitch is under the pointer and -1 that no note is. Rows beyond the
  // keyboard's range are reported as 128 too.
  int pitch = 128;
  int velocity = -1;
  if (layout.notes.contains(point) || layout.keyboard.contains(point)) {
    pitch = Pitches().PitchAt(point.y());
    if (pitch < 0 || pitch > 127) pitch = 128;
    if (const NoteItem* n = NoteAt(point)) velocity = n->velocity;
  }
  // Moves arrive for nearly every pixel, so the host is told only when pitch or velocity has
  // changed.
  if (pitch != hover_pitch_ || velocity != hover_velocity_) {
    hover_pitch_ = pitch;
    hover_velocity_ = velocity;
    notifier_.PitchUnderPointer(pitch, velocity);
  }
  // -2 means that the pointer is over no part with a time axis. Anywhere else the index supplies
  // the value.
  std::int32_t program = -2;
  if (layout.notes.contains(point) || layout.ruler.contains(point) || layout.lane.contains(point))
    program = index_.ProgramAt(Axis().TickAt(point.x()));
  if (program != hover_program_) {
    hover_program_ = program;
    notifier_.ProgramInEffect(program);
  }
  if (layout.lane.contains(point) && state_.lane != Lane::Velocity) {
    const auto items = state_.lane == Lane::Volume ? index_.Volume() : index_.PitchBend();
    const std::uint32_t t = Axis().TickAt(point.x());
    const auto window = ChannelIndex::Window(items, t, t + 1);
    // Ends as the last event at or before the pointer's tick, which is the value in effect there,
    // or -1 when there is none.
    std::int32_t value = -1;
    for (const ValueItem& v : window)
      if (v.time <= t) value = v.value;
    notifier_.ControllerUnderPointer(
        state_.lane == Lane::Volume ? ChannelIndex::kVolumeController : kControllerPitchBend,
        value);
  }
  // The pointer shape tells what a press would do.
  Qt::CursorShape shape = Qt::ArrowCursor;
  if (layout.splitter.contains(point)) {
    shape = Qt::SplitVCursor;
  } else if (const NoteItem* n = NoteAt(point)) {
    shape = NearNoteEnd(*n, point) ? Qt::SizeHorCursor : Qt::SizeAllCursor;
  } else if (layout.notes.contains(point)) {
    shape = state_.edit_mode == 0 ? Qt::CrossCursor : Qt::ArrowCursor;
  }
  setCursor(shape);
}

void GridView::mouseMoveEvent(QMouseEvent* event) {
  services_.RefreshIndex();
  const QPoint point = event->position().toPoint();
  if (drag_ == Drag::None) {
    Hover(point);
    return;
  }
  // Once set, it stays set until the next press, so a drag that returns to its starting point does
  // not turn back into a click.
  if ((point - press_).manhattanLength() >= kDragThreshold) moved_ = true;
  const GridLayout layout = Layout();
  switch (drag_) {
    case Drag::Splitter: {
      // Dragging up makes the pane deeper: from a depth of 70, a move from y 400 to y 380 gives
      // 90. Measuring from the press keeps small moves from adding up errors.
      const int depth = std::max(0, drag_depth_ - (point.y() - press_.y()));
      if (depth != state_.lane_depth) {
        state_.lane_depth = depth;
        StateChanged();
      }
      return;
    }
    case Drag::Ruler:
      if (moved_) {
        const std::uint32_t a = SnappedTick(press_.x());
        const std::uint32_t b = SnappedTick(point.x());
        // The selection is only reported here, with its earlier end first whichever way the
        // pointer went. The state's copy is the host's to set; the same holds for a dragged
        // marker's time.
        notifier_.TimeSelection(static_cast<std::int32_t>(std::min(a, b)),
                                static_cast<std::int32_t>(std::max(a, b)));
      }
      return;
    case Drag::Marker:
      if (moved_)
        notifier_.MarkerChanged(drag_marker_, static_cast<std::int32_t>(SnappedTick(point.x())));
      return;
    case Drag::LanePaint:
      PaintLaneAt(point);
      return;
    case Drag::LaneErase: {
      // Shows the span at the lane's full height; the events go only on release.
      overlay_.rubber_band = QRect(QPoint(std::min(press_.x(), point.x()), layout.lane.top()),
                                   QPoint(std::max(press_.x(), point.x()), layout.lane.bottom()));
      update();
      return;
    }
    case Drag::Move:
      // Out of the grid the selected notes become a drag to another window.
      if (moved_ && !rect().contains(point) && !state_.selected.empty()) {
        StartEventDrag();
        return;
      }
      UpdateGhosts(point);
      return;
    default:
      UpdateGhosts(point);
      return;
  }
}

void GridView::mouseReleaseEvent(QMouseEvent* event) {
  services_.RefreshIndex();
  // Must run before the reset below, because it reads drag_, and moved_ and press_ belong to the
  // same gesture.
  FinishDrag(event->position().toPoint());
  drag_ = Drag::None;
  overlay_ = PaintOverlay();
  update();
}

void GridView::FinishDrag(QPoint point) {
  const TimeAxis axis = Axis();
  const std::uint32_t unit = state_.SnapUnit();
  switch (drag_) {
    case Drag::Draw: {
      // Brings the outline to the release point, which may differ from the last move, so that the
      // note is made exactly as it is last shown.
      UpdateGhosts(point);
      if (overlay_.ghosts.empty()) return;
      const NoteItem n = overlay_.ghosts.front();
      std::uint32_t id = 0;
      if (com::succeeded(editor_.DrawNote(n.on, n.off, n.pitch, n.velocity, &id))) {
        state_.last_pitch = n.pitch;
        // The new note reaches the index through the track's notifications. Refreshing first means
        // that it can be looked up when the selection change is announced.
        services_.RefreshIndex();
        SelectOnly(id);
      }
      return;
    }
    case Drag::Move: {
      // A press that stayed below the threshold was a plain click, which has already done its work
      // by selecting.
      if (!moved_) return;
      const NoteItem* anchor = index_.FindNote(drag_note_);
      if (!anchor) return;
      const std::int64_t delta = SnappedDelta(anchor->on, point);
      const int dp = Pitches().PitchAt(point.y()) - Pitches().PitchAt(press_.y());
      const std::vector<std::uint32_t> ids = SelectedIds();
      editor_.MoveNotes(ids, delta, dp, u"Move Notes");
      return;
    }
    case Drag::Resize: {
      if (!moved_) return;
      const NoteItem* anchor = index_.FindNote(drag_note_);
      if (!anchor) return;
      const std::int64_t delta = SnappedDelta(anchor->off, point);
      const std::vector<std::uint32_t> ids = SelectedIds();
      editor_.ResizeNotes(ids, delta, unit);
      return;
    }
    case Drag::Rubber: {
      const QRect band = QRect(press_, point).normalized();
      if (!moved_) return;
      const PitchAxis pitches = Pitches();
      const std::uint32_t from = axis.TickAt(band.left());
      const std::uint32_t to = axis.TickAt(band.right()) + 1;
      const int top = pitches.PitchAt(band.top());
      const int bottom = pitches.PitchAt(band.bottom());
      // y grows downward, so the band's top edge has the higher pitch. The notes are added to the
      // selection, which the press has already cleared unless Shift was held.
      for (const NoteItem& n : index_.NotesIn(from, to))
        if (n.pitch <= top && n.pitch >= bottom) state_.selected.insert(n.id);
      SelectionChanged();
      return;
    }
    case Drag::Ruler: {
      const std::int32_t time = static_cast<std::int32_t>(SnappedTick(point.x()));
      // Only a click places the cursor and reports a position. A drag has already reported its
      // time selection while moving.
      if (!moved_) {
        SetCursor(time);
        notifier_.PositionChanged(time);
      }
      return;
    }
    case Drag::Splitter:
      if (state_.lane_depth != drag_depth_) notifier_.LowerPaneResized(state_.lane_depth);
      return;
    case Drag::VelocityBar: {
      const std::int32_t v =
          std::clamp(LaneValueAt(Layout().lane, Lane::Velocity, point.y()), 1, 127);
      const std::pair<std::uint32_t, std::uint8_t> change{drag_note_, static_cast<std::uint8_t>(v)};
      editor_.SetVelocities(std::span(&change, 1));
      state_.last_velocity = static_cast<std::uint8_t>(v);
      return;
    }
    case Drag::VelocityRamp:
      if (moved_) ApplyRamp(press_, point);
      return;
    case Drag::LaneErase: {
      // Only the left end snaps down, to take in a value painted on the grid line just before the
      // pointer. With steps of 120, a drag from 250 to 500 erases from 240 to 500.
      const std::uint32_t a = SnapDown(axis.TickAt(std::min(press_.x(), point.x())), unit);
      const std::uint32_t b = axis.TickAt(std::max(press_.x(), point.x()));
      editor_.EraseLane(state_.lane, a, b);
      return;
    }
    default:
      return;
  }
}

void GridView::ApplyRamp(QPoint from, QPoint to) {
  const GridLayout layout = Layout();
  const TimeAxis axis = MakeTimeAxis(state_, layout);
  // Puts the ends in time order, so a ramp drawn from right to left has the same effect.
  if (from.x() > to.x()) std::swap(from, to);
  const double t0 = axis.Tick(from.x());
  const double t1 = axis.Tick(to.x());
  const double v0 = LaneValueAt(layout.lane, Lane::Velocity, from.y());
  const double v1 = LaneValueAt(layout.lane, Lane::Velocity, to.y());
  std::vector<std::pair<std::uint32_t, std::uint8_t>> changes;
  // With a selection the ramp changes only selected notes; without one it changes every note that
  // starts below the line.
  const bool only_selected = !state_.selected.empty();
  for (const NoteItem& n : index_.NotesIn(static_cast<std::uint32_t>(std::max(0.0, t0)),
                                          static_cast<std::uint32_t>(std::max(0.0, t1)) + 1)) {
    if (n.on < t0 || n.on > t1) continue;
    if (only_selected && !state_.selected.count(n.id)) continue;
    // A vertical line has no duration to divide by, so its notes get the value at the first point.
    // Otherwise the value follows the line: from 40 at tick 0 to 100 at tick 960, a note at 480
    // gets 70.
    const double f = t1 > t0 ? (n.on - t0) / (t1 - t0) : 0;
    const long v = std::lround(v0 + (v1 - v0) * f);
    changes.emplace_back(n.id, static_cast<std::uint8_t>(std::clamp(v, 1l, 127l)));
  }
  editor_.SetVelocities(changes);
}

void GridView::mouseDoubleClickEvent(QMouseEvent* event) {
  const QPoint point = event->position().toPoint();
  const GridLayout layout = Layout();
  if (layout.ruler.contains(point) && point.y() >= layout.ruler.center().y()) {
    services_.RefreshIndex();
    const std::int32_t id = ProgramFlagAt(point);
    // Used when no flag was hit, and then sent with -1 as the event ID. A hit flag sends its own
    // exact time, which may lie off the grid.
    std::int32_t time = static_cast<std::int32_t>(SnappedTick(point.x()));
    if (id >= 0) {
      for (const ValueItem& pc : index_.ProgramChanges())
        if (pc.id == static_cast<std::uint32_t>(id)) time = static_cast<std::int32_t>(pc.time);
    }
    notifier_.ProgramChangeAsked(time, id);
    return;
  }
  // Qt sends a double click in place of the second press. Passing it on lets fast clicking
  // elsewhere in the grid work like single presses.
  mousePressEvent(event);
}

void GridView::wheelEvent(QWheelEvent* event) {
  const QPoint delta = event->angleDelta();
  const int steps = (delta.y() != 0 ? delta.y() : delta.x());
  if (steps == 0) return;
  if (event->modifiers() & Qt::ControlModifier) {
    // One notch of an ordinary wheel is 120 units and zooms by 1.25; smaller steps from finer
    // devices zoom by the matching root.
    ZoomAround(std::pow(1.25, steps / 120.0), event->position().toPoint().x());
  } else if (event->modifiers() & Qt::ShiftModifier || delta.y() == 0) {
    // One notch moves by an eighth of the note area, so 100 pixels at a width of 800. Turning the
    // wheel down moves to later times.
    ScrollPixels(-steps / 120.0 * Layout().notes.width() / 8.0);
  } else {
    ScrollRows(static_cast<int>(std::lround(steps / 120.0 * 3)));
  }
  event->accept();
}

void GridView::leaveEvent(QEvent*) {
  if (hover_pitch_ != 128) {
    hover_pitch_ = 128;
    hover_velocity_ = -1;
    notifier_.PitchUnderPointer(128, -1);
  }
}

void GridView::dragEnterEvent(QDragEnterEvent* event) {
  const QMimeData& data = *event->mimeData();
  // Read once on entry and kept, so the moves that follow place the outlines without going through
  // the stream again.
  incoming_ = ReadIncoming(data);
  if (incoming_) {
    ShowLanding(event->position().toPoint());
    event->acceptProposedAction();
  } else if (data.hasUrls()) {
    event->acceptProposedAction();
  }
}

void GridView::dragMoveEvent(QDragMoveEvent* event) {
  if (incoming_) ShowLanding(event->position().toPoint());
  event->acceptProposedAction();
}

void GridView::dragLeaveEvent(QDragLeaveEvent*) {
  ClearLanding();
}

std::optional<GridView::IncomingEvents> GridView::ReadIncoming(const QMimeData& data) {
  if (!editor_.track()) return std::nullopt;
  const com::ComPtr<IGridDragData> formats = services_.DragData();
  IncomingEvents incoming;
  // Only S_OK counts. S_FALSE would pass a plain success test, so anything else means that there
  // are no events to drop.
  if (!formats || formats->GetEventsOf(&data, incoming.events.put()) != com::S_OK ||
      !incoming.events) {
    return std::nullopt;
  }
  const std::optional<FirstEvent> first = ReadFirstEvent(*incoming.events);
  if (!first) return std::nullopt;
  incoming.first_time = first->time;
  incoming.first_pitch = first->pitch;
  if (const std::optional<HeldAt> held = ReadHeldAt(data)) {
    const std::uint32_t ticks = std::max<std::uint32_t>(1, state_.signature.ticks_per_quarter);
    // Without a resolution in the data, the ticks are taken to be in this document's own.
    const std::uint32_t from = held->ticks_per_quarter ? held->ticks_per_quarter : ticks;
    incoming.held = true;
    // Rescales the offset to this document's resolution: 240 ticks held at 480 a quarter become
    // 480 ticks at 960 a quarter.
    incoming.held_ticks = std::llround(static_cast<double>(held->ticks) * ticks / from);
    incoming.held_pitches = held->pitches;
  }
  // The outlines need no more than the start of a long stream.
  constexpr std::uint32_t kOutlineBytes = 1u << 20;
  constexpr std::size_t kOutlineNotes = 4096;
  std::uint64_t size = 0;
  // Seeking to the end is how the size is found. If a step here fails, notes stays empty: the drop
  // remains possible, only without outlines.
  if (com::succeeded(incoming.events->Seek(0, com::STREAM_SEEK_END, &size)) &&
      com::succeeded(incoming.events->Seek(0, com::STREAM_SEEK_SET, nullptr))) {
    std::vector<std::uint8_t> head(std::min<std::uint64_t>(size, kOutlineBytes));
    std::uint32_t read = 0;
    if (com::succeeded(
            incoming.events->Read(head.data(), static_cast<std::uint32_t>(head.size()), &read))) {
      head.resize(read);
      incoming.notes = ReadStreamNotes(head, kOutlineNotes);
    }
  }
  return incoming;
}

std::pair<std::uint32_t, std::int32_t> GridView::Landing(const IncomingEvents& incoming,
                                                         QPoint point) const {
  // The pointer is snapped before the offset comes off, since StartEventDrag also measured from
  // the snapped press. Held 240 ticks after its first event and dropped at 1920, the stream starts
  // at 1680.
  std::int64_t time = SnappedTick(point.x());
  std::int32_t pitch = -1;
  if (incoming.held) {
    time -= incoming.held_ticks;
    // A group held on the row 4 above its first note and dropped on pitch 67 puts that note at 63.
    // Without a held position or a first note, pitch stays -1 and the stream keeps its own
    // pitches.
    if (incoming.first_pitch >= 0)
      pitch = std::clamp(Pitches().PitchAt(point.y()) - incoming.held_pitches, 0, 127);
  }
  return {static_cast<std::uint32_t>(std::clamp<std::int64_t>(time, 0, 0x7FFFFFFF)), pitch};
}

void GridView::ShowLanding(QPoint point) {
  // Needs incoming_ to be set, which both callers make sure of.
  const auto [time, pitch] = Landing(*incoming_, point);
  // As the track will place them: the first event at time, the first note moved to pitch,
  // the others by as much (out of range they become 0).
  const int offset = pitch >= 0 ? pitch - incoming_->first_pitch : 0;
  overlay_.ghosts.clear();
  // Works on copies, so that each move starts from the notes as they were read and the shifts do
  // not add up.
  for (NoteItem note : incoming_->notes) {
    const std::int64_t shift = std::int64_t{time} - incoming_->first_time;
    note.on = static_cast<std::uint32_t>(std::clamp<std::int64_t>(note.on + shift, 0, 0x7FFFFFFF));
    note.off =
        static_cast<std::uint32_t>(std::clamp<std::int64_t>(note.off + shift, 0, 0x7FFFFFFF));
    const int moved = note.pitch + offset;
    note.pitch = static_cast<std::uint8_t>(moved < 0 || moved > 127 ? 0 : moved);
    overlay_.ghosts.push_back(note);
  }
  update();
}

void GridView::ClearLanding() {
  incoming_.reset();
  if (overlay_.ghosts.empty()) return;
  overlay_.ghosts.clear();
  update();
}

void GridView::dropEvent(QDropEvent* event) {
  const QMimeData* data = event->mimeData();
  // Takes the events out of incoming_ before ClearLanding resets it.
  std::optional<IncomingEvents> incoming = std::exchange(incoming_, std::nullopt);
  ClearLanding();
  if (!incoming) incoming = ReadIncoming(*data);
  if (incoming) {
    event->acceptProposedAction();
    const auto [time, pitch] = Landing(*incoming, event->position().toPoint());
    // May run only after the source's drag has ended. The weak pointer covers a widget that has
    // gone by then, the stream is held by its own reference, and the landing place is fixed now,
    // while the pointer position is known.
    auto drop = [view = QPointer<GridView>(this), events = incoming->events, time, pitch] {
      if (view) view->DropEvents(*events, time, pitch);
    };
    if (DragSession().active) {
      DragSession().after.push_back(std::move(drop));
    } else {
      drop();
    }
    return;
  }
  const QList<QUrl> urls = data->urls();
  if (urls.isEmpty() || !urls.front().isLocalFile()) return;
  const QString path = urls.front().toLocalFile();
  // A view of the local string's own characters, valid only for the duration of this call.
  notifier_.FileDropped(std::u16string_view(reinterpret_cast<const char16_t*>(path.utf16()),
                                            static_cast<std::size_t>(path.size())));
  event->acceptProposedAction();
}

void GridView::DropEvents(com::IStream& events, std::uint32_t time, std::int32_t pitch) {
  const com::HRESULT hr = editor_.InsertEvents(events, time, pitch, u"Drop");
  // FindNote below knows the inserted notes only once the index has taken in the track's
  // notifications.
  services_.RefreshIndex();
  // Taken before the result is tested, so that a failed insertion leaves no IDs behind.
  const std::vector<std::uint32_t> arrived = editor_.TakeArrived();
  if (com::failed(hr)) return;
  state_.selected.clear();
  for (const std::uint32_t id : arrived)
    if (index_.FindNote(id)) state_.selected.insert(id);
  SelectionChanged();
  update();
}

void GridView::StartEventDrag() {
  // Copied now because the selection may change while the drag is running, and the notes to remove
  // are those that were put into the stream.
  const std::vector<std::uint32_t> ids = SelectedIds();
  com::ComPtr<com::IStream> stream;
  if (editor_.SaveNotes(ids, &stream) != com::S_OK || !stream) return;
  const std::optional<FirstEvent> first = ReadFirstEvent(*stream);
  const com::ComPtr<IGridDragData> formats = services_.DragData();
  auto data = std::make_unique<QMimeData>();
  // Nothing has been changed up to here, so a failure leaves the move inside the grid going on.
  if (!first || !formats || com::failed(formats->PutEventsOn(stream.get(), data.get()))) return;
  // The move inside the grid gives way to the drag.
  drag_ = Drag::None;
  overlay_ = PaintOverlay();
  update();

  // With a snapped press at 720 and a first event at 480, 240 ticks are written. Landing subtracts
  // them again on the other side.
  const std::int64_t held_ticks = std::int64_t{SnappedTick(press_.x())} - first->time;
  const int held_pitches = first->pitch >= 0 ? Pitches().PitchAt(press_.y()) - first->pitch : 0;
  data->setData(QString::fromLatin1(kDragGrabMimeType),
                QByteArray::number(held_ticks) + ' ' + QByteArray::number(held_pitches) + ' ' +
                    QByteArray::number(state_.signature.ticks_per_quarter));
  auto* drag = new QDrag(this);       // deleted by Qt when the drag ends
  drag->setMimeData(data.release());  // the drag owns it

  // exec runs its own event loop, in which this widget can be destroyed, so members are used
  // afterwards only while self is still set.
  const QPointer<GridView> self(this);
  DragSession().active = true;
  const Qt::DropAction action = drag->exec(Qt::MoveAction | Qt::CopyAction, Qt::MoveAction);
  DragSession().active = false;
  // A move takes the notes out of this track. A copy or a cancelled drag leaves them and the
  // selection as they are.
  if (self && action == Qt::MoveAction) {
    services_.RefreshIndex();
    editor_.DeleteNotes(ids, u"Drag");
    services_.RefreshIndex();
    state_.selected.clear();
    SelectionChanged();
  }
  // The drops wait for the notes to leave: the same notes may come back to this very grid.
  const std::vector<std::function<void()>> drops = std::exchange(DragSession().after, {});
  for (const auto& drop : drops)
    drop();
}

void GridView::focusInEvent(QFocusEvent*) {
  update();
}
void GridView::focusOutEvent(QFocusEvent*) {
  update();
}

// --- Keys -----------------------------------------------------------------------------------

void GridView::keyPressEvent(QKeyEvent* event) {
  // Keys that HandleKey turns down go to QWidget, which leaves them unaccepted so that the parent
  // can have them.
  if (HandleKey(event->key(), event->modifiers())) {
    event->accept();
    return;
  }
  QWidget::keyPressEvent(event);
}

void GridView::MoveCursorToNote(int direction) {
  // Tab walks the notes in time order: the next after the selected one (or the edit cursor).
  const auto notes = index_.Notes();
  if (notes.empty()) return;
  std::size_t at = 0;
  bool found = false;
  if (state_.selected.size() == 1) {
    const std::uint32_t id = *state_.selected.begin();
    for (std::size_t i = 0; i < notes.size(); ++i)
      if (notes[i].id == id) {
        at = i;
        found = true;
      }
  }
  std::size_t next = 0;
  if (found) {
    // Stops at the first and last note instead of wrapping round.
    next = direction > 0 ? std::min(at + 1, notes.size() - 1) : (at == 0 ? 0 : at - 1);
  } else {
    // Needs the notes sorted by start time. With no single note selected, both directions go to
    // the first note at or after the edit cursor, or to the last note when the cursor is behind
    // them all.
    const auto it = std::lower_bound(notes.begin(), notes.end(),
                                     static_cast<std::uint32_t>(std::max(0, state_.cursor)),
                                     [](const NoteItem& n, std::uint32_t t) { return n.on < t; });
    next = static_cast<std::size_t>(std::min<std::ptrdiff_t>(
        it - notes.begin(), static_cast<std::ptrdiff_t>(notes.size()) - 1));
  }
  const NoteItem& n = notes[next];
  SelectOnly(n.id);
  state_.cursor = static_cast<std::int32_t>(n.on);
  state_.last_pitch = n.pitch;
  notifier_.NoteTouched(static_cast<std::int32_t>(n.id));
  const auto [first, last] = VisibleTicks();
  if (n.on < first || n.on > last) CentreTime(n.on);
  const int rows = RowsVisible();
  // The visible pitches run from top_pitch down to top_pitch - rows + 1: 84 to 69 with 16 rows. A
  // note outside is brought to about the middle.
  if (n.pitch > state_.top_pitch || n.pitch <= state_.top_pitch - rows) {
    state_.top_pitch = std::min(127, n.pitch + rows / 2);
    StateChanged();
  }
  update();
}

void GridView::InsertNoteAtCursor() {
  const std::uint32_t unit = state_.snap == Snap::Off
                                 ? SnapTicks(Snap::Sixteenth, state_.signature.ticks_per_quarter)
                                 : state_.SnapUnit();
  const std::uint32_t on = static_cast<std::uint32_t>(std::max(0, state_.cursor));
  std::uint32_t id = 0;
  if (com::succeeded(
          editor_.DrawNote(on, on + unit, state_.last_pitch, state_.last_velocity, &id))) {
    services_.RefreshIndex();
    SelectOnly(id);
    // The cursor goes to the end of the new note, so pressing the key repeatedly writes notes one
    // after another.
    state_.cursor = static_cast<std::int32_t>(on + unit);
    update();
  }
}

// True means that the key was used. Some keys return false when they have nothing to act on, such
// as Delete without a selection, so that the window can use them.
bool GridView::HandleKey(int key, Qt::KeyboardModifiers modifiers) {
  services_.RefreshIndex();
  const bool ctrl = modifiers & Qt::ControlModifier;
  const bool shift = modifiers & Qt::ShiftModifier;
  const bool alt = modifiers & Qt::AltModifier;
  if (alt) return false;
  // Zoom keys work with and without Ctrl.
  if (key == Qt::Key_Plus || key == Qt::Key_Equal || key == Qt::Key_Minus) {
    ZoomAround(key == Qt::Key_Minus ? 0.5 : 2, Layout().notes.center().x());
    return true;
  }
  const std::uint32_t unit = state_.snap == Snap::Off
                                 ? SnapTicks(Snap::Sixteenth, state_.signature.ticks_per_quarter)
                                 : state_.SnapUnit();
  const std::vector<std::uint32_t> selected = SelectedIds();
  if (ctrl) {
    // Each case returns, so a key held with Ctrl does not go on to the plain keys below.
    switch (key) {
      case Qt::Key_A:
        for (const NoteItem& n : index_.Notes())
          state_.selected.insert(n.id);
        SelectionChanged();
        return true;
      case Qt::Key_C:
        return RunCommand(kCommandCopy);
      case Qt::Key_X:
        return RunCommand(kCommandCut);
      case Qt::Key_V:
        return RunCommand(kCommandPaste);
      case Qt::Key_Left:
      case Qt::Key_Right:
        // Shorter and longer by one snap step.
        if (selected.empty()) return false;
        // The step is also passed as the minimum length, so repeated shortening stops at one step.
        editor_.ResizeNotes(selected,
                            key == Qt::Key_Left ? -std::int64_t{unit} : std::int64_t{unit}, unit);
        return true;
      default:
        return false;
    }
  }
  switch (key) {
    case Qt::Key_Space:
      notifier_.PlayPauseAsked();
      return true;
    case Qt::Key_Delete:
    case Qt::Key_Backspace:
      if (selected.empty()) return false;
      editor_.DeleteNotes(selected, u"Delete Notes");
      state_.selected.clear();
      SelectionChanged();
      return true;
    case Qt::Key_Up:
    case Qt::Key_Down: {
      if (selected.empty()) {
        ScrollRows(key == Qt::Key_Up ? 1 : -1);
        return true;
      }
      // Shift moves by an octave of 12 semitones.
      const int step = shift ? 12 : 1;
      editor_.MoveNotes(selected, 0, key == Qt::Key_Up ? step : -step, u"Transpose");
      if (const NoteItem* n = index_.FindNote(selected.front()))
        notifier_.NoteTouched(static_cast<std::int32_t>(n->id));
      return true;
    }
    case Qt::Key_Left:
    case Qt::Key_Right: {
      const std::int64_t step =
          shift ? std::int64_t{state_.signature.BarTicks()} : std::int64_t{unit};
      const std::int64_t delta = key == Qt::Key_Left ? -step : step;
      if (selected.empty()) {
        SetCursor(static_cast<std::int32_t>(std::max<std::int64_t>(0, state_.cursor + delta)));
        return true;
      }
      editor_.MoveNotes(selected, delta, 0, u"Move Notes");
      return true;
    }
    case Qt::Key_Tab:
    case Qt::Key_Backtab:
      // Qt usually reports Shift+Tab as Backtab; testing Shift as well covers a Tab that arrives
      // with the modifier.
      MoveCursorToNote(key == Qt::Key_Backtab || shift ? -1 : 1);
      return true;
    case Qt::Key_Escape:
      if (state_.selected.empty()) return false;
      state_.selected.clear();
      SelectionChanged();
      return true;
    case Qt::Key_N:
    case Qt::Key_Insert:
      InsertNoteAtCursor();
      return true;
    case Qt::Key_D:
      SetEditMode(0);
      return true;
    case Qt::Key_S:
      SetEditMode(1);
      return true;
    case Qt::Key_G:
      state_.snap = NextSnap(state_.snap, shift ? -1 : 1);
      update();
      return true;
    case Qt::Key_F:
      state_.follow = !state_.follow;
      update();
      notifier_.StateChanged(kStateOption);
      // Brings the play position into view at once; it does nothing if following was just switched
      // off.
      FollowPlayPosition();
      return true;
    case Qt::Key_L:
      // There are three lanes, so adding 2 and taking the remainder steps back by one: from
      // Velocity to PitchBend.
      state_.lane = static_cast<Lane>((static_cast<int>(state_.lane) + (shift ? 2 : 1)) % 3);
      update();
      return true;
    case Qt::Key_M:
      // -1 is the value that MarkerAt uses for no marker, so this names a time without an existing
      // marker.
      notifier_.MarkerChanged(-1, std::max(0, state_.cursor));
      return true;
    case Qt::Key_Home:
      state_.first_tick = 0;
      SetCursor(0);
      StateChanged();
      return true;
    case Qt::Key_End:
      CentreTime(state_.duration);
      return true;
    case Qt::Key_PageUp:
    case Qt::Key_PageDown:
      ScrollRows((key == Qt::Key_PageUp ? 1 : -1) * RowsVisible());
      return true;
    default:
      return false;
  }
}

// True only when the command did something. S_FALSE, as for an empty clipboard or selection, gives
// false, and HandleKey then passes the key on.
bool GridView::RunCommand(int command) {
  services_.RefreshIndex();
  const std::vector<std::uint32_t> selected = SelectedIds();
  IGridClipboard& clipboard = services_.Clipboard();
  com::HRESULT hr = com::S_FALSE;
  switch (command) {
    case kCommandCopy:
      hr = editor_.Copy(selected, clipboard);
      break;
    case kCommandCut:
      hr = editor_.Cut(selected, clipboard);
      // The selection is cleared only after a complete cut; after any other result it stays as it
      // was.
      if (hr == com::S_OK) {
        state_.selected.clear();
        SelectionChanged();
      }
      break;
    case kCommandPaste: {
      hr = editor_.Paste(static_cast<std::uint32_t>(std::max(0, state_.cursor)), clipboard);
      services_.RefreshIndex();
      // Taken whatever the result, so that no IDs remain for a later insertion; the selection
      // changes only when the paste succeeded.
      const std::vector<std::uint32_t> arrived = editor_.TakeArrived();
      if (hr == com::S_OK) {
        state_.selected.clear();
        for (const std::uint32_t id : arrived)
          if (index_.FindNote(id)) state_.selected.insert(id);
        SelectionChanged();
      }
      break;
    }
    default:
      return false;
  }
  return hr == com::S_OK;
}

}  // namespace grid
