#pragma once
// Pictures of a widget as users see it: in the style's light palette and the shared dark one, at
// device pixel ratios 1 and 2, saved as <folder>/<name>-<palette>-dpr<ratio>.png.

#include <gtest/gtest.h>
#include <QApplication>
#include <QDir>
#include <QPixmap>
#include <QStyle>
#include <QWidget>

#include <utility>

#include "tests/support/dark_palette.h"

namespace test_support {

inline void SaveScreenshots(QWidget& widget, const QString& folder, const QString& name) {
  QDir().mkpath(folder);
  const QPalette light = QApplication::style()->standardPalette();
  for (const auto& [theme, palette] :
       {std::pair{"light", light}, std::pair{"dark", DarkPalette()}}) {
    widget.setPalette(palette);
    for (QWidget* child : widget.findChildren<QWidget*>())
      child->setPalette(palette);
    QApplication::processEvents();
    for (const int ratio : {1, 2}) {
      QPixmap pixmap(widget.size() * ratio);
      pixmap.setDevicePixelRatio(ratio);
      widget.render(&pixmap);
      const QString path = QStringLiteral("%1/%2-%3-dpr%4.png")
                               .arg(folder, name, QString::fromLatin1(theme))
                               .arg(ratio);
      EXPECT_TRUE(pixmap.save(path)) << path.toStdString();
    }
  }
  widget.setPalette(light);
}

}  // namespace test_support
