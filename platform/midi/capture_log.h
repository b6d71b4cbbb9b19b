#pragma once
// What the capture device recorded in memory. The capture device is offered when the environment
// variable RINGSMITH_MIDI_CAPTURE is "1" (record here, in memory) or a file path (record there,
// one line per message: seconds since the device was first opened, then the bytes in hex).
// Every message sent to it through any handle is recorded with the time of its handle's clock.

#include <vector>

#include "platform/midi/timed_message.h"

namespace midi {

// The messages recorded in memory so far, oldest first. Any thread.
std::vector<TimedMessage> captured_messages();

// Forgets what was recorded in memory. Any thread.
void clear_captured_messages();

}  // namespace midi
