/*
 * Loads the sequence library at run time, calls its registration entry point by name, and creates
 * sequences through the component runtime. CreateSequence asks the runtime first; only when the
 * class is unregistered or its library is missing does it register the copy found by
 * ShippedLibraryPath and ask again. The functions that take detail write to it only when they
 * fail.
 */
#include "tools/ringtone/component_library.h"

#include <dlfcn.h>
#include <unistd.h>

#include <filesystem>
#include <system_error>

#include "platform/com/create_instance.h"

namespace ringtone {

namespace {

std::filesystem::path ProgramFolder() {
  std::error_code error;
  // This link names the running executable, so the folder depends neither on the working directory
  // nor on how the program was called.
  const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", error);
  return error ? std::filesystem::path() : self.parent_path();
}

}  // namespace

std::string ShippedLibraryPath() {
  const std::filesystem::path folder = ProgramFolder();
  if (folder.empty()) return {};
  std::error_code error;
  // Resolves the ".." without requiring the file to exist: a program in /opt/x/bin gives
  // /opt/x/lib/ringsmith/libtonebase.so, and the test below decides whether it is there.
  const std::filesystem::path library =
      std::filesystem::weakly_canonical(folder / "../lib/ringsmith/libtonebase.so", error);
  if (!error && std::filesystem::is_regular_file(library, error)) return library.string();
  return {};
}

com::HRESULT RegisterLibrary(const std::string& path, bool unregister, std::string* detail) {
  if (path.empty()) {
    *detail = "the Tonebase library was not found beside the program";
    return com::CO_E_DLLNOTFOUND;
  }
  // The component runtime keeps loaded libraries for the life of the process; so does this.
  void* library = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!library) {
    // dlerror clears its text once read, so it is called a single time and the pointer kept.
    const char* why = dlerror();
    *detail = "cannot load " + path + (why ? std::string(": ") + why : std::string());
    return com::CO_E_DLLNOTFOUND;
  }
  const char* name = unregister ? "DllUnregisterServer" : "DllRegisterServer";
  using Entry = com::HRESULT (*)();
  auto entry = reinterpret_cast<Entry>(dlsym(library, name));
  if (!entry) {
    *detail = path + " has no " + name;
    return com::CO_E_ERRORINDLL;
  }
  const com::HRESULT hr = entry();
  if (com::failed(hr)) *detail = std::string(name) + " of " + path + " failed";
  return hr;
}

com::HRESULT CreateSequence(com::ComPtr<tonebase::IMIDISequence>* out, std::string* detail) {
  com::HRESULT hr =
      com::CoCreateInstance(tonebase::CLSID_MIDISequence, nullptr, com::CLSCTX_INPROC_SERVER,
                            tonebase::IMIDISequence::iid, out->put_void());
  if (hr == com::REGDB_E_CLASSNOTREG || hr == com::CO_E_DLLNOTFOUND) {
    if (com::HRESULT registered = RegisterLibrary(ShippedLibraryPath(), false, detail);
        com::failed(registered))
      return registered;
    // There is one retry only, and its result replaces the first failure.
    hr = com::CoCreateInstance(tonebase::CLSID_MIDISequence, nullptr, com::CLSCTX_INPROC_SERVER,
                               tonebase::IMIDISequence::iid, out->put_void());
  }
  if (com::failed(hr)) *detail = com::last_error_text();
  return hr;
}

}  // namespace ringtone
