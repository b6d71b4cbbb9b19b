// Pictures of the grid holding the shipped polyphonic sample, light and dark, at device pixel
// ratio 1 and 2, written into the build folder for people to look at.

#include <QApplication>
#include <QDir>
#include <QPainter>
#include <QPixmap>
#include <QStyle>

#include <map>

#include "platform/com/bstr.h"
#include "platform/com/enum_unknown.h"
#include "platform/com/persist.h"
#include "tests/components/grid/grid_fixture.h"
#include "tests/support/dark_palette.h"
#include "tonebase/midi_event.h"

namespace grid_test {
namespace {

// Loads a sample file into the fixture's sequence, finds the track and channel with the most
// notes, shows them in the grid and saves pictures in each theme and ratio. Busiest chooses what
// to show, the test sets up the view, and Shoot paints and saves it. A test must put the chosen
// track in track_ before MakeGrid, which attaches that one. Besides making pictures, Shoot checks
// their width and compares one point between the two ratios.
class GridScreenshotTest : public GridFixture {
 protected:
  void SetUp() override {
    GridFixture::SetUp();
    const auto file = sequence_.query<com::IPersistFile>();
    ASSERT_TRUE(file);
    const QString path = QStringLiteral(GRID_SAMPLES_DIR "/ringsmith-polyphony.mid");
    // The file name is passed on as UTF-16, which QString already holds, so its code units are
    // taken with their length and no conversion.
    const com::Bstr name(std::u16string_view(reinterpret_cast<const char16_t*>(path.utf16()),
                                             static_cast<std::size_t>(path.size())));
    ASSERT_EQ(file->Load(name.get(), 0), com::S_OK);
  }

  // The (track, channel) with the most notes, and its note count per channel.
  std::pair<com::ComPtr<tonebase::IMIDITrack>, int> Busiest(bool percussion) {
    com::ComPtr<com::IUnknown> tracks;
    EXPECT_EQ(sequence_->EnumMIDITracks(0, tracks.put()), com::S_OK);
    const auto each = tracks.query<com::IEnumUnknown>();
    // Stays null with channel -1 when no channel fits, so callers must test the track before using
    // it.
    std::pair<com::ComPtr<tonebase::IMIDITrack>, int> best{nullptr, -1};
    int best_count = 0;
    for (;;) {
      com::IUnknown* item = nullptr;
      std::uint32_t fetched = 0;
      // The track collection answers S_OK at its end too: the count tells.
      if (!each || each->Next(1, &item, &fetched) != com::S_OK || fetched == 0) break;
      // Next hands over a reference with the item; adopt takes it without adding another, so it is
      // released exactly once.
      const auto track = com::ComPtr<com::IUnknown>::adopt(item).query<tonebase::IMIDITrack>();
      if (!track) continue;
      // Counted by channel because one track may hold notes of several channels and the grid shows
      // one at a time.
      std::map<int, int> counts;
      com::ComPtr<com::IUnknown> notes;
      track->EnumEvents(-1, 9, notes.put());
      const auto events = notes.query<com::IEnumUnknown>();
      for (;;) {
        com::IUnknown* e = nullptr;
        std::uint32_t got = 0;
        if (events->Next(1, &e, &got) != com::S_OK || got == 0) break;
        const auto event =
            com::ComPtr<com::IUnknown>::adopt(e).query<tonebase::IMIDIChannelEvent>();
        std::uint8_t channel = 0;
        event->get_Channel(&channel);
        ++counts[channel];
      }
      for (const auto& [channel, count] : counts) {
        // Looks at channel 9 alone when percussion is wanted, and at the other channels otherwise.
        if ((channel == 9) != percussion) continue;
        // A tie keeps the earlier find, so the same file gives the same picture each time.
        if (count > best_count) {
          best_count = count;
          best = {track, channel};
        }
      }
    }
    return best;
  }

