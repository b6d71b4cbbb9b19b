#pragma once
// The main window's layout between runs, under the application key's subkey "Dock Status":
// "General" holds the screen size at the time of saving (SM_CXSCREEN, SM_CYSCREEN), "Main
// Window" the 44-byte window placement record ("placement") and the docks' own state. Restoring
// scales the stored positions by the ratio of the current to the saved screen size, and a frame
// stored minimised comes back shown normally.

#include <QByteArray>
#include <QRect>
#include <QSize>
#include <cstdint>
#include <optional>

class QMainWindow;

namespace ringsmith::shell {

// The placement record: length, flags, show state, minimised and maximised positions and the
// normal rectangle, as eleven little-endian 32-bit fields.
struct WindowPlacement {
  static constexpr std::size_t kSize = 44;
  static constexpr std::uint32_t kShowNormal = 1;
  static constexpr std::uint32_t kShowMinimized = 2;
  static constexpr std::uint32_t kShowMaximized = 3;
  static constexpr std::uint32_t kRestoreToMaximized = 2;

  std::uint32_t flags = 0;
  std::uint32_t show = kShowNormal;
  QRect normal;  // the frame's rectangle when neither minimised nor maximised

  QByteArray Encode() const;
  // nullopt unless the bytes are exactly one record that says it is 44 bytes long.
  static std::optional<WindowPlacement> Decode(const QByteArray& bytes);
};

// The rectangle scaled from the screen size saved to the current one (each side on its own).
QRect ScaleToScreen(const QRect& rect, const QSize& saved_screen, const QSize& current_screen);

// Writes the layout of window; false when a key or value could not be written.
bool StoreWindowLayout(const QMainWindow& window);
// Applies the stored layout and shows window with the stored show state. False, leaving the
// window as it is (hidden), when nothing usable is stored.
bool RestoreWindowLayout(QMainWindow& window);

}  // namespace ringsmith::shell
