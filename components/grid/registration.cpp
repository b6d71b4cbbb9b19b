/*
 * Writes and removes the registry entries through which a ProgID leads to the class identifier and
 * that identifier to the library file. RegisterServer writes the two ProgID keys first and the
 * class key last, carrying one result through all the steps. UnregisterServer deletes the same
 * three subtrees, class key first.
 */
#include "components/grid/registration.h"

#include <string>

#include "grid/identifiers.h"
#include "platform/com/guid.h"
#include "platform/registry/registry.h"

namespace grid {

namespace {

using registry::Key;

std::string ClassKey() {
  return "CLSID\\" + com::format_guid(CLSID_GridCtrl);
}

// A missing key counts as success, which lets a first registration pass its clearing step and lets
// unregistration be repeated.
com::HRESULT RemoveKey(const Key& root, const std::string& path) {
  const com::HRESULT hr = root.delete_subtree(path);
  return hr == registry::kNotFound ? com::S_OK : hr;
}

}  // namespace

com::HRESULT RegisterServer(std::string_view library_path) {
  Key root;
  com::HRESULT hr = Key::open(registry::Root::Classes, "", root);
  const std::string clsid = com::format_guid(CLSID_GridCtrl);
  Key key;
  Key sub;
  // Runs a step only while hr is still a success, so the first failure skips all later steps and
  // becomes the result. Nothing already written is rolled back.
  const auto write = [&](auto&& step) {
    if (com::succeeded(hr)) hr = step();
  };
  // The steps share key and sub, so their order matters: each set_string writes to the key created
  // just before it. With current set, CurVer points the version-independent name at the versioned
  // one.
  const auto prog_id = [&](std::string_view name, bool current) {
    write([&] { return root.create_subkey(name, key); });
    write([&] { return key.set_string("", kGridCtrlDescription); });
    write([&] { return key.create_subkey("CLSID", sub); });
    write([&] { return sub.set_string("", clsid); });
    if (current) {
      write([&] { return key.create_subkey("CurVer", sub); });
      write([&] { return sub.set_string("", kGridCtrlProgId); });
    }
  };
  prog_id(kGridCtrlProgId, false);
  prog_id(kGridCtrlVersionIndependentProgId, true);
  // Replaced whole: nothing of an older registration stays behind.
  write([&] { return RemoveKey(root, ClassKey()); });
  write([&] { return root.create_subkey(ClassKey(), key); });
  write([&] { return key.set_string("", kGridCtrlDescription); });
  write([&] { return key.create_subkey("ProgID", sub); });
  write([&] { return sub.set_string("", kGridCtrlProgId); });
  write([&] { return key.create_subkey("VersionIndependentProgID", sub); });
  write([&] { return sub.set_string("", kGridCtrlVersionIndependentProgId); });
  write([&] { return key.create_subkey("Control", sub); });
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
  for (const std::string& path :
       {ClassKey(), std::string(kGridCtrlVersionIndependentProgId), std::string(kGridCtrlProgId)}) {
    const com::HRESULT hr = RemoveKey(root, path);
    // Later paths are still removed after a failure, but the first failure is the one answered.
    if (com::succeeded(first)) first = hr;
  }
  return first;
}

}  // namespace grid
