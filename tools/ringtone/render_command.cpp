// ringtone render FILE|- -o OUT.wav|- [--profile NAME|FILE] [--limit-polyphony N]
// [--soundfont SF2] [--max-length DURATION]: the ringtone as the stream player would play it (with
// a profile: SP-MIDI masking and program mapping), rendered by FluidSynth offline, far faster than
// real time, into a 16-bit stereo WAV file. The audio streams into a temporary file beside OUT,
// renamed over it at the end, so memory stays bounded whatever the length and an interrupted or
// failed render leaves no partial file; "-" streams the WAV file to standard output.

#include <unistd.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/midi/wav_file.h"
#include "ringsmith/playback/offline_playback.h"
#include "ringsmith/playback/playback_status.h"
#include "tools/ringtone/command_line.h"
#include "tools/ringtone/commands.h"
#include "tools/ringtone/document.h"
#include "tools/ringtone/interrupt_watcher.h"
#include "tools/ringtone/playback_commands.h"
#include "tools/ringtone/playback_tool.h"
#include "tools/ringtone/report.h"
#include "tools/ringtone/sequence_time.h"
#include "tools/ringtone/temporary_file.h"

namespace ringtone {

namespace {

using ringsmith::playback::AudioSink;

// Renders longer than this are refused unless --max-length allows them: at 44.1 kHz stereo half
// an hour is about 300 MiB of WAV file.
constexpr double kDefaultMaxSeconds = 30 * 60;
// A WAV file holds at most 4 GiB, about 6 h 45 min at 44.1 kHz stereo: no limit may go past
// what the file could hold.
constexpr double kLargestMaxSeconds = 6 * 3600;

// "90", "90s", "15m", "2h", "1:30" (minutes and seconds); seconds, or a negative number.
double ParseDuration(const std::string& text) {
  if (text.empty()) return -1;
  const std::size_t colon = text.find(':');
  if (colon != std::string::npos) {
    const auto minutes = ParseInteger(text.substr(0, colon), 0, 100000);
    const auto seconds = ParseInteger(text.substr(colon + 1), 0, 59);
    return minutes && seconds ? double(*minutes * 60 + *seconds) : -1;
  }
  double scale = 1;
  std::string number = text;
  switch (text.back()) {
    case 'h':
      scale = 3600;
      number.pop_back();
      break;
    case 'm':
      scale = 60;
      number.pop_back();
      break;
    case 's':
      number.pop_back();
      break;
    default:
      break;
  }
  const auto value = ParseInteger(number, 1, 1000000);
  return value ? double(*value) * scale : -1;
}

std::string Clock(double seconds) {
  const auto whole = static_cast<long long>(std::llround(seconds));
  char text[32];
  if (whole >= 3600) {
    std::snprintf(text, sizeof text, "%lld:%02lld:%02lld", whole / 3600, whole / 60 % 60,
                  whole % 60);
  } else {
    std::snprintf(text, sizeof text, "%lld:%02lld", whole / 60, whole % 60);
  }
  return text;
}

std::string TooLong(const std::string& path, double max_seconds) {
  return Quoted(path) + " plays longer than " + Clock(max_seconds) +
         ", the longest render allowed (--max-length raises it)";
}

// The WAV file, streamed: the header once the length is known, then the samples block by block,
// into a temporary file beside the target or straight to standard output.
class WavSink final : public AudioSink {
 public:
  WavSink(int fd, TemporaryFile* file) : fd_(fd), file_(file) {}

  com::HRESULT Begin(std::uint64_t frames, std::uint32_t sample_rate) override {
    std::array<unsigned char, 44> header;
    if (const com::HRESULT hr = midi::make_wav_header(frames, sample_rate, 2, &header);
        com::failed(hr)) {
      too_long_ = true;
      return hr;
    }
    frames_ = frames;
    sample_rate_ = sample_rate;
    return Put(header.data(), header.size());
  }

  com::HRESULT Write(std::span<const std::int16_t> samples) override {
    bytes_.resize(samples.size() * 2);
    midi::wav_sample_bytes(samples, bytes_.data());
    return Put(bytes_.data(), bytes_.size());
  }

  bool too_long() const { return too_long_; }
  double seconds() const { return sample_rate_ ? double(frames_) / sample_rate_ : 0; }
  std::uint32_t sample_rate() const { return sample_rate_; }

 private:
  com::HRESULT Put(const void* data, std::size_t size) {
    return file_ ? file_->Write(data, size) : WriteAll(fd_, data, size);
  }

  int fd_;
  TemporaryFile* file_;
  std::vector<unsigned char> bytes_;
  std::uint64_t frames_ = 0;
  std::uint32_t sample_rate_ = 0;
  bool too_long_ = false;
};

// "rendering 0:12 of 1:30" on a terminal, rewritten in place; nothing in a pipe. Both passes run
// through the ringtone from its start, the playing far faster than the rendering.
class ProgressLine {
 public:
  explicit ProgressLine(bool show) : show_(show) {}
  ~ProgressLine() { End(); }
  void Show(const char* stage, double seconds, double total) {
    if (!show_) return;
    std::fprintf(stderr, "\r%s %s of %s ", stage, Clock(seconds).c_str(),
                 Clock(std::max(seconds, total)).c_str());
    std::fflush(stderr);
    shown_ = true;
  }
  void End() {
    if (shown_) std::fprintf(stderr, "\r%40s\r", "");
    shown_ = false;
  }

