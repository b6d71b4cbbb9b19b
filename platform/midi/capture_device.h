#pragma once
// The capture device: records every message sent to it with its time, in memory (capture_log.h)
// or in a text file, as the environment variable RINGSMITH_MIDI_CAPTURE says.

#include <memory>

#include "platform/midi/output_device.h"

namespace midi::detail {

// The capture device when RINGSMITH_MIDI_CAPTURE is "1" (memory) or a path (that file, emptied
// when the device is first opened in the run); null when the variable is unset, empty or "0".
std::shared_ptr<Device> make_capture_device_from_environment();

}  // namespace midi::detail
