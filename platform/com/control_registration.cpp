/*
 * Registration runs as a chain of small steps sharing one status and two reused key handles, `key`
 * for the current top-level key and `sub` for the child being filled. The first failure stays in
 * the status and the remaining steps are passed over. Removal works from the same class key path
 * but tries each of its paths whatever happened to the one before.
 */
#include "platform/com/control_registration.h"

#include <string>

#include "platform/registry/registry.h"

namespace com {

namespace {

using registry::Key;

std::string ClassKey(const ControlClass& control) {
  return "CLSID\\" + format_guid(control.clsid);
}

// A key that was not there counts as removed, so a first registration can clear the class key and
// unregistering twice still succeeds.
HRESULT RemoveKey(const Key& root, const std::string& path) {
  const HRESULT hr = root.delete_subtree(path);
  return hr == registry::kNotFound ? S_OK : hr;
}

}  // namespace

HRESULT register_control_class(const ControlClass& control, std::string_view library_path) {
  Key root;
  HRESULT hr = Key::open(registry::Root::Classes, "", root);
  const std::string clsid = format_guid(control.clsid);
  Key key;
  Key sub;
  // The step comes as a callable so that its registry call is made only while hr is a success; a
  // failed open of the root therefore skips everything below.
  const auto write = [&](auto&& step) {
    if (succeeded(hr)) hr = step();
  };
  const auto write_default = [&](const Key& parent, std::string_view name, std::string_view text) {
    write([&] { return parent.create_subkey(name, sub); });
    write([&] { return sub.set_string("", text); });
  };

  write([&] { return root.create_subkey(control.prog_id, key); });
  write([&] { return key.set_string("", control.description); });
  write_default(key, "CLSID", clsid);

  write([&] { return root.create_subkey(control.version_independent_prog_id, key); });
  write([&] { return key.set_string("", control.description); });
  write_default(key, "CLSID", clsid);
  write_default(key, "CurVer", control.prog_id);

  // This must come before the class key is created again. The ProgID keys above are written over
  // in place instead.
  write([&] { return RemoveKey(root, ClassKey(control)); });
  write([&] { return root.create_subkey(ClassKey(control), key); });
  write([&] { return key.set_string("", control.description); });
  write_default(key, "ProgID", control.prog_id);
  write_default(key, "VersionIndependentProgID", control.version_independent_prog_id);
  write([&] { return key.create_subkey("Control", sub); });
  write([&] { return key.create_subkey("InprocServer32", sub); });
  write([&] { return sub.set_string("", library_path); });
  write([&] { return sub.set_string("ThreadingModel", "Apartment"); });
  return hr;
}

HRESULT unregister_control_class(const ControlClass& control) {
  Key root;
  if (const HRESULT hr = Key::open(registry::Root::Classes, "", root); failed(hr)) return hr;
  HRESULT first = S_OK;
  for (const std::string& path :
       {ClassKey(control), std::string(control.version_independent_prog_id),
        std::string(control.prog_id)}) {
    const HRESULT hr = RemoveKey(root, path);
    // Once a failure is stored it stays: results of success, failure A, failure B answer A.
    if (succeeded(first)) first = hr;
  }
  return first;
}

}  // namespace com
