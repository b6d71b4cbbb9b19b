/*
 * Drives the selector control as a host would: it loads the component library, registers its
 * classes, creates the control through COM and connects a recording sink to its events. SetUp
 * works in that order, and TearDown disconnects the sink before it closes the control. Events that
 * reach the sink become text lines in `log`, while the hover text also lands in `status`. RowSpans
 * reads `status` back while it moves the pointer, which is how HoverTexts and RowCentre learn
 * where the rows lie, so they need a shown widget and a connected sink.
 */
#include "tests/components/selector/selector_test_support.h"

#include <dlfcn.h>

#include <QAbstractScrollArea>
#include <QApplication>
#include <QTest>
#include <QWidget>

#include <cstdio>
#include <sstream>

#include "platform/com/connection_point.h"
#include "platform/com/create_instance.h"
#include "platform/com/enum_unknown.h"
#include "platform/com/enum_variant.h"
#include "platform/com/persist.h"
#include "platform/com/variant.h"
#include "platform/registry/registry.h"
#include "selector/selector_identifiers.h"
#include "tonebase/midi_track.h"
#include "tonebase/sequence/midi_sequence.h"

namespace selector_test {

namespace {

// Streams the arguments with a comma before each but the first, so Call("GoToWindowEvent", 7, -1)
// gives "GoToWindowEvent(7,-1)". Tests compare these strings exactly, so a change of format here
// breaks them.
template <class... Args>
std::string Call(const char* name, Args... args) {
  std::ostringstream out;
  out << name << "(";
  // With no arguments the fold below expands to nothing and this variable goes unread, hence the
  // attribute.
  [[maybe_unused]] const char* separator = "";
  ((out << separator << args, separator = ","), ...);
  out << ")";
  return out.str();
}

// Goes through a view with an explicit length, so a zero inside the text does not cut it short.
// The result is UTF-8.
std::string Narrow(com::BSTR text) {
  const std::u16string_view view = com::bstr_view(text);
  return QString::fromUtf16(view.data(), static_cast<qsizetype>(view.size())).toStdString();
}

// On failure the entries stay null, and SetUp turns that into a test failure. The handle is not
// closed, because the function pointers are valid only while the library stays loaded.
LibraryEntries Load() {
  LibraryEntries entries;
  // RTLD_NOW makes an unresolved symbol fail here rather than in the middle of a test, and
  // RTLD_LOCAL keeps the library's symbols from resolving references in libraries loaded later.
  void* handle = ::dlopen(kLibraryPath, RTLD_NOW | RTLD_LOCAL);
  if (!handle) {
    // Reading dlerror also clears it, so the text is fetched once and kept.
    const char* why = ::dlerror();
    std::fprintf(stderr, "cannot load %s: %s\n", kLibraryPath, why ? why : "?");
    return entries;
  }
  const auto entry = [&](const char* name) { return ::dlsym(handle, name); };
  entries.get_class_object =
      reinterpret_cast<decltype(entries.get_class_object)>(entry("DllGetClassObject"));
  entries.can_unload_now =
      reinterpret_cast<decltype(entries.can_unload_now)>(entry("DllCanUnloadNow"));
  entries.register_server =
      reinterpret_cast<decltype(entries.register_server)>(entry("DllRegisterServer"));
  entries.unregister_server =
      reinterpret_cast<decltype(entries.unregister_server)>(entry("DllUnregisterServer"));
  return entries;
}

}  // namespace

// The static is filled at the first call and shared by the tests of the process. A failed load is
// kept as well and not tried again.
const LibraryEntries& Library() {
  static const LibraryEntries entries = Load();
  return entries;
}

std::filesystem::path SamplePath() {
  return std::filesystem::path(kSourceDir) / "resources/samples/ringsmith-polyphony.mid";
}

std::filesystem::path PipProfilePath() {
  return std::filesystem::path(kSourceDir) / "resources/profiles/Kestrel Pip.ini";
}

// ---- RecordingSink -------------------------------------------------------------------------

void RecordingSink::Record(std::string call) {
  // The line is stored before `after` runs, so the callback already finds its own event at the end
  // of the log.
  log.push_back(std::move(call));
  if (after) after();
}

com::HRESULT RecordingSink::GoToTrackEvent(std::uint32_t track, std::int32_t channel,
                                           std::int32_t event) {
  Record(Call("GoToTrackEvent", track, channel, event));
  return com::S_OK;
}
com::HRESULT RecordingSink::GoToWindowEvent(std::int32_t key, std::int32_t event) {
  Record(Call("GoToWindowEvent", key, event));
  return com::S_OK;
}
com::HRESULT RecordingSink::ShowStatusText(com::BSTR text) {
  // Kept even when recording is off, since RowSpans depends on it. This method bypasses Record, so
  // hover text does not trigger `after`.
  status = std::u16string(com::bstr_view(text));
  if (record_status_text) log.push_back(Call("ShowStatusText", Narrow(text)));
  return com::S_OK;
}
com::HRESULT RecordingSink::ReturnFocus() {
  Record(Call("ReturnFocus"));
  return com::S_OK;
}
com::HRESULT RecordingSink::OpenFile(com::BSTR path) {
  Record(Call("OpenFile", Narrow(path)));
  return com::S_OK;
}
com::HRESULT RecordingSink::HidePane() {
  Record(Call("HidePane"));
  return com::S_OK;
}
com::HRESULT RecordingSink::Transport(std::int32_t action) {
  Record(Call("Transport", action));
  return com::S_OK;
}
com::HRESULT RecordingSink::OpenChannel(std::uint32_t track, std::uint8_t channel) {
  // A std::uint8_t streams as a character: without the cast, channel 9 would be written as a tab
  // instead of "9".
  Record(Call("OpenChannel", track, static_cast<int>(channel)));
  return com::S_OK;
}
com::HRESULT RecordingSink::InstrumentProperties(std::int32_t key, std::int32_t program_change) {
  Record(Call("InstrumentProperties", key, program_change));
  return com::S_OK;
}
com::HRESULT RecordingSink::InstrumentName(std::int32_t program, com::BSTR* name) {
  names_asked.push_back(program);
  // Without a profile the call fails and leaves `name` untouched.
  if (!profile) return com::E_NOTIMPL;
  const std::string& text = profile->GetProgramName(program);
  // The temporary Bstr frees its own text at the end of the statement, so the caller receives a
  // separate copy that it has to free.
  return com::Bstr(QString::fromStdString(text).toStdU16String()).copy_to(name);
}
com::HRESULT RecordingSink::ClearMuteSolo() {
  Record(Call("ClearMuteSolo"));
  return com::S_OK;
}
com::HRESULT RecordingSink::SkipMarkers(std::int32_t direction) {
  Record(Call("SkipMarkers", direction));
  return com::S_OK;
}
com::HRESULT RecordingSink::MergeTracks(std::uint32_t source, std::uint32_t target) {
  Record(Call("MergeTracks", source, target));
  return com::S_OK;
}
com::HRESULT RecordingSink::RemoveChannel(std::int32_t key, std::int32_t program_change) {
  Record(Call("RemoveChannel", key, program_change));
  return com::S_OK;
}
com::HRESULT RecordingSink::SetPriority(std::int32_t key, std::int32_t priority) {
  Record(Call("SetPriority", key, priority));
  return com::S_OK;
}

// ---- Window controls -----------------------------------------------------------------------

const com::DispatchTable& IWindowControlStandIn::dispatch_table() {
  using W = IWindowControlStandIn;
  // Built once, at the first call. The names are what the control looks up, so they have to keep
  // their exact spelling.
  static const com::DispatchTable table(iid, "IWindowControlStandIn",
                                        {
                                            com::dispatch_method<&W::GetChannel>(1, "GetChannel"),
                                            com::dispatch_method<&W::GetTrackID>(2, "GetTrackID"),
                                            com::dispatch_method<&W::GetMute>(3, "GetMute"),
                                            com::dispatch_method<&W::GetSolo>(4, "GetSolo"),
                                        });
  return table;
}

com::HRESULT WindowControl::GetChannel(std::int32_t* out) {
  *out = channel;
  return com::S_OK;
}
com::HRESULT WindowControl::GetTrackID(std::uint32_t* out) {
  *out = track;
  return com::S_OK;
}
// The field is read at the time of the call, so a test can set `mute` on a control it already
// added and then have the selector ask again through Refresh. GetSolo works the same way.
com::HRESULT WindowControl::GetMute(std::int32_t* out) {
  *out = mute ? 1 : 0;
  return com::S_OK;
}
com::HRESULT WindowControl::GetSolo(std::int32_t* out) {
  *out = solo ? 1 : 0;
  return com::S_OK;
}

const com::DispatchTable& IChannelOnlyStandIn::dispatch_table() {
  using W = IChannelOnlyStandIn;
  static const com::DispatchTable table(iid, "IChannelOnlyStandIn",
                                        {com::dispatch_method<&W::GetChannel>(1, "GetChannel")});
  return table;
}

com::HRESULT ChannelOnlyControl::GetChannel(std::int32_t* out) {
  *out = channel;
  return com::S_OK;
}

// ---- Sequences -----------------------------------------------------------------------------

com::ComPtr<tonebase::IMIDISequence> LoadSequence(const std::filesystem::path& path) {
  auto sequence = com::make<tonebase::CMIDISequence>().query<tonebase::IMIDISequence>();
  if (!path.empty()) {
    const auto file = sequence.query<com::IPersistFile>();
    const std::u16string name = QString::fromStdString(path.string()).toStdU16String();
    // EXPECT rather than ASSERT, because ASSERT works only in functions that return void. After a
    // failed load the sequence is still returned, and the test is already marked as failed.
    EXPECT_EQ(file->Load(name.c_str(), 0), com::S_OK) << path;
  }
  return sequence;
}

// Walks the tracks and, within each, its instruments, adding one pair per instrument. A track with
// id 3 and instruments on channels 0 and 9 gives {3,0} and {3,9}; a track without instruments
// gives nothing.
std::vector<TrackChannel> TrackChannels(tonebase::IMIDISequence& sequence) {
  std::vector<TrackChannel> pairs;
  com::ComPtr<com::IUnknown> object;
  EXPECT_EQ(sequence.EnumMIDITracks(0, object.put()), com::S_OK);
  const auto tracks = object.query<com::IEnumUnknown>();
  for (;;) {
    com::ComPtr<com::IUnknown> item;
    std::uint32_t fetched = 0;
    // At its end an enumerator answers S_FALSE, which is a success code, so the fetched count has
    // to be tested too or the loop would go on with a null item.
    if (com::failed(tracks->Next(1, item.put(), &fetched)) || fetched == 0) break;
    const auto track = item.query<tonebase::IMIDITrack>();
    std::uint32_t id = 0;
    EXPECT_EQ(track->get_TrackID(&id), com::S_OK);
    com::ComPtr<com::IUnknown> instruments_object;
    EXPECT_EQ(track->get_Instruments(instruments_object.put()), com::S_OK);
    const auto instruments = instruments_object.query<com::IEnumVARIANT>();
    for (;;) {
      com::VARIANT value;
      std::uint32_t got = 0;
      if (com::failed(instruments->Next(1, &value, &got)) || got == 0) break;
      pairs.push_back({id, static_cast<std::uint8_t>(*value.get_if<std::uint32_t>())});
    }
  }
  return pairs;
}

// ---- Fixture -------------------------------------------------------------------------------

void SelectorTest::SetUp() {
  // The members config_ and env_ are built before SetUp runs, so RINGSMITH_CONFIG_DIR already
  // names this test's folder when the registry is read again. Registration has to follow the
  // reload.
  registry::reload();
  ASSERT_NE(Library().register_server, nullptr) << "cannot load " << kLibraryPath;
  ASSERT_EQ(Library().register_server(), com::S_OK);
  ASSERT_EQ(com::CoCreateInstance(selector::CLSID_SelectorCtrl, nullptr, com::CLSCTX_INPROC_SERVER,
                                  selector::ISelectorCtrl::iid, ctrl_.put_void()),
            com::S_OK)
      << com::last_error_text();
  sink_ = com::make<RecordingSink>();
  const auto container = ctrl_.query<com::IConnectionPointContainer>();
  ASSERT_TRUE(container);
  com::ComPtr<com::IConnectionPoint> point;
  ASSERT_EQ(container->FindConnectionPoint(selector::ISelectorCtrlEvents::iid, point.put()),
            com::S_OK);
  // The cookie identifies this connection, and TearDown needs it to disconnect the sink.
  ASSERT_EQ(point->Advise(static_cast<selector::ISelectorCtrlEvents*>(sink_.get()), &cookie_),
            com::S_OK);
  const auto view = ctrl_.query<selector::ISelectorView>();
  ASSERT_TRUE(view);
  ASSERT_EQ(view->GetWidget(&widget_), com::S_OK);
  widget_->resize(300, 420);
  widget_->show();
  // Hovering needs a window that is really on screen, so the test body waits until it is exposed.
  ASSERT_TRUE(QTest::qWaitForWindowExposed(widget_));
}

// GoogleTest runs this even after a fatal failure in SetUp, so ctrl_ may still be null here.
void SelectorTest::TearDown() {
  if (ctrl_) {
    if (const auto container = ctrl_.query<com::IConnectionPointContainer>()) {
      com::ComPtr<com::IConnectionPoint> point;
      if (com::succeeded(
              container->FindConnectionPoint(selector::ISelectorCtrlEvents::iid, point.put())))
        point->Unadvise(cookie_);
    }
    // Closing comes after Unadvise, so the sink is already disconnected from whatever the control
    // does while it shuts down.
    ctrl_->Close();
    ctrl_ = nullptr;
  }
  // A widget dropped while it handled a gesture goes once the gesture is over.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  registry::reload();
}

std::vector<com::ComPtr<WindowControl>> SelectorTest::AddWindows(
    const std::vector<TrackChannel>& windows) {
  std::vector<com::ComPtr<WindowControl>> controls;
  std::int32_t key = 100;
  for (const TrackChannel& window : windows) {
    auto control = com::make<WindowControl>(window.channel, window.track_id);
    // The key advances even when the call fails, and the control is still stored, so controls[i]
    // keeps matching key 100 + i: controls[2] belongs to key 102.
    EXPECT_EQ(ctrl_->AddWindow(key++, static_cast<IWindowControlStandIn*>(control.get())),
              com::S_OK);
    controls.push_back(control);
  }
  return controls;
}

QAbstractScrollArea& SelectorTest::List() {
  auto* list = widget_->findChild<QAbstractScrollArea*>();
  EXPECT_NE(list, nullptr);
  return *list;
}

// Searches the whole widget tree. When nothing matches, it records a failure and answers the
// control's own widget, so the caller still gets a valid reference.
QWidget& SelectorTest::Button(const QString& accessible_name) {
  for (QWidget* child : widget_->findChildren<QWidget*>())
    if (child->accessibleName() == accessible_name) return *child;
  ADD_FAILURE() << "no button " << accessible_name.toStdString();
  return *widget_;
}

// Moves the pointer down the middle of the viewport one pixel at a time and starts a new span
// whenever the status text changes. If the text is "A" for y 0 to 19 and "B" from 20 to 39, the
// result is {0,19,"A"} and {20,39,"B"}. Neighbouring rows with identical text would merge into one
// span.
std::vector<SelectorTest::RowSpan> SelectorTest::RowSpans() {
  const bool recording = sink_->record_status_text;
  // One move per pixel would flood the log with hover texts, so recording is off during the scan
  // and put back afterwards.
  sink_->record_status_text = false;
  std::vector<RowSpan> spans;
  QWidget* viewport = List().viewport();
  // From below the rows back to the top, so that the first row's text comes fresh.
  QTest::mouseMove(viewport, QPoint(viewport->width() / 2, viewport->height() - 1));
  for (int y = 0; y < viewport->height(); ++y) {
    const std::u16string before = sink_->status;
    QTest::mouseMove(viewport, QPoint(viewport->width() / 2, y));
    if (sink_->status == before) {
      if (!spans.empty() && !sink_->status.empty()) spans.back().bottom = y;
      continue;
    }
    // A change to empty text means that the pointer has passed the last row, so the scan ends.
    if (sink_->status.empty()) break;
    spans.push_back({y, y, sink_->status});
  }
  sink_->record_status_text = recording;
  return spans;
}

std::vector<std::u16string> SelectorTest::HoverTexts() {
  std::vector<std::u16string> texts;
  for (const RowSpan& span : RowSpans())
    texts.push_back(span.text);
  return texts;
}

// Scans anew at each call, which moves the pointer and overwrites `status`. A row spanning 20 to
// 39 has its centre at (20 + 39) / 2 = 29. For an index out of range it records a failure and
// answers the point (0, 0).
QPoint SelectorTest::RowCentre(int index) {
  const std::vector<RowSpan> spans = RowSpans();
  if (index < 0 || index >= static_cast<int>(spans.size())) {
    ADD_FAILURE() << "no row " << index;
    return {};
  }
  return {List().viewport()->width() / 2, (spans[index].top + spans[index].bottom) / 2};
}

}  // namespace selector_test
