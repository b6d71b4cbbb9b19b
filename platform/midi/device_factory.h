#pragma once
// The one place that knows which backends exist: it builds the device list in its order
// (built-in synthesizer, capture device when asked for, ALSA sequencer ports).

#include <memory>
#include <vector>

#include "platform/midi/output_device.h"

namespace midi::detail {

// A fresh look at the devices; the first is always the built-in synthesizer.
std::vector<std::shared_ptr<Device>> enumerate_devices();

}  // namespace midi::detail
