// The four exports of libhandsetlink.so: the class object of HandsetLink for the component
// runtime, whether the library may go, and its registration in the classes registry. No
// exception leaves them.

#include <dlfcn.h>

#include <filesystem>
#include <new>
#include <string>
#include <system_error>

#include "components/handsetlink/handset_link_object.h"
#include "components/handsetlink/registration.h"
#include "handsetlink/handset_link.h"
#include "platform/com/class_factory.h"
#include "platform/com/hresult.h"
#include "platform/com/module.h"

#define HANDSETLINK_EXPORT extern "C" [[gnu::visibility("default")]]

namespace handsetlink {
namespace {

com::HRESULT LibraryPath(std::string* path) {
  Dl_info info{};
  if (!::dladdr(reinterpret_cast<const void*>(&LibraryPath), &info) || !info.dli_fname ||
      !*info.dli_fname)
    return com::E_FAIL;
  std::error_code error;
  const std::filesystem::path full = std::filesystem::absolute(info.dli_fname, error);
  if (error || !std::filesystem::is_regular_file(full, error)) return com::E_FAIL;
  *path = full.lexically_normal().string();
  return com::S_OK;
}

template <class Call>
com::HRESULT Guarded(Call&& call) noexcept {
  try {
    return call();
  } catch (const std::bad_alloc&) {
    return com::E_OUTOFMEMORY;
  } catch (...) {
    return com::E_UNEXPECTED;
  }
}

}  // namespace
}  // namespace handsetlink

HANDSETLINK_EXPORT com::HRESULT DllGetClassObject(const com::CLSID& clsid, const com::IID& riid,
                                                  void** object) {
  return handsetlink::Guarded([&] {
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
  return handsetlink::Guarded([] {
    std::string path;
    if (const com::HRESULT hr = handsetlink::LibraryPath(&path); com::failed(hr)) return hr;
    return handsetlink::RegisterServer(path);
  });
}

HANDSETLINK_EXPORT com::HRESULT DllUnregisterServer() {
  return handsetlink::Guarded([] { return handsetlink::UnregisterServer(); });
}
