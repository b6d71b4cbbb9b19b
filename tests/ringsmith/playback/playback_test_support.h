#pragma once
// What the playback tests share: sequences built in memory through the library's interfaces, an
// owner and a transport host that record what they are told, and a fixture that plays on the
// capture device timed by a virtual clock, with the test thread as the UI thread.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <ostream>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "platform/com/com_ptr.h"
#include "platform/com/safe_array.h"
#include "platform/com/variant.h"
#include "platform/midi/capture_log.h"
#include "platform/midi/clock.h"
#include "platform/midi/midi_out.h"
#include "platform/midi/virtual_clock.h"
#include "platform/msgqueue/message_queue.h"
#include "platform/msgqueue/window.h"
#include "ringsmith/playback/midi_error_callback.h"
#include "ringsmith/playback/midi_player_low.h"
#include "ringsmith/playback/midi_stream_player.h"
#include "ringsmith/playback/playback_transport.h"
#include "ringsmith/playback/player_owner.h"
#include "tests/support/temp_dir.h"
#include "tonebase/midi_sequence.h"
#include "tonebase/sequence/midi_sequence.h"

namespace midi {

inline void PrintTo(const TimedMessage& m, std::ostream* out) {
  *out << "{" << std::chrono::duration<double, std::milli>(m.time).count() << " ms, " << std::hex
       << m.message << std::dec << "}";
}

}  // namespace midi

namespace playback_test {

using midi::ClockTime;
using midi::TimedMessage;

// A sequence with tracks, notes, program changes and tempo events, made through IMIDISequence
// and IMIDITrack as a file reader would fill it.
class SequenceBuilder {
 public:
  explicit SequenceBuilder(std::uint32_t ticks_per_quarter_note = 96)
      : sequence_(com::make<tonebase::CMIDISequence>().query<tonebase::IMIDISequence>()) {
    EXPECT_EQ(sequence_->put_TicksPerQuarterNote(ticks_per_quarter_note), com::S_OK);
  }

  tonebase::IMIDISequence* get() const { return sequence_.get(); }

  // The track at index (0 is the one a new sequence has), made as needed.
  com::ComPtr<tonebase::IMIDITrack> Track(std::size_t index) {
    while (tracks_.size() <= index) {
      com::ComPtr<tonebase::IMIDITrack> track;
      if (tracks_.empty()) {
        EXPECT_EQ(sequence_->GetTrack(0, track.put()), com::S_OK);
      } else {
        EXPECT_EQ(sequence_->AddTrack(track.put()), com::S_OK);
      }
      tracks_.push_back(track);
    }
    return tracks_[index];
  }

  std::uint32_t TrackId(std::size_t index) {
    std::uint32_t id = 0;
    EXPECT_EQ(Track(index)->get_TrackID(&id), com::S_OK);
    return id;
  }

  // A note on channel 0-15 from on to off; answers the note-on's event ID.
  std::uint32_t Note(std::size_t track, std::uint8_t channel, std::uint32_t on, std::uint32_t off,
                     std::uint8_t pitch, std::uint8_t velocity = 100) {
    com::ComPtr<tonebase::IMIDIChannelEvent> note_on;
    EXPECT_EQ(Track(track)->InsertNote(channel, on, off, pitch, velocity, note_on.put()),
              com::S_OK);
    std::uint32_t id = 0;
    if (note_on) note_on->get_EventID(&id);
    return id;
  }

  std::uint32_t Event(std::size_t track, tonebase::MIDISTATUS status, std::uint8_t channel,
                      std::uint32_t time, std::uint8_t data1, std::uint8_t data2 = 0) {
    com::ComPtr<tonebase::IMIDIEvent> event;
    EXPECT_EQ(Track(track)->InsertChannelEvent(status, channel, time, data1, data2, event.put()),
              com::S_OK);
    std::uint32_t id = 0;
    if (event) event->get_EventID(&id);
    return id;
  }

  std::uint32_t Program(std::size_t track, std::uint8_t channel, std::uint32_t time,
                        std::uint8_t program) {
    return Event(track, tonebase::mcProgramChange, channel, time, program);
  }

  void Meta(std::size_t track, std::uint8_t type, std::uint32_t time,
            std::vector<std::uint8_t> data) {
    com::ComPtr<tonebase::IMIDIEvent> event;
    EXPECT_EQ(Track(track)->InsertMetaEvent(type, time, com::VARIANT(com::SafeArray::of(data)),
                                            event.put()),
              com::S_OK);
  }

