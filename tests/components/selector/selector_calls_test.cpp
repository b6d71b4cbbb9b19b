// Each call of ISelectorCtrl and what it visibly does: rows that appear and go, the row the
// control calls current, the answers it gives, and the refusal of what it cannot take.

#include <gtest/gtest.h>

#include <dlfcn.h>

#include <QAbstractScrollArea>
#include <QPointer>
#include <QScrollBar>
#include <QTest>
#include <QWidget>

#include "grid/grid_ctrl.h"
#include "grid/identifiers.h"
#include "platform/com/class_factory.h"
#include "platform/com/connection_point.h"
#include "platform/com/create_instance.h"
#include "platform/com/memory_stream.h"
#include "platform/com/variant.h"
#include "platform/registry/registry.h"
#include "selector/selector_identifiers.h"
#include "selector/selector_transport.h"
#include "tests/components/selector/selector_test_support.h"

namespace selector_test {
namespace {

using selector::ISelectorCtrl;

// Every test starts with the sample document set and the sink answering instrument names from the
// profile, but with no window added and no polyphony limit set.
class SelectorCalls : public SelectorTest {
 protected:
  void SetUp() override {
    SelectorTest::SetUp();
    ASSERT_EQ(profile_.Load(PipProfilePath()), com::S_OK);
    sink_->profile = &profile_;
    sequence_ = LoadSequence(SamplePath());
    ASSERT_EQ(ctrl_->SetSequence(sequence_.get()), com::S_OK);
  }

