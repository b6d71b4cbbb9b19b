// The document windows as the user meets them: the real main frame, the real library and grid
// component, the shipped SP-MIDI sample (four channels on four tracks).
#include "ringsmith/editing/document_windows.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QMdiArea>
#include <QPixmap>
#include <QStyle>
#include <QTest>
#include <QToolBar>

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "grid/grid_ctrl.h"
#include "ringsmith/editing/child_frame.h"
#include "ringsmith/shell/command_ids.h"
#include "ringsmith/shell/status_panes.h"
#include "tests/ringsmith/editing/child_frames.h"
#include "tests/ringsmith/shell/shell_test_support.h"
#include "tests/support/dark_palette.h"

namespace ringsmith::editing {
namespace {

using shell_test::FrameUnderTest;

// Gives each test a real main frame with the document windows installed on it. Tests either act
// through the frame and its widgets or call windows_ directly, as the grid's reports would.
class DocumentWindowsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Qt needs its application object before the first widget is made, so this comes ahead of the
    // frame.
    shell_test::Application();
    frame_ = std::make_unique<FrameUnderTest>();
    ASSERT_TRUE(frame_->created);
    windows_ = &DocumentWindows::Install(frame());
  }
  // The frame goes here, while sandbox_ still exists, so it never outlives the registry it was
  // made with.
  void TearDown() override { frame_.reset(); }

  shell::CMainFrame& frame() { return frame_->frame(); }

  // A failed open ends only this helper, since a fatal assertion returns from the function it
  // stands in; the calling test goes on.
  void OpenSample() {
    ASSERT_TRUE(frame().OpenDocument(shell_test::SamplePath()));
    frame_->Settle();
  }

  // The tests index this list by position. For the sample, 0 is the lead, 1 the percussion, 2 the
  // bass and 3 the pad, an order the first test below pins down.
  std::vector<CChildFrame*> Windows() { return ChildFrames(frame()); }

  // Converted to std::string so that a failed comparison prints readable text.
  std::vector<std::string> Titles() {
    std::vector<std::string> titles;
    for (CChildFrame* w : Windows())
      titles.push_back(w->windowTitle().toStdString());
    return titles;
  }

  // Actions are found by object name, "command" followed by the id, so id 7 would be looked up as
  // "command7". The result is null when the window has no such action, and the callers use it
  // unchecked.
  QAction* WindowAction(CChildFrame& window, int id) {
    return window.findChild<QAction*>(QStringLiteral("command%1").arg(id));
  }

  // A registry of the test's own: settings left by other tests would change what a frame shows.
  shell_test::Sandbox sandbox_;
  std::unique_ptr<FrameUnderTest> frame_;
  DocumentWindows* windows_ = nullptr;
};

TEST_F(DocumentWindowsTest, OpeningTheSampleGivesAWindowPerChannelNamedByItsInstrument) {
  OpenSample();
  EXPECT_EQ(Titles(), (std::vector<std::string>{
                          "Lead 1 (square) :: Channel 1",
                          "Percussion :: Channel 10",
                          "Electric Bass (finger) :: Channel 2",
                          "Pad 2 (warm) :: Channel 3",
                      }));
  EXPECT_TRUE(frame_->prompts.warnings.isEmpty())
      << frame_->prompts.warnings.join('\n').toStdString();
  for (CChildFrame* w : Windows()) {
    ASSERT_NE(w->grid(), nullptr);
    // Track and channel together are the key of the window table, and each window must be found
    // under its own.
    EXPECT_EQ(frame().windows().Find(w->track_id(), w->channel()), w);
  }
}

