// The four exports of libhandsetlink.so: the class object of HandsetLink for the component
// runtime, whether the library may go, and its registration in the classes registry. No
// exception leaves them.

#include <string>

#include "components/handsetlink/handset_link_object.h"
#include "components/handsetlink/registration.h"
#include "handsetlink/handset_link.h"
#include "platform/com/class_factory.h"
#include "platform/com/hresult.h"
#include "platform/com/library_file.h"
#include "platform/com/module.h"

#define HANDSETLINK_EXPORT extern "C" [[gnu::visibility("default")]]

HANDSETLINK_EXPORT com::HRESULT DllGetClassObject(const com::CLSID& clsid, const com::IID& riid,
                                                  void** object) {
  return com::call_guarded([&] {
    if (!object) return com::E_POINTER;
    *object = nullptr;
    if (clsid != handsetlink::CLSID_HandsetLink) return com::CLASS_E_CLASSNOTAVAILABLE;
    return com::get_class_object<handsetlink::CHandsetLink>(riid, object);
  });
}

HANDSETLINK_EXPORT com::HRESULT DllCanUnloadNow() {
  return com::this_module().can_unload_now();
}

HANDSETLINK_EXPORT com::HRESULT DllRegisterServer() {
  return com::call_guarded([] {
    std::string path;
    if (const com::HRESULT hr =
            com::library_file_path(reinterpret_cast<const void*>(&DllRegisterServer), &path);
        com::failed(hr))
      return hr;
    return handsetlink::RegisterServer(path);
  });
}

HANDSETLINK_EXPORT com::HRESULT DllUnregisterServer() {
  return com::call_guarded([] { return handsetlink::UnregisterServer(); });
}