 private:
  bool show_;
  bool shown_ = false;
};

}  // namespace

int RenderCommand(const std::vector<std::string>& args) {
  // From the start: a Ctrl+C while the ringtone loads ends the command the same way.
  InterruptWatcher watcher(nullptr);
  std::string error;
  const auto line = CommandLine::Parse(
      args, {{}, {"-o", "--profile", "--soundfont", "--limit-polyphony", "--max-length"}}, &error);
  if (!line) return UsageError("render", error);
  if (line->operands().size() != 1) return UsageError("render", "one ringtone file expected");
  const auto out = line->value("-o");
  if (!out || out->empty()) return UsageError("render", "-o OUT.wav is needed");
  const std::string& path = line->operands()[0];
  double max_seconds = kDefaultMaxSeconds;
  if (const auto text = line->value("--max-length")) {
    max_seconds = ParseDuration(*text);
    if (max_seconds <= 0 || max_seconds > kLargestMaxSeconds) {
      return UsageError("render", "--max-length takes a duration up to 6h, like 90s, 45m or 1:30");
    }
  }
  const bool to_stdout = *out == "-";
  if (to_stdout && isatty(STDOUT_FILENO)) {
    return UsageError("render", "-o - writes a WAV file to standard output, which is a terminal");
  }

  PlaybackChoices choices;
  if (const int status = ReadPlaybackChoices("render", *line, &choices); status != kExitSuccess) {
    return status;
  }
  com::ComPtr<tonebase::IMIDISequence> sequence;
  std::string message;
  if (const com::HRESULT hr = LoadDocument(path, &sequence, &message); com::failed(hr)) {
    return Fail(message, hr);
  }

  // What lasts too long is refused before any work; the limit on the playback's clock stays as the
  // guard for what the tempo map cannot tell (a loop the player makes).
  std::uint32_t duration = 0, ticks_per_quarter_note = 0;
  sequence->get_Duration(&duration);
  sequence->get_TicksPerQuarterNote(&ticks_per_quarter_note);
  const double seconds = PlayingSeconds(*sequence, duration, ticks_per_quarter_note);
  if (seconds > max_seconds) {
    return Fail(TooLong(path, max_seconds), ringsmith::playback::PLAYBACK_E_TOOLONG);
  }

  // The output is made before the rendering starts, so that an unwritable target costs no time.
  TemporaryFile file;
  std::error_code folder;
  if (!to_stdout && std::filesystem::is_directory(*out, folder)) {
    return Fail(WriteFailure(*out, com::STG_E_ACCESSDENIED), com::STG_E_ACCESSDENIED);
  }
  if (!to_stdout) {
    if (const com::HRESULT hr = file.Create(*out, ".tmp"); com::failed(hr)) {
      return Fail(WriteFailure(*out, hr), hr);
    }
  }
  WavSink sink(STDOUT_FILENO, to_stdout ? nullptr : &file);

  // The rendering listens on the capture device, in memory, whatever the caller's environment
  // asked of it.
  setenv("RINGSMITH_MIDI_CAPTURE", "1", 1);
  ringsmith::playback::AudioRenderOptions options;
  options.soundfont = line->value("--soundfont").value_or(std::string());
  ProgressLine progress(isatty(STDERR_FILENO) == 1 && !Quiet());
  ringsmith::playback::OfflineLimits limits;
  limits.max_length =
      std::chrono::duration_cast<midi::ClockTime>(std::chrono::duration<double>(max_seconds));
  limits.cancel = &watcher.flag();
  limits.progress = [&](ringsmith::playback::OfflineStage stage, midi::ClockTime reached) {
    // Playing goes to the last event; the audio is known to the frame once rendering starts.
    const bool playing = stage == ringsmith::playback::OfflineStage::playing;
    progress.Show(playing ? "playing" : "rendering", std::chrono::duration<double>(reached).count(),
                  playing ? seconds : sink.seconds());
  };
  ringsmith::playback::OfflinePlayback playback;
  std::string detail;
  const com::HRESULT hr = ringsmith::playback::RenderPlaybackAudio(
      *sequence, choices.settings, choices.profile, options, sink, &playback, &detail, limits);
  progress.End();
  if (hr == com::E_ABORT || watcher.interrupted()) {
    std::fprintf(stderr, "ringtone: render stopped; %s was not written\n", Quoted(*out).c_str());
    return kExitInterrupted;
  }
  if (com::failed(hr)) {
    if (hr == ringsmith::playback::PLAYBACK_E_NOTIMEDIVISION) {
      return Fail("cannot play " + Quoted(path) + ": time division 0 cannot be played", hr);
    }
    if (hr == ringsmith::playback::PLAYBACK_E_TOOLONG) return Fail(TooLong(path, max_seconds), hr);
    if (playback.synthesizer_refused) return Fail(detail, hr);
    if (sink.too_long()) return Fail("the audio is longer than a WAV file can hold", hr);
    if (detail == "the audio cannot be written") {
      return Fail(to_stdout ? "cannot write standard output" : WriteFailure(*out, hr), hr);
    }
    return Fail("cannot render " + Quoted(path) + ": " + detail, hr);
  }
  if (playback.no_channel_fits) {
    Warn("no SP-MIDI channel of this ringtone fits the polyphony limit");
  }
  if (!to_stdout) {
    if (const com::HRESULT committed = file.Commit(*out); com::failed(committed)) {
      return Fail(WriteFailure(*out, committed), committed);
    }
    std::printf("wrote %s: %.3f s, %u Hz, 16-bit stereo\n", out->c_str(), sink.seconds(),
                sink.sample_rate());
  }
  return kExitSuccess;
}

}  // namespace ringtone
