// The four functions that libgridctrl.so exports: the component runtime asks DllGetClassObject
// for the class object of GridCtrl and DllCanUnloadNow whether the library may go; an installer
// (or a host that finds the class unregistered) calls DllRegisterServer and
// DllUnregisterServer. No exception leaves them.

#include <dlfcn.h>

#include <filesystem>
#include <new>
#include <string>
#include <system_error>

#include "components/grid/grid_ctrl_object.h"
#include "components/grid/registration.h"
#include "grid/identifiers.h"
#include "platform/com/class_factory.h"
#include "platform/com/hresult.h"
#include "platform/com/module.h"

#define GRID_EXPORT extern "C" [[gnu::visibility("default")]]

namespace grid {
namespace {

// The full path of this library's file, from the loader's record of the object that holds this
// very function.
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
}  // namespace grid

GRID_EXPORT com::HRESULT DllGetClassObject(const com::CLSID& clsid, const com::IID& riid,
                                           void** object) {
  return grid::Guarded([&]() -> com::HRESULT {
    if (!object) return com::E_POINTER;
    *object = nullptr;
    if (clsid != grid::CLSID_GridCtrl) return com::CLASS_E_CLASSNOTAVAILABLE;
    return com::get_class_object<grid::CGridCtrl>(riid, object);
  });
}

GRID_EXPORT com::HRESULT DllCanUnloadNow() {
  return com::this_module().can_unload_now();
}

GRID_EXPORT com::HRESULT DllRegisterServer() {
  return grid::Guarded([] {
    std::string path;
    if (const com::HRESULT hr = grid::LibraryPath(&path); com::failed(hr)) return hr;
    return grid::RegisterServer(path);
  });
}

GRID_EXPORT com::HRESULT DllUnregisterServer() {
  return grid::Guarded([] { return grid::UnregisterServer(); });
}
