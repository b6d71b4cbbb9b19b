// The side pane in the real main frame: the real selector control in the frame's dock, the real
// document windows and grids over the shipped SP-MIDI sample (priorities 1-4, cumulative MIP 1,
// 3, 4, 7), with the 4-voice phone profile "Kestrel Pip" chosen.
#include "ringsmith/editing/selector_wnd.h"

#include <QAbstractScrollArea>
#include <QApplication>
#include <QDir>
#include <QMdiArea>
#include <QPalette>
#include <QPixmap>
#include <QStyle>
#include <QTest>

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "platform/midi/capture_log.h"
#include "platform/midi/midi_out.h"
#include "platform/msgqueue/window.h"
#include "platform/registry/registry.h"
#include "ringsmith/editing/child_frame.h"
#include "ringsmith/editing/document_windows.h"
#include "ringsmith/shell/app_identity.h"
#include "ringsmith/shell/command_ids.h"
#include "ringsmith/shell/side_pane.h"
#include "ringsmith/shell/status_panes.h"
#include "tests/ringsmith/editing/child_frames.h"
#include "tests/ringsmith/shell/shell_test_support.h"
#include "tests/support/dark_palette.h"
#include "tests/support/temp_dir.h"

namespace ringsmith::editing {
namespace {

using shell_test::FrameUnderTest;

// Opens the application's key under the current user, creating it if need be. A failure is only
// recorded, and the key is returned all the same, so the test goes on.
registry::Key AppKey() {
  registry::Key key;
  EXPECT_TRUE(com::succeeded(
      registry::Key::create(registry::Root::CurrentUser, shell::kApplicationKey, key)));
  return key;
}

// Each test gets a frame of its own, with the document windows and the pane installed in it. The
// tests act on the pane or on the widgets in its dock, let the frame settle, and then read the
// result from the status bar, the document or the settings.
class SelectorPaneTest : public ::testing::Test {
 protected:
  // The profile is written to the registry before StartFrame, because a frame that is already
  // running would not take it up from there.
  void SetUp() override {
    shell_test::Application();
    const std::string pip =
        (std::filesystem::path(RINGSMITH_SOURCE_DIR) / "resources/profiles/Kestrel Pip.ini")
            .string();
    AppKey().set_string("Phone Profile Path", pip);
    AppKey().set_dword("Enable Profile", 1);
    StartFrame();
  }
  // The frame goes here, while the sandbox still stands, because its exit writes settings to the
  // registry.
  void TearDown() override { frame_.reset(); }

  // Also called by tests that start the program a second time. They reset frame_ first: the
  // assignment below builds the new frame before it destroys the old one, so the old settings
  // would otherwise be written too late for the new frame to read.
  void StartFrame() {
    frame_ = std::make_unique<FrameUnderTest>();
    ASSERT_TRUE(frame_->created);
    windows_ = &DocumentWindows::Install(frame());
    pane_ = &CSelectorWnd::Install(frame(), *windows_);
    ASSERT_NE(pane_->control(), nullptr) << frame_->prompts.warnings.join('\n').toStdString();
    // Rows() finds only what the viewport shows, so the frame must be high enough for the sample's
    // four rows.
    frame().resize(900, 620);
    frame_->Settle();
  }

  shell::CMainFrame& frame() { return frame_->frame(); }
  shell::SidePane& dock() { return frame().side_pane(); }

  // A failed assertion leaves only this helper, not the test that called it.
  void OpenSample() {
    ASSERT_TRUE(frame().OpenDocument(shell_test::SamplePath()));
    frame_->Settle();
  }

  std::vector<CChildFrame*> Windows() { return ChildFrames(frame()); }

