#pragma once
// ISelectorView hands the control's widget to the host for hosting: the host puts it into its
// pane (a layout or a dock widget takes it as a child). The widget stays the control's: the
// host never deletes it, and the control deletes it on Close or when the control itself goes,
// whichever comes first. Where the host's parent destroys it earlier, the control carries on
// without a view. Called on the thread that runs the application's widgets.

#include "platform/com/guid.h"
#include "platform/com/hresult.h"
#include "platform/com/unknown.h"

class QWidget;

namespace selector {

struct ISelectorView : com::IUnknown {
  static constexpr com::IID iid = com::make_guid("{8F8EAA0D-CF7B-450B-BBA0-CFF3863F07AE}");

  // The widget, made on the first call (a QApplication must exist by then). E_POINTER without
  // widget, E_UNEXPECTED after Close.
  virtual com::HRESULT GetWidget(QWidget** widget) = 0;
};

}  // namespace selector
