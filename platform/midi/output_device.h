#pragma once
// The backends' side of the MIDI output: a Device is an entry of the device list, and opening it
// gives an OutputPort that sends messages to the synthesizer, port or recorder behind it. The
// built-in synthesizer, the ALSA sequencer ports and the capture device implement these;
// device_factory.h lists them.

#include <cstdint>
#include <memory>
#include <string>

#include "platform/midi/clock.h"
#include "platform/midi/mm_result.h"
#include "platform/midi/short_message.h"

namespace midi::detail {

// An open device. One handle uses it at a time, but from several threads (a stream's scheduler
// and its callback), so send is serialised by the caller.
class OutputPort {
 public:
  virtual ~OutputPort() = default;

  // Sends a decoded message; now is the time on the sending handle's clock.
  virtual void send(const ShortMessage& message, ClockTime now) = 0;
};

class Device {
 public:
  virtual ~Device() = default;

  // The name shown to the user (MIDIOUTCAPSA::szPname, cut to fit).
  virtual std::string name() const = 0;
  // What stays the same for this device between two looks at the device list; a device is open
  // at most once under its key.
  virtual std::string key() const = 0;
  virtual std::uint16_t technology() const = 0;

  virtual MMRESULT open(std::unique_ptr<OutputPort>& port) = 0;
};

}  // namespace midi::detail
