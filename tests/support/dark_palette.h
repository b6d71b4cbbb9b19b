#pragma once
// The dark desktop palette the screenshot tests paint with, next to the style's standard (light)
// one: every widget of the editor takes its colours from the palette, so one palette stands for
// any dark theme a user may run.

#include <QColor>
#include <QPalette>

namespace test_support {

inline QPalette DarkPalette() {
  QPalette p;
  const QColor window(0x2b, 0x2e, 0x33), base(0x1f, 0x22, 0x26), text(0xe6, 0xe8, 0xea);
  const QColor disabled(0x7a, 0x7f, 0x86);
  p.setColor(QPalette::Window, window);
  p.setColor(QPalette::WindowText, text);
  p.setColor(QPalette::Base, base);
  p.setColor(QPalette::AlternateBase, QColor(0x28, 0x2b, 0x30));
  p.setColor(QPalette::Text, text);
  p.setColor(QPalette::Button, QColor(0x3a, 0x3d, 0x42));
  p.setColor(QPalette::ButtonText, text);
  p.setColor(QPalette::Highlight, QColor(0x3d, 0x8e, 0xd0));
  p.setColor(QPalette::HighlightedText, Qt::white);
  p.setColor(QPalette::Link, QColor(0x5a, 0xa0, 0xf0));
  p.setColor(QPalette::Light, QColor(0x46, 0x49, 0x4e));
  p.setColor(QPalette::Midlight, QColor(0x3a, 0x3d, 0x42));
  p.setColor(QPalette::Mid, QColor(0x45, 0x49, 0x50));
  p.setColor(QPalette::Dark, QColor(0x18, 0x1a, 0x1d));
  p.setColor(QPalette::Shadow, QColor(0x0a, 0x0a, 0x0a));
  p.setColor(QPalette::ToolTipBase, base);
  p.setColor(QPalette::ToolTipText, text);
  p.setColor(QPalette::PlaceholderText, QColor(0x96, 0x98, 0x9e));
  for (QPalette::ColorRole role : {QPalette::WindowText, QPalette::ButtonText, QPalette::Text})
    p.setColor(QPalette::Disabled, role, disabled);
  return p;
}

}  // namespace test_support
