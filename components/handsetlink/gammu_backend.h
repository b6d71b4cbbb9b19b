#pragma once
// The backend for the phones gammu reaches (serial and USB cables, Bluetooth, and its dummy
// phone on a folder), through libgammu's file-system calls. It connects on first use and again
// after the phone stopped answering. No gammu header is seen outside its source.

#include <memory>
#include <string>

#include "components/handsetlink/phone_backend.h"

namespace handsetlink {

std::unique_ptr<PhoneBackend> MakeGammuBackend(const std::string& model,
                                               const std::string& connection,
                                               const std::string& device);

}  // namespace handsetlink
