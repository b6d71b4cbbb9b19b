// The four functions that libselectorctrl.so exports, and nothing else: the component runtime
// asks DllGetClassObject for the control's class object and DllCanUnloadNow whether the library
// may go; a host that finds the control unregistered calls DllRegisterServer. No exception
// leaves them.

#include <string>

#include "components/selector/selector_ctrl.h"
#include "platform/com/control_registration.h"
#include "platform/com/hresult.h"
#include "platform/com/module.h"
#include "platform/com/single_class_library.h"
#include "selector/selector_identifiers.h"

#define SELECTOR_EXPORT extern "C" [[gnu::visibility("default")]]

namespace {

constexpr com::ControlClass kSelectorCtrlClass{
    selector::CLSID_SelectorCtrl, selector::kSelectorCtrlDescription, selector::kSelectorCtrlProgId,
    selector::kSelectorCtrlVersionIndependentProgId};

}  // namespace

SELECTOR_EXPORT com::HRESULT DllGetClassObject(const com::CLSID& clsid, const com::IID& riid,
                                               void** object) {
  return com::serve_class_object<selector::CSelectorCtrl>(selector::CLSID_SelectorCtrl, clsid, riid,
                                                          object);
}

SELECTOR_EXPORT com::HRESULT DllCanUnloadNow() {
  return com::this_module().can_unload_now();
}

SELECTOR_EXPORT com::HRESULT DllRegisterServer() {
  return com::register_library_at(reinterpret_cast<const void*>(&DllRegisterServer),
                                  [](const std::string& path) {
                                    return com::register_control_class(kSelectorCtrlClass, path);
                                  });
}

SELECTOR_EXPORT com::HRESULT DllUnregisterServer() {
  return com::call_guarded([] { return com::unregister_control_class(kSelectorCtrlClass); });
}
