#pragma once
// The backend for a phone the desktop mounts as a folder (MTP, OBEX) and for a folder the user
// adds. Entries whose names are not plain names, or that lead outside the folder (symbolic
// links), are refused. Uploads are written under a hidden temporary name and renamed when
// complete, so a phone never shows half a file.

#include <memory>
#include <string>

#include "components/handsetlink/phone_backend.h"

namespace handsetlink {

std::unique_ptr<PhoneBackend> MakeFolderBackend(const std::string& root);

}  // namespace handsetlink
