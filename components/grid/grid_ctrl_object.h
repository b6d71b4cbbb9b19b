#pragma once
// CGridCtrl, the grid component's object: IGridCtrl for the document window, IGridHost for the
// widget, keys and commands, and a connection point for IGridCtrlEvents. It listens to its
// track's notifications, marks the events they name in its channel index and repaints once the
// current call has finished, so every picture comes from the track as it is.

#include <cstdint>
#include <memory>

#include <QObject>
#include <QPointer>

#include "components/grid/channel_index.h"
#include "components/grid/grid_editor.h"
#include "components/grid/grid_notifier.h"
#include "components/grid/grid_state.h"
#include "components/grid/grid_view.h"
#include "grid/grid_ctrl.h"
#include "grid/grid_ctrl_events.h"
#include "grid/grid_host.h"
#include "platform/com/com_ptr.h"
#include "platform/com/connection.h"
#include "platform/com/object.h"
#include "tonebase/midi_track.h"

namespace grid {

class TrackListener;

class CGridCtrl final : public com::ConnectionPointContainer<
                            com::Object<IGridCtrl, IGridHost, com::IConnectionPointContainer>>,
                        private GridNotifier,
                        private GridServices {
 public:
  CGridCtrl();
  ~CGridCtrl() override;

  // --- IGridCtrl ------------------------------------------------------------------------------
  com::HRESULT AttachTrack(tonebase::IMIDITrack* track, std::int32_t channel) override;
  com::HRESULT Detach() override;
  com::HRESULT SetChannel(std::int32_t channel) override;
  com::HRESULT GetChannel(std::int32_t* channel) override;
  com::HRESULT SetPlayPosition(std::int32_t time) override;
  com::HRESULT GetZoom(double* factor) override;
  com::HRESULT ScrollTo(std::int32_t time, std::int32_t pitch) override;
  com::HRESULT GetOption(std::int32_t* value) override;
  com::HRESULT ToggleOption(std::int32_t option) override;
  com::HRESULT Reload() override;
  com::HRESULT SetSelection(std::int32_t start, std::int32_t end) override;
  com::HRESULT HasSelection(std::int32_t* flag) override;
  com::HRESULT SetPercussionName(std::int32_t note, com::BSTR text) override;
  com::HRESULT Zoom(double factor) override;
  com::HRESULT SetMarker(std::int32_t id, std::int32_t time) override;
  com::HRESULT GetEditMode(std::int32_t* mode) override;
  com::HRESULT SetEditMode(std::int32_t mode) override;
  com::HRESULT GetCursorTime(std::int32_t* time) override;
  com::HRESULT SetMute(std::int32_t flag) override;
  com::HRESULT SetSolo(std::int32_t flag) override;
  com::HRESULT Update(std::int32_t reserved, std::int32_t length_changed) override;
  com::HRESULT GetVisibleRange(std::int32_t* first_time, std::int32_t* top_pitch,
                               std::int32_t* last_time, std::int32_t* bottom_pitch) override;
  com::HRESULT SetSplitterDepth(std::int32_t pixels) override;

  // --- IGridHost ------------------------------------------------------------------------------
  com::HRESULT CreateWidget(QWidget* parent, QWidget** widget) override;
  com::HRESULT GetWidget(QWidget** widget) override;
  com::HRESULT KeyDown(std::int32_t key, std::int32_t modifiers, std::int32_t* used) override;
  com::HRESULT QueryCommand(std::int32_t command, std::int32_t* enabled) override;
  com::HRESULT Exec(std::int32_t command) override;
  com::HRESULT SetClipboard(IGridClipboard* clipboard) override;

  // --- From the track listener ----------------------------------------------------------------
  void TrackEventChanged(std::uint32_t event_id, std::int32_t channel);
  void TrackReplaced();

 private:
  // GridNotifier: each raises the event of the same name on every connected sink.
  void PositionChanged(std::int32_t time) override;
  void PitchUnderPointer(std::int32_t pitch, std::int32_t velocity) override;
  void DataChanged() override;
  void ProgramInEffect(std::int32_t event_id) override;
  void StateChanged(std::int32_t kind) override;
  void FileDropped(std::u16string_view path) override;
  void EditBegins(std::u16string_view name) override;
  void Clicked() override;
  void NoteTouched(std::int32_t event_id) override;
  void TimeSelection(std::int32_t start, std::int32_t end) override;
  void ProgramChangeAsked(std::int32_t time, std::int32_t event_id) override;
  void MarkerChanged(std::int32_t id, std::int32_t time) override;
  void ControllerUnderPointer(std::int32_t kind, std::int32_t value) override;
  void ClipboardChanged() override;
  void LowerPaneResized(std::int32_t pixels) override;
  void PlayPauseAsked() override;

  // GridServices
  void RefreshIndex() override;
  IGridClipboard& Clipboard() override;
  com::ComPtr<IGridDragData> DragData() override;

  template <auto Member, class... Args>
  void Fire(Args&&... args);

  com::HRESULT ReadSequence();
  void ScheduleFlush();
  // Brings the index up to date after notifications, drops selected notes that went, repaints
  // and tells the host that the data changed.
  void Flush();
  void Repaint();
  std::pair<double, double> VisibleTicks() const;
  int RowsVisible() const;

  com::ConnectionPointFor<IGridCtrlEvents> events_{*this};
  GridState state_;
  ChannelIndex index_;
  GridEditor editor_{index_, *this};
  com::ComPtr<tonebase::IMIDITrack> track_;
  com::ComPtr<TrackListener> listener_;
  com::Connection track_events_;
  com::ComPtr<IGridClipboard> clipboard_;
  QPointer<GridView> view_;
  // Pending flushes are bound to it and die with the object.
  std::unique_ptr<QObject> anchor_;
  bool flush_pending_ = false;
  bool reload_pending_ = false;
};

}  // namespace grid
