#pragma once
// What the SelectorCtrl tests share: the control created by class identifier from the built
// component library (registered into a classes registry of the test's own), a sink that writes
// down every event it gets in order ("Transport(1)"), stand-ins for the windows' editing
// controls that answer the members the control reads by name, and the shipped SP-MIDI sample
// and 4-voice profile.

#include <gtest/gtest.h>

#include <QPoint>
#include <QString>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/com/com_ptr.h"
#include "platform/com/dispatch_sink.h"
#include "platform/com/dispatch_table.h"
#include "ringsmith/profiles/phone_profile.h"
#include "selector/selector_ctrl.h"
#include "selector/selector_ctrl_events.h"
#include "selector/selector_view.h"
#include "tests/support/temp_dir.h"
#include "tonebase/midi_sequence.h"

class QWidget;
class QAbstractScrollArea;

namespace selector_test {

inline constexpr const char* kLibraryPath = SELECTOR_LIBRARY_PATH;
inline constexpr const char* kSourceDir = RINGSMITH_SOURCE_DIR;

std::filesystem::path SamplePath();      // resources/samples/ringsmith-polyphony.mid
std::filesystem::path PipProfilePath();  // resources/profiles/Kestrel Pip.ini

// Every event the control raised, in order, e.g. "GoToWindowEvent(7,-1)", "ShowStatusText(...)".
// InstrumentName calls are kept apart in `names_asked`: the control asks them while it reads its
// rows, not for a gesture. It answers names from the profile, when one is given.
class RecordingSink final : public com::DispatchSink<selector::ISelectorCtrlEvents> {
 public:
  std::vector<std::string> log;
  std::vector<int> names_asked;
  const ringsmith::profiles::PhoneProfile* profile = nullptr;
  // Whether ShowStatusText is written down (the hover texts are many).
  bool record_status_text = true;

  com::HRESULT GoToTrackEvent(std::uint32_t track, std::int32_t channel,
                              std::int32_t event) override;
  com::HRESULT GoToWindowEvent(std::int32_t key, std::int32_t event) override;
  com::HRESULT ShowStatusText(com::BSTR text) override;
  com::HRESULT ReturnFocus() override;
  com::HRESULT OpenFile(com::BSTR path) override;
  com::HRESULT HidePane() override;
  com::HRESULT Transport(std::int32_t action) override;
  com::HRESULT OpenChannel(std::uint32_t track, std::uint8_t channel) override;
  com::HRESULT InstrumentProperties(std::int32_t key, std::int32_t program_change) override;
  com::HRESULT InstrumentName(std::int32_t program, com::BSTR* name) override;
  com::HRESULT ClearMuteSolo() override;
  com::HRESULT SkipMarkers(std::int32_t direction) override;
  com::HRESULT MergeTracks(std::uint32_t source, std::uint32_t target) override;
  com::HRESULT RemoveChannel(std::int32_t key, std::int32_t program_change) override;
  com::HRESULT SetPriority(std::int32_t key, std::int32_t priority) override;

  // The last status text, recorded or not.
  std::u16string status;
  // Called after each event but InstrumentName and ShowStatusText is written down: what a host
  // does in its handler.
  std::function<void()> after;

 private:
  void Record(std::string call);
};

// The members of a window's editing control that the selector reads by name.
struct IWindowControlStandIn : com::IDispatch {
  using Base = com::IDispatch;
  static constexpr com::IID iid = com::make_guid("{5E0C2A41-7B7D-4C8E-9E0B-2B9C4F1D6A10}");
  static const com::DispatchTable& dispatch_table();
  virtual com::HRESULT GetChannel(std::int32_t* channel) = 0;
  virtual com::HRESULT GetTrackID(std::uint32_t* track) = 0;
  virtual com::HRESULT GetMute(std::int32_t* mute) = 0;
  virtual com::HRESULT GetSolo(std::int32_t* solo) = 0;
};

class WindowControl final : public com::DispatchSink<IWindowControlStandIn> {
 public:
  WindowControl(std::int32_t channel, std::uint32_t track) : channel(channel), track(track) {}
  com::HRESULT GetChannel(std::int32_t* out) override;
  com::HRESULT GetTrackID(std::uint32_t* out) override;
  com::HRESULT GetMute(std::int32_t* out) override;
  com::HRESULT GetSolo(std::int32_t* out) override;

  std::int32_t channel;
  std::uint32_t track;
  bool mute = false;
  bool solo = false;
};

// A control that only names its channel, as the documented minimum.
struct IChannelOnlyStandIn : com::IDispatch {
  using Base = com::IDispatch;
  static constexpr com::IID iid = com::make_guid("{0B1F5D7E-3C84-4F2B-A1E6-94D0C7E8B352}");
  static const com::DispatchTable& dispatch_table();
  virtual com::HRESULT GetChannel(std::int32_t* channel) = 0;
};

class ChannelOnlyControl final : public com::DispatchSink<IChannelOnlyStandIn> {
 public:
  explicit ChannelOnlyControl(std::int32_t channel) : channel(channel) {}
  com::HRESULT GetChannel(std::int32_t* out) override;
  std::int32_t channel;
};

// One (track, channel) of a sequence, in the order a document opens its windows.
struct TrackChannel {
  std::uint32_t track_id;
  std::uint8_t channel;
};
std::vector<TrackChannel> TrackChannels(tonebase::IMIDISequence& sequence);

// A new sequence of the library, loaded from path (empty: left new).
com::ComPtr<tonebase::IMIDISequence> LoadSequence(const std::filesystem::path& path);

// The fixture: a registered library, the control created by class identifier, its widget shown
// at a fixed size, and a recording sink connected to its events.
class SelectorTest : public testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // Registers a window for each (track, channel) of sequence, keys 100, 101, ..., in the order
  // given, each with a WindowControl; answers the controls.
  std::vector<com::ComPtr<WindowControl>> AddWindows(const std::vector<TrackChannel>& windows);

  QAbstractScrollArea& List();
  QWidget& Button(const QString& accessible_name);
  struct RowSpan {
    int top;
    int bottom;
    std::u16string text;
  };
  // The rows from top to bottom with the status text each gives under the pointer.
  std::vector<RowSpan> RowSpans();
  // The centre of row index in the list's viewport, found by hovering as a user would: the row
  // under the pointer names itself through the status text.
  QPoint RowCentre(int index);
  // The status texts of every row, top to bottom, by hovering over each.
  std::vector<std::u16string> HoverTexts();
  void ClearLog() { sink_->log.clear(); }
  const std::vector<std::string>& Log() const { return sink_->log; }

  test_support::TempDir config_;
  test_support::ScopedEnv env_{"RINGSMITH_CONFIG_DIR", config_.path().string()};
  com::ComPtr<selector::ISelectorCtrl> ctrl_;
  com::ComPtr<RecordingSink> sink_;
  std::uint32_t cookie_ = 0;
  QWidget* widget_ = nullptr;
  ringsmith::profiles::PhoneProfile profile_;
};

// The library's exports, loaded once by path.
struct LibraryEntries {
  com::HRESULT (*get_class_object)(const com::CLSID&, const com::IID&, void**) = nullptr;
  com::HRESULT (*can_unload_now)() = nullptr;
  com::HRESULT (*register_server)() = nullptr;
  com::HRESULT (*unregister_server)() = nullptr;
};
const LibraryEntries& Library();

}  // namespace selector_test
