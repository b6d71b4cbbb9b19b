/*
 * Builds a real grid on a real track in an offscreen window and gives the tests hands and eyes for
 * it. SetUp prepares the application, the registry and the sequence; MakeGrid then connects the
 * recording sink, creates the widget and attaches the track. Tests aim with At and LaneAt, act
 * through Drag, Click and Key, and read the outcome from the track with Notes and from the sink
 * with Take. The aiming helpers repeat the grid's layout in pixels, so they must change along with
 * it.
 */
#include "tests/components/grid/grid_fixture.h"

#include <dlfcn.h>

#include <QApplication>
#include <QStyle>
#include <QTest>

#include <algorithm>
#include <cmath>
#include <ostream>

#include "grid/identifiers.h"
#include "platform/com/connection_point.h"
#include "platform/com/create_instance.h"
#include "platform/com/enum_unknown.h"
#include "platform/registry/registry.h"
#include "tonebase/identifiers.h"
#include "tonebase/midi_event.h"

namespace grid_test {

namespace {

// A process can have only one QApplication, so it is made on first use and shared by the tests. It
// keeps a reference to argc and uses argv as long as it lives, which is why both are static.
QApplication& Application() {
  static int argc = 1;
  static char name[] = "grid_test";
  static char* argv[] = {name, nullptr};
  static QApplication* app = [] {
    // Qt reads the platform name when the application is constructed, so it has to be set before;
    // a value given from outside is respected.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    return new QApplication(argc, argv);
  }();
  return *app;
}

std::string Utf8(com::BSTR text) {
  const std::u16string_view view = com::bstr_view(text);
  return QString::fromUtf16(view.data(), static_cast<qsizetype>(view.size())).toStdString();
}

com::HRESULT RegisterLibrary(const char* path) {
  // The handle is not closed, because the classes registered here run from the loaded library.
  // RTLD_NOW makes an unresolved symbol fail at this point rather than in the middle of a test.
  void* handle = ::dlopen(path, RTLD_NOW | RTLD_LOCAL);
  if (!handle) {
    ADD_FAILURE() << "cannot load " << path << ": " << ::dlerror();
    return com::E_FAIL;
  }
  const auto entry = reinterpret_cast<com::HRESULT (*)()>(::dlsym(handle, "DllRegisterServer"));
  if (!entry) return com::E_FAIL;
  return entry();
}

}  // namespace

// --- Sink -----------------------------------------------------------------------------------

void RecordingGridSink::Record(int number, std::string text) {
  // The number is what a test puts into skip to mute an event; {3, 5, 15} silences the reports
  // raised by mere pointer movement.
  if (!skip.count(number)) log.push_back(std::move(text));
}

std::vector<std::string> RecordingGridSink::Take() {
  // The log is left empty, so the next call returns just what happened since this one.
  return std::exchange(log, {});
}

com::HRESULT RecordingGridSink::PositionChanged(std::int32_t time) {
  Record(1, "PositionChanged(" + std::to_string(time) + ")");
  return com::S_OK;
}
com::HRESULT RecordingGridSink::PitchUnderPointer(std::int32_t pitch, std::int32_t velocity) {
  Record(3, "PitchUnderPointer(" + std::to_string(pitch) + "," + std::to_string(velocity) + ")");
  return com::S_OK;
}
com::HRESULT RecordingGridSink::DataChanged() {
  Record(4, "DataChanged()");
  return com::S_OK;
}
com::HRESULT RecordingGridSink::ProgramInEffect(std::int32_t event_id) {
  Record(5, "ProgramInEffect(" + std::to_string(event_id) + ")");
  return com::S_OK;
}
com::HRESULT RecordingGridSink::StateChanged(std::int32_t kind) {
  Record(6, "StateChanged(" + std::to_string(kind) + ")");
  return com::S_OK;
}
com::HRESULT RecordingGridSink::FileDropped(com::BSTR path) {
  // The caller owns the string, so its text is copied into the log during the call.
  Record(7, "FileDropped(" + Utf8(path) + ")");
  return com::S_OK;
}
com::HRESULT RecordingGridSink::EditBegins(com::BSTR name) {
  Record(8, "EditBegins(" + Utf8(name) + ")");
  return com::S_OK;
}
com::HRESULT RecordingGridSink::Clicked() {
  Record(9, "Clicked()");
  return com::S_OK;
}
com::HRESULT RecordingGridSink::NoteTouched(std::int32_t event_id) {
  Record(10, "NoteTouched(" + std::to_string(event_id) + ")");
  return com::S_OK;
}
com::HRESULT RecordingGridSink::TimeSelection(std::int32_t start, std::int32_t end) {
  Record(11, "TimeSelection(" + std::to_string(start) + "," + std::to_string(end) + ")");
  return com::S_OK;
}
com::HRESULT RecordingGridSink::ProgramChangeAsked(std::int32_t time, std::int32_t event_id) {
  Record(12, "ProgramChangeAsked(" + std::to_string(time) + "," + std::to_string(event_id) + ")");
  return com::S_OK;
}
com::HRESULT RecordingGridSink::MarkerChanged(std::int32_t id, std::int32_t time) {
  Record(13, "MarkerChanged(" + std::to_string(id) + "," + std::to_string(time) + ")");
  return com::S_OK;
}
com::HRESULT RecordingGridSink::ControllerUnderPointer(std::int32_t kind, std::int32_t value) {
  Record(15, "ControllerUnderPointer(" + std::to_string(kind) + "," + std::to_string(value) + ")");
  return com::S_OK;
}
com::HRESULT RecordingGridSink::ClipboardChanged() {
  Record(16, "ClipboardChanged()");
  return com::S_OK;
}
com::HRESULT RecordingGridSink::LowerPaneResized(std::int32_t pixels) {
  Record(17, "LowerPaneResized(" + std::to_string(pixels) + ")");
  return com::S_OK;
}
com::HRESULT RecordingGridSink::PlayPauseAsked() {
  Record(18, "PlayPauseAsked()");
  return com::S_OK;
}

// GoogleTest uses this to print notes when a comparison fails.
std::ostream& operator<<(std::ostream& out, const TrackNote& n) {
  return out << "{id " << n.id << ", " << n.on << ".." << n.off << ", pitch " << n.pitch << ", vel "
             << n.velocity << ", ch " << n.channel << "}";
}

void RegisterLibraries() {
  // A failed ASSERT leaves only this function, so SetUp wraps the call in ASSERT_NO_FATAL_FAILURE
  // to stop as well.
  ASSERT_EQ(RegisterLibrary(TONEBASE_LIBRARY_PATH), com::S_OK);
  ASSERT_EQ(RegisterLibrary(GRID_LIBRARY_PATH), com::S_OK);
}

void Settle() {
  // Handling one event can post another, so a single pass may not be enough.
  for (int i = 0; i < 3; ++i)
    QCoreApplication::processEvents();
}

// --- Fixture --------------------------------------------------------------------------------

void GridFixture::SetUp() {
  Application();
  // The directory has to be in the environment before the registry is reloaded, and the libraries
  // are registered only after that.
  env_ = std::make_unique<test_support::ScopedEnv>("RINGSMITH_CONFIG_DIR", config_.path().string());
  registry::reload();
  ASSERT_NO_FATAL_FAILURE(RegisterLibraries());
  ASSERT_EQ(com::CoCreateInstance(tonebase::CLSID_MIDISequence, nullptr, com::CLSCTX_INPROC_SERVER,
                                  tonebase::IMIDISequence::iid, sequence_.put_void()),
            com::S_OK)
      << com::last_error_text();
  ASSERT_EQ(sequence_->AddTrack(track_.put()), com::S_OK);
}

void GridFixture::MakeGrid(std::int32_t channel, QSize size) {
  ASSERT_EQ(com::CoCreateInstance(grid::CLSID_GridCtrl, nullptr, com::CLSCTX_INPROC_SERVER,
                                  grid::IGridCtrl::iid, grid_.put_void()),
            com::S_OK)
      << com::last_error_text();
  host_ = grid_.query<grid::IGridHost>();
  ASSERT_TRUE(host_);
  sink_ = com::make<RecordingGridSink>();
  const auto container = grid_.query<com::IConnectionPointContainer>();
  ASSERT_TRUE(container);
  com::ComPtr<com::IConnectionPoint> point;
  ASSERT_EQ(container->FindConnectionPoint(grid::IGridCtrlEvents::iid, point.put()), com::S_OK);
  // The sink is connected before the widget exists and the track is attached, so events raised by
  // those steps are recorded too.
  ASSERT_EQ(point->Advise(static_cast<grid::IGridCtrlEvents*>(sink_.get()), &cookie_), com::S_OK);
  window_ = std::make_unique<QWidget>();
  window_->resize(size);
  ASSERT_EQ(host_->CreateWidget(window_.get(), &widget_), com::S_OK);
  widget_->setGeometry(0, 0, size.width(), size.height());
  ASSERT_EQ(grid_->AttachTrack(track_.get(), channel), com::S_OK);
  window_->show();
  widget_->setFocus();
  Settle();
}

void GridFixture::MakeEditingGrid() {
  ASSERT_NO_FATAL_FAILURE(MakeGrid());
  sink_->skip = {3, 5, 15};
  // Drops what was recorded while the grid was being built, so a test's first Take starts with its
  // own actions.
  sink_->Take();
}

void GridFixture::TearDown() {
  // The grid may be missing if setting up failed. It lets go of the track first, then the window
  // goes, and the interfaces are released before the track and the sequence.
  if (grid_) grid_->Detach();
  window_.reset();
  host_ = nullptr;
  grid_ = nullptr;
  sink_ = nullptr;
  track_ = nullptr;
  sequence_ = nullptr;
  registry::reload();
}

// Reads the track and not the grid, so a test sees what was really stored. Notes of other channels
// are included, which the tests with channels 3 and 4 depend on.
std::vector<TrackNote> GridFixture::Notes() const {
  std::vector<TrackNote> notes;
  com::ComPtr<com::IUnknown> collection;
  if (com::failed(track_->EnumEvents(-1, 9, collection.put()))) return notes;
  const auto events = collection.query<com::IEnumUnknown>();
  for (;;) {
    com::IUnknown* item = nullptr;
    std::uint32_t fetched = 0;
    if (events->Next(1, &item, &fetched) != com::S_OK || fetched == 0) break;
    // Next passes on a reference that must be released; the owning pointer does so at the end of
    // each round.
    const auto owned = com::ComPtr<com::IUnknown>::adopt(item);
    const auto event = owned.query<tonebase::IMIDIChannelEvent>();
    TrackNote n{};
    std::uint8_t channel = 0, pitch = 0, velocity = 0;
    event->get_EventID(&n.id);
    event->get_TimeStamp(&n.on);
    event->get_StopTimeStamp(&n.off);
    event->get_Channel(&channel);
    event->get_Data1(&pitch);
    event->get_Data2(&velocity);
    n.pitch = pitch;
    n.velocity = velocity;
    n.channel = channel;
    notes.push_back(n);
  }
  return notes;
}

std::uint32_t GridFixture::AddNote(std::uint32_t on, std::uint32_t off, int pitch, int velocity,
                                   int channel) {
  com::ComPtr<tonebase::IMIDIChannelEvent> note;
  // An ASSERT cannot be used in a function that returns a value, so a failure is recorded here and
  // the id comes back as 0.
  EXPECT_EQ(track_->InsertNote(static_cast<std::uint8_t>(channel), on, off,
                               static_cast<std::uint8_t>(pitch),
                               static_cast<std::uint8_t>(velocity), note.put()),
            com::S_OK);
  std::uint32_t id = 0;
  if (note) note->get_EventID(&id);
  return id;
}

// Finds the pixel for a tick and pitch from the range visible now, so a point goes stale after
// scrolling or zooming. With ticks 0 to 1920 over 960 pixels and pitch 72 on top, tick 965 and
// pitch 60 give x = 64 + 482 + 1 = 547 and y = 34 + 12 * 12 + 6 = 184, the middle of the row.
QPoint GridFixture::At(double tick, int pitch) const {
  std::int32_t first = 0, top = 0, last = 0, bottom = 0;
  grid_->GetVisibleRange(&first, &top, &last, &bottom);
  const int extent = widget_->style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, widget_);
  const int left = 64;
  const int width = widget_->width() - extent - left;
  const double scale = static_cast<double>(width) / (last - first);
  // Rounding down can land just before the tick; the extra pixel puts the point at or after it.
  const int x = left + static_cast<int>(std::floor((tick - first) * scale)) + 1;
  const int y = 34 + (top - pitch) * 12 + 6;
  return {x, y};
}