TEST_F(DocumentWindowsTest, AnEditInTheGridMarksTheTitleAndANewDocumentClosesEveryWindow) {
  OpenSample();
  CChildFrame* lead = Windows().front();
  ASSERT_NE(lead->grid_widget(), nullptr);
  frame().windows().Activate(lead);
  lead->grid_widget()->setFocus();
  // N draws a note of one snap step at the edit cursor.
  QTest::keyClick(lead->grid_widget(), Qt::Key_N);
  frame_->Settle();
  EXPECT_EQ(lead->windowTitle().toStdString(), "Lead 1 (square) :: Channel 1*");
  EXPECT_EQ(Windows()[1]->windowTitle().toStdString(), "Percussion :: Channel 10");

  // The edit left the document modified, so this call meets the save question as well; the empty
  // table shows that it went on.
  frame().NewDocument();
  frame_->Settle();
  EXPECT_EQ(frame().windows().size(), 0u);
}

TEST_F(DocumentWindowsTest, ClosingAWindowHidesItAndKeepsItInTheTable) {
  OpenSample();
  CChildFrame* lead = Windows().front();
  lead->close();
  frame_->Settle();
  // The pointer is still good after close() because closing hides the window and does not delete
  // it.
  EXPECT_FALSE(lead->isVisible());
  EXPECT_EQ(frame().windows().size(), 4u);
}

TEST_F(DocumentWindowsTest, SoloFromTheToolbarSilencesTheOthersAndLocksTheirMuteButtons) {
  OpenSample();
  const std::vector<CChildFrame*> w = Windows();
  ASSERT_EQ(w.size(), 4u);
  // Muted before the solo, so the end of the test can tell a window's own mute from one the solo
  // imposed.
  WindowAction(*w[2], CChildFrame::kToggleMute)->trigger();
  EXPECT_TRUE(w[2]->IsMuted());
  WindowAction(*w[0], CChildFrame::kToggleSolo)->trigger();
  EXPECT_FALSE(w[0]->IsMuted());
  for (std::size_t i = 1; i < w.size(); ++i) {
    EXPECT_TRUE(frame().IsMuted(w[i]->track_id(), w[i]->channel())) << i;
    EXPECT_FALSE(WindowAction(*w[i], CChildFrame::kToggleMute)->isEnabled()) << i;
  }
  // A second trigger ends the solo. Window 1 was silent only because of it and sounds again, while
  // window 2 returns to the mute it had.
  WindowAction(*w[0], CChildFrame::kToggleSolo)->trigger();
  EXPECT_FALSE(w[1]->IsMuted());
  EXPECT_TRUE(w[2]->IsMuted());  // its own mute, given back
  EXPECT_TRUE(WindowAction(*w[2], CChildFrame::kToggleMute)->isChecked());
  EXPECT_TRUE(WindowAction(*w[1], CChildFrame::kToggleMute)->isEnabled());
}

TEST_F(DocumentWindowsTest, GridReportsReachTheStatusBarAndTheSharedViewState) {
  OpenSample();
  // The octave shown is pitch / 12 - 2, so 60 gives 5 - 2 = 3 and reads C3.
  windows_->OnPitchUnderPointer(60, 100);
  EXPECT_EQ(frame().status().Text(shell::StatusPanes::kPointer).toStdString(), "60 : C3, Vel 100");
  // MIDI pitches end at 127, so 128 stands for no pitch and empties the pane.
  windows_->OnPitchUnderPointer(128, -1);
  EXPECT_TRUE(frame().status().Text(shell::StatusPanes::kPointer).isEmpty());
  // For this controller the pane shows the distance from 8192, so 8292 reads as 100.
  windows_->OnControllerUnderPointer(142, 8192 + 100);
  EXPECT_EQ(frame().status().Text(shell::StatusPanes::kPointer).toStdString(), "100");

  // The ends arrive in reverse, as from a selection dragged leftwards, and are stored in order:
  // 480 to 960.
  windows_->OnTimeSelection(960, 480);
  EXPECT_EQ(frame().view_state().selection_start(), 480);
  EXPECT_EQ(frame().view_state().selection_end(), 960);
  EXPECT_TRUE(frame().ui_state().IsEnabled(shell::cmd::kDeleteLoop));
  windows_->OnTimeSelection(-1, -1);
  EXPECT_FALSE(frame().ui_state().IsEnabled(shell::cmd::kDeleteLoop));

  // The first argument is the marker's key, with -1 asking for a new one, and the second is its
  // time. With a known key, a time moves the marker and -1 removes it. Of these three calls the
  // second repeats 480, so two markers result.
  windows_->OnMarkerChanged(-1, 480);
  windows_->OnMarkerChanged(-1, 480);  // a marker is there already: nothing happens
  windows_->OnMarkerChanged(-1, 1920);
  ASSERT_EQ(frame().view_state().markers().size(), 2u);
  const int first = frame().view_state().markers().begin()->first;
  windows_->OnMarkerChanged(first, 720);
  EXPECT_EQ(frame().view_state().markers().at(first), 720u);
  windows_->OnMarkerChanged(first, -1);
  EXPECT_EQ(frame().view_state().markers().size(), 1u);

  windows_->OnPositionChanged(1440);
  EXPECT_EQ(frame().view_state().position(), 1440u);

  windows_->OnLowerPaneResized(120);
  EXPECT_EQ(frame().settings().splitter_depth, 120);
}