  // Looked up on every call, so that it also finds the right list after a test has replaced the
  // frame.
  QAbstractScrollArea& List() {
    auto* list = dock().widget()->findChild<QAbstractScrollArea*>();
    EXPECT_NE(list, nullptr);
    return *list;
  }
  // Finds a button by its accessible name. An unknown name fails the test but still gives a
  // widget, so that the caller has something to click.
  QWidget& Button(const QString& name) {
    for (QWidget* child : dock().widget()->findChildren<QWidget*>())
      if (child->accessibleName() == name) return *child;
    ADD_FAILURE() << "no button " << name.toStdString();
    return *dock().widget();
  }

  // The rows top to bottom as their texts reach the frame's status bar under the pointer.
  struct Row {
    // In viewport pixels. It holds the row's top line until the scan has found the line where the
    // row ends.
    int centre;
    QString text;
  };
  // Reads the rows as a user would: moves the pointer down the middle of the list pixel by pixel,
  // and starts a new row wherever the status text changes. Two neighbouring rows with equal texts
  // would count as one.
  std::vector<Row> Rows() {
    std::vector<Row> rows;
    QWidget* viewport = List().viewport();
    // The pointer is parked on the bottom line and the status text cleared, so that the first step
    // of the scan is a real move and no text of an earlier hover is taken for a row.
    QTest::mouseMove(viewport, QPoint(viewport->width() / 2, viewport->height() - 1));
    frame().status().SetText(shell::StatusPanes::kPolyphony, QString());
    QString last;
    int top = 0;
    for (int y = 0; y < viewport->height(); ++y) {
      QTest::mouseMove(viewport, QPoint(viewport->width() / 2, y));
      const QString text = frame().status().Text(shell::StatusPanes::kPolyphony);
      if (text == last) continue;
      // The row above ended on the previous line. With a top at 4 and the next text at 24, its
      // centre is (4 + 23) / 2 = 13.
      if (!rows.empty()) rows.back().centre = (top + y - 1) / 2;
      last = text;
      if (text.isEmpty()) {
        if (rows.empty()) continue;
        // An empty text after a row means the pointer has left the last one, whose centre was set
        // just above.
        break;
      }
      rows.push_back({y, text});
      top = y;
    }
    return rows;
  }
  // Scans the list anew on each call, which moves the pointer and overwrites the polyphony pane of
  // the status bar.
  QStringList RowTexts() {
    QStringList texts;
    for (const Row& row : Rows())
      texts << row.text;
    return texts;
  }

  // Channels and priorities count from 0 here but from 1 in the rows: the row "channel 3: priority
  // 4" is Priority(2) == 3.
  std::int32_t Priority(std::uint8_t channel) {
    std::int32_t priority = -1;
    EXPECT_EQ(frame().sequence()->GetSPPriority(channel, &priority), com::S_OK);
    return priority;
  }