  void Shoot(const QString& name) {
    QDir().mkpath(QStringLiteral(GRID_SCREENSHOT_DIR));
    const std::pair<const char*, QPalette> palettes[] = {
        {"light", QApplication::style()->standardPalette()}, {"dark", test_support::DarkPalette()}};
    for (const auto& [theme, palette] : palettes) {
      widget_->setPalette(palette);
      for (const int ratio : {1, 2}) {
        // The pixmap is sized in device pixels, while the ratio set next lets the widget paint in
        // logical ones: 960 by 560 at ratio 2 gives 1920 by 1120.
        QPixmap picture(widget_->size() * ratio);
        picture.setDevicePixelRatio(ratio);
        // A new pixmap has undefined content, so it is cleared before the widget paints into it.
        picture.fill(Qt::transparent);
        widget_->render(&picture);
        const QString file = QStringLiteral(GRID_SCREENSHOT_DIR "/") + name + "-" + theme + "-" +
                             QString::number(ratio) + "x.png";
        ASSERT_TRUE(picture.save(file)) << file.toStdString();
        const QImage image = picture.toImage();
        EXPECT_EQ(image.width(), widget_->width() * ratio);
        // Whole-pixel geometry: the same logical point shows the same colour at both ratios.
        const QPoint probe(widget_->width() / 2, widget_->height() / 3);
        // At ratio 2 a logical point lies at twice its coordinates in the image: (480, 186) is
        // read at (960, 372) and compared with a fresh picture at ratio 1.
        if (ratio == 2) {
          QPixmap single(widget_->size());
          widget_->render(&single);
          EXPECT_EQ(image.pixelColor(probe * 2), single.toImage().pixelColor(probe)) << theme;
        }
      }
    }
  }
};

TEST_F(GridScreenshotTest, MelodyChannel) {
  auto [track, channel] = Busiest(false);
  ASSERT_TRUE(track);
  // Replaces the fixture's empty track, since MakeGrid attaches whatever track_ holds.
  track_ = track;
  ASSERT_NO_FATAL_FAILURE(MakeGrid(channel, QSize(960, 560)));
  // Scrolling comes before the click, because At converts time and pitch by the view as it is at
  // that moment.
  grid_->ScrollTo(0, 84);
  grid_->SetSelection(1920, 3840);
  grid_->SetMarker(1, 960);
  grid_->SetMarker(2, 5760);
  // Lies inside the time selection from 1920 to 3840, so the picture shows the play cursor over
  // the selected area.
  grid_->SetPlayPosition(2400);
  Click(At(1920 + 10, 72));  // a note may be selected by this click
  // Lets pending repaints and posted work finish, so the picture shows the result of the click.
  QApplication::processEvents();
  Shoot(QStringLiteral("grid-melody"));
}

TEST_F(GridScreenshotTest, PercussionChannel) {
  auto [track, channel] = Busiest(true);
  if (!track) GTEST_SKIP() << "the sample has no percussion";
  track_ = track;
  ASSERT_NO_FATAL_FAILURE(MakeGrid(channel, QSize(960, 560)));
  // The names belong to consecutive pitches from 35 upwards, so their order matters: 17 names fill
  // 35 to 51.
  const char16_t* names[] = {u"Acoustic Bass Drum", u"Bass Drum 1",   u"Side Stick",
                             u"Acoustic Snare",     u"Hand Clap",     u"Electric Snare",
                             u"Low Floor Tom",      u"Closed Hi-Hat", u"High Floor Tom",
                             u"Pedal Hi-Hat",       u"Low Tom",       u"Open Hi-Hat",
                             u"Low-Mid Tom",        u"Hi-Mid Tom",    u"Crash Cymbal 1",
                             u"High Tom",           u"Ride Cymbal 1"};
  int note = 35;
  for (const char16_t* name : names) {
    const com::Bstr text(name);
    grid_->SetPercussionName(note++, text.get());
  }
  // Puts pitch 60 in the top row, so the named pitches start a few rows below it.
  grid_->ScrollTo(0, 60);
  grid_->SetSplitterDepth(110);
  Shoot(QStringLiteral("grid-percussion"));
}

}  // namespace
}  // namespace grid_test
