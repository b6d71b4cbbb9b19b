#pragma once
// The control's knowledge of the document: the sequence, the registered windows with what each
// window's editing control last said about it, and the polyphony limit. Build() turns that into
// the rows the view shows, reading the sequence through its public interfaces only. Free of Qt.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "components/selector/instrument_row.h"
#include "components/selector/window_control.h"
#include "platform/com/com_ptr.h"
#include "platform/com/dispatch.h"
#include "platform/com/hresult.h"
#include "selector/selector_ctrl.h"
#include "tonebase/midi_sequence.h"

namespace selector {

class SelectorModel {
 public:
  // The host's instrument name for a program 0 to 127; empty when the host gives none.
  using NameLookup = std::function<std::optional<std::u16string>(std::uint8_t program)>;

  void SetSequence(com::ComPtr<tonebase::IMIDISequence> sequence);
  void SetPolyphonyLimit(std::int32_t limit, bool in_force);
  // Forgets the sequence and every window.
  void Clear();

  // As ISelectorCtrl::AddWindow: reads the control first; a failure registers nothing.
  com::HRESULT AddWindow(WindowKey key, com::ComPtr<com::IUnknown> control);
  // False for an unknown key.
  bool RemoveWindow(WindowKey key);
  // Reads the window's control again; reset also makes the row new again. False for an unknown
  // key; a control that no longer gives a channel keeps the state read before.
  bool UpdateWindow(WindowKey key, bool reset);
  // Reads every window's control again.
  void UpdateAllWindows();

  bool HasWindow(WindowKey key) const;
  // Whether the user has gone to the window from the control since it was added or reset.
  std::optional<bool> Visited(WindowKey key) const;
  void MarkVisited(WindowKey key);

  // The rows: one per window in registration order, sorted by SP-MIDI priority (rows without
  // one last) when the sequence is SP-MIDI; then the document's channels that no window shows.
  SelectorSnapshot Build(const NameLookup& names) const;

 private:
  struct Window {
    WindowKey key;
    com::ComPtr<com::IUnknown> control;
    WindowControlState state;
    bool visited = false;
  };

  Window* Find(WindowKey key);
  const Window* Find(WindowKey key) const;

  com::ComPtr<tonebase::IMIDISequence> sequence_;
  std::vector<Window> windows_;  // in registration order
  std::int32_t limit_ = -1;
  bool limit_in_force_ = false;
};

}  // namespace selector
