#pragma once
// The control's widget as the host embeds it: the transport buttons (previous marker, stop,
// play, pause, next marker) with the transport's state, the mute-and-solo indicator, a line on
// the document's SP-MIDI state and the polyphony limit, and the list of instruments. It shows
// what the control gives it and passes every request to SelectorCommands.

#include <QWidget>

#include "components/selector/instrument_list_view.h"
#include "components/selector/instrument_row.h"
#include "components/selector/selector_commands.h"
#include "components/selector/transport_button.h"

class QLabel;

namespace selector {

class SelectorWidget : public QWidget {
 public:
  SelectorWidget(SelectorCommands& commands, QWidget* parent = nullptr);

  void setSnapshot(SelectorSnapshot snapshot);
  // 0 stopped, 1 playing, 2 paused.
  void setTransportState(std::int32_t state);
  void setMuteIndicator(bool on);

  InstrumentListView& list() { return *list_; }
  TransportButton& button(TransportButton::Glyph glyph);
  QLabel& summary() { return *summary_; }

 private:
  void updateSummary();

  SelectorCommands& commands_;
  TransportButton* previous_;
  TransportButton* stop_;
  TransportButton* play_;
  TransportButton* pause_;
  TransportButton* next_;
  TransportButton* mute_solo_;
  QLabel* summary_;
  InstrumentListView* list_;
};

}  // namespace selector
