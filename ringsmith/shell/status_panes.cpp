/*
 * Creates the labels as children of the status bar, which owns them, so the bar must outlive this
 * object's use.
 */
#include "ringsmith/shell/status_panes.h"

#include <QLabel>
#include <QStatusBar>

namespace ringsmith::shell {

StatusPanes::StatusPanes(QStatusBar& bar, const QString& idle_text) {
  // The widths of panes 1 to 5 in pixels at the standard font; pane 0 takes what is left.
  static constexpr std::array<int, kCount> kWidths = {0, 200, 150, 300, 150, 200};
  bar.setSizeGripEnabled(true);
  for (int i = 0; i < kCount; ++i) {
    auto* label = new QLabel(&bar);
    label->setObjectName(QStringLiteral("pane%1").arg(i));
    label->setContentsMargins(6, 0, 6, 0);
    // Keeps text containing "<" from being read as markup.
    label->setTextFormat(Qt::PlainText);
    panes_[i] = label;
    if (i == kMessage) {
      bar.addWidget(label, 1);
    } else {
      // Scales with the font, multiplying before the integer division: at an average of 8 pixels,
      // 200 becomes 1600 / 7 = 228, with a maximum of 342.
      const int width = label->fontMetrics().averageCharWidth() * kWidths[i] / 7;
      label->setMinimumWidth(width);
      label->setMaximumWidth(width * 3 / 2);
      bar.addPermanentWidget(label);
    }
  }
  SetText(kMessage, idle_text);
}

void StatusPanes::SetText(int pane, const QString& text) {
  if (pane < 0 || pane >= kCount) return;
  if (panes_[pane]->text() != text) panes_[pane]->setText(text);
  // The tooltip gives the whole text where the label cuts it off.
  panes_[pane]->setToolTip(text);
}

QString StatusPanes::Text(int pane) const {
  return pane >= 0 && pane < kCount ? panes_[pane]->text() : QString();
}

}  // namespace ringsmith::shell
