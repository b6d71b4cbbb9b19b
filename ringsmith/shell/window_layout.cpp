/*
 * Saves the main window's rectangle, show state and docks in the registry and brings them back on
 * a later run. Storing packs the rectangle into a WindowPlacement record and notes the screen size
 * beside it; restoring decodes the record, scales the rectangle to the present screen, then
 * restores the docks and shows the window. A missing or malformed record ends the restore before
 * the window is touched, while a missing screen size or dock state is tolerated.
 */
#include "ringsmith/shell/window_layout.h"

#include <QGuiApplication>
#include <QMainWindow>
#include <QScreen>
#include <QWindow>
#include <string>
#include <vector>

#include "platform/registry/registry.h"
#include "ringsmith/shell/app_identity.h"

namespace ringsmith::shell {

namespace {

constexpr std::string_view kGeneral = "General";
constexpr std::string_view kMainWindow = "Main Window";
constexpr std::string_view kScreenWidth = "SM_CXSCREEN";
constexpr std::string_view kScreenHeight = "SM_CYSCREEN";
constexpr std::string_view kPlacement = "placement";
constexpr std::string_view kDockState = "Dock State";

std::string KeyPath(std::string_view subkey) {
  return std::string(kApplicationKey) + "\\" + std::string(kDockStatusSubkey) + "\\" +
         std::string(subkey);
}

// Appends the lowest byte first whatever the machine's own byte order: 44 becomes 2C 00 00 00.
void Put(QByteArray& bytes, std::uint32_t value) {
  for (int i = 0; i < 4; ++i)
    bytes.append(static_cast<char>((value >> (8 * i)) & 0xFF));
}

std::uint32_t Get(const QByteArray& bytes, int index) {
  std::uint32_t value = 0;
  for (int i = 0; i < 4; ++i) {
    // The cast to unsigned char stops a byte such as 0xFF from being sign-extended and spilling
    // ones into the higher bytes.
    value |= std::uint32_t(static_cast<unsigned char>(bytes[index * 4 + i])) << (8 * i);
  }
  return value;
}

std::int32_t GetSigned(const QByteArray& bytes, int index) {
  return static_cast<std::int32_t>(Get(bytes, index));
}

QSize ScreenSize(const QWidget& window) {
  const QScreen* screen = window.screen() ? window.screen() : QGuiApplication::primaryScreen();
  // Without a screen the result is an invalid size, which ScaleToScreen takes as a reason not to
  // scale.
  return screen ? screen->geometry().size() : QSize();
}

QByteArray ToBytes(const std::vector<std::uint8_t>& data) {
  return QByteArray(reinterpret_cast<const char*>(data.data()), qsizetype(data.size()));
}

std::vector<std::uint8_t> FromBytes(const QByteArray& bytes) {
  return std::vector<std::uint8_t>(bytes.begin(), bytes.end());
}

}  // namespace

QByteArray WindowPlacement::Encode() const {
  QByteArray bytes;
  Put(bytes, kSize);
  Put(bytes, flags);
  Put(bytes, show);
  // The minimised and maximised positions are the platform's to choose: -1, -1.
  for (int i = 0; i < 4; ++i)
    Put(bytes, 0xFFFFFFFFu);
  Put(bytes, static_cast<std::uint32_t>(normal.left()));
  Put(bytes, static_cast<std::uint32_t>(normal.top()));
  // The record holds exclusive edges, while QRect::right() is one less than left plus width. A
  // window at 100 that is 800 wide is stored as 100 and 900, and Decode gets 900 - 100 = 800 back.
  Put(bytes, static_cast<std::uint32_t>(normal.left() + normal.width()));
  Put(bytes, static_cast<std::uint32_t>(normal.top() + normal.height()));
  return bytes;
}

std::optional<WindowPlacement> WindowPlacement::Decode(const QByteArray& bytes) {
  // The length is checked first because Get does no bounds check of its own.
  if (bytes.size() != qsizetype(kSize) || Get(bytes, 0) != kSize) return std::nullopt;
  WindowPlacement placement;
  placement.flags = Get(bytes, 1);
  placement.show = Get(bytes, 2);
  // Fields 3 to 6, the minimised and maximised positions, are passed over. The edges are read as
  // signed, since a window on a screen left of or above the primary one has negative coordinates.
  const std::int32_t left = GetSigned(bytes, 7), top = GetSigned(bytes, 8);
  const std::int32_t right = GetSigned(bytes, 9), bottom = GetSigned(bytes, 10);
  if (right <= left || bottom <= top) return std::nullopt;
  placement.normal = QRect(QPoint(left, top), QSize(right - left, bottom - top));
  return placement;
}

QRect ScaleToScreen(const QRect& rect, const QSize& saved, const QSize& current) {
  // An unknown size on either side would mean dividing by zero or shrinking the window to nothing,
  // so the rectangle is kept as it is.
  if (saved.isEmpty() || current.isEmpty() || saved == current) return rect;
  const double sx = double(current.width()) / saved.width();
  const double sy = double(current.height()) / saved.height();
  // From a 1920x1080 screen to 1280x720, a 900x600 window at (300, 150) becomes 600x400 at (200,
  // 100).
  return QRect(qRound(rect.left() * sx), qRound(rect.top() * sy), qRound(rect.width() * sx),
               qRound(rect.height() * sy));
}

bool StoreWindowLayout(const QMainWindow& window) {
  registry::Key general, main_window;
  if (com::failed(registry::Key::create(registry::Root::CurrentUser, KeyPath(kGeneral), general)) ||
      com::failed(
          registry::Key::create(registry::Root::CurrentUser, KeyPath(kMainWindow), main_window))) {
    return false;
  }
  const QSize screen = ScreenSize(window);
  bool ok = com::succeeded(general.set_dword(kScreenWidth, std::uint32_t(screen.width())));
  // The write stands before "&& ok" so that it is still attempted after an earlier one has failed;
  // the result only remembers the failure.
  ok = com::succeeded(general.set_dword(kScreenHeight, std::uint32_t(screen.height()))) && ok;
  WindowPlacement placement;
  // The normal rectangle is stored even for a maximised window, so that leaving the maximised
  // state in a later run has a size to return to.
  placement.normal =
      window.normalGeometry().isValid() ? window.normalGeometry() : window.geometry();
  if (window.isMaximized()) {
    placement.show = WindowPlacement::kShowMaximized;
    placement.flags = WindowPlacement::kRestoreToMaximized;
  } else if (window.isMinimized()) {
    placement.show = WindowPlacement::kShowMinimized;
  }
  ok = com::succeeded(main_window.set_binary(kPlacement, FromBytes(placement.Encode()))) && ok;
  ok = com::succeeded(main_window.set_binary(kDockState, FromBytes(window.saveState()))) && ok;
  return ok;
}

bool RestoreWindowLayout(QMainWindow& window) {
  registry::Key general, main_window;
  if (com::failed(
          registry::Key::open(registry::Root::CurrentUser, KeyPath(kMainWindow), main_window))) {
    return false;
  }
  const auto stored = main_window.query(kPlacement);
  if (!stored || stored->type != registry::ValueType::Binary) return false;
  const auto placement = WindowPlacement::Decode(ToBytes(stored->data));
  if (!placement) return false;
  QSize saved_screen;
  if (com::succeeded(
          registry::Key::open(registry::Root::CurrentUser, KeyPath(kGeneral), general))) {
    // A missing value becomes 0, which makes the size empty and turns scaling off.
    saved_screen = QSize(int(general.query_dword(kScreenWidth).value_or(0)),
                         int(general.query_dword(kScreenHeight).value_or(0)));
  }
  // The geometry is set before the window is shown, so a maximised window keeps it as its normal
  // rectangle.
  window.setGeometry(ScaleToScreen(placement->normal, saved_screen, ScreenSize(window)));
  if (const auto docks = main_window.query(kDockState);
      docks && docks->type == registry::ValueType::Binary) {
    window.restoreState(ToBytes(docks->data));
  }
  // A frame that was minimised comes back shown normally.
  if (placement->show == WindowPlacement::kShowMaximized) {
    window.showMaximized();
  } else {
    window.showNormal();
  }
  return true;
}

}  // namespace ringsmith::shell