TEST_F(DocumentWindowsTest, APercussionProgramReportNamesThePercussionAndOthersTheirProgram) {
  OpenSample();
  const std::vector<CChildFrame*> w = Windows();
  // The same report, -1, goes to two windows and gives different texts: the percussion window
  // shows a fixed string, the bass window the name of a program.
  windows_->OnProgramInEffect(*w[1], -1);
  EXPECT_EQ(frame().status().Text(shell::StatusPanes::kInstrument).toStdString(),
            frame().String(375).toStdString());
  windows_->OnProgramInEffect(*w[2], -1);  // no program change yet: program 0
  EXPECT_EQ(frame().status().Text(shell::StatusPanes::kInstrument).toStdString(),
            "Acoustic Grand Piano");
  // Unlike -1, -2 stands for no program at all, so the pane is emptied.
  windows_->OnProgramInEffect(*w[2], -2);
  EXPECT_TRUE(frame().status().Text(shell::StatusPanes::kInstrument).isEmpty());
}

TEST_F(DocumentWindowsTest, AnEmptyDocumentOfFormatOneOpensNoWindowAndWarnsOfNothing) {
  frame().NewDocument();
  windows_->OpenWindows(1);
  EXPECT_EQ(frame().windows().size(), 0u);
  EXPECT_TRUE(frame_->prompts.warnings.isEmpty());
  // The document is still the same empty one, so only the number passed can account for the
  // warning.
  windows_->OpenWindows(2);
  EXPECT_EQ(frame_->prompts.warnings.size(), 1);
}

TEST_F(DocumentWindowsTest, ScreenshotsOfTheSampleInItsWindows) {
  OpenSample();
  frame().resize(1280, 800);
  frame().mdi_area().tileSubWindows();
  frame_->Settle();
  const QString folder = QStringLiteral(RINGSMITH_SCREENSHOT_DIR);
  QDir().mkpath(folder);
  const std::pair<const char*, QPalette> palettes[] = {
      {"light", QApplication::style()->standardPalette()}, {"dark", test_support::DarkPalette()}};
  for (const auto& [theme, palette] : palettes) {
    // The palette belongs to the whole application, which is why the last line of the test puts
    // the standard one back: later tests in this process would otherwise draw in dark colours.
    QApplication::setPalette(palette);
    frame_->Settle();
    for (const int ratio : {1, 2}) {
      // The picture has ratio times the frame's pixels each way, so a 1280 by 800 frame at ratio 2
      // needs 2560 by 1600. The ratio must be set before rendering, or the frame would fill only
      // the top left quarter.
      QPixmap picture(frame().size() * ratio);
      picture.setDevicePixelRatio(ratio);
      frame().render(&picture);
      const QString file =
          folder +
          QStringLiteral("/document-windows-%1-x%2.png").arg(QLatin1String(theme)).arg(ratio);
      ASSERT_TRUE(picture.save(file)) << file.toStdString();
      EXPECT_EQ(picture.toImage().width(), frame().width() * ratio);
    }
  }
  QApplication::setPalette(QApplication::style()->standardPalette());
}

}  // namespace
}  // namespace ringsmith::editing
