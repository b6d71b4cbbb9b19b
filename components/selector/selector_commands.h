#pragma once
// What the user asks for in the control's widget, one member per outgoing event: the widget calls
// these and the control raises the numbered events for them. Keeping the widget on this small
// interface lets it be drawn and driven without the component around it.

#include <cstdint>
#include <string_view>

#include "selector/selector_ctrl.h"

namespace selector {

class SelectorCommands {
 public:
  virtual void GoToTrackEvent(std::uint32_t track_id, std::uint8_t channel,
                              std::int32_t event_id) = 0;
  virtual void GoToWindowEvent(WindowKey key, std::int32_t event_id) = 0;
  virtual void ShowStatusText(std::u16string_view text) = 0;
  virtual void ReturnFocus() = 0;
  virtual void OpenFile(std::u16string_view path) = 0;
  virtual void HidePane() = 0;
  virtual void Transport(std::int32_t action) = 0;
  virtual void OpenChannel(std::uint32_t track_id, std::uint8_t channel) = 0;
  virtual void InstrumentProperties(WindowKey key, std::int32_t program_change_id) = 0;
  virtual void ClearMuteSolo() = 0;
  virtual void SkipMarkers(std::int32_t direction) = 0;
  virtual void MergeTracks(WindowKey source, WindowKey target) = 0;
  virtual void RemoveChannel(WindowKey key, std::int32_t program_change_id) = 0;
  virtual void SetPriority(WindowKey key, std::int32_t priority) = 0;
  // The user selected another row (not an event: the host asks with GetCurrentWindow).
  virtual void CurrentRowChanged(WindowKey key) = 0;

 protected:
  ~SelectorCommands() = default;
};

}  // namespace selector