  void Tempo(std::size_t track, std::uint32_t time, std::uint32_t microseconds) {
    Meta(track, 0x51, time,
         {static_cast<std::uint8_t>(microseconds >> 16),
          static_cast<std::uint8_t>(microseconds >> 8), static_cast<std::uint8_t>(microseconds)});
  }

 private:
  com::ComPtr<tonebase::IMIDISequence> sequence_;
  std::vector<com::ComPtr<tonebase::IMIDITrack>> tracks_;
};

// The owner's side: settings, a profile, mutes, and what the player told it.
class TestOwner : public ringsmith::playback::PlayerOwner {
 public:
  // The profile off and General MIDI mapping on: programs go out as they are.
  TestOwner() { settings.enable_profile = false; }

  ringsmith::playback::PlaybackSettings settings;
  ringsmith::profiles::PhoneProfile profile;
  std::set<std::pair<std::uint32_t, std::uint8_t>> muted;
  std::vector<std::uint32_t> positions;  // every position notification
  int no_channel_fits = 0;

  ringsmith::playback::PlaybackSettings GetPlaybackSettings() const override { return settings; }
  const ringsmith::profiles::PhoneProfile& GetPhoneProfile() const override { return profile; }
  bool IsMuted(std::uint32_t track_id, std::uint8_t channel) const override {
    return muted.count({track_id, channel}) > 0;
  }
  void OnPlayerPositionChanged(std::uint32_t ticks) override { positions.push_back(ticks); }
  void OnNoChannelFits() override { ++no_channel_fits; }
};

struct ReportedError {
  std::string text;
  std::u16string call;
};

// Records every reported MIDI error into a list that the test keeps.
class RecordingErrorHandler : public ringsmith::playback::MIDIErrorCallback {
 public:
  explicit RecordingErrorHandler(std::shared_ptr<std::vector<ReportedError>> log)
      : log_(std::move(log)) {}
  void OnMIDIError(std::string_view text, std::u16string_view call_name) override {
    log_->push_back({std::string(text), std::u16string(call_name)});
  }

 private:
  std::shared_ptr<std::vector<ReportedError>> log_;
};

class TestHost : public ringsmith::playback::TransportHost {
 public:
  tonebase::IMIDISequence* document = nullptr;
  std::uint32_t cursor = 0;
  ringsmith::playback::TimeSelection selection;
  std::vector<ringsmith::playback::TransportState> displays;
  int play_failures = 0;
  int ends = 0;

  tonebase::IMIDISequence* GetDocumentSequence() override { return document; }
  std::uint32_t GetEditingCursor() override { return cursor; }
  ringsmith::playback::TimeSelection GetTimeSelection() override { return selection; }
  void MoveEditingCursor(std::uint32_t ticks) override { cursor = ticks; }
  void SetTransportDisplay(ringsmith::playback::TransportState state) override {
    displays.push_back(state);
  }
  void ShowPlayFailure() override { ++play_failures; }
  void ShowEndOfPlayback() override { ++ends; }
};

inline std::optional<std::uint32_t> FindDevice(const std::string& name) {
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

inline TimedMessage At(ClockTime time, std::uint8_t status, std::uint8_t data1,
                       std::uint8_t data2 = 0) {
  return {time, midi::short_message_event(status, data1, data2)};
}

// The messages a stopping stream sends on every channel (All Notes Off, All Sound Off) are
// left out, so that tests compare what the sequence played.
inline std::vector<TimedMessage> WithoutSilencing(const std::vector<TimedMessage>& messages) {
  std::vector<TimedMessage> kept;
  for (const TimedMessage& m : messages) {
    const std::uint32_t status = m.message & 0xF0;
    const std::uint32_t controller = (m.message >> 8) & 0xFF;
    if (status == 0xB0 && (controller == 123 || controller == 120)) continue;
    kept.push_back(m);
  }
  return kept;
}

// A profile file written for one test.
inline std::filesystem::path WriteProfile(const test_support::TempDir& dir,
                                          const std::string& text) {
  const std::filesystem::path path = dir.path() / "Phone.ini";
  std::ofstream(path) << text;
  return path;
}

// The player, the preview and the transport on the capture device, timed by a virtual clock
// that stands at 0 when the test begins. The test thread is the UI thread: Run advances the
// clock in small steps and dispatches what the player posted after each, as a UI thread that
// is never late would.
class PlaybackFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    const auto capture = FindDevice(midi::kCaptureDeviceName);
    ASSERT_TRUE(capture.has_value());
    capture_id_ = *capture;
    midi::clear_captured_messages();
    queue_ = msgqueue::MessageQueue::create();
    ASSERT_TRUE(queue_);
    player_ = std::make_unique<ringsmith::playback::CMIDIStreamPlayer>(
        std::make_unique<RecordingErrorHandler>(errors_), owner_);
    preview_ = std::make_unique<ringsmith::playback::CMIDIPlayerLow>(
        std::make_unique<RecordingErrorHandler>(errors_), *player_);
    transport_ =
        std::make_unique<ringsmith::playback::PlaybackTransport>(*player_, preview_.get(), host_);
    window_ = msgqueue::Window::create([this](const msgqueue::Message& message) {
      transport_->HandleMessage(message);
      return msgqueue::LResult{0};
    });
    ASSERT_TRUE(window_);
    player_->SetOwnerWindow(window_->id());
    ASSERT_EQ(preview_->Create(), com::S_OK);
    ASSERT_EQ(player_->SelectDevice(static_cast<int>(capture_id_)), com::S_OK);
  }

