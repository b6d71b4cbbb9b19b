// What a refresh of the side-pane control costs: the control, created by class identifier, reads
// every row again from a sequence of 16 channels (one track each, a window each, SP-MIDI
// priorities, three program changes a channel) with a host that names the instruments. The
// argument is the number of notes per channel.

#include <benchmark/benchmark.h>

#include <dlfcn.h>
#include <stdlib.h>

#include <cstdio>
#include <string>

#include "platform/com/com_ptr.h"
#include "platform/com/connection_point.h"
#include "platform/com/create_instance.h"
#include "platform/com/dispatch_sink.h"
#include "platform/registry/registry.h"
#include "selector/selector_ctrl.h"
#include "selector/selector_ctrl_events.h"
#include "selector/selector_identifiers.h"
#include "tonebase/midi_track.h"
#include "tonebase/sequence/midi_sequence.h"

namespace {

using com::HRESULT;

// What the benchmark's window objects offer the control. The dispatch table publishes both getters
// under ids 1 and 2, so they can be reached through IDispatch as well as by a direct virtual call.
struct INamedChannel : com::IDispatch {
  using Base = com::IDispatch;
  static constexpr com::IID iid = com::make_guid("{7D1E9C52-40A4-4E53-9B8B-62F0A4C1D3E7}");
  // The table is a function-local static, built on the first call and shared by all objects
  // afterwards.
  static const com::DispatchTable& dispatch_table() {
    static const com::DispatchTable table(
        iid, "INamedChannel",
        {com::dispatch_method<&INamedChannel::GetChannel>(1, "GetChannel"),
         com::dispatch_method<&INamedChannel::GetTrackID>(2, "GetTrackID")});
    return table;
  }
  virtual HRESULT GetChannel(std::int32_t* channel) = 0;
  virtual HRESULT GetTrackID(std::uint32_t* track) = 0;
};

// Stands in for an open window: it answers with the channel and track id fixed at construction, so
// its replies cost next to nothing in the measured refresh.
class WindowControl final : public com::DispatchSink<INamedChannel> {
 public:
  WindowControl(std::int32_t channel, std::uint32_t track) : channel_(channel), track_(track) {}
  HRESULT GetChannel(std::int32_t* out) override {
    *out = channel_;
    return com::S_OK;
  }
  HRESULT GetTrackID(std::uint32_t* out) override {
    *out = track_;
    return com::S_OK;
  }

