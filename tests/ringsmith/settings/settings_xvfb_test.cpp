// The built program on a real X server (Xvfb), used from the keyboard as a user would: the
// splash is closed with Escape, Ctrl+, opens the settings, Escape closes them again, and the
// program ends normally. Keys go to the program's windows as X key events; the screen with the
// settings open is kept as xvfb-settings.png in the build folder.

#include <gtest/gtest.h>
#include <xcb/xcb.h>

#include <QDir>
#include <QGuiApplication>
#include <QPixmap>
#include <QProcess>
#include <QRegularExpression>
#include <QScreen>
#include <QThread>
#include <chrono>
#include <functional>
#include <memory>

#include "tests/ringsmith/shell/xvfb_support.h"
#include "tests/support/temp_dir.h"

namespace {

constexpr std::uint32_t kEscape = 0xff1b;  // keysyms
constexpr std::uint32_t kComma = 0x002c;
constexpr std::uint16_t kControl = XCB_MOD_MASK_CONTROL;

struct TopWindow {
  xcb_window_t id = 0;
  QString title;
};

// The named windows directly below the root, as xwininfo lists them.
std::vector<TopWindow> TopWindows() {
  QProcess tree;
  tree.start("xwininfo", {"-root", "-children"});
  tree.waitForFinished(5000);
  std::vector<TopWindow> windows;
  static const QRegularExpression line(QStringLiteral("^\\s*(0x[0-9a-f]+) \"(.*)\":"));
  for (const QString& text : QString::fromUtf8(tree.readAllStandardOutput()).split('\n')) {
    if (const auto match = line.match(text); match.hasMatch())
      windows.push_back({match.captured(1).toUInt(nullptr, 16), match.captured(2)});
  }
  return windows;
}

// The first window whose title passes, waiting up to seconds while the program runs.
xcb_window_t WaitForWindow(const QProcess& program,
                           const std::function<bool(const QString&)>& title, int seconds = 60) {
  xcb_window_t found = 0;
  xvfb_test::WaitUntil(
      program,
      [&] {
        for (const TopWindow& window : TopWindows()) {
          if (title(window.title)) {
            found = window.id;
            return true;
          }
        }
        return false;
      },
      seconds);
  return found;
}

bool WindowGone(const QProcess& program, xcb_window_t id) {
  return xvfb_test::WaitUntil(
      program,
      [&] {
        for (const TopWindow& window : TopWindows())
          if (window.id == id) return false;
        return true;
      },
      30);
}

class Keyboard {
 public:
  Keyboard() : connection_(xcb_connect(nullptr, nullptr), xcb_disconnect) {
    const xcb_setup_t* setup = xcb_get_setup(connection_.get());
    root_ = xcb_setup_roots_iterator(setup).data->root;
    first_ = setup->min_keycode;
    const auto count = static_cast<std::uint8_t>(setup->max_keycode - setup->min_keycode + 1);
    std::unique_ptr<xcb_get_keyboard_mapping_reply_t, decltype(&free)> mapping(
        xcb_get_keyboard_mapping_reply(
            connection_.get(), xcb_get_keyboard_mapping(connection_.get(), first_, count), nullptr),
        free);
    if (!mapping) return;
    const xcb_keysym_t* syms = xcb_get_keyboard_mapping_keysyms(mapping.get());
    per_code_ = mapping->keysyms_per_keycode;
    syms_.assign(syms, syms + xcb_get_keyboard_mapping_keysyms_length(mapping.get()));
  }

  bool ok() const { return !xcb_connection_has_error(connection_.get()) && per_code_ > 0; }

  // Gives window the input focus and presses and releases the key there.
  void Press(xcb_window_t window, std::uint32_t keysym, std::uint16_t modifiers = 0) {
    xcb_set_input_focus(connection_.get(), XCB_INPUT_FOCUS_POINTER_ROOT, window, XCB_CURRENT_TIME);
    xcb_flush(connection_.get());
    QThread::msleep(300);
    for (const std::uint8_t type : {XCB_KEY_PRESS, XCB_KEY_RELEASE}) {
      xcb_key_press_event_t event{};
      event.response_type = type;
      event.detail = Keycode(keysym);
      event.time = XCB_CURRENT_TIME;
      event.root = root_;
      event.event = window;
      event.child = XCB_NONE;
      event.same_screen = 1;
      event.state = modifiers;
      xcb_send_event(connection_.get(), 0, window, XCB_EVENT_MASK_KEY_PRESS,
                     reinterpret_cast<const char*>(&event));
    }
    xcb_flush(connection_.get());
  }

