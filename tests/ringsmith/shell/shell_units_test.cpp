// The frame's smaller units: the splash's app: links, the window placement record, the command
// dispatcher and the bridge between the thread's queue and the Qt loop.

#include <gtest/gtest.h>

#include <QEventLoop>
#include <QMainWindow>
#include <QTextBrowser>
#include <QTimer>
#include <atomic>
#include <thread>

#include "platform/msgqueue/window.h"
#include "platform/registry/registry.h"
#include "ringsmith/shell/app_identity.h"
#include "ringsmith/shell/command_dispatcher.h"
#include "ringsmith/shell/splash_box.h"
#include "ringsmith/shell/window_layout.h"
#include "tests/ringsmith/shell/shell_test_support.h"

namespace ringsmith::shell {
namespace {

TEST(SplashBox, AppLinksAreCommandsAndCloseEndsTheDialog) {
  struct Case {
    const char* address;
    const char* command;
    const char* argument;
  };
  for (const Case& c :
       {Case{"app:close", "close", ""}, Case{"app://close", "close", ""},
        Case{"app:///open?tune.mid", "open", "tune.mid"}, Case{"APP:close?now", "close", "now"},
        Case{"https://x.org/app:close", "", ""}, Case{"app:", "", ""}}) {
    const AppLink link = ParseAppLink(c.address);
    EXPECT_EQ(link.command, c.command) << c.address;
    EXPECT_EQ(link.argument, c.argument) << c.address;
  }
  shell_test::Application();
  ResourceLibrary resources;
  ASSERT_TRUE(resources.Load(shell_test::ProgramFolder()));
  SplashBox splash(resources);
  EXPECT_TRUE(splash.browser()->toHtml().contains("Ringsmith Studio"));
  splash.show();
  // This has to come before the close link, since a dialog already hidden could not show that the
  // command was ignored.
  splash.FollowLink(QUrl("app:other"));
  EXPECT_TRUE(splash.isVisible()) << "other commands are ignored";
  splash.FollowLink(QUrl("app:close"));
  EXPECT_FALSE(splash.isVisible());
  EXPECT_EQ(splash.result(), QDialog::Accepted);
}

TEST(WindowLayout, ThePlacementRecordIsFortyFourBytesAndRefusesAnythingElse) {
  WindowPlacement placement;
  placement.flags = WindowPlacement::kRestoreToMaximized;
  placement.show = WindowPlacement::kShowMaximized;
  placement.normal = QRect(20, 30, 780, 570);
  const QByteArray bytes = placement.Encode();
  ASSERT_EQ(bytes.size(), 44);
  // The record starts with its own length, low byte first, so 44 can be read from the first byte
  // alone.
  EXPECT_EQ(bytes[0], 44);
  const auto back = WindowPlacement::Decode(bytes);
  ASSERT_TRUE(back.has_value());
  EXPECT_EQ(back->show, WindowPlacement::kShowMaximized);
  // Compared with a plain number, because the stored value must stay 2 even if the constant is
  // changed; a round trip alone would not notice.
  EXPECT_EQ(back->flags, 2u);
  EXPECT_EQ(back->normal, placement.normal);
  EXPECT_FALSE(WindowPlacement::Decode(bytes.left(43)).has_value());
  QByteArray wrong_length = bytes;
  // The array is still 44 bytes long and only the length it states is wrong, so this tests the
  // field apart from the real size.
  wrong_length[0] = 40;
  EXPECT_FALSE(WindowPlacement::Decode(wrong_length).has_value());
  // Position and size scale by the new screen over the old. 1600 / 800 and 1200 / 600 are both 2,
  // so 100, 50, 400, 300 becomes 200, 100, 800, 600. A default QSize offers no usable ratio, and
  // the rectangle comes back unchanged.
  EXPECT_EQ(ScaleToScreen(QRect(100, 50, 400, 300), QSize(800, 600), QSize(1600, 1200)),
            QRect(200, 100, 800, 600));
  EXPECT_EQ(ScaleToScreen(QRect(100, 50, 400, 300), QSize(), QSize(1600, 1200)),
            QRect(100, 50, 400, 300));
}

TEST(WindowLayout, AFrameStoredMinimisedComesBackShownNormally) {
  shell_test::Sandbox sandbox;
  shell_test::Application();
  WindowPlacement placement;
  placement.show = WindowPlacement::kShowMinimized;
  placement.normal = QRect(40, 50, 600, 400);
  registry::Key key;
  ASSERT_TRUE(com::succeeded(
      registry::Key::create(registry::Root::CurrentUser,
                            std::string(kApplicationKey) + "\\Dock Status\\Main Window", key)));
  const QByteArray bytes = placement.Encode();
  // QByteArray iterates over char while the registry call takes unsigned bytes, so the vector
  // converts them one by one.
  key.set_binary("placement", std::vector<std::uint8_t>(bytes.begin(), bytes.end()));
  QMainWindow window;
  ASSERT_TRUE(RestoreWindowLayout(window));
  // Restoring also shows the window. The minimised state is dropped, but the size from the normal
  // rectangle is kept.
  EXPECT_TRUE(window.isVisible());
  EXPECT_FALSE(window.isMinimized());
  EXPECT_EQ(window.size(), QSize(600, 400));

  // Now the whole way round: the live size replaces the planted record, so a new window must get
  // 700 by 450 and no longer 600 by 400.
  window.resize(700, 450);
  ASSERT_TRUE(StoreWindowLayout(window));
  QMainWindow again;
  ASSERT_TRUE(RestoreWindowLayout(again));
  EXPECT_EQ(again.size(), QSize(700, 450));
}

TEST(WindowLayout, NothingStoredLeavesTheWindowAlone) {
  shell_test::Sandbox sandbox;
  shell_test::Application();
  QMainWindow window;
  // False means that nothing was applied, and the window is not shown either, so showing it is
  // left to the caller.
  EXPECT_FALSE(RestoreWindowLayout(window));
  EXPECT_FALSE(window.isVisible());
}

TEST(CommandDispatcher, OneHandlerPerIdOrRangeAndNothingForTheRest) {
  CommandDispatcher dispatcher;
  std::vector<CommandId> ran;
  dispatcher.Register(cmd::kPlay, [&] { ran.push_back(cmd::kPlay); });
  // A range handler is given the dispatched id, which lets one function tell the entries of the
  // range apart.
  dispatcher.RegisterRange(cmd::kFileRecentFirst, cmd::kFileRecentLast,
                           [&](CommandId id) { ran.push_back(id); });
  EXPECT_TRUE(dispatcher.Dispatch(cmd::kPlay));
  EXPECT_TRUE(dispatcher.Dispatch(cmd::kFileRecentFirst + 3));
  // One past the last id, like one before the first further down, shows that the range includes
  // its ends and nothing beyond them.
  EXPECT_FALSE(dispatcher.Dispatch(cmd::kFileRecentLast + 1));
  EXPECT_FALSE(dispatcher.Dispatch(cmd::kStop));
  EXPECT_EQ(ran, (std::vector<CommandId>{cmd::kPlay, cmd::kFileRecentFirst + 3}));
  EXPECT_FALSE(dispatcher.HasHandler(cmd::kFileRecentFirst - 1));

  UpdateUiTable table;
  table.Add(cmd::kEditUndo, UpdateUiTable::kMenu | UpdateUiTable::kToolbar);
  table.SetEnabled(cmd::kEditUndo, false);
  table.SetEnabled(cmd::kStop, false);  // not in the table: no effect
  EXPECT_FALSE(table.IsEnabled(cmd::kEditUndo));
  // An id that the table does not hold counts as enabled, so the ignored call above leaves this
  // true.
  EXPECT_TRUE(table.IsEnabled(cmd::kStop));
}

// Messages that other threads post reach their window on the UI thread, in posting order, with
// no loop of the queue's own: the Qt loop alone runs them.
TEST(QueueEventBridge, MessagesFromAnotherThreadArriveInOrderThroughTheQtLoop) {
  shell_test::Application();
  auto queue = msgqueue::MessageQueue::create();
  ASSERT_TRUE(queue);
  // Declared after the queue, so it is destroyed first and never outlives the queue it was given.
  QueueEventBridge bridge(*queue);
  const std::thread::id ui_thread = std::this_thread::get_id();
  std::vector<msgqueue::WParam> received;
  bool on_ui_thread = true;
  QEventLoop loop;
  auto window = msgqueue::Window::create([&](const msgqueue::Message& m) {
    on_ui_thread = on_ui_thread && std::this_thread::get_id() == ui_thread;
    received.push_back(m.wparam);
    if (received.size() == 100) loop.quit();
    return msgqueue::LResult{0};
  });
  ASSERT_TRUE(window);
  // The sender gets only the id, so the other thread never touches the window object itself.
  const msgqueue::WindowId id = window->id();
  std::thread sender([id] {
    for (msgqueue::WParam i = 0; i < 100; ++i)
      msgqueue::post_message(id, msgqueue::WM_USER + 1, i);
  });
  // A fallback: if a message were lost, the count would never reach 100 and the loop would not
  // end. After ten seconds it ends anyway and the size check fails.
  QTimer::singleShot(10000, &loop, &QEventLoop::quit);
  loop.exec();
  // Joined before the next ASSERT, because returning with a joinable std::thread would terminate
  // the whole test program.
  sender.join();
  ASSERT_EQ(received.size(), 100u);
  for (msgqueue::WParam i = 0; i < 100; ++i)
    EXPECT_EQ(received[i], i);
  EXPECT_TRUE(on_ui_thread);

  // Nothing is posted in this part, so the handler has to run from the loop going idle. How often
  // that happens in 50 ms is not fixed, hence only the lower bound.
  int idle_runs = 0;
  bridge.AddIdleHandler([&] { ++idle_runs; });
  QTimer::singleShot(50, &loop, &QEventLoop::quit);
  loop.exec();
  EXPECT_GT(idle_runs, 0);
}

TEST(QueueEventBridge, QueueTimersFireThroughTheQtLoop) {
  shell_test::Application();
  auto queue = msgqueue::MessageQueue::create();
  QueueEventBridge bridge(*queue);
  QEventLoop loop;
  int fired = 0;
  auto window = msgqueue::Window::create([&](const msgqueue::Message& m) {
    if (m.number == msgqueue::WM_TIMER) {
      ++fired;
      loop.quit();
    }
    return msgqueue::LResult{0};
  });
  // The test never pumps the queue itself, so the bridge must wake the Qt loop when the 20 ms are
  // over. If it did not, the five-second fallback would end the loop with fired still 0.
  ASSERT_TRUE(window->set_timer(7, std::chrono::milliseconds(20), msgqueue::TimerMode::one_shot));
  QTimer::singleShot(5000, &loop, &QEventLoop::quit);
  loop.exec();
  EXPECT_EQ(fired, 1);
}

}  // namespace
}  // namespace ringsmith::shell
