/*
 * Maps the settings to four string values under one per-user key. Loading never fails: without the
 * key it answers empty settings. Saving creates the key if needed and packs the folder list into a
 * single string, one path per line, which loading splits again.
 */
#include "components/handsetlink/connection_settings.h"

#include <sstream>

#include "platform/registry/registry.h"

namespace handsetlink {

namespace {
constexpr const char* kKey = "Software\\Fenwright\\HandsetLink";
}  // namespace

ConnectionSettings LoadConnectionSettings() {
  ConnectionSettings settings;
  registry::Key key;
  if (com::failed(registry::Key::open(registry::Root::CurrentUser, kKey, key))) return settings;
  settings.model = key.query_string("Model").value_or("");
  settings.connection = key.query_string("Connection").value_or("");
  settings.device = key.query_string("Device").value_or("");
  std::istringstream folders(key.query_string("Folders").value_or(""));
  for (std::string line; std::getline(folders, line);) {
    // Blank lines are dropped, so an empty path does not survive a save and load.
    if (!line.empty()) settings.folders.push_back(line);
  }
  return settings;
}

com::HRESULT SaveConnectionSettings(const ConnectionSettings& settings) {
  registry::Key key;
  if (com::HRESULT hr = registry::Key::create(registry::Root::CurrentUser, kKey, key);
      com::failed(hr))
    return hr;
  std::string folders;
  for (const std::string& folder : settings.folders)
    folders += folder + "\n";
  for (const auto& [name, value] :
       {std::pair<const char*, const std::string*>{"Model", &settings.model},
        {"Connection", &settings.connection},
        {"Device", &settings.device},
        {"Folders", &folders}}) {
    // Values are written in the listed order; a failure stops here and leaves the earlier ones
    // already stored.
    if (com::HRESULT hr = key.set_string(name, *value); com::failed(hr)) return hr;
  }
  return com::S_OK;
}

}  // namespace handsetlink
