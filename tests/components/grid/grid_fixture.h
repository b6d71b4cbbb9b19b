#pragma once
// A grid as the document window will hold one: the Tonebase library and the grid component
// registered in a classes registry of the test's own, a new sequence with one track made by
// class identifier, the grid created by class identifier, attached to the track and showing its
// widget in a top-level window. A recording sink writes down every grid event as text
// ("EditBegins(Draw Note)", "NoteTouched(1)") so that a test states exactly which came.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QPoint>
#include <QWidget>

#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "grid/grid_ctrl.h"
#include "grid/grid_ctrl_events.h"
#include "grid/grid_host.h"
#include "platform/com/com_ptr.h"
#include "platform/com/dispatch_sink.h"
#include "tests/support/temp_dir.h"
#include "tonebase/midi_sequence.h"
#include "tonebase/midi_track.h"

namespace grid_test {

class RecordingGridSink final : public com::DispatchSink<grid::IGridCtrlEvents> {
 public:
  // Events of these numbers are not written down (the pointer-hover events, by default none).
  std::set<int> skip;
  std::vector<std::string> log;

  com::HRESULT PositionChanged(std::int32_t time) override;
  com::HRESULT PitchUnderPointer(std::int32_t pitch, std::int32_t velocity) override;
  com::HRESULT DataChanged() override;
  com::HRESULT ProgramInEffect(std::int32_t event_id) override;
  com::HRESULT StateChanged(std::int32_t kind) override;
  com::HRESULT FileDropped(com::BSTR path) override;
  com::HRESULT EditBegins(com::BSTR name) override;
  com::HRESULT Clicked() override;
  com::HRESULT NoteTouched(std::int32_t event_id) override;
  com::HRESULT TimeSelection(std::int32_t start, std::int32_t end) override;
  com::HRESULT ProgramChangeAsked(std::int32_t time, std::int32_t event_id) override;
  com::HRESULT MarkerChanged(std::int32_t id, std::int32_t time) override;
  com::HRESULT ControllerUnderPointer(std::int32_t kind, std::int32_t value) override;
  com::HRESULT ClipboardChanged() override;
  com::HRESULT LowerPaneResized(std::int32_t pixels) override;
  com::HRESULT PlayPauseAsked() override;

  // The log since the last call, then empties it.
  std::vector<std::string> Take();

 private:
  void Record(int number, std::string text);
};

// A note as the track holds it.
struct TrackNote {
  std::uint32_t id, on, off;
  int pitch, velocity, channel;
  friend bool operator==(const TrackNote&, const TrackNote&) = default;
};
std::ostream& operator<<(std::ostream& out, const TrackNote& note);

// Registers both libraries once per registry folder; fails the test when one cannot be loaded.
void RegisterLibraries();
// Runs the posted work (the grid repaints and reports once the current call is done).
void Settle();

class GridFixture : public testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // Creates the grid by class identifier, attaches it to track_ on channel, shows its widget.
  void MakeGrid(std::int32_t channel = 0, QSize size = QSize(800, 500));
  // The same for tests of gestures and keys: the pointer-hover reports (3, 5, 15) depend on every
  // pixel the pointer crosses and are not written down; the log starts empty.
  void MakeEditingGrid();

  // Every note of the track, by on time.
  std::vector<TrackNote> Notes() const;
  std::uint32_t AddNote(std::uint32_t on, std::uint32_t off, int pitch, int velocity = 100,
                        int channel = 0);

  // The widget point over time and pitch in the note area, as the grid shows them now.
  QPoint At(double tick, int pitch) const;
  // The x of time in the lane and the y of a velocity there.
  QPoint LaneAt(double tick, int velocity) const;
  void Drag(QPoint from, QPoint to, Qt::KeyboardModifiers modifiers = {},
            Qt::MouseButton button = Qt::LeftButton);
  void Click(QPoint at, Qt::KeyboardModifiers modifiers = {},
             Qt::MouseButton button = Qt::LeftButton);
  void Key(int key, Qt::KeyboardModifiers modifiers = {});

  test_support::TempDir config_;
  std::unique_ptr<test_support::ScopedEnv> env_;
  com::ComPtr<tonebase::IMIDISequence> sequence_;
  com::ComPtr<tonebase::IMIDITrack> track_;
  com::ComPtr<grid::IGridCtrl> grid_;
  com::ComPtr<grid::IGridHost> host_;
  com::ComPtr<RecordingGridSink> sink_;
  std::uint32_t cookie_ = 0;
  std::unique_ptr<QWidget> window_;
  QWidget* widget_ = nullptr;
};

}  // namespace grid_test
