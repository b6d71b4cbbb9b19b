// The one place that knows which backend serves which kind of device.

#include "components/handsetlink/folder_backend.h"
#include "components/handsetlink/gammu_backend.h"
#include "components/handsetlink/phone_backend.h"

namespace handsetlink {

std::unique_ptr<PhoneBackend> MakeBackend(const DeviceSpec& spec) {
  if (spec.kind == kDeviceGammu)
    return MakeGammuBackend(spec.model, spec.connection, spec.location);
  return MakeFolderBackend(spec.location);
}

}  // namespace handsetlink
