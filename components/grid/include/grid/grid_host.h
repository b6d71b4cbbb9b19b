#pragma once
// IGridHost, what a host window needs besides IGridCtrl to embed the grid: the widget, the key
// route and the command target. The host creates the widget once inside its own window, offers
// every key press to KeyDown before handling it itself, and sends cut, copy and paste to
// Exec. Qt is the only toolkit here: the widget is a QWidget of the Qt both sides link.

#include <cstdint>

#include "grid/grid_clipboard.h"
#include "platform/com/guid.h"
#include "platform/com/hresult.h"
#include "platform/com/unknown.h"

class QWidget;

namespace grid {

// Commands of QueryCommand and Exec.
inline constexpr std::int32_t kCommandCut = 11;
inline constexpr std::int32_t kCommandCopy = 12;
inline constexpr std::int32_t kCommandPaste = 13;

struct IGridHost : com::IUnknown {
  static constexpr com::IID iid = com::make_guid("{8E2F41A7-3C5B-4D19-A6E0-71B9C2D45F83}");

  // Makes the grid's widget as a child of parent (which owns it, as Qt parents do) and answers
  // it; a second call answers the same widget (E_UNEXPECTED for another parent). The widget
  // lives until its parent deletes it; the grid object may outlive it.
  virtual com::HRESULT CreateWidget(QWidget* parent, QWidget** widget) = 0;
  // The widget made by CreateWidget; S_FALSE and null before it or after it was deleted.
  virtual com::HRESULT GetWidget(QWidget** widget) = 0;
  // A key press offered by the host before it handles the key itself: key is a Qt::Key,
  // modifiers Qt::KeyboardModifiers. *used is 1 when the grid acted on the key.
  virtual com::HRESULT KeyDown(std::int32_t key, std::int32_t modifiers, std::int32_t* used) = 0;
  // *enabled is 1 when the command can run now (cut and copy need selected notes, paste a
  // clipboard with events); E_INVALIDARG for an unknown command.
  virtual com::HRESULT QueryCommand(std::int32_t command, std::int32_t* enabled) = 0;
  // Runs kCommandCut, kCommandCopy or kCommandPaste; S_FALSE when there was nothing to do.
  virtual com::HRESULT Exec(std::int32_t command) = 0;
  // The clipboard cut, copy and paste use from now on; null returns to the grid's own.
  virtual com::HRESULT SetClipboard(IGridClipboard* clipboard) = 0;
};

}  // namespace grid
