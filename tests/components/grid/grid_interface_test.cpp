// The grid's interfaces as the document window calls them: creation and registration, and the
// observable effect of every operation.

#include <dlfcn.h>

#include <QDragEnterEvent>
#include <QDropEvent>
#include <QMimeData>
#include <QScrollBar>
#include <QTest>
#include <QUrl>

#include <array>

#include "grid/identifiers.h"
#include "platform/com/bstr.h"
#include "platform/com/connection_point.h"
#include "platform/com/create_instance.h"
#include "platform/com/enum_unknown.h"
#include "platform/registry/registry.h"
#include "tests/components/grid/grid_fixture.h"
#include "tonebase/midi_event.h"
#include "tonebase/midi_events.h"

namespace grid_test {
namespace {

using testing::ElementsAre;

// Calls the grid through its control and host interfaces and checks each operation by its return
// code and, where there is one, by an effect seen from another side: the visible range, the notes
// in the track, the sink's log or the pixels of the widget. The tests that need a grid call
// MakeGrid themselves instead of in SetUp, so they can first put notes in the track or choose the
// channel. Success paths mostly use ASSERT because later lines build on them, while refused
// arguments are checked with EXPECT.
class GridInterfaceTest : public GridFixture {
 protected:
  // Returns left time, top pitch, right time and bottom pitch, in that order, so r[2] - r[0] is
  // the time span shown and r[1] is larger than r[3]. It checks with EXPECT because ASSERT cannot
  // be used in a function that returns a value.
  std::array<std::int32_t, 4> Range() const {
    std::array<std::int32_t, 4> r{};
    EXPECT_EQ(grid_->GetVisibleRange(&r[0], &r[1], &r[2], &r[3]), com::S_OK);
    return r;
  }
};

TEST_F(GridInterfaceTest, RegistrationNamesTheLibraryAndUnregisteringRemovesIt) {
  registry::Key server;
  // The key must be open before its values are queried, hence ASSERT here and EXPECT for the
  // values.
  ASSERT_EQ(registry::Key::open(
                registry::Root::Classes,
                "CLSID\\" + com::format_guid(grid::CLSID_GridCtrl) + "\\InprocServer32", server),
            com::S_OK);
  EXPECT_EQ(server.query_string(""), std::optional<std::string>(GRID_LIBRARY_PATH));
  EXPECT_EQ(server.query_string("ThreadingModel"), std::optional<std::string>("Apartment"));
  registry::Key prog_id;
  EXPECT_EQ(registry::Key::open(registry::Root::Classes, "Ringsmith.GridCtrl\\CurVer", prog_id),
            com::S_OK);
  // The handle gives access to the library's exported functions by name, without going through the
  // registry or a class object.
  void* library = ::dlopen(GRID_LIBRARY_PATH, RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(library, nullptr);
  const auto unregister =
      reinterpret_cast<com::HRESULT (*)()>(::dlsym(library, "DllUnregisterServer"));
  ASSERT_EQ(unregister(), com::S_OK);
  // The whole class key must be gone, not only the InprocServer32 key below it that was opened
  // above.
  EXPECT_EQ(registry::Key::open(registry::Root::Classes,
                                "CLSID\\" + com::format_guid(grid::CLSID_GridCtrl), server),
            registry::kNotFound);
  com::ComPtr<grid::IGridCtrl> grid;
  // Creation must fail although the library is still loaded through the handle above: what counts
  // is the registration, not whether the code is in memory.
  EXPECT_EQ(com::CoCreateInstance(grid::CLSID_GridCtrl, nullptr, com::CLSCTX_INPROC_SERVER,
                                  grid::IGridCtrl::iid, grid.put_void()),
            com::REGDB_E_CLASSNOTREG);
  ::dlclose(library);
}

TEST_F(GridInterfaceTest, TheLibraryStaysWhileAGridLives) {
  // The test's own handle keeps the code mapped, so can_unload can still be called after the last
  // grid is gone.
  void* library = ::dlopen(GRID_LIBRARY_PATH, RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(library, nullptr);
  const auto can_unload =
      reinterpret_cast<com::DllCanUnloadNowFunction>(::dlsym(library, "DllCanUnloadNow"));
  ASSERT_NE(can_unload, nullptr);
  ASSERT_NO_FATAL_FAILURE(MakeGrid());
  EXPECT_EQ(can_unload(), com::S_FALSE);
  // Everything that holds the grid is let go before the second question: the track connection, the
  // window with its widget, then both interface pointers. host_ and grid_ are references to the
  // same object, so one left over would keep the answer at S_FALSE.
  ASSERT_EQ(grid_->Detach(), com::S_OK);
  window_.reset();
  host_ = nullptr;
  grid_ = nullptr;
  EXPECT_EQ(can_unload(), com::S_OK);
  ::dlclose(library);
}

TEST_F(GridInterfaceTest, TheGridAnswersItsInterfacesAndItsEventPoint) {
  ASSERT_NO_FATAL_FAILURE(MakeGrid());
  // The query must work in both directions, from control to host and back, as COM asks of the
  // interfaces of one object.
  EXPECT_TRUE(grid_.query<grid::IGridHost>());
  EXPECT_TRUE(host_.query<grid::IGridCtrl>());
  const auto container = grid_.query<com::IConnectionPointContainer>();
  ASSERT_TRUE(container);
  com::ComPtr<com::IConnectionPoint> point;
  ASSERT_EQ(container->FindConnectionPoint(grid::IGridCtrlEvents::iid, point.put()), com::S_OK);
  // A listener without the event interface is refused.
  std::uint32_t cookie = 7;
  // The grid itself serves as the unsuitable listener: a valid object, but not one that takes grid
  // events. The cookie starts at 7 so that the zero expected below proves the failing call wrote
  // it.
  EXPECT_EQ(point->Advise(grid_.get(), &cookie), com::CONNECT_E_CANNOTCONNECT);
  EXPECT_EQ(cookie, 0u);
  com::ComPtr<com::IConnectionPoint> none;
  // The container offers no point for the track's event interface, so asking for it must fail
  // rather than hand back some other point.
  EXPECT_EQ(container->FindConnectionPoint(tonebase::IMIDITrackEvents::iid, none.put()),
            com::CONNECT_E_NOCONNECTION);
}

TEST_F(GridInterfaceTest, AttachAndDetachCheckTheirArguments) {
  ASSERT_NO_FATAL_FAILURE(MakeGrid(3));
  std::int32_t channel = -1;
  ASSERT_EQ(grid_->GetChannel(&channel), com::S_OK);
  EXPECT_EQ(channel, 3);
  // A null track and a bad channel give different errors. Channels run from 0 to 15, so 16 and -1
  // are the nearest values outside.
  EXPECT_EQ(grid_->AttachTrack(nullptr, 0), com::E_POINTER);
  EXPECT_EQ(grid_->AttachTrack(track_.get(), 16), com::E_INVALIDARG);
  EXPECT_EQ(grid_->SetChannel(-1), com::E_INVALIDARG);
  EXPECT_EQ(grid_->Detach(), com::S_OK);
  // A second Detach has nothing to undo and says so with S_FALSE, which is still a success code.
  EXPECT_EQ(grid_->Detach(), com::S_FALSE);
  // A destroyed track cannot be attached.
  std::uint32_t id = 0;
  // The identifier is read while the track still belongs to the sequence. After DestroyTrack,
  // track_ still holds a non-null pointer, so this case reaches a later check than the null
  // pointer above and gives E_FAIL.
  track_->get_TrackID(&id);
  ASSERT_EQ(sequence_->DestroyTrack(id), com::S_OK);
  EXPECT_EQ(grid_->AttachTrack(track_.get(), 0), com::E_FAIL);
}

TEST_F(GridInterfaceTest, SetChannelShowsAndEditsThatChannel) {
  // Both notes cover the same time and differ in pitch and channel, so only the channel can
  // explain why one moves and the other does not.
  AddNote(0, 480, 60, 100, 0);
  const std::uint32_t on_two = AddNote(0, 480, 62, 100, 2);
  ASSERT_NO_FATAL_FAILURE(MakeGrid(0));
  ASSERT_EQ(grid_->SetChannel(2), com::S_OK);
  // Select all takes just the notes of channel 2, and Up raises them a semitone: 62 becomes 63
  // while the note on channel 0 stays at 60. The loop compares by id because both notes start at 0
  // and their order is not the point.
  Key(Qt::Key_A, Qt::ControlModifier);
  Key(Qt::Key_Up);
  const std::vector<TrackNote> notes = Notes();
  ASSERT_EQ(notes.size(), 2u);
  for (const TrackNote& n : notes)
    EXPECT_EQ(n.pitch, n.id == on_two ? 63 : 60);
}

TEST_F(GridInterfaceTest, ZoomScalesTheVisibleTimeAndRefusesNonsense) {
  ASSERT_NO_FATAL_FAILURE(MakeGrid());
  double zoom = 0;
  ASSERT_EQ(grid_->GetZoom(&zoom), com::S_OK);
  EXPECT_EQ(zoom, 1);
  const auto wide = Range();
  // Zoom takes a factor applied to the current zoom, not an absolute value: 1 times 2 gives 2, and
  // the later 0.5 brings it back to 1.
  ASSERT_EQ(grid_->Zoom(2), com::S_OK);
  grid_->GetZoom(&zoom);
  EXPECT_EQ(zoom, 2);
  const auto narrow = Range();
  // Twice the zoom shows half the time in the same width; the two ticks of tolerance leave room
  // for rounding at the edges.
  EXPECT_NEAR(narrow[2] - narrow[0], (wide[2] - wide[0]) / 2, 2);
  ASSERT_EQ(grid_->Zoom(0.5), com::S_OK);
  grid_->GetZoom(&zoom);
  EXPECT_EQ(zoom, 1);
  EXPECT_EQ(grid_->Zoom(0), com::E_INVALIDARG);
  EXPECT_EQ(grid_->Zoom(-2), com::E_INVALIDARG);
  EXPECT_EQ(grid_->GetZoom(nullptr), com::E_POINTER);
}

TEST_F(GridInterfaceTest, ScrollToCentresTheTimeAndPutsThePitchInTheTopRow) {
  ASSERT_NO_FATAL_FAILURE(MakeGrid());
  ASSERT_EQ(grid_->ScrollTo(48000, 80), com::S_OK);
  auto r = Range();
  // The middle of the visible times is compared, with a few ticks of tolerance because the view
  // moves in whole pixels.
  EXPECT_NEAR((r[0] + r[2]) / 2, 48000, 8);
  EXPECT_EQ(r[1], 80);
  EXPECT_GT(r[1], r[3]);
  // Time 0 cannot be centred, since that would need negative times at the left, so the left edge
  // is held at 0.
  ASSERT_EQ(grid_->ScrollTo(0, -1), com::S_OK);
  r = Range();
  EXPECT_EQ(r[0], 0) << "the view stops at the start";
  EXPECT_EQ(r[1], 80) << "-1 keeps the rows";
  // Pitch 0 cannot stand in the top row because no rows lie below it; the view stops with pitch 0
  // at the bottom instead.
  ASSERT_EQ(grid_->ScrollTo(0, 0), com::S_OK);
  EXPECT_EQ(Range()[3], 0) << "the lowest rows fill the view";
  EXPECT_EQ(grid_->ScrollTo(0, 128), com::E_INVALIDARG);
}

TEST_F(GridInterfaceTest, FollowingThePlayCursorKeepsItInView) {
  ASSERT_NO_FATAL_FAILURE(MakeGrid());
  std::int32_t option = 0;
  ASSERT_EQ(grid_->GetOption(&option), com::S_OK);
  // The option reads -1 when following is off and 32800 when it is on; both calls that succeed
  // below pass the value in force and get the other one.
  EXPECT_EQ(option, -1);
  ASSERT_EQ(grid_->SetPlayPosition(96000), com::S_OK);
  EXPECT_LT(Range()[2], 96000) << "not following: the view stays";
  ASSERT_EQ(grid_->ToggleOption(-1), com::S_OK);
  grid_->GetOption(&option);
  EXPECT_EQ(option, 32800);
  // The same position is sent again on purpose: with following on it must bring 96000 into view,
  // even though the number has not changed.
  ASSERT_EQ(grid_->SetPlayPosition(96000), com::S_OK);
  const auto r = Range();
  EXPECT_LE(r[0], 96000);
  EXPECT_GE(r[2], 96000);
  EXPECT_EQ(grid_->ToggleOption(5), com::E_INVALIDARG);
  ASSERT_EQ(grid_->ToggleOption(32800), com::S_OK);
  grid_->GetOption(&option);
  EXPECT_EQ(option, -1);
}

TEST_F(GridInterfaceTest, EditModeDecidesWhatADragInTheNotesDoes) {
  ASSERT_NO_FATAL_FAILURE(MakeGrid());
  std::int32_t mode = -1;
  ASSERT_EQ(grid_->GetEditMode(&mode), com::S_OK);
  EXPECT_EQ(mode, 0);
  ASSERT_EQ(grid_->SetEditMode(1), com::S_OK);
  // The same drag is made in both modes, so the mode alone decides between no note and one note.
  Drag(At(0, 60), At(960, 60));
  EXPECT_TRUE(Notes().empty()) << "select mode draws a rubber band, no note";
  ASSERT_EQ(grid_->SetEditMode(0), com::S_OK);
  Drag(At(0, 60), At(960, 60));
  EXPECT_EQ(Notes().size(), 1u);
  EXPECT_EQ(grid_->SetEditMode(2), com::E_INVALIDARG);
}

TEST_F(GridInterfaceTest, SelectionCursorAndCommandsFollowTheUser) {
  AddNote(480, 960, 60);
  ASSERT_NO_FATAL_FAILURE(MakeGrid());
  std::int32_t flag = -1;
  ASSERT_EQ(grid_->HasSelection(&flag), com::S_OK);
  EXPECT_EQ(flag, 0);
  std::int32_t enabled = -1;
  // Copy is asked about before anything is selected, to show that the command's state follows the
  // selection.
  ASSERT_EQ(host_->QueryCommand(grid::kCommandCopy, &enabled), com::S_OK);
  EXPECT_EQ(enabled, 0);
  // Time 600 lies inside the note from 480 to 960, so the click selects it.
  Click(At(600, 60));
  grid_->HasSelection(&flag);
  EXPECT_EQ(flag, 1);
  host_->QueryCommand(grid::kCommandCut, &enabled);
  EXPECT_EQ(enabled, 1);
  // MakeGrid leaves the hover reports switched on, so they are skipped from here and the log is
  // emptied; otherwise the click above would spoil the exact match below.
  sink_->skip = {3, 5, 15};
  sink_->Take();
  ASSERT_EQ(host_->Exec(grid::kCommandCopy), com::S_OK);
  EXPECT_THAT(sink_->Take(), ElementsAre("ClipboardChanged()"));
  host_->QueryCommand(grid::kCommandPaste, &enabled);
  EXPECT_EQ(enabled, 1);
  Click(At(2000, 70));  // an empty place: the edit cursor goes there
  std::int32_t cursor = -1;
  ASSERT_EQ(grid_->GetCursorTime(&cursor), com::S_OK);
  // With the default step of 120 ticks, 2000 lies between 1920 and 2040. The cursor takes the step
  // before the click, although 2040 is nearer.
  EXPECT_EQ(cursor, 1920);
  EXPECT_EQ(host_->QueryCommand(99, &enabled), com::E_INVALIDARG);
  EXPECT_EQ(host_->Exec(99), com::E_INVALIDARG);
}

TEST_F(GridInterfaceTest, AHostClipboardReplacesTheGridsOwn) {
  class Clipboard final : public com::Object<grid::IGridClipboard> {
   public:
    com::HRESULT PutEvents(com::IStream*) override {
      ++puts;
      return com::S_OK;
    }
    // Answers as an empty clipboard whatever was put before: a null stream and S_FALSE, which is
    // not an error.
    com::HRESULT GetEvents(com::IStream** stream) override {
      *stream = nullptr;
      return com::S_FALSE;
    }
    int puts = 0;
  };
  AddNote(480, 960, 60);
  ASSERT_NO_FATAL_FAILURE(MakeGrid());
  const auto clipboard = com::make<Clipboard>();
  ASSERT_EQ(host_->SetClipboard(clipboard.get()), com::S_OK);
  Click(At(600, 60));
  ASSERT_EQ(host_->Exec(grid::kCommandCopy), com::S_OK);
  EXPECT_EQ(clipboard->puts, 1);
  std::int32_t enabled = -1;
  // Copy has just succeeded, so paste would be enabled if the grid still used its own clipboard; 0
  // shows that it asks the host's.
  host_->QueryCommand(grid::kCommandPaste, &enabled);
  EXPECT_EQ(enabled, 0) << "the host's clipboard is empty";
  EXPECT_EQ(host_->Exec(grid::kCommandPaste), com::S_FALSE);
  ASSERT_EQ(host_->SetClipboard(nullptr), com::S_OK);
}

TEST_F(GridInterfaceTest, TheWidgetIsMadeOnceForOneParent) {
  ASSERT_NO_FATAL_FAILURE(MakeGrid());
  QWidget* again = nullptr;
  ASSERT_EQ(host_->CreateWidget(window_.get(), &again), com::S_OK);
  // Asking again with the same parent gives the existing widget, while a different parent is
  // refused instead of moving the widget.
  EXPECT_EQ(again, widget_);
  QWidget other;
  EXPECT_EQ(host_->CreateWidget(&other, &again), com::E_UNEXPECTED);
  ASSERT_EQ(host_->GetWidget(&again), com::S_OK);
  EXPECT_EQ(again, widget_);
  // From here widget_ points to a deleted object and must not be used; the calls below go through
  // the interfaces.
  window_.reset();  // the parent deletes the widget
  EXPECT_EQ(host_->GetWidget(&again), com::S_FALSE);
  EXPECT_EQ(again, nullptr);
  std::int32_t used = -1;
  EXPECT_EQ(host_->KeyDown(Qt::Key_Space, 0, &used), com::S_FALSE);
  EXPECT_EQ(used, 0);
  EXPECT_EQ(grid_->Zoom(2), com::S_OK) << "the grid works on without its widget";
}

TEST_F(GridInterfaceTest, LengthChangesWidenTheScrollRange) {
  ASSERT_NO_FATAL_FAILURE(MakeGrid());
  QScrollBar* bar = nullptr;
  for (QScrollBar* b : widget_->findChildren<QScrollBar*>())
    if (b->orientation() == Qt::Horizontal) bar = b;
  ASSERT_NE(bar, nullptr);
  const int before = bar->maximum();
  com::ComPtr<tonebase::IMIDITrack> other;
  // The note goes into a second track that the grid does not show, so the wider range must come
  // from the length of the sequence.
  ASSERT_EQ(sequence_->AddTrack(other.put()), com::S_OK);
  com::ComPtr<tonebase::IMIDIChannelEvent> note;
  ASSERT_EQ(other->InsertNote(5, 192000, 192480, 60, 100, note.put()), com::S_OK);
  ASSERT_EQ(grid_->Update(0, 1), com::S_OK);
  EXPECT_GT(bar->maximum(), before + 20000);
}

TEST_F(GridInterfaceTest, TheSplitterDepthTakesRowsFromTheNotes) {
  ASSERT_NO_FATAL_FAILURE(MakeGrid());
  const auto before = Range();
  ASSERT_EQ(grid_->SetSplitterDepth(190), com::S_OK);
  const auto after = Range();
  EXPECT_EQ(after[1], before[1]);
  // The bottom pitch rises because the lane covers the lowest rows: 120 / 12 = 10. The top row
  // stays where it was.
  EXPECT_EQ(after[3] - before[3], 10) << "120 pixels more lane: ten rows of twelve fewer";
  EXPECT_EQ(grid_->SetSplitterDepth(-1), com::E_INVALIDARG);
}

TEST_F(GridInterfaceTest, PercussionNamesWidenTheKeyboard) {
  // Channel 9 is the percussion channel, counted from 0.
  ASSERT_NO_FATAL_FAILURE(MakeGrid(9));
  const auto before = Range();
  const com::Bstr name(u"Acoustic Bass Drum");
  ASSERT_EQ(grid_->SetPercussionName(35, name.get()), com::S_OK);
  const auto after = Range();
  // A wider keyboard leaves less width for the notes, so at the same zoom less time fits in.
  EXPECT_LT(after[2] - after[0], before[2] - before[0]);
  EXPECT_EQ(grid_->SetPercussionName(128, name.get()), com::E_INVALIDARG);
}

TEST_F(GridInterfaceTest, ReloadReadsTheResolutionAgain) {
  ASSERT_NO_FATAL_FAILURE(MakeGrid());
  const auto before = Range();
  // Doubling the ticks per quarter note means the same pixels cover twice as many ticks once
  // Reload has read the new value.
  ASSERT_EQ(sequence_->put_TicksPerQuarterNote(960), com::S_OK);
  ASSERT_EQ(grid_->Reload(), com::S_OK);
  const auto after = Range();
  EXPECT_NEAR(after[2] - after[0], 2 * (before[2] - before[0]), 4)
      << "a quarter note keeps its width";
}

TEST_F(GridInterfaceTest, MuteDimsTheNotesAndSelectionMarkersAndPositionAreDrawn) {
  AddNote(0, 1920, 60, 127);
  ASSERT_NO_FATAL_FAILURE(MakeGrid());
  const QPoint inside = At(1200, 60);
  // Each call paints the widget afresh, so the colour reflects the state just set and not an
  // earlier picture.
  const auto pixel = [&] { return widget_->grab().toImage().pixelColor(inside); };
  const QColor normal = pixel();
  ASSERT_EQ(grid_->SetMute(1), com::S_OK);
  const QColor muted = pixel();
  EXPECT_LT(muted.saturation(), normal.saturation());
  ASSERT_EQ(grid_->SetMute(0), com::S_OK);
  ASSERT_EQ(grid_->SetSolo(1), com::S_OK);
  EXPECT_EQ(pixel(), normal);
  const QPoint empty = At(3000, 70);
  const auto at = [&](QPoint p) { return widget_->grab().toImage().pixelColor(p); };
  const QColor plain = at(empty);
  // The range 2880 to 3360 encloses the probe at 3000; -1 for both ends clears it and must restore
  // the plain colour.
  ASSERT_EQ(grid_->SetSelection(2880, 3360), com::S_OK);
  EXPECT_NE(at(empty), plain) << "inside the time selection";
  ASSERT_EQ(grid_->SetSelection(-1, -1), com::S_OK);
  EXPECT_EQ(at(empty), plain);
  // The probe is one pixel left of the x for 3000, and its colour is compared with the play cursor
  // there and again after -1 has removed it.
  const QPoint line(At(3000, 70).x() - 1, At(3000, 70).y());
  ASSERT_EQ(grid_->SetPlayPosition(3000), com::S_OK);
  const QColor cursor = at(line);
  ASSERT_EQ(grid_->SetPlayPosition(-1), com::S_OK);
  EXPECT_NE(at(line), cursor);
  ASSERT_EQ(grid_->SetMarker(4, 3000), com::S_OK);
  ASSERT_EQ(grid_->SetMarker(4, -1), com::S_OK);
}

TEST_F(GridInterfaceTest, AFileDroppedOnTheGridIsReported) {
  ASSERT_NO_FATAL_FAILURE(MakeGrid());
  QMimeData data;
  data.setUrls({QUrl::fromLocalFile("/tmp/song.mid")});
  QDragEnterEvent enter(QPoint(300, 200), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
  QCoreApplication::sendEvent(widget_, &enter);
  EXPECT_TRUE(enter.isAccepted());
  QDropEvent drop(QPointF(300, 200), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
  // sendEvent delivers at once, so the log is complete when Take reads it. The report carries the
  // plain local path, not the URL.
  QCoreApplication::sendEvent(widget_, &drop);
  EXPECT_THAT(sink_->Take(), ElementsAre("FileDropped(/tmp/song.mid)"));
}

}  // namespace
}  // namespace grid_test
