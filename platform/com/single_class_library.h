#pragma once
// The work behind the four exports of a component library that serves one creatable class:
// the class object for that identifier only, and registration that writes the library's own
// path. Each library keeps its extern "C" functions (they must be its own symbols) and forwards
// to these, so that every component answers the runtime alike.
//
//   extern "C" HRESULT DllGetClassObject(const CLSID& clsid, const IID& iid, void** object) {
//     return com::serve_class_object<CGridCtrl>(CLSID_GridCtrl, clsid, iid, object);
//   }

#include <string>

#include "platform/com/class_factory.h"
#include "platform/com/hresult.h"
#include "platform/com/library_file.h"

namespace com {

// The class object of Class, asked for iid, when clsid is served; CLASS_E_CLASSNOTAVAILABLE
// for any other class, E_POINTER without object.
template <class Class>
HRESULT serve_class_object(const CLSID& served, const CLSID& clsid, const IID& iid,
                           void** object) noexcept {
  return call_guarded([&] {
    if (!object) return E_POINTER;
    *object = nullptr;
    if (clsid != served) return CLASS_E_CLASSNOTAVAILABLE;
    return get_class_object<Class>(iid, object);
  });
}

// Calls write(path) with the full path of the library that holds symbol (one of its exports).
template <class Write>
HRESULT register_library_at(const void* symbol, Write&& write) noexcept {
  return call_guarded([&] {
    std::string path;
    if (const HRESULT hr = library_file_path(symbol, &path); failed(hr)) return hr;
    return write(path);
  });
}

}  // namespace com
