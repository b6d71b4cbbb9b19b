#pragma once
// Real input on the X server the tests run on, as a keyboard and a mouse give it, through the
// XTEST extension: key chords to the focused window, pointer moves and button presses. The
// tests of the built program use it to drive the program (and, as another program, to drag
// onto it). No X header leaks from here: Xlib's macros clash with Qt's and GoogleTest's names.

#include <QRect>
#include <QString>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <optional>

namespace xvfb_test {

// Key symbols of the X keyboard used by the tests (letters are their lower-case characters).
inline constexpr unsigned long kKeyReturn = 0xFF0D;
inline constexpr unsigned long kKeyEscape = 0xFF1B;
inline constexpr unsigned long kKeyControl = 0xFFE3;
inline constexpr unsigned long kKeyAlt = 0xFFE9;

// A top-level window of the program on the screen, as xwininfo lists it.
struct ProgramWindow {
  unsigned long id = 0;
  QRect geometry;  // in screen coordinates
};

// The program's window whose name is title (or, unless exact, holds it); none when none.
std::optional<ProgramWindow> FindProgramWindow(const QString& title, bool exact = false);

class XInput {
 public:
  XInput();
  ~XInput();
  XInput(const XInput&) = delete;
  XInput& operator=(const XInput&) = delete;

  // False without a display or without the XTEST extension.
  bool usable() const;

  // Gives window the keyboard focus and waits a moment for the program to take it.
  void Focus(unsigned long window);
  // Presses the keys in order, releases them in reverse, and waits a moment.
  void Chord(std::initializer_list<unsigned long> keys);
  // Moves the pointer to a point of the screen.
  void MovePointer(QPoint at);
  // Presses (or releases) the left button where the pointer is.
  void LeftButton(bool press);

 private:
  struct Parts;
  std::unique_ptr<Parts> parts_;
};

}  // namespace xvfb_test