 private:
  xcb_keycode_t Keycode(std::uint32_t keysym) const {
    for (std::size_t i = 0; i < syms_.size(); ++i)
      if (syms_[i] == keysym) return static_cast<xcb_keycode_t>(first_ + i / per_code_);
    ADD_FAILURE() << "no key for keysym " << keysym;
    return 0;
  }

  std::unique_ptr<xcb_connection_t, decltype(&xcb_disconnect)> connection_;
  xcb_window_t root_ = 0;
  xcb_keycode_t first_ = 0;
  std::size_t per_code_ = 0;
  std::vector<xcb_keysym_t> syms_;
};

// The sheet's caption, with the program's name that Qt adds to a dialog's title.
bool IsSettings(const QString& title) {
  return title.startsWith(QStringLiteral("Settings"));
}

TEST(XvfbSettings, CtrlCommaOpensTheSettingsAndEscapeClosesThem) {
  ASSERT_NE(qgetenv("DISPLAY"), "") << "run under xvfb-run -a";
  xvfb_test::Application();
  Keyboard keyboard;
  ASSERT_TRUE(keyboard.ok());

  test_support::TempDir home;
  QProcess program;
  ASSERT_TRUE(xvfb_test::StartProgram(program, home));

  const QString main_title = "ringsmith-polyphony.mid - Ringsmith Studio";
  const xcb_window_t main_window =
      WaitForWindow(program, [&](const QString& title) { return title == main_title; });
  ASSERT_NE(main_window, 0u) << "no window titled " << main_title.toStdString();
  QThread::msleep(1000);
  // The splash of the start: every other window of the program is closed with Escape.
  for (const TopWindow& window : TopWindows()) {
    if (window.id != main_window && !window.title.isEmpty()) keyboard.Press(window.id, kEscape);
  }
  QThread::msleep(500);

  xcb_window_t settings = 0;
  for (int attempt = 0; attempt < 5 && !settings; ++attempt) {
    keyboard.Press(main_window, kComma, kControl);
    settings = WaitForWindow(program, IsSettings, 10);
  }
  ASSERT_NE(settings, 0u) << "Ctrl+, opened no settings";
  QThread::msleep(1000);  // let it paint
  const QPixmap screen = QGuiApplication::primaryScreen()->grabWindow(0);
  EXPECT_TRUE(screen.save(QDir(RINGSMITH_BINARY_DIR).filePath("xvfb-settings.png")));

  keyboard.Press(settings, kEscape);
  EXPECT_TRUE(WindowGone(program, settings)) << "Escape left the settings open";

  xvfb_test::ExpectCleanExitOnTermination(program);
}

TEST(XvfbSettings, SeveralDevicesAndNoneChosenOpenTheSettingsAtStart) {
  ASSERT_NE(qgetenv("DISPLAY"), "") << "run under xvfb-run -a";
  xvfb_test::Application();
  Keyboard keyboard;
  ASSERT_TRUE(keyboard.ok());
  // The capture device beside the synthesizer, and a first start: the user is to choose.
  qputenv("RINGSMITH_MIDI_CAPTURE", "1");
  test_support::TempDir home;
  QProcess program;
  ASSERT_TRUE(xvfb_test::StartProgram(program, home));
  const xcb_window_t settings = WaitForWindow(program, IsSettings);
  ASSERT_NE(settings, 0u) << "the settings did not open at the start";
  keyboard.Press(settings, kEscape);
  EXPECT_TRUE(WindowGone(program, settings)) << "Escape left the settings open";
  xvfb_test::ExpectCleanExitOnTermination(program);
}

}  // namespace
