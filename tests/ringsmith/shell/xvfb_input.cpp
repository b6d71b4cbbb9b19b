/*
 * Finds the program's windows in a textual window tree and plays keyboard and pointer input to the
 * X server through XTEST. A test checks usable() first, as the input methods call the looked-up
 * functions without testing them. Requests are flushed at once because Xlib would otherwise buffer
 * them.
 */
#include "tests/ringsmith/shell/xvfb_input.h"

#include <dlfcn.h>

#include <QRegularExpression>
#include <QThread>

#include "tests/ringsmith/shell/xvfb_support.h"

// Last: Xlib's macros (Bool, Status, None) clash with names in the headers above.
#include <X11/Xlib.h>

namespace xvfb_test {

// Returns the first match in tree order. The sample line yields id 0x200006 and QRect(20, 20, 780,
// 580): the size comes from the first geometry, the position from the last pair, and the offset
// between them is matched but not captured.
std::optional<ProgramWindow> FindProgramWindow(const QString& title, bool exact) {
  // 0x200006 "name": ("ringsmith" "Ringsmith Studio")  780x580+20+20  +20+20
  static const QRegularExpression line(QStringLiteral(
      R"re((0x[0-9a-f]+) "([^"]*)": \("ringsmith".*\)\s+(\d+)x(\d+)\+-?\d+\+-?\d+\s+\+(-?\d+)\+(-?\d+))re"));
  for (auto match = line.globalMatch(WindowTree()); match.hasNext();) {
    const auto found = match.next();
    const QString name = found.captured(2);
    if (exact ? name != title : !name.contains(title)) continue;
    return ProgramWindow{found.captured(1).toULong(nullptr, 16),
                         QRect(found.captured(5).toInt(), found.captured(6).toInt(),
                               found.captured(3).toInt(), found.captured(4).toInt())};
  }
  return std::nullopt;
}

struct XInput::Parts {
  using FakeKey = int (*)(Display*, unsigned int, Bool, unsigned long);
  using FakeButton = int (*)(Display*, unsigned int, Bool, unsigned long);
  using FakeMotion = int (*)(Display*, int, int, int, unsigned long);

  Display* display = XOpenDisplay(nullptr);
  void* library = dlopen("libXtst.so.6", RTLD_NOW);
  FakeKey key = nullptr;
  FakeButton button = nullptr;
  FakeMotion motion = nullptr;

  Parts() {
    if (!library) return;
    key = reinterpret_cast<FakeKey>(dlsym(library, "XTestFakeKeyEvent"));
    button = reinterpret_cast<FakeButton>(dlsym(library, "XTestFakeButtonEvent"));
    motion = reinterpret_cast<FakeMotion>(dlsym(library, "XTestFakeMotionEvent"));
  }
  // The display closes while the library is still loaded, since closing may run hooks the
  // extension library registered on it.
  ~Parts() {
    if (display) XCloseDisplay(display);
    if (library) dlclose(library);
  }
  void Key(unsigned long symbol, bool press) {
    key(display, XKeysymToKeycode(display, symbol), press ? True : False, CurrentTime);
  }
};

XInput::XInput() : parts_(std::make_unique<Parts>()) {}
XInput::~XInput() = default;

// False without a display, the library or one of its three functions, which lets a test skip.
bool XInput::usable() const {
  return parts_->display && parts_->key && parts_->button && parts_->motion;
}

void XInput::Focus(unsigned long window) {
  XSetInputFocus(parts_->display, window, RevertToParent, CurrentTime);
  XFlush(parts_->display);
  QThread::msleep(300);
}

// Releases in reverse order, so Control and 'z' go Control down, z down, z up, Control up, and the
// modifier is held throughout.
void XInput::Chord(std::initializer_list<unsigned long> keys) {
  for (const unsigned long key : keys)
    parts_->Key(key, true);
  for (auto key = std::rbegin(keys); key != std::rend(keys); ++key)
    parts_->Key(*key, false);
  XFlush(parts_->display);
  QThread::msleep(400);
}

void XInput::MovePointer(QPoint at) {
  // Screen -1 means the one the pointer is already on.
  parts_->motion(parts_->display, -1, at.x(), at.y(), CurrentTime);
  XFlush(parts_->display);
}

void XInput::LeftButton(bool press) {
  parts_->button(parts_->display, 1, press ? True : False, CurrentTime);
  XFlush(parts_->display);
}

}  // namespace xvfb_test
