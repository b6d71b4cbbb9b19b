// The four functions that libselectorctrl.so exports, and nothing else: the component runtime
// asks DllGetClassObject for the control's class object and DllCanUnloadNow whether the library
// may go; a host that finds the control unregistered calls DllRegisterServer. No exception
// leaves them.

#include <string>

#include "components/selector/selector_ctrl.h"
#include "platform/com/class_factory.h"
#include "platform/com/control_registration.h"
#include "platform/com/hresult.h"
#include "platform/com/library_file.h"
#include "platform/com/module.h"
#include "selector/selector_identifiers.h"

#define SELECTOR_EXPORT extern "C" [[gnu::visibility("default")]]

namespace {

constexpr com::ControlClass kSelectorCtrlClass{
    selector::CLSID_SelectorCtrl, selector::kSelectorCtrlDescription, selector::kSelectorCtrlProgId,
    selector::kSelectorCtrlVersionIndependentProgId};

}  // namespace

SELECTOR_EXPORT com::HRESULT DllGetClassObject(const com::CLSID& clsid, const com::IID& riid,
                                               void** object) {
  return com::call_guarded([&] {
    if (!object) return com::E_POINTER;
    *object = nullptr;
    if (clsid != selector::CLSID_SelectorCtrl) return com::CLASS_E_CLASSNOTAVAILABLE;
    return com::get_class_object<selector::CSelectorCtrl>(riid, object);
  });
}

SELECTOR_EXPORT com::HRESULT DllCanUnloadNow() {
  return com::this_module().can_unload_now();
}

SELECTOR_EXPORT com::HRESULT DllRegisterServer() {
  return com::call_guarded([] {
    std::string path;
    if (const com::HRESULT hr =
            com::library_file_path(reinterpret_cast<const void*>(&DllRegisterServer), &path);
        com::failed(hr))
      return hr;
    return com::register_control_class(kSelectorCtrlClass, path);
  });
}

SELECTOR_EXPORT com::HRESULT DllUnregisterServer() {
  return com::call_guarded([] { return com::unregister_control_class(kSelectorCtrlClass); });
}