QPoint GridFixture::LaneAt(double tick, int velocity) const {
  const int extent = widget_->style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, widget_);
  const int depth = 70;
  const int lane_top = widget_->height() - extent - depth;
  // Velocity 127 lies 3 pixels below the lane's top and 0 lies 67 below, with 64 pixels between
  // them. Velocity 100 gives 3 + 14 = 17.
  const int y = lane_top + 3 + static_cast<int>(std::lround((1 - velocity / 127.0) * (depth - 6)));
  return {At(tick, 60).x(), y};
}

void GridFixture::Drag(QPoint from, QPoint to, Qt::KeyboardModifiers modifiers,
                       Qt::MouseButton button) {
  QTest::mousePress(widget_, button, modifiers, from);
  const int steps = 4;
  for (int i = 1; i <= steps; ++i) {
    // Moving in steps lets the grid see a drag under way and not just a jump. The fourth step
    // lands exactly on the end point, where the button is released.
    QTest::mouseMove(widget_, from + (to - from) * i / steps);
  }
  QTest::mouseRelease(widget_, button, modifiers, to);
  Settle();
}

void GridFixture::Click(QPoint at, Qt::KeyboardModifiers modifiers, Qt::MouseButton button) {
  QTest::mouseClick(widget_, button, modifiers, at);
  Settle();
}

void GridFixture::Key(int key, Qt::KeyboardModifiers modifiers) {
  // The key goes straight to the grid's widget, and settling lets its effects reach the track and
  // the sink before the test looks.
  QTest::keyClick(widget_, static_cast<Qt::Key>(key), modifiers);
  Settle();
}

}  // namespace grid_test

// Fontconfig keeps the configuration it loads for the first text drawn until the process ends;
// LeakSanitizer would count it against every test program that draws text.
extern "C" const char* __lsan_default_suppressions() {
  // LeakSanitizer finds this function by its exact unmangled name and reads one pattern per line;
  // leaks whose call stack passes through the named library are left out.
  return "leak:libfontconfig.so\n";
}
