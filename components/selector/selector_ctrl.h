#pragma once
// CSelectorCtrl, the side-pane control as a component object: ISelectorCtrl for the host's
// calls, ISelectorView for its widget, and one connection point for ISelectorCtrlEvents. It
// keeps the model of the document's windows, hands the widget a new snapshot whenever the host
// tells it something changed, and turns what the user does in the widget into numbered events.
// Made by the library's class object; lives on the thread that runs the widgets.

#include <QPointer>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "components/selector/selector_commands.h"
#include "components/selector/selector_model.h"
#include "components/selector/selector_widget.h"
#include "platform/com/connection_point.h"
#include "platform/com/dispatch_object.h"
#include "platform/com/object.h"
#include "selector/selector_ctrl.h"
#include "selector/selector_ctrl_events.h"
#include "selector/selector_view.h"

namespace selector {

class CSelectorCtrl final
    : public com::ConnectionPointContainer<
          com::Object<com::Dispatch<ISelectorCtrl>, ISelectorView, com::IConnectionPointContainer>>,
      private SelectorCommands {
 public:
  CSelectorCtrl();
  ~CSelectorCtrl() override;

  // ISelectorCtrl
  com::HRESULT SetSequence(tonebase::IMIDISequence* sequence) override;
  com::HRESULT Close() override;
  com::HRESULT RemoveWindow(WindowKey key) override;
  com::HRESULT SelectWindow(WindowKey key) override;
  com::HRESULT AddWindow(WindowKey key, com::IUnknown* control) override;
  com::HRESULT ResetWindow(WindowKey key) override;
  com::HRESULT QueryWindow(WindowKey key, std::int32_t* answer) override;
  com::HRESULT Refresh() override;
  com::HRESULT SetTransportState(std::int32_t state) override;
  com::HRESULT SetPolyphonyLimit(std::int32_t limit, std::int32_t in_force) override;
  com::HRESULT UpdateWindow(WindowKey key) override;
  com::HRESULT SetMuteIndicator(std::int32_t on) override;
  com::HRESULT GetCurrentWindow(WindowKey* key) override;
  com::HRESULT GetTransportState(std::int32_t* state) override;

  // ISelectorView
  com::HRESULT GetWidget(QWidget** widget) override;

 private:
  // SelectorCommands: each raises its event.
  void GoToTrackEvent(std::uint32_t track_id, std::uint8_t channel, std::int32_t event_id) override;
  void GoToWindowEvent(WindowKey key, std::int32_t event_id) override;
  void ShowStatusText(std::u16string_view text) override;
  void ReturnFocus() override;
  void OpenFile(std::u16string_view path) override;
  void HidePane() override;
  void Transport(std::int32_t action) override;
  void OpenChannel(std::uint32_t track_id, std::uint8_t channel) override;
  void InstrumentProperties(WindowKey key, std::int32_t program_change_id) override;
  void ClearMuteSolo() override;
  void SkipMarkers(std::int32_t direction) override;
  void MergeTracks(WindowKey source, WindowKey target) override;
  void RemoveChannel(WindowKey key, std::int32_t program_change_id) override;
  void SetPriority(WindowKey key, std::int32_t priority) override;
  void CurrentRowChanged(WindowKey key) override;

  // Delivers one event to every sink. The control stays alive for the delivery, and a widget
  // that a sink makes the control drop meanwhile is deleted only once the gesture is over.
  template <auto Member, class... Args>
  void Raise(Args&&... args);
  // Event 11: the first sink that answers names the program.
  std::optional<std::u16string> AskInstrumentName(std::uint8_t program);
  // Rebuilds the rows and gives them to the widget.
  void Rebuild();
  void DropWidget();

  com::ConnectionPointFor<ISelectorCtrlEvents> events_{*this};
  SelectorModel model_;
  SelectorSnapshot snapshot_;
  QPointer<SelectorWidget> widget_;
  WindowKey current_ = kNoWindow;
  std::int32_t transport_state_ = 0;
  bool mute_indicator_ = false;
  bool closed_ = false;
};

}  // namespace selector
