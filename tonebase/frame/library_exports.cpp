// The four functions that libtonebase.so exports, and nothing else: the component runtime asks
// DllGetClassObject for class objects and DllCanUnloadNow whether the library may go; an
// installer (or a client that finds the classes unregistered) calls DllRegisterServer and
// DllUnregisterServer. No exception leaves them.

#include <dlfcn.h>

#include <filesystem>
#include <new>
#include <string>
#include <system_error>

#include "platform/com/hresult.h"
#include "platform/com/module.h"
#include "platform/com/type_library.h"
#include "tonebase/frame/class_objects.h"
#include "tonebase/frame/registration.h"
#include "tonebase/frame/type_library.h"
#include "tonebase/identifiers.h"

#define TONEBASE_EXPORT extern "C" [[gnu::visibility("default")]]

namespace tonebase {
namespace {

// Found by LIBID_TonebaseLib exactly while this library is loaded; its tables are built when a
// client first asks for them, not by every program that loads the library.
const com::TypeLibraryPublication kPublication(LIBID_TonebaseLib, kTypeLibraryMajorVersion,
                                               kTypeLibraryMinorVersion, &TonebaseTypeLibrary);

// The full path of this library's file, from the loader's record of the object that holds this
// very function. E_FAIL when the loader cannot name it.
com::HRESULT LibraryPath(std::string* path) {
  Dl_info info{};
  if (!::dladdr(reinterpret_cast<const void*>(&LibraryPath), &info) || !info.dli_fname ||
      !*info.dli_fname)
    return com::E_FAIL;
  // The loader keeps the name it was given, which may be relative to the folder at load time.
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
}  // namespace tonebase

TONEBASE_EXPORT com::HRESULT DllGetClassObject(const com::CLSID& clsid, const com::IID& riid,
                                               void** object) {
  return tonebase::Guarded([&] { return tonebase::GetClassObject(clsid, riid, object); });
}

TONEBASE_EXPORT com::HRESULT DllCanUnloadNow() {
  return com::this_module().can_unload_now();
}

TONEBASE_EXPORT com::HRESULT DllRegisterServer() {
  return tonebase::Guarded([] {
    std::string path;
    if (const com::HRESULT hr = tonebase::LibraryPath(&path); com::failed(hr)) return hr;
    return tonebase::RegisterServer(path);
  });
}

TONEBASE_EXPORT com::HRESULT DllUnregisterServer() {
  return tonebase::Guarded([] { return tonebase::UnregisterServer(); });
}
