#pragma once
// What the MIDI output tests share: the capture device on a virtual clock, buffers of stream
// events built in memory, and a callback that records what the stream reported.

#include <gtest/gtest.h>

#include <cstring>
#include <initializer_list>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/midi/capture_log.h"
#include "platform/midi/clock.h"
#include "platform/midi/midi_out.h"
#include "platform/midi/virtual_clock.h"
#include "tests/support/temp_dir.h"

namespace midi_test {

// The number of the device called name, if there is one.
inline std::optional<std::uint32_t> find_device(const std::string& name) {
  const std::uint32_t count = midi::midiOutGetNumDevs();
  for (std::uint32_t id = 0; id < count; ++id) {
    midi::MIDIOUTCAPSA caps;
    if (midi::midiOutGetDevCapsA(id, &caps, sizeof caps) == midi::MMSYSERR_NOERROR &&
        name == caps.szPname) {
      return id;
    }
  }
  return std::nullopt;
}

// A stream buffer: the events and the header over them.
struct Buffer {
  explicit Buffer(std::vector<midi::MIDIStreamEvent> list) : events(std::move(list)) {
    header.lpData = reinterpret_cast<char*>(events.data());
    header.dwBufferLength =
        static_cast<std::uint32_t>(events.size() * sizeof(midi::MIDIStreamEvent));
    header.dwBytesRecorded = header.dwBufferLength;
  }
  Buffer(std::initializer_list<midi::MIDIStreamEvent> list)
      : Buffer(std::vector<midi::MIDIStreamEvent>(list)) {}
  Buffer(const Buffer&) = delete;
  Buffer& operator=(const Buffer&) = delete;

  std::vector<midi::MIDIStreamEvent> events;
  midi::MIDIHDR header;
};

inline midi::MIDIStreamEvent note_on(std::uint32_t delta, std::uint8_t channel, std::uint8_t key,
                                     std::uint8_t velocity = 100) {
  return {delta, 0, midi::short_message_event(0x90 | channel, key, velocity)};
}
inline midi::MIDIStreamEvent note_off(std::uint32_t delta, std::uint8_t channel, std::uint8_t key) {
  return {delta, 0, midi::short_message_event(0x80 | channel, key, 0)};
}
inline midi::MIDIStreamEvent tempo(std::uint32_t delta, std::uint32_t microseconds) {
  return {delta, 0, (std::uint32_t{midi::MEVT_TEMPO} << 24) | microseconds};
}
inline midi::MIDIStreamEvent marker(std::uint32_t delta) {
  return {delta, 0, (std::uint32_t{midi::MEVT_NOP} << 24) | midi::MEVT_F_CALLBACK};
}

// What one callback reported.
struct Report {
  midi::MidiOutMessage message;
  const midi::MIDIHDR* header;
  std::uint32_t offset;             // dwOffset, for MOM_POSITIONCB
  std::uint32_t position;           // midiStreamPosition asked from inside the callback
  midi::ClockTime time;             // on the stream's clock
  midi::MMRESULT unprepare_result;  // MOM_DONE: midiOutUnprepareHeader from inside the callback
  std::thread::id thread;

  friend bool operator==(const Report& a, const Report& b) {
    return a.message == b.message && a.header == b.header && a.offset == b.offset &&
           a.position == b.position && a.time == b.time;
  }
};

// Records every callback, reading the position and unpreparing returned buffers from inside it
// as the stream player does.
class Recorder {
 public:
  explicit Recorder(std::shared_ptr<midi::Clock> clock) : clock_(std::move(clock)) {}

  midi::MidiStreamCallback callback() {
    return [this](midi::HMIDISTRM stream, midi::MidiOutMessage message, midi::MIDIHDR* header) {
      Report report{
          message, header, 0, 0, clock_->now(), midi::MMSYSERR_NOERROR, std::this_thread::get_id()};
      if (message == midi::MOM_POSITIONCB) {
        report.offset = header->dwOffset;
        midi::MMTIME time;
        midi::midiStreamPosition(stream, &time, sizeof time);
        report.position = time.u.ticks;
      }
      if (message == midi::MOM_DONE) {
        report.unprepare_result = midi::midiOutUnprepareHeader(stream, header, sizeof *header);
      }
      std::lock_guard lock(mutex_);
      reports_.push_back(report);
    };
  }

  std::vector<Report> reports() const {
    std::lock_guard lock(mutex_);
    return reports_;
  }

 private:
  std::shared_ptr<midi::Clock> clock_;
  mutable std::mutex mutex_;
  std::vector<Report> reports_;
};

// The capture device, recording in memory, on a virtual clock that stands at 0.
class CaptureOnVirtualClock : public ::testing::Test {
 protected:
  void SetUp() override {
    const auto id = find_device(midi::kCaptureDeviceName);
    ASSERT_TRUE(id.has_value());
    capture_id_ = *id;
    midi::clear_captured_messages();
  }

  test_support::ScopedEnv capture_env_{"RINGSMITH_MIDI_CAPTURE", "1"};
  std::shared_ptr<midi::VirtualClock> clock_ = std::make_shared<midi::VirtualClock>();
  midi::ScopedClock installed_{clock_};
  std::uint32_t capture_id_ = 0;
};

}  // namespace midi_test
