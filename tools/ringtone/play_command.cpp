// ringtone play FILE|- [--device N|NAME] [--profile NAME|FILE] [--from TICKS]
// [--loop START:END] [--limit-polyphony N]: plays a ringtone through the stream player and the
// transport that the editor uses, showing the position on a terminal. Ctrl+C stops playback as
// the Stop command does, so no note is left hanging, and ends with status 130.

#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "platform/com/utf16.h"
#include "platform/msgqueue/message_queue.h"
#include "platform/msgqueue/window.h"
#include "ringsmith/playback/midi_error_callback.h"
#include "ringsmith/playback/midi_stream_player.h"
#include "ringsmith/playback/playback_status.h"
#include "ringsmith/playback/playback_transport.h"
#include "ringsmith/playback/player_owner.h"
#include "ringsmith/playback/startup_device.h"
#include "ringsmith/profiles/phone_profile.h"
#include "tools/ringtone/command_line.h"
#include "tools/ringtone/commands.h"
#include "tools/ringtone/document.h"
#include "tools/ringtone/interrupt_watcher.h"
#include "tools/ringtone/playback_commands.h"
#include "tools/ringtone/playback_tool.h"
#include "tools/ringtone/report.h"

namespace ringtone {

namespace {

using ringsmith::playback::CMIDIStreamPlayer;
using ringsmith::playback::PlaybackTransport;
using ringsmith::playback::TimeSelection;
using ringsmith::playback::TransportState;

// Posted by the signal watcher: stop as the Stop command does.
constexpr std::uint32_t kInterrupt = msgqueue::WM_USER + 200;

// Answers what the player and the transport ask during playback and records how it went.
// PlayCommand waits on done, so a callback that finishes playback must set it or the command would
// never return.
class PlayHost final : public ringsmith::playback::PlayerOwner,
                       public ringsmith::playback::TransportHost {
 public:
  // The settings are copied, but the profile and the sequence are held by reference and must
  // outlive the host. The position line needs a terminal on standard error and no quiet mode, so
  // redirected output gets no carriage returns.
  PlayHost(const ringsmith::playback::PlaybackSettings& settings,
           const ringsmith::profiles::PhoneProfile& profile, tonebase::IMIDISequence& sequence,
           std::uint32_t start, TimeSelection selection)
      : settings_(settings),
        profile_(profile),
        sequence_(sequence),
        cursor_(start),
        selection_(selection),
        terminal_(isatty(STDERR_FILENO) == 1 && !Quiet()) {
    sequence_.get_Duration(&duration_);
  }

  ringsmith::playback::PlaybackSettings GetPlaybackSettings() const override { return settings_; }
  const ringsmith::profiles::PhoneProfile& GetPhoneProfile() const override { return profile_; }
  bool IsMuted(std::uint32_t, std::uint8_t) const override { return false; }
  void OnPlayerPositionChanged(std::uint32_t ticks) override { Show(ticks); }
  void OnNoChannelFits() override {
    // Without this the warning would be appended to the position line.
    EndLine();
    Warn("no SP-MIDI channel of this ringtone fits the polyphony limit; playing all the same");
  }

  tonebase::IMIDISequence* GetDocumentSequence() override { return &sequence_; }
  std::uint32_t GetEditingCursor() override { return cursor_; }
  TimeSelection GetTimeSelection() override { return selection_; }
  void MoveEditingCursor(std::uint32_t ticks) override { Show(ticks); }
  void SetTransportDisplay(TransportState) override {}
  void ShowPlayFailure() override {
    failed = true;
    done = true;
  }
  void ShowEndOfPlayback() override {
    ended = true;
    done = true;
  }

  // Ends the position line, so that what follows starts on a line of its own.
  void EndLine() {
    // Clearing shown_ makes repeated calls harmless: only the first one after a position was shown
    // writes a line break.
    if (terminal_ && shown_) std::fputc('\n', stderr);
    shown_ = false;
  }

  bool done = false;
  bool ended = false;
  bool failed = false;

 private:
  void Show(std::uint32_t ticks) {
    // Stored before the terminal test, so GetEditingCursor follows playback even when nothing is
    // displayed.
    cursor_ = ticks;
    if (!terminal_) return;
    // The carriage return overwrites the previous position in place. As no line break follows, the
    // flush below makes it appear at once.
    std::fprintf(stderr, "\rtick %u of %u ", ticks, duration_);
    std::fflush(stderr);
    shown_ = true;
  }

  ringsmith::playback::PlaybackSettings settings_;
  const ringsmith::profiles::PhoneProfile& profile_;
  tonebase::IMIDISequence& sequence_;
  std::uint32_t cursor_;
  TimeSelection selection_;
  std::uint32_t duration_ = 0;
  bool terminal_;
  bool shown_ = false;
};

}  // namespace

// Checks the arguments before loading the file, then connects host, player, transport and window,
// starts playback and pumps messages until the host is done. Usage errors therefore cost no
// loading and open no device.
int PlayCommand(const std::vector<std::string>& args) {
  // From the start: a Ctrl+C while the ringtone loads ends the command the same way. The window
  // that hears of it exists only later.
  std::atomic<msgqueue::WindowId> listener{msgqueue::kNoWindow};
  // The watcher comes before the player so that threads started later inherit its blocked signals.
  // It refers to listener, which is declared first and so outlives it.
  InterruptWatcher watcher([&listener] { msgqueue::post_message(listener.load(), kInterrupt); });
  std::string error;
  const auto line = CommandLine::Parse(
      args, {{}, {"--device", "--profile", "--from", "--loop", "--limit-polyphony"}}, &error);
  if (!line) return UsageError("play", error);
  if (line->operands().size() != 1) return UsageError("play", "one ringtone file expected");
  const std::string& path = line->operands()[0];

  PlaybackChoices choices;
  if (const int status = ReadPlaybackChoices("play", *line, &choices); status != kExitSuccess) {
    return status;
  }
  std::uint32_t start = 0;
  if (const auto from = line->value("--from")) {
    // The upper bound is the largest 32-bit value, so the cast below loses nothing.
    const auto ticks = ParseInteger(*from, 0, 0xFFFFFFFFll);
    if (!ticks) return UsageError("play", "--from needs a tick count");
    start = static_cast<std::uint32_t>(*ticks);
  }
  TimeSelection selection;
  if (const auto loop = line->value("--loop")) {
    const auto colon = loop->find(':');
    // Without a colon both ends stay empty and fail the one test below. "480:960" has its colon at
    // index 3 and gives 480 and 960; "480:480" is refused because the range would be empty.
    const auto loop_start = colon == std::string::npos
                                ? std::nullopt
                                : ParseInteger(loop->substr(0, colon), 0, 0xFFFFFFFFll);
    const auto loop_end = colon == std::string::npos
                              ? std::nullopt
                              : ParseInteger(loop->substr(colon + 1), 0, 0xFFFFFFFFll);
    if (!loop_start || !loop_end || *loop_start >= *loop_end) {
      return UsageError("play", "--loop needs START:END in ticks, START below END");
    }
    selection = {*loop_start, *loop_end};
  }

  com::ComPtr<tonebase::IMIDISequence> sequence;
  std::string message;
  if (const com::HRESULT hr = LoadDocument(path, &sequence, &message); com::failed(hr)) {
    return Fail(message, hr);
  }
  std::uint32_t duration = 0;
  sequence->get_Duration(&duration);
  // A start past the end only draws a warning; a start exactly at the duration draws none.
  if (start > duration) {
    Warn("--from " + std::to_string(start) + " lies past the end of the ringtone (tick " +
         std::to_string(duration) + "); nothing plays");
  }

  auto queue = msgqueue::MessageQueue::create();
  // The order of these declarations matters: player and transport refer to host, and the window's
  // handler refers to all three. Destruction runs in reverse, so the window goes first, while
  // everything its handler uses still exists.
  PlayHost host(choices.settings, choices.profile, *sequence, start, selection);
  CMIDIStreamPlayer player(std::make_unique<ErrorLine>(), host);
  PlaybackTransport transport(player, nullptr, host);
  bool interrupted = false;
  std::uint32_t stopped_at = 0;
  auto window = msgqueue::Window::create([&](const msgqueue::Message& message) {
    if (message.number == kInterrupt) {
      interrupted = true;
      // Read before Stop, so the tick reported at the end is where playback stood when the
      // interrupt was handled.
      stopped_at = player.GetPosition();
      transport.Stop();
      host.done = true;
    } else {
      transport.HandleMessage(message);
    }
    return msgqueue::LResult{0};
  });
  if (!queue || !window) return Fail("playback has no message queue", com::E_OUTOFMEMORY);
  player.SetOwnerWindow(window->id());
  // Publish the window first, then test the flag. The watcher does the reverse, setting its flag
  // before it reads listener, so a signal at any moment is either posted to this window or seen by
  // the test. Swapping these two lines would open a gap in which a Ctrl+C is lost.
  listener = window->id();
  if (watcher.interrupted()) return kExitInterrupted;

  if (const auto device = line->value("--device")) {
    // A whole number in range is taken as a device number, anything else as a label: "2" selects
    // device 2, while "-1" is looked up as a name. The bound keeps the number within an int.
    const auto number = ParseInteger(*device, 0, 0x7FFFFFFF);
    const com::HRESULT hr = number ? player.SelectDevice(static_cast<int>(*number))
                                   : player.SelectDeviceByLabel(*device);
    if (com::failed(hr)) {
      return Fail("no MIDI output device " + Quoted(*device) + " (ringtone devices lists them)",
                  hr);
    }
  } else {
    ringsmith::playback::ChooseStartupDevice(player, std::nullopt, {});
  }

  transport.Play();
  // Play returns nothing here, so success is judged by whether the player is running, and the
  // reason is fetched from it separately.
  if (!player.IsPlaying()) {
    host.EndLine();
    const com::HRESULT why = player.GetLastPlayResult();
    if (why == ringsmith::playback::PLAYBACK_E_NOTIMEDIVISION) {
      return Fail("cannot play " + Quoted(path) + ": time division 0 cannot be played", why);
    }
    // The last result may be a success code although nothing is playing; E_FAIL then stands in, so
    // that a failure is what gets reported.
    return Fail("cannot play " + Quoted(path) + ": playback could not start",
                com::failed(why) ? why : com::E_FAIL);
  }
  // Returns once a callback of the host or the interrupt branch of the window's handler has set
  // done.
  queue->pump_until([&] { return host.done; });
  host.EndLine();
  // Tested before interrupted, so a playback failure is reported as such even if a Ctrl+C was
  // handled too.
  if (host.failed) {
    return Fail("playback of " + Quoted(path) + " could not go on", player.GetLastPlayResult());
  }
  if (interrupted) {
    // The outcome goes to standard output, apart from the position line on standard error.
    std::printf("stopped at tick %u\n", stopped_at);
    return kExitInterrupted;
  }
  std::printf("played to the end\n");
  return kExitSuccess;
}

}  // namespace ringtone
