// The four functions that libgridctrl.so exports, and nothing else: the component runtime asks
// DllGetClassObject for the class object of GridCtrl and DllCanUnloadNow whether the library may
// go; an installer (or a host that finds the class unregistered) calls DllRegisterServer and
// DllUnregisterServer. No exception leaves them.

#include <string>

#include "components/grid/grid_ctrl_object.h"
#include "grid/identifiers.h"
#include "platform/com/control_registration.h"
#include "platform/com/hresult.h"
#include "platform/com/module.h"
#include "platform/com/single_class_library.h"

#define GRID_EXPORT extern "C" [[gnu::visibility("default")]]

namespace {

constexpr com::ControlClass kGridCtrlClass{grid::CLSID_GridCtrl, grid::kGridCtrlDescription,
                                           grid::kGridCtrlProgId,
                                           grid::kGridCtrlVersionIndependentProgId};

}  // namespace

GRID_EXPORT com::HRESULT DllGetClassObject(const com::CLSID& clsid, const com::IID& riid,
                                           void** object) {
  return com::serve_class_object<grid::CGridCtrl>(grid::CLSID_GridCtrl, clsid, riid, object);
}

GRID_EXPORT com::HRESULT DllCanUnloadNow() {
  return com::this_module().can_unload_now();
}

GRID_EXPORT com::HRESULT DllRegisterServer() {
  return com::register_library_at(
      reinterpret_cast<const void*>(&DllRegisterServer),
      [](const std::string& path) { return com::register_control_class(kGridCtrlClass, path); });
}

GRID_EXPORT com::HRESULT DllUnregisterServer() {
  return com::call_guarded([] { return com::unregister_control_class(kGridCtrlClass); });
}
