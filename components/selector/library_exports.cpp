// The four functions that libselectorctrl.so exports, and nothing else: the component runtime
// asks DllGetClassObject for the control's class object and DllCanUnloadNow whether the library
// may go; a host that finds the control unregistered calls DllRegisterServer. No exception
// leaves them.

#include <dlfcn.h>

#include <filesystem>
#include <new>
#include <string>
#include <system_error>

#include "components/selector/registration.h"
#include "components/selector/selector_ctrl.h"
#include "platform/com/class_factory.h"
#include "platform/com/hresult.h"
#include "platform/com/module.h"
#include "selector/selector_identifiers.h"

#define SELECTOR_EXPORT extern "C" [[gnu::visibility("default")]]

namespace selector {
namespace {

// The full path of this library's file, from the loader's record of the object that holds this
// very function. E_FAIL when the loader cannot name it.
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
}  // namespace selector

SELECTOR_EXPORT com::HRESULT DllGetClassObject(const com::CLSID& clsid, const com::IID& riid,
                                               void** object) {
  return selector::Guarded([&] {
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
  return selector::Guarded([] {
    std::string path;
    if (const com::HRESULT hr = selector::LibraryPath(&path); com::failed(hr)) return hr;
    return selector::RegisterServer(path);
  });
}

SELECTOR_EXPORT com::HRESULT DllUnregisterServer() {
  return selector::Guarded([] { return selector::UnregisterServer(); });
}
