#include "tonebase/frame/registration.h"

#include <clocale>
#include <filesystem>
#include <string>

#include <locale.h>

#include "platform/com/guid.h"
#include "platform/com/type_library.h"
#include "platform/registry/registry.h"
#include "tonebase/frame/type_library.h"
#include "tonebase/identifiers.h"

namespace tonebase {

namespace {

using registry::Key;

// The calling thread runs under the system's default locale for the object's life, then under
// whatever it had before (its own locale or the global one).
class SystemLocaleScope {
 public:
  SystemLocaleScope() {
    system_ = ::newlocale(LC_ALL_MASK, "", locale_t{});
    // An environment that names a locale the system lacks leaves the default one, "C".
    if (!system_) system_ = ::newlocale(LC_ALL_MASK, "C", locale_t{});
    if (system_) previous_ = ::uselocale(system_);
  }
  ~SystemLocaleScope() {
    if (!system_) return;
    ::uselocale(previous_);
    ::freelocale(system_);
  }
  SystemLocaleScope(const SystemLocaleScope&) = delete;
  SystemLocaleScope& operator=(const SystemLocaleScope&) = delete;

 private:
  locale_t system_{};
  locale_t previous_{};
};

Key ClassesRoot(com::HRESULT* hr) {
  Key root;
  *hr = Key::open(registry::Root::Classes, "", root);
  return root;
}

// Creates parent\subkey (when subkey is not empty) and sets its default value.
com::HRESULT WriteDefault(const Key& parent, std::string_view subkey, std::string_view text) {
  Key key;
  if (const com::HRESULT hr = parent.create_subkey(subkey, key); com::failed(hr)) return hr;
  return key.set_string("", text);
}

com::HRESULT RemoveKey(const Key& root, const std::string& path) {
  const com::HRESULT hr = root.delete_subtree(path);
  return hr == registry::kNotFound ? com::S_OK : hr;
}

std::string ClassKey(const CreatableClass& c) {
  return "CLSID\\" + com::format_guid(c.clsid);
}

std::string ApplicationKey() {
  return "AppID\\" + com::format_guid(APPID_Tonebase);
}

std::string ApplicationModuleKey() {
  return "AppID\\" + std::string(kApplicationModuleName);
}

com::HRESULT WriteApplication(const Key& root) {
  if (const com::HRESULT hr = WriteDefault(root, ApplicationKey(), kApplicationName);
      com::failed(hr))
    return hr;
  Key module;
  if (const com::HRESULT hr = root.create_subkey(ApplicationModuleKey(), module); com::failed(hr))
    return hr;
  return module.set_string("AppID", com::format_guid(APPID_Tonebase));
}

com::HRESULT WriteClass(const Key& root, const CreatableClass& c, std::string_view library_path) {
  const std::string clsid = com::format_guid(c.clsid);
  com::HRESULT hr = com::S_OK;
  Key key;
  const auto write = [&](auto&& step) {
    if (com::succeeded(hr)) hr = step();
  };

  write([&] { return root.create_subkey(c.prog_id, key); });
  write([&] { return key.set_string("", c.description); });
  write([&] { return WriteDefault(key, "CLSID", clsid); });

  write([&] { return root.create_subkey(c.version_independent_prog_id, key); });
  write([&] { return key.set_string("", c.description); });
  write([&] { return WriteDefault(key, "CLSID", clsid); });
  write([&] { return WriteDefault(key, "CurVer", c.prog_id); });

  // Replaced whole: nothing of an older registration of the class stays behind.
  write([&] { return RemoveKey(root, ClassKey(c)); });
  write([&] { return root.create_subkey(ClassKey(c), key); });
  write([&] { return key.set_string("", c.description); });
  write([&] { return WriteDefault(key, "ProgID", c.prog_id); });
  write(
      [&] { return WriteDefault(key, "VersionIndependentProgID", c.version_independent_prog_id); });
  Key programmable;
  write([&] { return key.create_subkey("Programmable", programmable); });
  Key server;
  write([&] { return key.create_subkey("InprocServer32", server); });
  write([&] { return server.set_string("", library_path); });
  write([&] { return server.set_string("ThreadingModel", "Apartment"); });
  write([&] { return key.set_string("AppID", com::format_guid(APPID_Tonebase)); });
  write([&] { return WriteDefault(key, "TypeLib", com::format_guid(LIBID_TonebaseLib)); });
  return hr;
}

}  // namespace

com::HRESULT RegisterServer(std::string_view library_path) {
  const SystemLocaleScope locale;
  // One write for the whole registration: other processes see the library registered whole or
  // not at all, and a failure leaves the registry as it was.
  registry::Batch batch(registry::Root::Classes);
  com::HRESULT hr = com::S_OK;
  const Key root = ClassesRoot(&hr);
  if (com::failed(hr)) return hr;
  if (hr = WriteApplication(root); com::failed(hr)) return hr;
  for (const CreatableClass& c : kCreatableClasses) {
    if (hr = WriteClass(root, c, library_path); com::failed(hr)) return hr;
  }
  const std::string help_folder = std::filesystem::path(library_path).parent_path().string();
  if (hr = com::RegisterTypeLib(TonebaseTypeLibrary(), library_path, help_folder); com::failed(hr))
    return hr;
  return batch.commit();
}

com::HRESULT UnregisterServer() {
  const SystemLocaleScope locale;
  registry::Batch batch(registry::Root::Classes);
  com::HRESULT hr = com::S_OK;
  const Key root = ClassesRoot(&hr);
  if (com::failed(hr)) return hr;
  com::HRESULT first = com::S_OK;
  const auto step = [&first](com::HRESULT result) {
    if (com::succeeded(first)) first = result;
  };
  for (const CreatableClass& c : kCreatableClasses) {
    step(RemoveKey(root, ClassKey(c)));
    step(RemoveKey(root, std::string(c.version_independent_prog_id)));
    step(RemoveKey(root, std::string(c.prog_id)));
  }
  step(com::UnRegisterTypeLib(LIBID_TonebaseLib, kTypeLibraryMajorVersion,
                              kTypeLibraryMinorVersion));
  step(RemoveKey(root, ApplicationKey()));
  step(RemoveKey(root, ApplicationModuleKey()));
  // What could be removed is removed, as before a failing step.
  step(batch.commit());
  return first;
}

}  // namespace tonebase