 private:
  std::int32_t channel_;
  std::uint32_t track_;
};

// A host that answers the names and nothing else.
class NamingHost final : public com::DispatchSink<selector::ISelectorCtrlEvents> {
 public:
  HRESULT GoToTrackEvent(std::uint32_t, std::int32_t, std::int32_t) override { return com::S_OK; }
  HRESULT GoToWindowEvent(std::int32_t, std::int32_t) override { return com::S_OK; }
  HRESULT ShowStatusText(com::BSTR) override { return com::S_OK; }
  HRESULT ReturnFocus() override { return com::S_OK; }
  HRESULT OpenFile(com::BSTR) override { return com::S_OK; }
  HRESULT HidePane() override { return com::S_OK; }
  HRESULT Transport(std::int32_t) override { return com::S_OK; }
  HRESULT OpenChannel(std::uint32_t, std::uint8_t) override { return com::S_OK; }
  HRESULT InstrumentProperties(std::int32_t, std::int32_t) override { return com::S_OK; }
  // Program 5 gives "Instrument 5". The text is plain ASCII, so widening it char by char gives
  // correct UTF-16. The string is built anew for each request, and that cost is part of any
  // refresh that asks for names.
  HRESULT InstrumentName(std::int32_t program, com::BSTR* name) override {
    const std::string text = "Instrument " + std::to_string(program);
    return com::Bstr(std::u16string(text.begin(), text.end())).copy_to(name);
  }
  HRESULT ClearMuteSolo() override { return com::S_OK; }
  HRESULT SkipMarkers(std::int32_t) override { return com::S_OK; }
  HRESULT MergeTracks(std::uint32_t, std::uint32_t) override { return com::S_OK; }
  HRESULT RemoveChannel(std::int32_t, std::int32_t) override { return com::S_OK; }
  HRESULT SetPriority(std::int32_t, std::int32_t) override { return com::S_OK; }
};

// The work runs once per process, and its result, failure included, is kept in the static. Later
// calls, such as those for the other note counts, only read it.
bool RegisterLibrary() {
  static const bool registered = [] {
    // An array rather than a pointer to a literal, because mkdtemp writes the generated name into
    // it.
    char folder[] = "/tmp/selector-bench-XXXXXX";
    if (!::mkdtemp(folder)) return false;
    ::setenv("RINGSMITH_CONFIG_DIR", folder, 1);
    // Comes after the configuration folder is redirected and before the library registers itself,
    // so that the registration is made against the scratch folder and not the user's own settings.
    registry::reload();
    // RTLD_NOW resolves the symbols while loading, so an unresolved function fails here and not in
    // the middle of a run. The handle is not closed, which keeps the library loaded for the rest
    // of the process.
    void* library = ::dlopen(SELECTOR_LIBRARY_PATH, RTLD_NOW | RTLD_LOCAL);
    if (!library) return false;
    // dlsym answers null when the export is absent, so the pointer is tested before it is called.
    auto register_server = reinterpret_cast<HRESULT (*)()>(::dlsym(library, "DllRegisterServer"));
    return register_server && com::succeeded(register_server());
  }();
  return registered;
}

void Refresh(benchmark::State& state) {
  if (!RegisterLibrary()) {
    state.SkipWithError("cannot register the selector library");
    return;
  }
  const auto notes = static_cast<std::uint32_t>(state.range(0));
  auto sequence = com::make<tonebase::CMIDISequence>().query<tonebase::IMIDISequence>();
  com::ComPtr<selector::ISelectorCtrl> ctrl;
  // Creation goes through the class identifier, which is why registration has to succeed first.
  if (com::failed(com::CoCreateInstance(selector::CLSID_SelectorCtrl, nullptr,
                                        com::CLSCTX_INPROC_SERVER, selector::ISelectorCtrl::iid,
                                        ctrl.put_void()))) {
    state.SkipWithError("cannot create the control");
    return;
  }
  auto host = com::make<NamingHost>();
  com::ComPtr<com::IConnectionPoint> point;
  // The host is connected before the control receives its sequence, so names can be answered from
  // the first read on.
  ctrl.query<com::IConnectionPointContainer>()->FindConnectionPoint(
      selector::ISelectorCtrlEvents::iid, point.put());
  std::uint32_t cookie = 0;
  // The cast picks the event interface's pointer out of the host object. The cookie identifies
  // this connection and is needed again for Unadvise.
  point->Advise(static_cast<selector::ISelectorCtrlEvents*>(host.get()), &cookie);
  std::vector<com::ComPtr<WindowControl>> controls;
  for (std::uint8_t channel = 0; channel < 16; ++channel) {
    com::ComPtr<tonebase::IMIDITrack> track;
    // The new sequence already has a track 0, which serves channel 0. Adding one for each of the
    // other 15 channels gives 16 tracks in all.
    if (channel == 0) {
      sequence->GetTrack(0, track.put());
    } else {
      sequence->AddTrack(track.put());
    }
    std::uint32_t track_id = 0;
    track->get_TrackID(&track_id);
    com::ComPtr<tonebase::IMIDIEvent> event;
    // Places the changes at the start, the middle and just past the last note's start: with 100
    // notes, at ticks 0, 6,000 and 12,000. Programs run from channel * 3, so the 16 channels use 0
    // to 47 without a repeat.
    for (std::uint32_t change = 0; change < 3; ++change)
      track->InsertChannelEvent(tonebase::mcProgramChange, channel, change * notes * 60,
                                static_cast<std::uint8_t>(channel * 3 + change), 0, event.put());
    com::ComPtr<tonebase::IMIDIChannelEvent> note;
    // Notes start every 120 ticks and last 240, so two overlap on a channel for most of its
    // length, up to 32 over the 16 channels. A pitch returns only after 12 notes, or 1,440 ticks,
    // so a note never overlaps another of its own pitch.
    for (std::uint32_t i = 0; i < notes; ++i)
      track->InsertNote(channel, i * 120, i * 120 + 240, 60 + i % 12, 100, note.put());
    sequence->PutSPPriority(channel, 99);
    // This vector holds a reference to each window object until after Close; AddWindow below is
    // passed plain pointers.
    controls.push_back(com::make<WindowControl>(channel, track_id));
  }
  // The sequence is complete before it is handed over, so the control sees no edits while the
  // benchmark runs.
  ctrl->SetSequence(sequence.get());
  ctrl->SetPolyphonyLimit(24, 1);
  for (std::int32_t key = 0; key < 16; ++key)
    ctrl->AddWindow(key, static_cast<INamedChannel*>(controls[key].get()));
  for (auto _ : state)
    benchmark::DoNotOptimize(ctrl->Refresh());
  // An item is one note: 16 * 100 = 1,600 per refresh for the smallest argument. Time per item
  // that stays level from 100 to 10,000 notes means the cost grows in proportion to the notes.
  state.SetItemsProcessed(state.iterations() * 16 * notes);
  // The host is disconnected before the control closes, so closing cannot raise events on it.
  point->Unadvise(cookie);
  ctrl->Close();
}
BENCHMARK(Refresh)->Arg(100)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

}  // namespace
