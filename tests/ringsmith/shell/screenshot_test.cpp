// Pictures of the main window with a sample ringtone open, in a light and a dark palette at
// device pixel ratios 1 and 2, written into the build folder as main-window-<palette>-<n>x.png.

#include <gtest/gtest.h>

#include <QDir>
#include <QImage>
#include <QPainter>
#include <QPalette>
#include <QPixmap>
#include <QStyle>
#include <QStyleFactory>
#include <memory>

#include "tests/ringsmith/shell/shell_test_support.h"

namespace {

QPalette DarkPalette() {
  QPalette p;
  const QColor window(0x2b, 0x2e, 0x33), base(0x1f, 0x22, 0x26), text(0xe6, 0xe8, 0xea);
  p.setColor(QPalette::Window, window);
  p.setColor(QPalette::WindowText, text);
  p.setColor(QPalette::Base, base);
  p.setColor(QPalette::AlternateBase, window);
  p.setColor(QPalette::Text, text);
  p.setColor(QPalette::Button, window);
  p.setColor(QPalette::ButtonText, text);
  p.setColor(QPalette::Highlight, QColor(0x3d, 0x8e, 0xd0));
  p.setColor(QPalette::HighlightedText, Qt::white);
  p.setColor(QPalette::Mid, QColor(0x45, 0x49, 0x50));
  p.setColor(QPalette::Dark, QColor(0x18, 0x1a, 0x1d));
  p.setColor(QPalette::Disabled, QPalette::WindowText, QColor(0x7a, 0x7f, 0x86));
  p.setColor(QPalette::Disabled, QPalette::ButtonText, QColor(0x7a, 0x7f, 0x86));
  p.setColor(QPalette::Disabled, QPalette::Text, QColor(0x7a, 0x7f, 0x86));
  return p;
}

TEST(MainWindowScreenshots, LightAndDarkAtOneAndTwoTimes) {
  shell_test::Application();
  QApplication::setStyle(QStyleFactory::create("Fusion"));
  shell_test::Sandbox sandbox;
  shell_test::FrameUnderTest t(shell_test::SamplePath());
  ringsmith::shell::CMainFrame& frame = t.frame();
  frame.resize(1000, 640);
  struct Variant {
    const char* name;
    QPalette palette;
  };
  const std::unique_ptr<QStyle> fusion(QStyleFactory::create("Fusion"));
  const Variant variants[] = {{"light", fusion->standardPalette()}, {"dark", DarkPalette()}};
  for (const Variant& v : variants) {
    QApplication::setPalette(v.palette);
    t.Settle();
    for (int ratio : {1, 2}) {
      QPixmap pixmap(frame.size() * ratio);
      pixmap.setDevicePixelRatio(ratio);
      pixmap.fill(Qt::transparent);
      frame.render(&pixmap);
      const QString file =
          QDir(RINGSMITH_BINARY_DIR)
              .filePath(QStringLiteral("main-window-%1-%2x.png").arg(v.name).arg(ratio));
      ASSERT_TRUE(pixmap.save(file)) << file.toStdString();
      const QImage image = pixmap.toImage();
      EXPECT_EQ(image.width(), 1000 * ratio);
      // The window is painted, not left empty: the menu bar's corner takes the palette's colour.
      EXPECT_EQ(image.pixelColor(image.width() - 4 * ratio, 4 * ratio).rgb() & 0xFFFFFF,
                v.palette.color(QPalette::Window).rgb() & 0xFFFFFF);
    }
  }
}

}  // namespace
