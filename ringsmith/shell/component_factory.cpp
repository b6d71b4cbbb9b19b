/*
 * Creates component instances through the runtime and, when a class is unregistered or its library
 * cannot be found, registers it on demand and tries once more. CreateComponent hands the class to
 * RegisterShippedServer, which walks the folder derived from the running executable and probes its
 * libraries until TryRegister finds one that serves the class. Outcomes travel as HRESULTs, while
 * the optional detail string carries a readable reason.
 */
#include "ringsmith/shell/component_factory.h"

#include <dlfcn.h>

#include <system_error>

#include "platform/com/class_factory.h"
#include "platform/com/create_instance.h"

namespace ringsmith::shell {

namespace {

std::filesystem::path ProgramFolder() {
  std::error_code error;
  // The link names the running executable, so the result does not depend on the current directory;
  // when it cannot be read, the empty path leaves the search without folders.
  const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", error);
  return error ? std::filesystem::path() : self.parent_path();
}

void SetDetail(std::string* detail, std::string text) {
  if (detail) *detail = std::move(text);
}

// Asks one library whether it serves clsid; registers it when it does.
bool TryRegister(const std::filesystem::path& library_path, const com::CLSID& clsid,
                 com::HRESULT* result, std::string* detail) {
  // Libraries stay loaded for the life of the process, as the component runtime keeps them.
  void* library = dlopen(library_path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!library) return false;
  auto get_class_object =
      reinterpret_cast<com::DllGetClassObjectFunction>(dlsym(library, "DllGetClassObject"));
  using RegisterFunction = com::HRESULT (*)();
  auto register_server = reinterpret_cast<RegisterFunction>(dlsym(library, "DllRegisterServer"));
  if (!get_class_object || !register_server) return false;
  void* factory = nullptr;
  // Asking for the class object is the probe: a library that refuses clsid is passed over before
  // its DllRegisterServer can run.
  if (com::failed(get_class_object(clsid, com::IClassFactory::iid, &factory)) || !factory) {
    return false;
  }
  static_cast<com::IUnknown*>(factory)->Release();
  *result = register_server();
  if (com::failed(*result))
    SetDetail(detail, "DllRegisterServer of " + library_path.string() + " failed");
  // True means the class was found here, even if registering it failed; the search then stops and
  // the failure reaches the caller through *result.
  return true;
}

}  // namespace

std::vector<std::filesystem::path> ShippedLibraryFolders() {
  std::vector<std::filesystem::path> folders;
  const std::filesystem::path program = ProgramFolder();
  if (program.empty()) return folders;
  std::error_code error;
  const auto folder = std::filesystem::weakly_canonical(program / "../lib/ringsmith", error);
  if (!error && std::filesystem::is_directory(folder, error)) folders.push_back(folder);
  return folders;
}

com::HRESULT RegisterShippedServer(const com::CLSID& clsid, std::string* detail) {
  for (const auto& folder : ShippedLibraryFolders()) {
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(folder, error)) {
      const std::string name = entry.path().filename().string();
      // The suffix must come last: libgrid.so is probed, libgrid.so.1 is not.
      if (!name.starts_with("lib") || !name.ends_with(".so")) continue;
      com::HRESULT result = com::S_OK;
      if (TryRegister(entry.path(), clsid, &result, detail)) return result;
    }
  }
  SetDetail(detail, "no library beside the program serves the class " + com::format_guid(clsid));
  return com::REGDB_E_CLASSNOTREG;
}

com::HRESULT CreateComponent(const com::CLSID& clsid, const com::IID& iid, void** object,
                             std::string* detail) {
  com::HRESULT hr = com::CoCreateInstance(clsid, nullptr, com::CLSCTX_INPROC_SERVER, iid, object);
  if (hr == com::REGDB_E_CLASSNOTREG || hr == com::CO_E_DLLNOTFOUND) {
    if (const com::HRESULT registered = RegisterShippedServer(clsid, detail);
        com::failed(registered)) {
      // Keeping CO_E_DLLNOTFOUND lets the caller tell a registered class whose library is missing
      // from an unregistered one.
      return hr == com::CO_E_DLLNOTFOUND ? hr : registered;
    }
    hr = com::CoCreateInstance(clsid, nullptr, com::CLSCTX_INPROC_SERVER, iid, object);
  }
  if (com::failed(hr) && com::last_error_text().size()) SetDetail(detail, com::last_error_text());
  return hr;
}

}  // namespace ringsmith::shell
