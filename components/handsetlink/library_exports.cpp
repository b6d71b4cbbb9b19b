// The four exports of libhandsetlink.so: the class object of HandsetLink for the component
// runtime, whether the library may go, and its registration in the classes registry. No
// exception leaves them.

#include <string>

#include "components/handsetlink/handset_link_object.h"
#include "components/handsetlink/registration.h"
#include "handsetlink/handset_link.h"
#include "platform/com/hresult.h"
#include "platform/com/module.h"
#include "platform/com/single_class_library.h"

#define HANDSETLINK_EXPORT extern "C" [[gnu::visibility("default")]]

HANDSETLINK_EXPORT com::HRESULT DllGetClassObject(const com::CLSID& clsid, const com::IID& riid,
                                                  void** object) {
  return com::serve_class_object<handsetlink::CHandsetLink>(handsetlink::CLSID_HandsetLink, clsid,
                                                            riid, object);
}

HANDSETLINK_EXPORT com::HRESULT DllCanUnloadNow() {
  return com::this_module().can_unload_now();
}

HANDSETLINK_EXPORT com::HRESULT DllRegisterServer() {
  return com::register_library_at(
      reinterpret_cast<const void*>(&DllRegisterServer),
      [](const std::string& path) { return handsetlink::RegisterServer(path); });
}

HANDSETLINK_EXPORT com::HRESULT DllUnregisterServer() {
  return com::call_guarded([] { return handsetlink::UnregisterServer(); });
}
