#pragma once
// Output ports of the ALSA sequencer: hardware MIDI interfaces and software synthesizers. The
// program is one sequencer client, named after it; every writable, subscribable port of another
// client (except System and Midi Through) is a device named "client name:port name".

#include <memory>
#include <vector>

#include "platform/midi/output_device.h"

namespace midi::detail {

// The ports there are now; none, silently, when the machine has no sequencer (/dev/snd/seq).
std::vector<std::shared_ptr<Device>> enumerate_alsa_seq_devices();

}  // namespace midi::detail
