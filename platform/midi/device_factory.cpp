#include "platform/midi/device_factory.h"

#include "platform/midi/alsa_seq_device.h"
#include "platform/midi/builtin_synth_device.h"
#include "platform/midi/capture_device.h"

namespace midi::detail {

std::vector<std::shared_ptr<Device>> enumerate_devices() {
  std::vector<std::shared_ptr<Device>> devices;
  devices.push_back(make_builtin_synth_device());
  // The capture device stands right after the synthesizer so that it keeps its number whatever
  // ports the machine has.
  if (auto capture = make_capture_device_from_environment()) devices.push_back(std::move(capture));
  for (auto& port : enumerate_alsa_seq_devices())
    devices.push_back(std::move(port));
  return devices;
}

}  // namespace midi::detail
