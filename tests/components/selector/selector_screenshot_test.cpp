// Pictures of the control for a person to look at: the SP-MIDI sample with the 4-voice profile,
// playing, a row selected and some muted and soloed, in a light and a dark palette at device
// pixel ratios 1 and 2, written as PNG files into the build folder. The test checks that each
// picture has the size its ratio asks for and shows the masked channel's warning colour.

#include <gtest/gtest.h>

#include <QAbstractScrollArea>
#include <QApplication>
#include <QDir>
#include <QImage>
#include <QPainter>
#include <QPalette>
#include <QStyle>
#include <QWidget>

#include "tests/components/selector/selector_test_support.h"
#include "tests/support/dark_palette.h"

namespace selector_test {
namespace {

class SelectorScreenshots : public SelectorTest {};

TEST_F(SelectorScreenshots, LightAndDarkAtRatiosOneAndTwo) {
  ASSERT_EQ(profile_.Load(PipProfilePath()), com::S_OK);
  sink_->profile = &profile_;
  auto sequence = LoadSequence(SamplePath());
  ASSERT_EQ(ctrl_->SetSequence(sequence.get()), com::S_OK);
  ASSERT_EQ(ctrl_->SetPolyphonyLimit(profile_.GetPolyphony(), 1), com::S_OK);
  const auto controls = AddWindows(TrackChannels(*sequence));
  controls[1]->solo = true;
  controls[2]->mute = true;
  ASSERT_EQ(ctrl_->Refresh(), com::S_OK);
  ASSERT_EQ(ctrl_->SetTransportState(1), com::S_OK);
  ASSERT_EQ(ctrl_->SetMuteIndicator(1), com::S_OK);
  ASSERT_EQ(ctrl_->SelectWindow(102), com::S_OK);
  widget_->resize(260, 330);

  const QString folder = QStringLiteral(SELECTOR_SCREENSHOT_DIR);
  ASSERT_TRUE(QDir().mkpath(folder));
  const QPalette light = QApplication::style()->standardPalette();
  struct Shot {
    bool dark;
    int ratio;
    bool list_focused;  // the selected row filled with the highlight
  };
  for (const Shot shot : {Shot{false, 1, false}, Shot{false, 2, false}, Shot{false, 2, true},
                          Shot{true, 1, false}, Shot{true, 2, false}, Shot{true, 2, true}}) {
    const bool dark = shot.dark;
    const int ratio = shot.ratio;
    widget_->setPalette(dark ? test_support::DarkPalette() : light);
    if (shot.list_focused) {
      widget_->activateWindow();
      List().setFocus();
      QApplication::processEvents();
    }
    {
      QImage image(widget_->size() * ratio, QImage::Format_ARGB32_Premultiplied);
      image.setDevicePixelRatio(ratio);
      image.fill(Qt::transparent);
      widget_->render(&image);
      const QString name = QStringLiteral("%1/selector-%2%3-x%4.png")
                               .arg(folder, dark ? QStringLiteral("dark") : QStringLiteral("light"),
                                    shot.list_focused ? QStringLiteral("-focused") : QString())
                               .arg(ratio);
      ASSERT_TRUE(image.save(name)) << name.toStdString();
      EXPECT_EQ(image.width(), widget_->width() * ratio);
      EXPECT_EQ(image.height(), 330 * ratio);
      bool warning = false;
      for (int y = 0; y < image.height() && !warning; ++y) {
        for (int x = 0; x < 8 * ratio && !warning; ++x) {
          const QColor c = image.pixelColor(x, y);
          warning = c.red() > 150 && c.green() < 120 && c.blue() < 110;
        }
      }
      EXPECT_TRUE(warning) << name.toStdString();
    }
  }
}

}  // namespace
}  // namespace selector_test
