#pragma once
// The component's stored settings: the gammu phone (model, connection, device) and the folders
// the user lists as phones, under the current user's key "Software\Fenwright\HandsetLink".

#include <string>
#include <vector>

#include "platform/com/hresult.h"

namespace handsetlink {

struct ConnectionSettings {
  std::string model;  // empty: no gammu phone
  std::string connection;
  std::string device;
  std::vector<std::string> folders;
};

// Missing values read as empty.
ConnectionSettings LoadConnectionSettings();
com::HRESULT SaveConnectionSettings(const ConnectionSettings& settings);

}  // namespace handsetlink