  // A registry of this test's own: the frames of parallel tests write their settings at exit.
  shell_test::Sandbox sandbox_;
  // Declared after the sandbox and so destroyed before it, even when a test ends early.
  std::unique_ptr<FrameUnderTest> frame_;
  // Both pointers are set by StartFrame and belong to the frame it started; after a restart the
  // old values must not be used.
  DocumentWindows* windows_ = nullptr;
  CSelectorWnd* pane_ = nullptr;
};

TEST_F(SelectorPaneTest, TheControlLivesInTheSideDock) {
  ASSERT_NE(dock().widget(), nullptr);
  EXPECT_NE(dock().widget()->findChild<QAbstractScrollArea*>(), nullptr);
  EXPECT_TRUE(frame_->prompts.warnings.isEmpty());
}

TEST_F(SelectorPaneTest, TheSampleShowsItsPrioritiesMipsAndTheMaskedChannel) {
  OpenSample();
  // The rows stand in the order of priority, not of channel, so channel 10 comes before channel 2.
  // The MIP is cumulative: 4 of 4 voices still fits, and only the last row, with 7, is masked.
  EXPECT_EQ(RowTexts(), (QStringList{
                            "Synth, channel 1: priority 1, MIP 1 of 4 voices",
                            "Percussion, channel 10: priority 2, MIP 3 of 4 voices",
                            "Guitar, channel 2: priority 3, MIP 4 of 4 voices",
                            "Synth, channel 3: priority 4, MIP 7 of 4 voices, masked in playback",
                        }));
}

// Notes come and go one notification at a time (as a grid's edits and their undo send them),
// with no change of the whole document: the rows' voices follow all the same.
TEST_F(SelectorPaneTest, TheVoicesFollowNotesAddedAndRemovedOneByOne) {
  OpenSample();
  // The window is found by its channel, so that the test does not depend on the order of the
  // windows.
  CChildFrame* synth = nullptr;
  for (CChildFrame* window : Windows())
    if (window->channel() == 0) synth = window;
  ASSERT_NE(synth, nullptr);
  com::ComPtr<tonebase::IMIDITrack> track;
  ASSERT_EQ(frame().sequence()->GetTrack(synth->track_id(), track.put()), com::S_OK);
  std::uint32_t duration = 0;
  // The new notes last for the whole document, so they sound together with whatever the channel
  // plays, and each adds one voice: 1 + 2 = 3.
  ASSERT_EQ(frame().sequence()->get_Duration(&duration), com::S_OK);

  std::vector<std::uint32_t> added;
  for (const std::uint8_t pitch : {90, 93}) {
    com::ComPtr<tonebase::IMIDIChannelEvent> note;
    ASSERT_EQ(track->InsertNote(0, 0, duration, pitch, 100, note.put()), com::S_OK);
    std::uint32_t id = 0;
    // DestroyNote takes an event's ID, so the IDs are kept for the removal below.
    ASSERT_EQ(track->FindEvent(note.get(), &id), com::S_OK);
    added.push_back(id);
  }
  frame_->Settle();
  EXPECT_EQ(RowTexts().at(0), "Synth, channel 1: priority 1, MIP 3 of 4 voices");

  for (const std::uint32_t id : added)
    ASSERT_EQ(track->DestroyNote(id), com::S_OK);
  frame_->Settle();
  EXPECT_EQ(RowTexts().at(0), "Synth, channel 1: priority 1, MIP 1 of 4 voices");
}

TEST_F(SelectorPaneTest, AfterTheSettingsChangeTheLimitInForceIsReadAgain) {
  OpenSample();
  // Without a masked row at the start, the loop at the end would prove nothing.
  ASSERT_TRUE(RowTexts().back().endsWith("masked in playback"));
  // Without the profile and without a limit of its own, playback masks nothing.
  frame().settings().enable_profile = false;
  frame().settings().limit_polyphony = false;
  // Changing the fields tells nobody. The message does, and since it is posted, it is handled only
  // when the loop runs in Settle.
  msgqueue::post_message(frame().queue_window(), msg::kSettingsChanged);
  frame_->Settle();
  for (const QString& text : RowTexts())
    EXPECT_FALSE(text.contains("masked")) << text.toStdString();
}

TEST_F(SelectorPaneTest, EveryWindowIsRegisteredAndStartsAtItsBeginning) {
  OpenSample();
  const std::vector<CChildFrame*> windows = Windows();
  // One window for each of the four channels the sample uses.
  ASSERT_EQ(windows.size(), 4u);
  for (CChildFrame* window : windows) {
    EXPECT_NE(pane_->KeyOf(*window), selector::kNoWindow);
    EXPECT_EQ(pane_->QueryWindow(*window), 0);
  }
  // The document goes: so do its rows.
  frame().NewDocument();
  frame_->Settle();
  EXPECT_EQ(RowTexts(), QStringList{});
}

TEST_F(SelectorPaneTest, TransportButtonsStopPlayPauseAndMoveBetweenMarkers) {
  // Playback goes to the capture device, so that the transport really plays.
  test_support::ScopedEnv capture("RINGSMITH_MIDI_CAPTURE", "1");
  // The old frame writes its settings at exit, so it has to go before the device is chosen, or it
  // could overwrite the values set here.
  frame_.reset();
  AppKey().set_string("Selected MIDI Device Label", midi::kCaptureDeviceName);
  AppKey().set_dword("Selected MIDI Device Number", 1);
  StartFrame();
  OpenSample();
  // Three markers with the position at 0, so that a step to the next marker and a jump to the end
  // give different positions below.
  frame().view_state().AddMarker(96);
  frame().view_state().AddMarker(192);
  frame().view_state().AddMarker(288);
  std::int32_t shown = -1;
  QTest::mouseClick(&Button("Play"), Qt::LeftButton);
  EXPECT_EQ(frame().transport().state(), playback::TransportState::playing);
  // The control reports 0 for stopped, 1 for playing and 2 for paused. It is asked after each
  // click, besides the frame's transport, to show that the state comes back to the pane.
  pane_->control()->GetTransportState(&shown);
  EXPECT_EQ(shown, 1) << "the frame's transport reaches the control";
  QTest::mouseClick(&Button("Pause"), Qt::LeftButton);
  EXPECT_EQ(frame().transport().state(), playback::TransportState::paused);
  pane_->control()->GetTransportState(&shown);
  EXPECT_EQ(shown, 2);
  QTest::mouseClick(&Button("Stop"), Qt::LeftButton);
  EXPECT_EQ(frame().transport().state(), playback::TransportState::stopped);
  pane_->control()->GetTransportState(&shown);
  EXPECT_EQ(shown, 0);
  frame_->Settle();

  // The marker buttons move the position and leave the transport as it was.
  ASSERT_EQ(frame().view_state().position(), 0u);
  QTest::mouseClick(&Button("Next Marker"), Qt::LeftButton);
  EXPECT_EQ(frame().view_state().position(), 96u);
  EXPECT_EQ(frame().transport().state(), playback::TransportState::stopped);
  // With Shift the button goes to the last marker: from 96 straight to 288, past the one at 192.
  QTest::mouseClick(&Button("Next Marker"), Qt::LeftButton, Qt::ShiftModifier);
  EXPECT_EQ(frame().view_state().position(), 288u);
  QTest::mouseClick(&Button("Previous Marker"), Qt::LeftButton);
  EXPECT_EQ(frame().view_state().position(), 192u);
  // With Shift it goes back to the start of the document, 0, and not to the first marker at 96.
  QTest::mouseClick(&Button("Previous Marker"), Qt::LeftButton, Qt::ShiftModifier);
  EXPECT_EQ(frame().view_state().position(), 0u);
  EXPECT_EQ(frame().transport().state(), playback::TransportState::stopped);
}

TEST_F(SelectorPaneTest, UnknownTransportActionsChangeNothing) {
  OpenSample();
  // Values on both sides of the known actions. The state and the position are what a transport
  // action could have changed.
  for (std::int32_t action : {-1, 4, 99})
    pane_->Transport(action);
  EXPECT_EQ(frame().transport().state(), playback::TransportState::stopped);
  EXPECT_EQ(frame().view_state().position(), 0u);
}

TEST_F(SelectorPaneTest, MovingARowsPrioritySetsTheChannelsPriorityAndReordersTheRows) {
  OpenSample();
  // The values the move starts from: Guitar is on channel index 1 and Synth on index 2.
  ASSERT_EQ(Priority(2), 3);
  ASSERT_EQ(Priority(1), 2);
  // The guitar row (third) moves up one place.
  const std::vector<Row> rows = Rows();
  ASSERT_EQ(rows.size(), 4u);
  // The click selects the row, and Ctrl+Up then moves the selected row. The pixel comes from a
  // scan made before the move and would not fit the rows after it.
  QTest::mouseClick(List().viewport(), Qt::LeftButton, {},
                    QPoint(List().viewport()->width() / 2, rows[2].centre));
  QTest::keyClick(&List(), Qt::Key_Up, Qt::ControlModifier);
  EXPECT_EQ(Priority(1), 1);
  // The MIP follows the new order. The cumulative values 1, 3, 4 and 7 mean 1, 2, 1 and 3 voices
  // for the rows, so Guitar directly after the first Synth needs 1 + 1 = 2.
  EXPECT_EQ(RowTexts().at(1), "Guitar, channel 2: priority 2, MIP 2 of 4 voices");
  EXPECT_TRUE(frame_->prompts.warnings.isEmpty());
}

TEST_F(SelectorPaneTest, APriorityForAnUnknownWindowWarnsAndChangesNothing) {
  OpenSample();
  std::vector<std::int32_t> before;
  // The four channels of the sample, counted from 0.
  for (std::uint8_t channel : {0, 1, 2, 9})
    before.push_back(Priority(channel));
  // A key that none of the open windows has. The pane must report it once and leave every priority
  // as it is.
  pane_->SetPriority(4711, 0);
  ASSERT_EQ(frame_->prompts.warnings.size(), 1);
  EXPECT_EQ(frame_->prompts.warnings[0], "Unknown document window 4711.");
  std::vector<std::int32_t> after;
  for (std::uint8_t channel : {0, 1, 2, 9})
    after.push_back(Priority(channel));
  EXPECT_EQ(after, before);
}

TEST_F(SelectorPaneTest, EnterOnARowActivatesItsWindow) {
  OpenSample();
  const std::vector<Row> rows = Rows();
  ASSERT_EQ(rows.size(), 4u);
  // The last row is the third channel's window.
  QTest::mouseClick(List().viewport(), Qt::LeftButton, {},
                    QPoint(List().viewport()->width() / 2, rows[3].centre));
  // The click only selects the row; Enter on the list activates its window.
  QTest::keyClick(&List(), Qt::Key_Return);
  ASSERT_NE(frame().windows().Active(), nullptr);
  EXPECT_EQ(frame().windows().Active()->channel(), 2);
  EXPECT_EQ(pane_->CurrentWindow(), frame().windows().Active());
  // The same query gave 0 for every window right after the document was opened.
  EXPECT_EQ(pane_->QueryWindow(*pane_->CurrentWindow()), 1);
}

TEST_F(SelectorPaneTest, GoingToATracksChannelActivatesItsWindow) {
  OpenSample();
  const std::vector<CChildFrame*> windows = Windows();
  ASSERT_EQ(windows.size(), 4u);
  CChildFrame* last = windows.back();
  pane_->GoToTrackEvent(last->track_id(), last->channel(), -1);
  EXPECT_EQ(frame().windows().Active(), last);
  // No window of that channel, or no channel at all: nothing moves.
  pane_->GoToTrackEvent(last->track_id(), 16, -1);
  pane_->GoToTrackEvent(last->track_id(), 15, -1);
  EXPECT_EQ(frame().windows().Active(), last);
}

TEST_F(SelectorPaneTest, OpeningAChannelFromThePaneBringsBackItsClosedWindow) {
  OpenSample();
  CChildFrame* first = Windows().front();
  // Closing hides the window but does not destroy it, so the pointer stays good for the checks
  // below.
  first->close();
  frame_->Settle();
  ASSERT_FALSE(first->isVisible());
  pane_->OpenChannel(first->track_id(), first->channel());
  frame_->Settle();
  EXPECT_TRUE(first->isVisible());
  EXPECT_EQ(frame().windows().Active(), first);
  EXPECT_NE(pane_->KeyOf(*first), selector::kNoWindow);
  // Still four: the pane showed the closed window again and did not make a second one for the
  // channel.
  EXPECT_EQ(Windows().size(), 4u);
}

TEST_F(SelectorPaneTest, TheFocusGoesBackToTheCurrentDocumentWindow) {
  OpenSample();
  frame().show();
  frame().activateWindow();
  // A widget has the focus only in the active window, so the test waits until the window system
  // has activated the frame.
  ASSERT_TRUE(QTest::qWaitForWindowActive(&frame()));
  CChildFrame* last = Windows().back();
  frame().windows().Activate(last);
  List().setFocus();
  ASSERT_TRUE(List().hasFocus());
  pane_->ReturnFocus();
  QWidget* focus = QApplication::focusWidget();
  ASSERT_NE(focus, nullptr);
  // The focus may sit on the document window itself or on a widget inside it.
  EXPECT_TRUE(focus == last || last->isAncestorOf(focus));
}

TEST_F(SelectorPaneTest, AFileDroppedOnThePaneOpensAsTheDocument) {
  pane_->OpenFile(shell_test::SamplePath());
  frame_->Settle();
  // Both paths are normalized first, so that separators or dots do not matter in the comparison.
  EXPECT_EQ(QDir::cleanPath(frame().DocumentPath()), QDir::cleanPath(shell_test::SamplePath()));
  EXPECT_EQ(Windows().size(), 4u);
  EXPECT_EQ(RowTexts().size(), 4);
}

TEST_F(SelectorPaneTest, AFileFromThePaneOffersToSaveFirstAndCancelKeepsTheDocument) {
  OpenSample();
  const std::vector<CChildFrame*> before = Windows();
  // Any edit would do: the document has to be modified for the question about saving to come up.
  ASSERT_EQ(frame().sequence()->PutSPPriority(before.front()->channel(), 3), com::S_OK);
  ASSERT_TRUE(frame().IsModified());
  // The answer is laid down beforehand, because the question is asked and answered inside
  // OpenFile.
  frame_->prompts.save_answer = shell::Answer::cancel;
  pane_->OpenFile(shell_test::SamplePath("ringsmith-demo.ott"));
  frame_->Settle();
  ASSERT_EQ(frame_->prompts.questions.size(), 1);
  EXPECT_TRUE(frame_->prompts.questions[0].startsWith("Save changes to"));
  EXPECT_EQ(QDir::cleanPath(frame().DocumentPath()), QDir::cleanPath(shell_test::SamplePath()));
  // The same window objects as before, not just as many: the document was not closed and loaded
  // again.
  EXPECT_EQ(Windows(), before);
  EXPECT_TRUE(frame().IsModified());
}

TEST_F(SelectorPaneTest, TheMuteIndicatorFollowsTheWindowsAndClearsThemAll) {
  OpenSample();
  std::vector<CChildFrame*> windows = Windows();
  // One window is muted and another soloed, because the one button has to clear both kinds of
  // state.
  windows_->ToggleMute(*windows[0]);
  windows_->ToggleSolo(*windows[1]);
  ASSERT_TRUE(windows[0]->play_state().mute);
  ASSERT_TRUE(windows[1]->play_state().solo);
  QTest::mouseClick(&Button("Clear Mute and Solo"), Qt::LeftButton);
  for (CChildFrame* window : windows) {
    EXPECT_FALSE(window->play_state().mute);
    EXPECT_FALSE(window->play_state().solo);
  }
}

TEST_F(SelectorPaneTest, TheHostNamesTheInstrumentsThroughTheProfile) {
  EXPECT_FALSE(pane_->InstrumentName(0).isEmpty());
  // Program numbers run from 0 to 127; the values just outside give an empty name.
  EXPECT_TRUE(pane_->InstrumentName(128).isEmpty());
  EXPECT_TRUE(pane_->InstrumentName(-1).isEmpty());
}

TEST_F(SelectorPaneTest, StatusTextAndHidingThePane) {
  pane_->ShowStatusText(QStringLiteral("row text"));
  EXPECT_EQ(frame().status().Text(shell::StatusPanes::kPolyphony), "row text");
  // The pane is shown first, so that its being hidden afterwards is the work of HidePane.
  dock().ShowDocked(200);
  ASSERT_TRUE(dock().isVisible());
  pane_->HidePane();
  EXPECT_FALSE(dock().isVisible());
}

TEST_F(SelectorPaneTest, DockedWidthsUpTo999PixelsAreKept) {
  // The control is never narrower than its own minimum (well above 25 pixels), so the dock
  // reaches only the upper bound of the kept widths.
  struct Case {
    int width;
    int kept;
  };
  // Wide enough for the dock to reach 1200 pixels beside the rest of the frame.
  frame().resize(1500, 700);
  dock().ShowDocked(300);
  frame_->Settle();
  for (const Case& c :
       {Case{420, 420}, Case{999, 999}, Case{1000, 999}, Case{1200, 999}, Case{360, 360}}) {
    frame().resizeDocks({&dock()}, {c.width}, Qt::Horizontal);
    frame_->Settle();
    // Makes sure the layout really gave the dock this width; otherwise the check of the setting
    // would say nothing.
    ASSERT_EQ(dock().width(), c.width);
    EXPECT_EQ(frame().settings().last_dock_width, c.kept) << c.width;
  }
  // Floating widths are not docked widths.
  dock().setFloating(true);
  dock().resize(500, 400);
  frame_->Settle();
  // Still the 360 of the last docked case, not the 500 of the floating dock.
  EXPECT_EQ(frame().settings().last_dock_width, 360);
}

// One setting holds both the width and the place of the dock: a positive value is a docked width,
// and -1 means floating. ShowDocked takes the same values.
TEST_F(SelectorPaneTest, ClosingWhileFloatingStoresMinusOneAndTheNextStartFloats) {
  dock().ShowDocked(220);
  frame_->Settle();
  ASSERT_FALSE(dock().isFloating());
  dock().close();
  EXPECT_EQ(frame().settings().last_dock_width, dock().width());
  dock().ShowDocked(-1);
  frame_->Settle();
  ASSERT_TRUE(dock().isFloating());
  dock().close();
  EXPECT_EQ(frame().settings().last_dock_width, -1);

  // Destroying the frame writes the settings, which the next one then reads. The order of these
  // two calls is what makes it a restart.
  frame_.reset();
  StartFrame();
  EXPECT_EQ(frame().settings().last_dock_width, -1);
  EXPECT_TRUE(dock().isVisible());
  EXPECT_TRUE(dock().isFloating());
}

TEST_F(SelectorPaneTest, ScreenshotsDockedAndFloatingInLightAndDark) {
  OpenSample();
  const QString folder = QStringLiteral(RINGSMITH_SCREENSHOT_DIR);
  ASSERT_TRUE(QDir().mkpath(folder));
  const QPalette light = QApplication::style()->standardPalette();
  const QPalette dark = test_support::DarkPalette();
  struct Theme {
    const char* name;
    QPalette palette;
  };
  for (const Theme& theme : {Theme{"light", light}, Theme{"dark", dark}}) {
    QApplication::setPalette(theme.palette);
    for (const bool floating : {false, true}) {
      // -1 makes the dock float; 240 docks it at that width.
      dock().ShowDocked(floating ? -1 : 240);
      if (floating)
        dock().setGeometry(frame().geometry().x() + 460, frame().geometry().y() + 80, 260, 380);
      frame_->Settle();
      const QString place = floating ? QStringLiteral("floating") : QStringLiteral("docked");
      // A floating dock is a window of its own and would be missing from a picture of the frame.
      QWidget& shown = floating ? static_cast<QWidget&>(dock()) : frame();
      for (const int ratio : {1, 2}) {
        // Painted at the ratio as a high-density screen would.
        QPixmap picture(shown.size() * ratio);
        // With the ratio set, the widget paints in its own coordinates and still fills the pixmap:
        // 900 by 620 at ratio 2 becomes 1800 by 1240 pixels.
        picture.setDevicePixelRatio(ratio);
        shown.render(&picture);
        const QString file = folder + QStringLiteral("/side-pane-%1-%2@%3x.png")
                                          .arg(place, QString::fromLatin1(theme.name))
                                          .arg(ratio);
        EXPECT_TRUE(picture.save(file)) << file.toStdString();
      }
    }
  }
  // The palette belongs to the whole application and would carry over into later tests of this
  // process.
  QApplication::setPalette(light);
}

}  // namespace
}  // namespace ringsmith::editing
