/*
 * Starts the main frame inside a sandbox and checks it through its settings, actions, status
 * panes, prompts and stored registry values. FrameUnderTest records warnings, questions and opened
 * addresses, so the tests can read them and choose the answers in advance. Commands arrive by id,
 * menu, key, mouse click or posted message, and Settle is called where an effect has to work its
 * way through before it is checked. Registry values that should shape a start must be written
 * before the frame is built, and saved ones are read after it has closed.
 */
#include "ringsmith/shell/main_frame.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QMenu>
#include <QMenuBar>
#include <QStatusBar>
#include <QTest>
#include <QToolBar>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <thread>

#include "platform/midi/capture_log.h"
#include "platform/midi/midi_out.h"
#include "platform/registry/registry.h"
#include "ringsmith/shell/app_identity.h"
#include "ringsmith/shell/command_ids.h"
#include "ringsmith/shell/frame_messages.h"
#include "ringsmith/shell/program.h"
#include "ringsmith/shell/side_pane.h"
#include "ringsmith/shell/status_panes.h"
#include "tests/ringsmith/shell/shell_test_support.h"
#include "tests/support/run_without_privileges.h"

namespace ringsmith::shell {
namespace {

using shell_test::FrameUnderTest;

// create opens the key if it is there and makes it if not, so this works both before the first
// start, to plant values, and after an exit, to read them.
registry::Key AppKey() {
  registry::Key key;
  EXPECT_TRUE(
      com::succeeded(registry::Key::create(registry::Root::CurrentUser, kApplicationKey, key)));
  return key;
}

// Both texts are compared in full, including the ampersand that marks the access key, as in
// "&Play". Just the items directly below a top menu are searched, and null means that there is no
// such item, so callers check before they use it.
QAction* MenuAction(CMainFrame& frame, const QString& menu_title, const QString& item_text) {
  for (QAction* top : frame.menuBar()->actions()) {
    if (top->text() != menu_title || !top->menu()) continue;
    for (QAction* item : top->menu()->actions()) {
      if (item->text() == item_text) return item;
    }
  }
  return nullptr;
}

// The sandbox is a member while the frames are locals of the test bodies, so it is there before a
// frame starts and is still there when the frame is destroyed.
class MainFrameTest : public ::testing::Test {
 protected:
  shell_test::Sandbox sandbox_;
};

TEST_F(MainFrameTest, FirstStartShowsTheFrameWithEveryDefaultAndTheQuickStartPage) {
  FrameUnderTest t;
  ASSERT_TRUE(t.created);
  CMainFrame& frame = t.frame();
  EXPECT_TRUE(frame.isVisible());
  EXPECT_TRUE(frame.settings().first_run);
  EXPECT_TRUE(frame.settings().enable_profile);
  EXPECT_EQ(frame.settings().max_poly, 24);
  EXPECT_EQ(frame.profile().GetPath().filename(), "General MIDI.ini");
  EXPECT_EQ(frame.windowTitle(), "Untitled - Ringsmith Studio");
  EXPECT_EQ(t.prompts.splashes, 1);
  // Fatal on a wrong count, because the next line indexes the first entry.
  ASSERT_EQ(t.opened_urls.size(), 1u);
  EXPECT_TRUE(t.opened_urls[0].toLocalFile().endsWith("Tunebook/Quickstart/index.html"));
  EXPECT_EQ(frame.status().Text(StatusPanes::kProfile), "Profile: General MIDI");
  EXPECT_EQ(frame.status().Text(StatusPanes::kMessage), "Ready");
  EXPECT_TRUE(frame.side_pane().isVisible());
  EXPECT_EQ(frame.menuBar()->actions().size(), 6);
  // The phone component is created and started at start.
  EXPECT_NE(frame.phone_component(), nullptr);
  EXPECT_TRUE(t.prompts.warnings.isEmpty()) << t.prompts.warnings.join("; ").toStdString();
}

TEST_F(MainFrameTest, ExitWritesTheSettingsSoTheNextStartIsNoFirstRun) {
  {
    // The inner block destroys the first frame before the second one is built, so what the second
    // one knows must have come from the registry.
    FrameUnderTest t;
    // The profile is on by default, so one command turns it off, and the stored value must be 0.
    t.frame().RunCommand(cmd::kEnableProfile);
    t.frame().close();
  }
  registry::Key key = AppKey();
  EXPECT_EQ(key.query_dword("Already Run"), 1u);
  EXPECT_EQ(key.query_dword("Enable Profile"), 0u);
  FrameUnderTest again;
  EXPECT_FALSE(again.frame().settings().first_run);
  EXPECT_FALSE(again.frame().settings().enable_profile);
  EXPECT_TRUE(again.opened_urls.empty()) << "the quick-start page opens only once";
}

TEST_F(MainFrameTest, PolyModeZeroStartsWithTheProfileOffAndTextMaxPolyIsIgnored) {
  AppKey().set_dword("Poly Mode", 0);
  // Max Poly is expected as a number. Stored as the text "3" it is ignored, and the default of 24
  // stays.
  AppKey().set_string("Max Poly", "3");
  FrameUnderTest t;
  EXPECT_FALSE(t.frame().settings().enable_profile);
  EXPECT_EQ(t.frame().settings().max_poly, 24);
  EXPECT_FALSE(t.frame().Action(cmd::kEnableProfile)->isChecked());
  EXPECT_EQ(t.frame().status().Text(StatusPanes::kProfile), "Profile: General MIDI (off)");
}

TEST_F(MainFrameTest, EnableProfileByIdAndThroughTheMenuFlipsTheCheckAndPaneFive) {
  FrameUnderTest t;
  CMainFrame& frame = t.frame();
  ASSERT_TRUE(frame.RunCommand(cmd::kEnableProfile));
  t.Settle();
  EXPECT_FALSE(frame.settings().enable_profile);
  EXPECT_FALSE(frame.Action(cmd::kEnableProfile)->isChecked());
  EXPECT_TRUE(frame.status().Text(StatusPanes::kProfile).endsWith("(off)"));
  // The command has switched the profile off, so triggering the menu item must switch it on again.
  // This shows that both ways change the same setting.
  QAction* item = MenuAction(frame, "&Play", "Play as the Phone &Profile");
  ASSERT_NE(item, nullptr);
  item->trigger();
  t.Settle();
  EXPECT_TRUE(frame.settings().enable_profile);
  EXPECT_TRUE(item->isChecked());
}

TEST_F(MainFrameTest, BarTogglesByKeyAndByIdAndCommandsPostedThroughTheQueue) {
  FrameUnderTest t;
  CMainFrame& frame = t.frame();
  // Qt matches a shortcut against the active window, so the frame is activated before F9 is sent.
  frame.activateWindow();
  QTest::keyClick(&frame, Qt::Key_F9);  // the side pane's accelerator
  t.Settle();
  EXPECT_FALSE(frame.side_pane().isVisible());
  EXPECT_FALSE(frame.Action(cmd::kViewSidePane)->isChecked());
  // A posted command runs when the queue is drained, not inside this call, so Settle has to come
  // before the check.
  ASSERT_TRUE(PostCommand(frame.queue_window(), cmd::kViewSidePane));
  t.Settle();
  EXPECT_TRUE(frame.side_pane().isVisible());
  frame.RunCommand(cmd::kViewToolbar);
  t.Settle();
  EXPECT_FALSE(frame.main_toolbar()->isVisible());
  EXPECT_FALSE(frame.Action(cmd::kViewToolbar)->isChecked());
  frame.RunCommand(cmd::kViewStatusBar);
  t.Settle();
  EXPECT_FALSE(frame.statusBar()->isVisible());
  EXPECT_FALSE(frame.Action(cmd::kViewStatusBar)->isChecked());
}

TEST_F(MainFrameTest, AMouseClickOnAToolbarButtonRunsItsCommand) {
  FrameUnderTest t;
  CMainFrame& frame = t.frame();
  // widgetForAction returns null for an action that has no button on this bar.
  QWidget* button = frame.main_toolbar()->widgetForAction(frame.Action(cmd::kEnableProfile));
  ASSERT_NE(button, nullptr);
  QTest::mouseClick(button, Qt::LeftButton);
  t.Settle();
  EXPECT_FALSE(frame.settings().enable_profile);
  EXPECT_TRUE(frame.status().Text(StatusPanes::kProfile).endsWith("(off)"));
  QTest::mouseClick(frame.main_toolbar()->widgetForAction(frame.Action(cmd::kViewSidePane)),
                    Qt::LeftButton);
  t.Settle();
  EXPECT_FALSE(frame.side_pane().isVisible());
  // The width is checked after the pane was hidden: hiding must not store 0, or the pane would
  // have no width to come back to.
  EXPECT_EQ(frame.settings().last_dock_width > 0, true) << "a docked pane keeps its width";
}

TEST_F(MainFrameTest, APriorityForAnUnknownWindowWarnsAndChangesNothing) {
  FrameUnderTest t(shell_test::SamplePath());
  std::int32_t before = 0;
  ASSERT_TRUE(com::succeeded(t.frame().sequence()->GetSPPriority(0, &before)));
  // 4242 stands for a document window that does not exist, and the warning must repeat the number.
  // The priority of entry 0 is read before and after to show that the message had no effect on it.
  ASSERT_TRUE(msgqueue::post_message(t.frame().queue_window(), msg::kSetPriority, 4242, 3));
  t.Settle();
  EXPECT_TRUE(t.prompts.warnings.contains("Unknown document window 4242."));
  std::int32_t after = 0;
  t.frame().sequence()->GetSPPriority(0, &after);
  EXPECT_EQ(after, before);
}

TEST_F(MainFrameTest, TheUpdateUiTableDisablesWhatCannotRunYet) {
  FrameUnderTest t;
  CMainFrame& frame = t.frame();
  for (CommandId id : {cmd::kEditUndo, cmd::kEditRedo, cmd::kEditCut, cmd::kEditCopy,
                       cmd::kEditPaste, cmd::kInsertTime, cmd::kDeleteLoop}) {
    // The action must exist before its state is asked for; a missing one would otherwise be a null
    // dereference.
    ASSERT_NE(frame.Action(id), nullptr) << id;
    EXPECT_FALSE(frame.Action(id)->isEnabled()) << id;
  }
  for (CommandId id : {cmd::kPlay, cmd::kPhoneUpload, cmd::kPhoneImport, cmd::kPhoneConnection,
                       cmd::kFileProperties}) {
    EXPECT_TRUE(frame.Action(id)->isEnabled()) << id;
  }
  // Commands whose part is not there yet have no handler and stay disabled.
  EXPECT_FALSE(frame.Action(cmd::kUndoHistory)->isEnabled());
  EXPECT_EQ(frame.Action(cmd::kReserved219), nullptr) << "219 leaves the fourth menu";
  // Cut, Copy and Paste without a document window do nothing.
  EXPECT_TRUE(frame.RunCommand(cmd::kEditCopy));
  EXPECT_EQ(frame.windows().size(), 0u);
}

TEST_F(MainFrameTest, TheTitleFollowsTheFileAndItsModifiedMark) {
  FrameUnderTest t(shell_test::SamplePath());
  CMainFrame& frame = t.frame();
  EXPECT_EQ(frame.windowTitle(), "ringsmith-polyphony.mid - Ringsmith Studio");
  ASSERT_NE(frame.sequence(), nullptr);
  // Changing the time signature is a simple way to mark the document as modified, here and in the
  // save tests below.
  frame.sequence()->SetTimeSignature(3, 4);
  t.Settle();
  frame.UpdateTitle();
  EXPECT_EQ(frame.windowTitle(), "ringsmith-polyphony.mid* - Ringsmith Studio");
  frame.RunCommand(cmd::kFileNew);
  EXPECT_EQ(frame.windowTitle(), "Untitled - Ringsmith Studio");
}

TEST_F(MainFrameTest, CancelAtTheSavePromptKeepsTheProgramRunningWithItsDocument) {
  FrameUnderTest t(shell_test::SamplePath());
  CMainFrame& frame = t.frame();
  frame.sequence()->SetTimeSignature(3, 4);
  // The answer is set before close(), because the prompt is asked and answered inside that call.
  // Cancel makes close() return false and leaves the frame open.
  t.prompts.save_answer = Answer::cancel;
  EXPECT_FALSE(frame.close());
  EXPECT_TRUE(frame.isVisible());
  EXPECT_FALSE(frame.closed());
  ASSERT_FALSE(t.prompts.questions.isEmpty());
  EXPECT_EQ(t.prompts.questions.back(), "Save changes to ringsmith-polyphony.mid?");
  EXPECT_TRUE(frame.IsModified());
  // With this answer the same modified document no longer keeps the frame open.
  t.prompts.save_answer = Answer::no;
  EXPECT_TRUE(frame.close());
  EXPECT_TRUE(frame.closed());
}

// A save that the file system refuses says which part refused, keeps the old file as it was and
// keeps the document's changes for another try.
TEST_F(MainFrameTest, AFailedSaveSaysWhichPartRefusedAndKeepsTheDocument) {
  namespace fs = std::filesystem;
  struct Case {
    const char* name;
    bool read_only_folder;  // else the folder is gone by the time of the save
    const char* reason;     // after "the folder <folder> "
  };
  const Case cases[] = {
      {"folder gone", false, "does not exist; nothing was written"},
      {"read-only folder", true, "is not writable; the file was not changed"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test_support::TempDir dir;
    // The tune lies in a folder of its own, so that folder can be deleted or locked while the
    // temporary folder around it stays.
    const fs::path folder = dir / "tunes";
    const fs::path target = folder / "tune.mid";
    fs::create_directory(folder);
    fs::copy_file(shell_test::SamplePath().toStdString(), target);
    // The old content is kept for the comparison after the refused save. The stream is closed here
    // and opened again there.
    std::ifstream in(target, std::ios::binary);
    const std::string old_bytes{std::istreambuf_iterator<char>(in), {}};
    in.close();

    FrameUnderTest t(QString::fromStdString(target.string()));
    CMainFrame& frame = t.frame();
    ASSERT_NE(frame.sequence(), nullptr);
    frame.sequence()->SetTimeSignature(3, 4);
    t.Settle();
    // For the first case this reads "The file <dir>/tunes/tune.mid could not be saved: the folder
    // <dir>/tunes does not exist; nothing was written."
    const QString expected = "The file " + QString::fromStdString(target.string()) +
                             " could not be saved: the folder " +
                             QString::fromStdString(folder.string()) + " " + c.reason + ".";
    // Returns a number instead of using EXPECT, because the second case runs it through
    // RunWithoutPrivileges and sees just the number handed back: 0 is right, 1 is a wrong warning,
    // 2 is a lost modified mark.
    const auto save = [&] {
      // The whole list is compared with one expected warning, so anything recorded earlier has to
      // go first.
      t.prompts.warnings.clear();
      frame.RunCommand(cmd::kFileSave);
      if (t.prompts.warnings != QStringList{expected}) {
        std::fprintf(stderr, "warned: %s\n", t.prompts.warnings.join("; ").toUtf8().constData());
        return 1;
      }
      return frame.IsModified() ? 0 : 2;
    };
    if (!c.read_only_folder) {
      // A missing folder stops any user, so this case runs directly and needs no change of
      // privileges.
      fs::remove_all(folder);
      EXPECT_EQ(save(), 0);
      continue;
    }
    // The file may be written, its folder may not: replacing the file needs the folder.
    fs::permissions(target, fs::perms::all);
    // Read and execute without write: the folder can be entered and listed, but no file in it can
    // be created, renamed or removed.
    fs::permissions(folder, fs::perms::owner_read | fs::perms::owner_exec | fs::perms::group_read |
                                fs::perms::group_exec | fs::perms::others_read |
                                fs::perms::others_exec);
    // An ordinary user needs execute permission on the outer folder to reach the tune at all.
    // Without it the save would fail for another reason than the one tested.
    fs::permissions(dir.path(), fs::perms::owner_all | fs::perms::others_exec);
    const auto code = test_support::RunWithoutPrivileges(folder, save);
    // Write permission comes back before the skip below, so the folder can be cleaned up whichever
    // way the test ends.
    fs::permissions(folder, fs::perms::owner_all);
    if (!code) GTEST_SKIP() << "cannot run as an ordinary user here";
    EXPECT_EQ(*code, 0);
    in.open(target, std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), old_bytes);
    // One entry means that just the tune is there, with no temporary file left beside it by the
    // failed save.
    EXPECT_EQ(std::distance(fs::directory_iterator(folder), fs::directory_iterator()), 1);
  }
}

TEST_F(MainFrameTest, AMissingStartUpFileWarnsLeavesTheRecentListAndStartsEmpty) {
  // The path lies in the sandbox but the file is not created.
  const QString missing = QString::fromStdString((sandbox_.dir() / "gone.mid").string());
  FrameUnderTest t(missing);
  EXPECT_TRUE(t.prompts.warnings.contains("The file " + missing + " was not found."));
  EXPECT_EQ(t.frame().windowTitle(), "Untitled - Ringsmith Studio");
  EXPECT_TRUE(t.frame().recent_documents().entries().empty());
}

TEST_F(MainFrameTest, AnOpenedFileGoesToTheTopOfTheRecentMenu) {
  FrameUnderTest t(shell_test::SamplePath());
  CMainFrame& frame = t.frame();
  ASSERT_EQ(frame.recent_documents().entries().size(), 1u);
  // A recent entry is shown as its number with an access key, a space and the full path.
  QAction* first = MenuAction(frame, "&File", "&1 " + shell_test::SamplePath());
  ASSERT_NE(first, nullptr);
  // New replaces the open file first, so the title checked at the end can only come from the menu
  // item opening it again.
  frame.RunCommand(cmd::kFileNew);
  first->trigger();
  EXPECT_EQ(frame.windowTitle(), "ringsmith-polyphony.mid - Ringsmith Studio");
}

TEST_F(MainFrameTest, MarkersMoveThePositionAndPreviousWithoutOneGoesToTheStart) {
  FrameUnderTest t(shell_test::SamplePath());
  CMainFrame& frame = t.frame();
  // The later marker is added first. Next must still stop at 480 before 960, so the order is by
  // position and not by insertion.
  frame.view_state().AddMarker(960);
  frame.view_state().AddMarker(480);
  frame.RunCommand(cmd::kNextMarker);
  EXPECT_EQ(frame.view_state().position(), 480u);
  frame.RunCommand(cmd::kNextMarker);
  EXPECT_EQ(frame.view_state().position(), 960u);
  frame.RunCommand(cmd::kNextMarker);
  EXPECT_EQ(frame.view_state().position(), 960u) << "no marker after: nothing happens";
  // Position 960 is shown as 2 beats, which is 480 to a beat in this file.
  EXPECT_EQ(frame.status().Text(StatusPanes::kMessage), "2 beats");
  frame.RunCommand(cmd::kPreviousMarker);
  EXPECT_EQ(frame.view_state().position(), 480u);
  // From 480 there is no earlier marker, so the first of these goes to 0, and the second must stay
  // there.
  frame.RunCommand(cmd::kPreviousMarker);
  frame.RunCommand(cmd::kPreviousMarker);
  EXPECT_EQ(frame.view_state().position(), 0u);
}

TEST_F(MainFrameTest, WithoutTheResourceLibraryTheFrameStillStarts) {
  FrameUnderTest t({}, /*load_resources=*/false);
  ASSERT_TRUE(t.created);
  EXPECT_TRUE(t.frame().isVisible());
  // The menus come from the resource library, so without it the bar is empty, while commands do
  // not depend on it.
  EXPECT_TRUE(t.frame().menuBar()->actions().isEmpty());
  EXPECT_TRUE(t.frame().RunCommand(cmd::kEnableProfile)) << "commands still run by id";
}

TEST_F(MainFrameTest, HelpWithoutItsPagesOffersTheOnlineHelp) {
  FrameUnderTest t;
  // The first start has already opened the quick-start page. Clearing the list leaves just what
  // the help opens.
  t.opened_urls.clear();
  t.prompts.answer = Answer::yes;
  EXPECT_TRUE(t.frame().help().Show("Missing\\page.html"));
  ASSERT_EQ(t.prompts.questions.size(), 1);
  EXPECT_EQ(t.prompts.questions[0],
            "Ringsmith Studio was unable to access the help file.\r\n\r\nWould you like to "
            "connect to the online version of the help?");
  ASSERT_EQ(t.opened_urls.size(), 1u);
  EXPECT_EQ(t.opened_urls[0].scheme(), "https");
  t.opened_urls.clear();
  EXPECT_TRUE(t.frame().RunCommand(cmd::kHelp));
  ASSERT_EQ(t.opened_urls.size(), 1u);
  EXPECT_TRUE(t.opened_urls[0].toLocalFile().endsWith("Tunebook/index.html"));
}

// The whole program object, in this process: a normal exit answers 1; without the resource
// library the program warns and still runs.
TEST_F(MainFrameTest, TheProgramExitsWithOneAndWarnsWithoutItsResourceLibrary) {
  shell_test::Application();
  shell_test::RecordingPrompts prompts;
  ProgramHooks hooks;
  hooks.prompts = &prompts;
  // The resource folder is pointed at the sandbox, where no library is found, which causes the
  // warning checked at the end.
  hooks.resource_folder = QString::fromStdString(sandbox_.dir().path().string());
  bool shown = false;
  hooks.on_frame_created = [&](CMainFrame& frame) {
    // The zero timer waits until the event loop runs, when the frame should be visible, and then
    // ends the program; otherwise RunProgram would not return. Passing the frame as context drops
    // the timer if the frame is destroyed first.
    QTimer::singleShot(0, &frame, [&frame, &shown] {
      shown = frame.isVisible();
      frame.RunCommand(cmd::kAppExit);
    });
  };
  // argv needs writable characters and a closing null pointer, as main would get them, so the name
  // is an array and not a literal.
  char name[] = "ringsmith";
  char* argv[] = {name, nullptr};
  EXPECT_EQ(RunProgram(1, argv, hooks), 1);
  EXPECT_TRUE(shown);
  ASSERT_FALSE(prompts.warnings.isEmpty());
  EXPECT_EQ(prompts.warnings[0], "Unable to load resource library.\r\n");
}

// A file from the command line opens through the library and plays through the transport on
// the capture device.
TEST_F(MainFrameTest, AFileFromTheCommandLineOpensAndPlaysOnTheCaptureDevice) {
  test_support::ScopedEnv capture("RINGSMITH_MIDI_CAPTURE", "1");
  // Label and number are stored before the frame is built, so it starts on the capture device,
  // which is number 1.
  AppKey().set_string("Selected MIDI Device Label", midi::kCaptureDeviceName);
  AppKey().set_dword("Selected MIDI Device Number", 1);
  // The captured messages outlive a single frame, so old ones are cleared or they could pass for
  // this test's notes.
  midi::clear_captured_messages();
  FrameUnderTest t(shell_test::SamplePath());
  CMainFrame& frame = t.frame();
  EXPECT_EQ(frame.status().Text(StatusPanes::kDevice), midi::kCaptureDeviceName);
  ASSERT_TRUE(frame.RunCommand(cmd::kPlay));
  EXPECT_EQ(frame.side_pane().transport_state(), 1);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  bool note_on = false;
  // Waits for two things, a note sent and the position moved, and gives up after ten seconds so
  // that a silent player fails the checks instead of hanging the run.
  while ((!note_on || frame.view_state().position() == 0) &&
         std::chrono::steady_clock::now() < deadline) {
    t.Settle();
    for (const midi::TimedMessage& m : midi::captured_messages()) {
      // The status is in the low byte and the velocity in the third. 0x643C90 has status 0x90 and
      // velocity 0x64, or 100, so it counts; 0x003C90 has velocity 0, which MIDI treats as a note
      // off. Masking with 0xF0 accepts all 16 channels.
      if ((m.message & 0xF0) == 0x90 && ((m.message >> 16) & 0x7F) != 0) note_on = true;
    }
    // The pause keeps the loop from spinning; with 20 ms a pass it makes at most about 500 passes
    // before the deadline.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  EXPECT_TRUE(note_on);
  t.Settle();
  EXPECT_GT(frame.view_state().position(), 0u) << "position reports move the cursor";
  frame.RunCommand(cmd::kStop);
  EXPECT_EQ(frame.side_pane().transport_state(), 0);
  EXPECT_FALSE(frame.player().IsPlaying());
}

}  // namespace
}  // namespace ringsmith::shell