  void TearDown() override {
    transport_.reset();
    preview_.reset();
    player_.reset();
    window_.reset();
    queue_.reset();
  }

  // Plays on for `duration` of clock time in steps of `step`, dispatching after each step what
  // the streams posted until nothing is left to do at that time.
  void Run(ClockTime duration, ClockTime step = std::chrono::milliseconds(1)) {
    const ClockTime end = clock_->now() + duration;
    const auto settle = [&] {
      clock_->advance(ClockTime(0));
      while (queue_->pump_pending() > 0)
        clock_->advance(ClockTime(0));
    };
    settle();
    while (clock_->now() < end) {
      clock_->advance(std::min(step, end - clock_->now()));
      settle();
    }
  }

  // What the capture device received since the last Start, silencing left out, with times from
  // the Start.
  std::vector<TimedMessage> Sent() const {
    std::vector<TimedMessage> sent = WithoutSilencing(midi::captured_messages());
    for (TimedMessage& m : sent)
      m.time -= origin_;
    return sent;
  }

  // Forgets what was sent and counts times from now.
  void Start() {
    midi::clear_captured_messages();
    origin_ = clock_->now();
  }

  // Only the messages whose status byte is status (with its channel).
  std::vector<TimedMessage> SentWithStatus(std::uint8_t status) const {
    std::vector<TimedMessage> kept;
    for (const TimedMessage& m : Sent()) {
      if ((m.message & 0xFF) == status) kept.push_back(m);
    }
    return kept;
  }

  // Starts afresh and plays the sequence through the transport from start.
  void PlayFrom(SequenceBuilder& sequence, std::uint32_t start) {
    Start();
    host_.document = sequence.get();
    host_.cursor = start;
    transport_->Play();
    ASSERT_TRUE(player_->IsPlaying());
  }

  test_support::ScopedEnv capture_env_{"RINGSMITH_MIDI_CAPTURE", "1"};
  std::shared_ptr<midi::VirtualClock> clock_ = std::make_shared<midi::VirtualClock>();
  midi::ScopedClock installed_{clock_};
  std::uint32_t capture_id_ = 0;
  ClockTime origin_{0};
  std::shared_ptr<std::vector<ReportedError>> errors_ =
      std::make_shared<std::vector<ReportedError>>();
  TestOwner owner_;
  TestHost host_;
  std::unique_ptr<msgqueue::MessageQueue> queue_;
  std::unique_ptr<ringsmith::playback::CMIDIStreamPlayer> player_;
  std::unique_ptr<ringsmith::playback::CMIDIPlayerLow> preview_;
  std::unique_ptr<ringsmith::playback::PlaybackTransport> transport_;
  std::unique_ptr<msgqueue::Window> window_;
};

// The time of a tick from a stream start at `origin` at a constant tempo (microseconds per
// quarter note) and time division, as the stream times it.
inline ClockTime TickTime(std::uint64_t ticks, std::uint32_t tempo = 500000,
                          std::uint32_t division = 96, ClockTime origin = ClockTime(0)) {
  return origin + ClockTime(static_cast<ClockTime::rep>(ticks * tempo * 1000 / division));
}

}  // namespace playback_test
