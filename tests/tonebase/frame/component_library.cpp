/*
 * Loads the component library, looks up its exports by name, and turns the classes registry into
 * lines of text. Library() hands out the entries that Load() filled, while DumpClasses() opens the
 * root key and lets Dump() walk it recursively, with DescribeValue() formatting the data.
 */
#include "tests/tonebase/frame/component_library.h"

#include <dlfcn.h>

#include <cstdio>

namespace frame_test {

namespace {

LibraryEntries Load() {
  LibraryEntries entries;
  // RTLD_NOW makes an unresolved symbol fail here rather than in the middle of a test.
  entries.handle = ::dlopen(kLibraryPath, RTLD_NOW | RTLD_LOCAL);
  if (!entries.handle) {
    const char* why = ::dlerror();
    std::fprintf(stderr, "cannot load %s: %s\n", kLibraryPath, why ? why : "?");
    return entries;
  }
  const auto entry = [&](const char* name) { return ::dlsym(entries.handle, name); };
  entries.get_class_object =
      reinterpret_cast<com::DllGetClassObjectFunction>(entry("DllGetClassObject"));
  entries.can_unload_now = reinterpret_cast<com::DllCanUnloadNowFunction>(entry("DllCanUnloadNow"));
  entries.register_server = reinterpret_cast<com::HRESULT (*)()>(entry("DllRegisterServer"));
  entries.unregister_server = reinterpret_cast<com::HRESULT (*)()>(entry("DllUnregisterServer"));
  return entries;
}

std::string DescribeValue(const registry::Value& value) {
  if (std::optional<std::string> text = value.as_string()) return *text;
  if (std::optional<std::uint32_t> number = value.as_dword())
    return "dword:" + std::to_string(*number);
  return "bytes:" + std::to_string(value.data.size());
}

void Dump(const registry::Key& key, const std::string& path, std::vector<std::string>& out) {
  // The root has an empty path and gets no line of its own, so its subkeys are named "CLSID" and
  // not "\CLSID".
  if (!path.empty()) out.push_back(path);
  for (const std::string& name : key.value_names()) {
    const std::optional<registry::Value> value = key.query(name);
    out.push_back(path + "|" + (name.empty() ? "@" : name) + "=" +
                  (value ? DescribeValue(*value) : "?"));
  }
  for (const std::string& name : key.subkey_names()) {
    registry::Key subkey;
    if (com::failed(key.open_subkey(name, subkey))) continue;
    Dump(subkey, path.empty() ? name : path + "\\" + name, out);
  }
}

}  // namespace

const LibraryEntries& Library() {
  // The static is filled on the first call only, so a failed load is not tried again.
  static const LibraryEntries entries = Load();
  return entries;
}

std::vector<std::string> DumpClasses() {
  std::vector<std::string> lines;
  registry::Key root;
  if (com::succeeded(registry::Key::open(registry::Root::Classes, "", root))) Dump(root, "", lines);
  return lines;
}

}  // namespace frame_test
