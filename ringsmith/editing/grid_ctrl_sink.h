#pragma once
// CGridCtrlSink: hears the events of one window's grid and hands each to the window set with
// the window it came from, so that the reactions that concern the whole document live in one
// place. The window owns the sink; Unbind() before the window goes makes later calls no-ops.

#include "grid/grid_ctrl_events.h"
#include "platform/com/dispatch_sink.h"

namespace ringsmith::editing {

class CChildFrame;
class DocumentWindows;

class CGridCtrlSink final : public com::DispatchSink<grid::IGridCtrlEvents> {
 public:
  CGridCtrlSink(CChildFrame& window, DocumentWindows& owner) : window_(&window), owner_(&owner) {}
  void Unbind() { window_ = nullptr; }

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

 private:
  CChildFrame* window_;
  DocumentWindows* owner_;
};

}  // namespace ringsmith::editing
