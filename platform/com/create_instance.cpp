/*
 * Turns a class identifier into a class object by formatting it as a name, reading the library
 * path registered under that name, finding the library's entry point in a table shared by the
 * process, and calling it. Creating an instance takes the same path with IClassFactory as the
 * requested interface, then asks that factory for the object. Failures along the way pass through
 * one helper that stores a text for the calling thread, and the text is cleared only when the
 * whole request has succeeded.
 */
#include "platform/com/create_instance.h"

#include <dlfcn.h>

#include <map>
#include <mutex>
#include <optional>

#include "platform/com/class_factory.h"
#include "platform/com/com_ptr.h"
#include "platform/registry/registry.h"

namespace com {

namespace {

// One text per thread, so a failure on another thread cannot replace the one a caller is about to
// read.
thread_local std::string t_last_error;

// Hands hr back unchanged so that a failing branch can record its text and return in one
// statement.
HRESULT fail(HRESULT hr, std::string text) {
  t_last_error = std::move(text);
  return hr;
}

// Libraries stay loaded once loaded: objects and class objects handed out may live anywhere
// in the process, and nothing tracks them all.
class LoadedLibraries {
 public:
  // The DllGetClassObject of the library at path, loading it on first use; on failure the status
  // and the error text.
  HRESULT entry_point(const std::string& path, const std::string& for_class,
                      DllGetClassObjectFunction* function) {
    // Held across the load as well as the lookup, so threads asking for the same new path load it
    // once. A library's static initializers run under this lock and must not request a class from
    // here.
    std::lock_guard lock(mutex_);
    if (auto found = entries_.find(path); found != entries_.end()) {
      *function = found->second;
      return S_OK;
    }
    // RTLD_NOW makes an unresolved function symbol fail here, where it can be reported, instead of
    // at a later call. RTLD_LOCAL keeps each library's equally named exports from resolving
    // symbols in others.
    void* handle = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
      const char* why = ::dlerror();
      return fail(CO_E_DLLNOTFOUND, "cannot load " + path + " for class " + for_class + ": " +
                                        (why ? why : "unknown loader error"));
    }
    ::dlerror();
    void* symbol = ::dlsym(handle, "DllGetClassObject");
    if (!symbol) {
      return fail(CO_E_ERRORINDLL, path + " (registered for class " + for_class +
                                       ") does not export DllGetClassObject");
    }
    *function = reinterpret_cast<DllGetClassObjectFunction>(symbol);
    // Only a found entry point is remembered, so a path that failed is tried again on the next
    // request.
    entries_.emplace(path, *function);
    return S_OK;
  }

 private:
  std::mutex mutex_;
  std::map<std::string, DllGetClassObjectFunction> entries_;
};

LoadedLibraries& loaded_libraries() {
  static LoadedLibraries libraries;
  return libraries;
}

// The library path registered for the class named `name`, or REGDB_E_CLASSNOTREG with the error
// text.
HRESULT registered_library(const std::string& name, std::string* path) {
  const std::string key_path = "CLSID\\" + name + "\\InprocServer32";
  registry::Key key;
  if (failed(registry::Key::open(registry::Root::Classes, key_path, key))) {
    return fail(REGDB_E_CLASSNOTREG, "class " + name + " is not registered (no key " + key_path +
                                         " in the classes registry)");
  }
  std::optional<std::string> value = key.query_string("");
  // The empty name above reads the key's default value; a missing value and an empty one are
  // treated alike.
  if (!value || value->empty()) {
    return fail(REGDB_E_CLASSNOTREG,
                "class " + name + " is not registered (" + key_path + " names no library)");
  }
  *path = std::move(*value);
  return S_OK;
}

HRESULT get_class_object(const CLSID& clsid, std::uint32_t context, const IID& riid, void** object,
                         std::string* library) {
  const std::string name = format_guid(clsid);
  // The context is a set of bits: CLSCTX_ALL (0x17) contains 0x1 and passes, while
  // CLSCTX_LOCAL_SERVER (0x4) alone is refused before the registry is read.
  if (!(context & CLSCTX_INPROC_SERVER)) {
    return fail(REGDB_E_CLASSNOTREG, "class " + name +
                                         ": only in-process servers are available, and the context "
                                         "asked for none");
  }
  HRESULT hr = registered_library(name, library);
  if (failed(hr)) return hr;
  DllGetClassObjectFunction entry = nullptr;
  hr = loaded_libraries().entry_point(*library, name, &entry);
  if (failed(hr)) return hr;
  // The table's lock is already released here, so a library may request other classes while it
  // answers. An exception it lets out becomes a status like other failures.
  try {
    hr = entry(clsid, riid, object);
  } catch (...) {
    *object = nullptr;
    return fail(CO_E_ERRORINDLL, "DllGetClassObject of " + *library + " threw for class " + name);
  }
  if (failed(hr)) {
    *object = nullptr;
    return fail(hr, "DllGetClassObject of " + *library + " answered " + describe_hresult(hr) +
                        " for class " + name);
  }
  // Success with a null pointer is turned into a failure, which lets CoCreateInstance use the
  // factory without checking it.
  if (!*object) {
    return fail(CO_E_ERRORINDLL, "DllGetClassObject of " + *library +
                                     " answered success without an object for class " + name);
  }
  return hr;
}

}  // namespace

HRESULT CoGetClassObject(const CLSID& clsid, std::uint32_t context, const IID& riid,
                         void** object) {
  if (!object) return fail(E_POINTER, "CoGetClassObject: no place for the answer");
  *object = nullptr;
  std::string library;
  const HRESULT hr = get_class_object(clsid, context, riid, object, &library);
  if (succeeded(hr)) t_last_error.clear();
  return hr;
}

HRESULT CoCreateInstance(const CLSID& clsid, IUnknown* outer, std::uint32_t context,
                         const IID& riid, void** object) {
  if (!object) return fail(E_POINTER, "CoCreateInstance: no place for the answer");
  *object = nullptr;
  std::string library;
  // Holds the class object's reference and releases it on every return, including a failed
  // CreateInstance.
  ComPtr<IClassFactory> factory;
  HRESULT hr = get_class_object(clsid, context, IClassFactory::iid, factory.put_void(), &library);
  if (failed(hr)) return hr;
  hr = factory->CreateInstance(outer, riid, object);
  if (failed(hr)) {
    *object = nullptr;
    return fail(hr, "the class object of " + format_guid(clsid) + " in " + library +
                        " could not create an instance: " + describe_hresult(hr));
  }
  // Cleared last because the code run by CreateInstance may have made failing requests of its own
  // on this thread, leaving their text behind.
  t_last_error.clear();
  return hr;
}

std::string last_error_text() {
  return t_last_error;
}

}  // namespace com
