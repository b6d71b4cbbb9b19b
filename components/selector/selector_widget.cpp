/*
 * Builds the transport bar, the summary line and the instrument list, and ties them to one
 * SelectorCommands object. A click only sends a command out through that object; the accents
 * change when setTransportState or setMuteIndicator is called, not in the click handlers. A
 * snapshot goes to the list first and the summary text is then worked out from what the list
 * holds, so the widget keeps no snapshot of its own.
 */
#include "components/selector/selector_widget.h"

#include <QBoxLayout>
#include <QLabel>

#include "selector/selector_transport.h"

namespace selector {

SelectorWidget::SelectorWidget(SelectorCommands& commands, QWidget* parent)
    : QWidget(parent), commands_(commands) {
  using Glyph = TransportButton::Glyph;
  previous_ = new TransportButton(Glyph::previous_marker, QStringLiteral("Previous Marker"), this);
  stop_ = new TransportButton(Glyph::stop, QStringLiteral("Stop"), this);
  play_ = new TransportButton(Glyph::play, QStringLiteral("Play"), this);
  pause_ = new TransportButton(Glyph::pause, QStringLiteral("Pause"), this);
  next_ = new TransportButton(Glyph::next_marker, QStringLiteral("Next Marker"), this);
  mute_solo_ = new TransportButton(Glyph::mute_solo, QStringLiteral("Clear Mute and Solo"), this);
  previous_->setToolTip(QStringLiteral("Previous Marker (Shift: two markers)"));
  next_->setToolTip(QStringLiteral("Next Marker (Shift: two markers)"));
  // Stays disabled until setMuteIndicator(true), which lights and enables the button together.
  mute_solo_->setEnabled(false);
  summary_ = new QLabel(this);
  summary_->setContentsMargins(6, 0, 6, 0);
  summary_->setTextFormat(Qt::PlainText);
  summary_->setForegroundRole(QPalette::PlaceholderText);
  // The list must exist before updateSummary runs at the end of the constructor, because that call
  // reads the list's snapshot.
  list_ = new InstrumentListView(commands, this);

  auto* bar = new QHBoxLayout;
  bar->setContentsMargins(6, 6, 6, 4);
  bar->setSpacing(3);
  for (TransportButton* button : {previous_, stop_, play_, pause_, next_})
    bar->addWidget(button);
  bar->addStretch(1);
  bar->addWidget(mute_solo_);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(2);
  layout->addLayout(bar);
  layout->addWidget(summary_);
  layout->addWidget(list_, 1);

  // Both marker connections hold their own copy of this local lambda, since the original is gone
  // once the constructor returns. The modifiers are read from the button passed in, as each button
  // records its own.
  const auto marker = [this](TransportButton* button, std::int32_t one) {
    // A shifted click moves two markers at once.
    if (button->clickModifiers() & Qt::ShiftModifier) {
      commands_.SkipMarkers(one);
    } else {
      commands_.Transport(one);
    }
  };
  connect(previous_, &QAbstractButton::clicked, this,
          [this, marker] { marker(previous_, kTransportActionPreviousMarker); });
  connect(next_, &QAbstractButton::clicked, this,
          [this, marker] { marker(next_, kTransportActionNextMarker); });
  connect(stop_, &QAbstractButton::clicked, this,
          [this] { commands_.Transport(kTransportActionStop); });
  connect(play_, &QAbstractButton::clicked, this,
          [this] { commands_.Transport(kTransportActionPlay); });
  connect(pause_, &QAbstractButton::clicked, this,
          [this] { commands_.Transport(kTransportActionPause); });
  connect(mute_solo_, &QAbstractButton::clicked, this, [this] { commands_.ClearMuteSolo(); });

  setTransportState(kTransportStopped);
  updateSummary();
}

TransportButton& SelectorWidget::button(TransportButton::Glyph glyph) {
  using Glyph = TransportButton::Glyph;
  switch (glyph) {
    case Glyph::previous_marker:
      return *previous_;
    case Glyph::stop:
      return *stop_;
    case Glyph::play:
      return *play_;
    case Glyph::pause:
      return *pause_;
    case Glyph::next_marker:
      return *next_;
    case Glyph::mute_solo:
      break;
  }
  return *mute_solo_;
}

void SelectorWidget::setSnapshot(SelectorSnapshot snapshot) {
  list_->setSnapshot(std::move(snapshot));
  updateSummary();
}

// At most one of the three buttons is lit; a state that matches none of the constants leaves them
// all unlit.
void SelectorWidget::setTransportState(std::int32_t state) {
  stop_->setActive(state == kTransportStopped);
  play_->setActive(state == kTransportPlaying);
  pause_->setActive(state == kTransportPaused);
}

void SelectorWidget::setMuteIndicator(bool on) {
  mute_solo_->setActive(on);
  mute_solo_->setEnabled(on);
}

// Masked rows are counted only while the limit is in force, and a count of zero is left out. With
// SP-MIDI, a limit of 24 and three masked rows the line reads "SP-MIDI · limit 24 voices · 3
// masked".
void SelectorWidget::updateSummary() {
  const SelectorSnapshot& s = list_->snapshot();
  QString text = s.sp_midi ? QStringLiteral("SP-MIDI") : QStringLiteral("No SP-MIDI priorities");
  if (s.limit_in_force) {
    text += QStringLiteral(" \u00b7 limit %1 voices").arg(s.limit);
    int masked = 0;
    for (const InstrumentRow& row : s.rows)
      masked += row.masked ? 1 : 0;
    if (masked > 0) text += QStringLiteral(" \u00b7 %1 masked").arg(masked);
  }
  summary_->setText(text);
}

}  // namespace selector
