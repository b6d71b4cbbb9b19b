/*
 * Writes and removes the registry keys through which the component runtime finds the class. Both
 * ProgID keys point to the class identifier, and the class key points back to kProgId and on to
 * the library and type library. Registration runs as a chain that one failure halts, while removal
 * tries every key regardless.
 */
#include "components/handsetlink/registration.h"

#include <string>

#include "handsetlink/handset_link.h"
#include "platform/com/guid.h"
#include "platform/registry/registry.h"

namespace handsetlink {

namespace {

constexpr std::string_view kDescription = "HandsetLink phone file transfer";

std::string ClassKey() {
  return "CLSID\\" + com::format_guid(CLSID_HandsetLink);
}

// Maps a missing key to success, which RegisterServer needs too: on a first registration there is
// no class key to delete.
com::HRESULT RemoveKey(const registry::Key& root, const std::string& path) {
  const com::HRESULT hr = root.delete_subtree(path);
  return hr == registry::kNotFound ? com::S_OK : hr;
}

}  // namespace

com::HRESULT RegisterServer(std::string_view library_path) {
  registry::Key root;
  com::HRESULT hr = registry::Key::open(registry::Root::Classes, "", root);
  const std::string clsid = com::format_guid(CLSID_HandsetLink);
  registry::Key key;
  registry::Key sub;
  // Each write runs only while hr is still a success, so a failed open or write turns all later
  // steps into no-ops and its code is what gets returned.
  const auto step = [&](auto&& write) {
    if (com::succeeded(hr)) hr = write();
  };
  for (const char* prog_id : {kProgId, kVersionIndependentProgId}) {
    step([&] { return root.create_subkey(prog_id, key); });
    step([&] { return key.set_string("", kDescription); });
    step([&] { return key.create_subkey("CLSID", sub); });
    step([&] { return sub.set_string("", clsid); });
  }
  // Deleting the old class key first keeps values and subkeys of an earlier registration from
  // surviving beside the new ones.
  step([&] { return RemoveKey(root, ClassKey()); });
  step([&] { return root.create_subkey(ClassKey(), key); });
  step([&] { return key.set_string("", kDescription); });
  step([&] { return key.create_subkey("ProgID", sub); });
  step([&] { return sub.set_string("", kProgId); });
  step([&] { return key.create_subkey("InprocServer32", sub); });
  step([&] { return sub.set_string("", library_path); });
  step([&] { return sub.set_string("ThreadingModel", "Apartment"); });
  step([&] { return key.create_subkey("TypeLib", sub); });
  step([&] { return sub.set_string("", com::format_guid(LIBID_HandsetLinkLib)); });
  return hr;
}

com::HRESULT UnregisterServer() {
  registry::Key root;
  if (com::HRESULT hr = registry::Key::open(registry::Root::Classes, "", root); com::failed(hr))
    return hr;
  com::HRESULT first = com::S_OK;
  for (const std::string& path :
       {ClassKey(), std::string(kVersionIndependentProgId), std::string(kProgId)}) {
    const com::HRESULT hr = RemoveKey(root, path);
    // Keeps the earliest failure while the loop goes on to the remaining keys.
    if (com::succeeded(first)) first = hr;
  }
  return first;
}

}  // namespace handsetlink