  // Kept here so that a test can edit the very document the control shows, as the priority test
  // does before it calls Refresh.
  com::ComPtr<tonebase::IMIDISequence> sequence_;
};

// Walks one registration through its life: creation fails, succeeds after register_server, and
// fails again after unregister_server. It needs no fixture, since the control is made through the
// registry, in a configuration folder of its own.
TEST(SelectorLibrary, CreatesTheControlByClassIdentifierOnlyOnceRegistered) {
  test_support::TempDir config;
  test_support::ScopedEnv env("RINGSMITH_CONFIG_DIR", config.path().string());
  // The variable has to be set before this reload, so that the registry works on the temporary
  // folder from here on.
  registry::reload();
  ASSERT_NE(Library().register_server, nullptr);
  com::ComPtr<ISelectorCtrl> ctrl;
  EXPECT_EQ(com::CoCreateInstance(selector::CLSID_SelectorCtrl, nullptr, com::CLSCTX_INPROC_SERVER,
                                  ISelectorCtrl::iid, ctrl.put_void()),
            com::REGDB_E_CLASSNOTREG);
  ASSERT_EQ(Library().register_server(), com::S_OK);
  ASSERT_EQ(com::CoCreateInstance(selector::CLSID_SelectorCtrl, nullptr, com::CLSCTX_INPROC_SERVER,
                                  ISelectorCtrl::iid, ctrl.put_void()),
            com::S_OK)
      << com::last_error_text();
  registry::Key server;
  ASSERT_EQ(
      registry::Key::open(
          registry::Root::Classes,
          "CLSID\\" + com::format_guid(selector::CLSID_SelectorCtrl) + "\\InprocServer32", server),
      com::S_OK);
  // The stored path is absolute and normalised, so kLibraryPath gets the same treatment before the
  // two are compared.
  EXPECT_EQ(server.query("")->as_string(),
            std::filesystem::absolute(kLibraryPath).lexically_normal().string());
  EXPECT_TRUE(ctrl.query<selector::ISelectorView>());
  EXPECT_TRUE(ctrl.query<com::IConnectionPointContainer>());
  EXPECT_TRUE(ctrl.query<com::IDispatch>());
  // A living control keeps the library loaded. The pointers returned by the queries above were
  // temporaries and are already released, so clearing ctrl drops the last reference and the answer
  // turns to S_OK.
  EXPECT_EQ(Library().can_unload_now(), com::S_FALSE);
  ctrl = nullptr;
  EXPECT_EQ(Library().can_unload_now(), com::S_OK);

  void* object = nullptr;
  // The library makes only its own class: a foreign identifier is refused and the out pointer is
  // left null.
  EXPECT_EQ(
      Library().get_class_object(tonebase::CLSID_MIDISequence, com::IClassFactory::iid, &object),
      com::CLASS_E_CLASSNOTAVAILABLE);
  EXPECT_EQ(object, nullptr);

  ASSERT_EQ(Library().unregister_server(), com::S_OK);
  EXPECT_EQ(com::CoCreateInstance(selector::CLSID_SelectorCtrl, nullptr, com::CLSCTX_INPROC_SERVER,
                                  ISelectorCtrl::iid, ctrl.put_void()),
            com::REGDB_E_CLASSNOTREG);
  registry::reload();
}

TEST_F(SelectorCalls, DispatchIdsAreTheSlotNumbersAndTheEventNumbers) {
  const auto dispatch = ctrl_.query<com::IDispatch>();
  const char16_t* calls[] = {u"SetSequence",       u"Close",
                             u"RemoveWindow",      u"SelectWindow",
                             u"AddWindow",         u"ResetWindow",
                             u"QueryWindow",       u"Refresh",
                             u"SetTransportState", u"SetPolyphonyLimit",
                             u"UpdateWindow",      u"SetMuteIndicator",
                             u"GetCurrentWindow",  u"GetTransportState"};
  // Slots count from 1 and the array from 0: SetTransportState is calls[8] and must answer 9, the
  // number the late-bound test passes to Invoke.
  for (int slot = 1; slot <= 14; ++slot) {
    com::DISPID id = 0;
    const com::OLECHAR* name = calls[slot - 1];
    EXPECT_EQ(dispatch->GetIDsOfNames(com::GUID_NULL, &name, 1, 0, &id), com::S_OK);
    EXPECT_EQ(id, slot) << std::u16string(name).size();
  }
  // Event numbers are resolved by the sink, not by the control. They are not contiguous:
  // OpenChannel is 8 and InstrumentProperties is 10.
  const std::pair<const char16_t*, com::DISPID> events[] = {
      {u"GoToTrackEvent", 1},  {u"GoToWindowEvent", 2}, {u"ShowStatusText", 3},
      {u"ReturnFocus", 4},     {u"OpenFile", 5},        {u"HidePane", 6},
      {u"Transport", 7},       {u"OpenChannel", 8},     {u"InstrumentProperties", 10},
      {u"InstrumentName", 11}, {u"ClearMuteSolo", 12},  {u"SkipMarkers", 13},
      {u"MergeTracks", 14},    {u"RemoveChannel", 15},  {u"SetPriority", 16}};
  for (const auto& [name, expected] : events) {
    com::DISPID id = 0;
    const com::OLECHAR* names[] = {name};
    EXPECT_EQ(sink_->GetIDsOfNames(com::GUID_NULL, names, 1, 0, &id), com::S_OK);
    EXPECT_EQ(id, expected);
  }
}

// Sets the state through number 9 and reads it back through number 14, so both the unpacking of an
// argument and the filling of a result are exercised without the typed interface.
TEST_F(SelectorCalls, LateBoundCallsReachTheControl) {
  const auto dispatch = ctrl_.query<com::IDispatch>();
  com::VARIANT state(std::int32_t{selector::kTransportPaused});
  com::DISPPARAMS one;
  one.rgvarg = &state;
  one.cArgs = 1;
  EXPECT_EQ(
      dispatch->Invoke(9, com::GUID_NULL, 0, com::DISPATCH_METHOD, &one, nullptr, nullptr, nullptr),
      com::S_OK);
  com::DISPPARAMS none;
  com::VARIANT result;
  EXPECT_EQ(dispatch->Invoke(14, com::GUID_NULL, 0, com::DISPATCH_METHOD, &none, &result, nullptr,
                             nullptr),
            com::S_OK);
  // get_if gives null when the variant holds another type, so this has to be asserted before the
  // value is read.
  ASSERT_NE(result.get_if<std::int32_t>(), nullptr);
  EXPECT_EQ(*result.get_if<std::int32_t>(), selector::kTransportPaused);
}

TEST_F(SelectorCalls, AddWindowShowsARowPerWindowAndRefusesAControlWithoutAChannel) {
  // Before any window, the document's channels show as channels without a window.
  std::vector<std::u16string> texts = HoverTexts();
  ASSERT_EQ(texts.size(), 4u);
  for (const std::u16string& text : texts)
    EXPECT_NE(text.find(u"(no window"), std::u16string::npos);
  // Keys are handed out from 100, so track 2, channel 0 gets 100 and track 3, channel 9 gets 101.
  // A window takes over its channel's row instead of adding one: the count stays at four, and the
  // channels still without a window follow.
  AddWindows({{2, 0}, {3, 9}});
  texts = HoverTexts();
  ASSERT_EQ(texts.size(), 4u);
  EXPECT_EQ(texts[0].find(u"(no window"), std::u16string::npos);
  EXPECT_EQ(texts[1].find(u"(no window"), std::u16string::npos);
  EXPECT_NE(texts[2].find(u"(no window"), std::u16string::npos);

  EXPECT_EQ(ctrl_->AddWindow(7, nullptr), com::E_POINTER);
  // MIDI channels run from 0 to 15, so 16 is the first value out of range.
  auto bad = com::make<ChannelOnlyControl>(16);
  EXPECT_EQ(ctrl_->AddWindow(7, static_cast<IChannelOnlyStandIn*>(bad.get())), com::E_INVALIDARG);
  // Key 7 being unknown here shows that neither refused call left a window behind.
  EXPECT_EQ(ctrl_->SelectWindow(7), com::E_INVALIDARG);
  EXPECT_EQ(HoverTexts().size(), 4u);
}

// Before any selection the current window is kNoWindow. A refused key leaves the selection alone:
// after 101 and then 555, the answer is still 101.
TEST_F(SelectorCalls, SelectWindowMakesTheRowCurrentAndUnknownKeysChangeNothing) {
  AddWindows({{2, 0}, {3, 9}, {4, 1}});
  selector::WindowKey key = 0;
  EXPECT_EQ(ctrl_->GetCurrentWindow(&key), com::S_OK);
  EXPECT_EQ(key, selector::kNoWindow);
  EXPECT_EQ(ctrl_->SelectWindow(101), com::S_OK);
  EXPECT_EQ(ctrl_->GetCurrentWindow(&key), com::S_OK);
  EXPECT_EQ(key, 101);
  EXPECT_EQ(ctrl_->SelectWindow(555), com::E_INVALIDARG);
  EXPECT_EQ(ctrl_->GetCurrentWindow(&key), com::S_OK);
  EXPECT_EQ(key, 101);
  EXPECT_EQ(ctrl_->GetCurrentWindow(nullptr), com::E_POINTER);
}

TEST_F(SelectorCalls, SelectWindowScrollsTheRowIntoView) {
  // A document without priorities keeps the windows in the order they were added, so key 100 is
  // the top row and key 115 the bottom one.
  auto plain = LoadSequence({});
  ASSERT_EQ(ctrl_->SetSequence(plain.get()), com::S_OK);
  std::vector<TrackChannel> windows;
  for (std::uint8_t channel = 0; channel < 16; ++channel)
    windows.push_back({0, channel});
  AddWindows(windows);
  // Made too low for sixteen rows on purpose; the assertion on the scroll range below confirms
  // that there is something to scroll.
  widget_->resize(260, 200);
  QScrollBar* bar = List().verticalScrollBar();
  ASSERT_GT(bar->maximum(), 0);
  EXPECT_EQ(bar->value(), 0);
  // Selecting the last row must scroll to the very end, and selecting the first one back to 0.
  ASSERT_EQ(ctrl_->SelectWindow(115), com::S_OK);
  EXPECT_EQ(bar->value(), bar->maximum());
  ASSERT_EQ(ctrl_->SelectWindow(100), com::S_OK);
  EXPECT_EQ(bar->value(), 0);
}

TEST_F(SelectorCalls, RemoveWindowDropsTheRowAndTheCurrentWindow) {
  AddWindows({{2, 0}, {3, 9}});
  ASSERT_EQ(ctrl_->SelectWindow(100), com::S_OK);
  ASSERT_EQ(ctrl_->RemoveWindow(100), com::S_OK);
  selector::WindowKey key = 0;
  EXPECT_EQ(ctrl_->GetCurrentWindow(&key), com::S_OK);
  // Removing the current window leaves no window current; the selection does not pass to a
  // neighbour.
  EXPECT_EQ(key, selector::kNoWindow);
  const std::vector<std::u16string> texts = HoverTexts();
  ASSERT_EQ(texts.size(), 4u);
  // Channel 1 is still in the document: it shows, after the windows, as a channel without one.
  EXPECT_EQ(texts[0].substr(0, texts[0].find(u':')), u"Percussion, channel 10");
  EXPECT_NE(texts[1].find(u"Synth, channel 1 (no window"), std::u16string::npos);
  // The key is forgotten with the row, so removing it a second time is an error.
  EXPECT_EQ(ctrl_->RemoveWindow(100), com::E_INVALIDARG);
}

TEST_F(SelectorCalls, QueryWindowAnswersWhetherTheUserWentToTheWindowSinceItWasReset) {
  AddWindows({{2, 0}});
  // Starts at a value that is none of the answers, so the 0 below must have been written by the
  // call.
  std::int32_t answer = 5;
  EXPECT_EQ(ctrl_->QueryWindow(100, &answer), com::S_OK);
  EXPECT_EQ(answer, 0);
  // A double click on the row is how the user goes to the window. It turns the answer to 1, which
  // stays until ResetWindow.
  QTest::mouseDClick(List().viewport(), Qt::LeftButton, {}, RowCentre(0));
  EXPECT_EQ(ctrl_->QueryWindow(100, &answer), com::S_OK);
  EXPECT_EQ(answer, 1);
  EXPECT_EQ(ctrl_->ResetWindow(100), com::S_OK);
  EXPECT_EQ(ctrl_->QueryWindow(100, &answer), com::S_OK);
  EXPECT_EQ(answer, 0);
  // An unknown key is no error here: the call answers S_FALSE and writes -1, whereas ResetWindow
  // refuses the same key with E_INVALIDARG.
  EXPECT_EQ(ctrl_->QueryWindow(9, &answer), com::S_FALSE);
  EXPECT_EQ(answer, -1);
  EXPECT_EQ(ctrl_->QueryWindow(100, nullptr), com::E_POINTER);
  EXPECT_EQ(ctrl_->ResetWindow(9), com::E_INVALIDARG);
}

TEST_F(SelectorCalls, UpdateWindowReadsMuteAndSoloAgainAndRefreshReadsEveryWindow) {
  const auto controls = AddWindows({{2, 0}, {3, 9}});
  // The controls come back in the order of the pairs, so controls[0] belongs to key 100. Setting a
  // flag tells the selector nothing; the row keeps its old text until it is made to read again.
  controls[0]->mute = true;
  controls[1]->solo = true;
  std::vector<std::u16string> texts = HoverTexts();
  EXPECT_EQ(texts[0].find(u"muted"), std::u16string::npos);
  ASSERT_EQ(ctrl_->UpdateWindow(100), com::S_OK);
  texts = HoverTexts();
  EXPECT_NE(texts[0].find(u", muted"), std::u16string::npos);
  // UpdateWindow(100) reads that one window only, so the solo flag of key 101 stays unseen until
  // Refresh.
  EXPECT_EQ(texts[1].find(u"soloed"), std::u16string::npos);
  ASSERT_EQ(ctrl_->Refresh(), com::S_OK);
  texts = HoverTexts();
  EXPECT_NE(texts[1].find(u", soloed"), std::u16string::npos);
  EXPECT_EQ(ctrl_->UpdateWindow(9), com::E_INVALIDARG);
}

TEST_F(SelectorCalls, RefreshShowsAChangedPriorityOrder) {
  AddWindows(TrackChannels(*sequence_));
  // Moves channel 2, counted from 0, to the front of the priority order. The rows call it channel
  // 3, and they keep the old order until Refresh.
  ASSERT_EQ(sequence_->PutSPPriority(2, 0), com::S_OK);
  EXPECT_EQ(HoverTexts()[0].find(u"channel 3"), std::u16string::npos);
  ASSERT_EQ(ctrl_->Refresh(), com::S_OK);
  const std::vector<std::u16string> texts = HoverTexts();
  ASSERT_EQ(texts.size(), 4u);
  EXPECT_EQ(texts[0].substr(0, texts[0].find(u':')), u"Synth, channel 3");
  // The channel that used to lead moves down one place.
  EXPECT_EQ(texts[1].substr(0, texts[1].find(u':')), u"Synth, channel 1");
}

TEST_F(SelectorCalls, SetTransportStateTakesTheThreeStatesOnly) {
  std::int32_t state = -1;
  EXPECT_EQ(ctrl_->GetTransportState(&state), com::S_OK);
  EXPECT_EQ(state, selector::kTransportStopped);
  // Ends on 0, so the refused values that follow are checked against a stopped control.
  for (const std::int32_t value : {1, 2, 0}) {
    EXPECT_EQ(ctrl_->SetTransportState(value), com::S_OK);
    EXPECT_EQ(ctrl_->GetTransportState(&state), com::S_OK);
    EXPECT_EQ(state, value);
  }
  // 3 and -2 do occur as requests in the Transport event, for pause and for the previous marker,
  // but they are not states.
  EXPECT_EQ(ctrl_->SetTransportState(3), com::E_INVALIDARG);
  EXPECT_EQ(ctrl_->SetTransportState(-2), com::E_INVALIDARG);
  EXPECT_EQ(ctrl_->GetTransportState(&state), com::S_OK);
  EXPECT_EQ(state, selector::kTransportStopped);
}

TEST_F(SelectorCalls, SetMuteIndicatorLightsTheClearButton) {
  // No window is added, so the button can only be following the indicator that the host sets.
  QWidget& clear = Button(QStringLiteral("Clear Mute and Solo"));
  EXPECT_FALSE(clear.isEnabled());
  ASSERT_EQ(ctrl_->SetMuteIndicator(1), com::S_OK);
  EXPECT_TRUE(clear.isEnabled());
  ASSERT_EQ(ctrl_->SetMuteIndicator(0), com::S_OK);
  EXPECT_FALSE(clear.isEnabled());
}

TEST_F(SelectorCalls, SetPolyphonyLimitMarksTheChannelsThatWouldBeMasked) {
  AddWindows(TrackChannels(*sequence_));
  // Reads the rows afresh on each call, so it counts what is shown after the latest limit.
  const auto masked = [&] {
    int count = 0;
    for (const std::u16string& text : HoverTexts())
      count += text.find(u"masked in playback") != std::u16string::npos ? 1 : 0;
    return count;
  };
  EXPECT_EQ(masked(), 0);
  // The four channels have the MIPs 1, 3, 4 and 7, and a channel is masked when its MIP exceeds
  // the limit. A limit of 4 masks only the 7; a limit of 3 masks the 4 and the 7.
  ASSERT_EQ(ctrl_->SetPolyphonyLimit(4, 1), com::S_OK);
  EXPECT_EQ(masked(), 1);
  ASSERT_EQ(ctrl_->SetPolyphonyLimit(3, 1), com::S_OK);
  EXPECT_EQ(masked(), 2);
  // A profile without a polyphony masks every channel that has a MIP.
  ASSERT_EQ(ctrl_->SetPolyphonyLimit(-1, 1), com::S_OK);
  EXPECT_EQ(masked(), 4);
  // A second argument of 0 turns the marking off: the same limit of 3 that masked two channels now
  // masks none.
  ASSERT_EQ(ctrl_->SetPolyphonyLimit(3, 0), com::S_OK);
  EXPECT_EQ(masked(), 0);
}

TEST_F(SelectorCalls, TheHostNamesTheInstrumentsAndTheControlFallsBackToTheNumber) {
  AddWindows({{2, 0}});
  // The control must have asked the host for program 80, the program of the row in track 2, by the
  // time the window is added.
  EXPECT_NE(std::find(sink_->names_asked.begin(), sink_->names_asked.end(), 80),
            sink_->names_asked.end());
  EXPECT_EQ(HoverTexts()[0].substr(0, 5), u"Synth");
  sink_->profile = nullptr;  // the host no longer answers
  // Refresh makes the control ask again. With no answer the row shows the bare program number, so
  // the earlier name was not held on to.
  ASSERT_EQ(ctrl_->Refresh(), com::S_OK);
  EXPECT_EQ(HoverTexts()[0].substr(0, 10), u"Program 80");
}

TEST_F(SelectorCalls, AControlThatNamesOnlyItsChannelGetsTheTrackThatUsesIt) {
  auto control = com::make<ChannelOnlyControl>(1);
  ASSERT_EQ(ctrl_->AddWindow(100, static_cast<IChannelOnlyStandIn*>(control.get())), com::S_OK);
  const std::vector<std::u16string> texts = HoverTexts();
  // Channel 2 (counted from 1) is track 4's Electric Bass: the window's row, not a second one.
  ASSERT_EQ(texts.size(), 4u);
  EXPECT_EQ(texts[0].substr(0, texts[0].find(u':')), u"Guitar, channel 2");
  EXPECT_EQ(texts[0].find(u"no window"), std::u16string::npos);
}

TEST_F(SelectorCalls, TheRealGridIsTakenAsItIs) {
  // RTLD_LOCAL keeps the library's symbols to itself, and DllRegisterServer is looked up through
  // this handle, so it is the grid's own.
  void* library = ::dlopen(GRID_LIBRARY_PATH, RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(library, nullptr) << ::dlerror();
  auto register_server =
      reinterpret_cast<com::HRESULT (*)()>(::dlsym(library, "DllRegisterServer"));
  ASSERT_NE(register_server, nullptr);
  ASSERT_EQ(register_server(), com::S_OK);
  com::ComPtr<grid::IGridCtrl> grid;
  ASSERT_EQ(com::CoCreateInstance(grid::CLSID_GridCtrl, nullptr, com::CLSCTX_INPROC_SERVER,
                                  grid::IGridCtrl::iid, grid.put_void()),
            com::S_OK)
      << com::last_error_text();
  com::ComPtr<tonebase::IMIDITrack> track;
  ASSERT_EQ(sequence_->GetTrack(4, track.put()), com::S_OK);
  ASSERT_EQ(grid->AttachTrack(track.get(), 1), com::S_OK);
  ASSERT_EQ(ctrl_->AddWindow(100, grid.get()), com::S_OK);
  const std::vector<std::u16string> texts = HoverTexts();
  ASSERT_EQ(texts.size(), 4u);
  // Channel 1 counts from 0 and shows as channel 2. No polyphony limit is set in this test, so the
  // text stops after the MIP, without "of 4 voices".
  EXPECT_EQ(texts[0], u"Guitar, channel 2: priority 3, MIP 4");
  // The grid changes its channel by itself; the row follows once UpdateWindow has read the window
  // again.
  ASSERT_EQ(grid->SetChannel(2), com::S_OK);
  ASSERT_EQ(ctrl_->UpdateWindow(100), com::S_OK);
  EXPECT_EQ(HoverTexts()[0].substr(0, 16), u"Synth, channel 3");
  // The window leaves the selector before the grid lets go of its track, so no row stands for a
  // detached grid.
  ASSERT_EQ(ctrl_->RemoveWindow(100), com::S_OK);
  grid->Detach();

  const auto stream = com::CreateMemoryStream();
  // Two different refusals: the stream lacks an interface the control asks for, while the sequence
  // gets past that point and fails for want of a channel. Neither leaves key 101 behind.
  EXPECT_EQ(ctrl_->AddWindow(101, stream.query<com::IUnknown>().get()), com::E_NOINTERFACE);
  EXPECT_EQ(ctrl_->AddWindow(101, sequence_.get()), com::E_INVALIDARG);  // no GetChannel
  EXPECT_EQ(ctrl_->SelectWindow(101), com::E_INVALIDARG);
}

TEST_F(SelectorCalls, WithoutASequenceTheRowsShowTheWindowsOnly) {
  AddWindows({{2, 0}});
  ASSERT_EQ(ctrl_->SetSequence(nullptr), com::S_OK);
  const std::vector<std::u16string> texts = HoverTexts();
  ASSERT_EQ(texts.size(), 1u);
  // Without a document there is no program, priority or MIP to read. The row falls back to the
  // name of program 0, so the window that showed Synth now shows Piano, and the channels without a
  // window are gone.
  EXPECT_EQ(texts[0], u"Piano, channel 1");
}

TEST_F(SelectorCalls, CloseDropsEverythingAndRefusesLaterCalls) {
  AddWindows({{2, 0}});
  // A QPointer turns null when its widget is destroyed, which shows that Close destroys the widget
  // at once when called outside an event.
  QPointer<QWidget> widget = widget_;
  ASSERT_EQ(ctrl_->Close(), com::S_OK);
  EXPECT_TRUE(widget.isNull());
  // Closing twice is harmless and answers S_FALSE, while the other calls tried after Close answer
  // E_UNEXPECTED.
  EXPECT_EQ(ctrl_->Close(), com::S_FALSE);
  EXPECT_EQ(ctrl_->Refresh(), com::E_UNEXPECTED);
  EXPECT_EQ(ctrl_->SetSequence(sequence_.get()), com::E_UNEXPECTED);
  EXPECT_EQ(ctrl_->SelectWindow(100), com::E_UNEXPECTED);
  QWidget* again = nullptr;
  EXPECT_EQ(ctrl_.query<selector::ISelectorView>()->GetWidget(&again), com::E_UNEXPECTED);
  EXPECT_EQ(again, nullptr);
  // The widget no longer exists, so the fixture must not go on pointing at it.
  widget_ = nullptr;
}

}  // namespace
}  // namespace selector_test
