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
#include "tests/support/dark_palette.h"

namespace {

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
  const Variant variants[] = {{"light", fusion->standardPalette()},
                              {"dark", test_support::DarkPalette()}};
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
