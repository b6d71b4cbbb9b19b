/*
 * Writes and deletes the control's keys under the classes root of the registry. RegisterServer()
 * opens the root once and passes every later write through one step runner that does nothing after
 * a failure, so its result is that of the first failing step. UnregisterServer() tries each of its
 * three keys whatever became of the others. Both take the class key's path from ClassKey() and
 * delete through RemoveKey(), so they act on the same key.
 */
#include "components/selector/registration.h"

#include <string>

#include "platform/com/guid.h"
#include "platform/registry/registry.h"
#include "selector/selector_identifiers.h"

namespace selector {

namespace {

using registry::Key;

std::string ClassKey() {
  return "CLSID\\" + com::format_guid(CLSID_SelectorCtrl);
}

// A key that is not there counts as removed, which lets a first registration and a repeated
// unregistration succeed.
com::HRESULT RemoveKey(const Key& root, const std::string& path) {
  const com::HRESULT hr = root.delete_subtree(path);
  return hr == registry::kNotFound ? com::S_OK : hr;
}

}  // namespace

com::HRESULT RegisterServer(std::string_view library_path) {
  Key root;
  com::HRESULT hr = Key::open(registry::Root::Classes, "", root);
  const std::string clsid = com::format_guid(CLSID_SelectorCtrl);
  Key key;
  Key sub;
  // hr starts as the result of opening the root, so when that fails no step runs at all.
  const auto write = [&](auto&& step) {
    if (com::succeeded(hr)) hr = step();
  };
  const auto write_default = [&](const Key& parent, std::string_view name, std::string_view text) {
    write([&] { return parent.create_subkey(name, sub); });
    write([&] { return sub.set_string("", text); });
  };

  write([&] { return root.create_subkey(kSelectorCtrlProgId, key); });
  write([&] { return key.set_string("", kSelectorCtrlDescription); });
  write_default(key, "CLSID", clsid);

  write([&] { return root.create_subkey(kSelectorCtrlVersionIndependentProgId, key); });
  write([&] { return key.set_string("", kSelectorCtrlDescription); });
  write_default(key, "CLSID", clsid);
  write_default(key, "CurVer", kSelectorCtrlProgId);

  // Replaced whole: nothing of an older registration stays behind.
  write([&] { return RemoveKey(root, ClassKey()); });
  write([&] { return root.create_subkey(ClassKey(), key); });
  write([&] { return key.set_string("", kSelectorCtrlDescription); });
  write_default(key, "ProgID", kSelectorCtrlProgId);
  write_default(key, "VersionIndependentProgID", kSelectorCtrlVersionIndependentProgId);
  write([&] { return key.create_subkey("Control", sub); });
  // From here sub stands for InprocServer32 and the next two writes go there; a write_default() in
  // between would point it elsewhere.
  write([&] { return key.create_subkey("InprocServer32", sub); });
  write([&] { return sub.set_string("", library_path); });
  write([&] { return sub.set_string("ThreadingModel", "Apartment"); });
  return hr;
}

com::HRESULT UnregisterServer() {
  Key root;
  if (const com::HRESULT hr = Key::open(registry::Root::Classes, "", root); com::failed(hr))
    return hr;
  com::HRESULT first = com::S_OK;
  for (const std::string& path : {ClassKey(), std::string(kSelectorCtrlVersionIndependentProgId),
                                  std::string(kSelectorCtrlProgId)}) {
    const com::HRESULT hr = RemoveKey(root, path);
    if (com::succeeded(first)) first = hr;
  }
  return first;
}

}  // namespace selector
