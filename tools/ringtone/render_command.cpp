// ringtone render FILE -o OUT.wav [--profile P.ini] [--soundfont SF2]: the ringtone as the
// stream player would play it (with a profile: SP-MIDI masking and program mapping), rendered
// by FluidSynth offline, far faster than real time, into a 16-bit stereo WAV file.

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/midi/wav_file.h"
#include "ringsmith/playback/offline_playback.h"
#include "tools/ringtone/command_line.h"
#include "tools/ringtone/commands.h"
#include "tools/ringtone/document.h"
#include "tools/ringtone/playback_tool.h"
#include "tools/ringtone/report.h"

namespace ringtone {

int RunRender(const std::vector<std::string>& args) {
  std::string error;
  const auto line = CommandLine::Parse(args, {{}, {"-o", "--profile", "--soundfont"}}, &error);
  if (!line) return UsageError("render", error);
  if (line->operands().size() != 1) return UsageError("render", "one ringtone file expected");
  const auto out = line->value("-o");
  if (!out || out->empty()) return UsageError("render", "-o OUT.wav is needed");
  const std::string& path = line->operands()[0];

  PlaybackChoices choices;
  if (const int status = ReadPlaybackChoices("render", *line, &choices); status != kExitSuccess) {
    return status;
  }
  com::ComPtr<tonebase::IMIDISequence> sequence;
  std::string detail;
  if (const com::HRESULT hr = LoadDocument(path, &sequence, &detail); com::failed(hr)) {
    return Failure(path, hr, detail);
  }

  // The rendering listens on the capture device, in memory, whatever the caller's environment
  // asked of it.
  setenv("RINGSMITH_MIDI_CAPTURE", "1", 1);
  ringsmith::playback::AudioRenderOptions options;
  options.soundfont = line->value("--soundfont").value_or(std::string());
  std::vector<std::int16_t> pcm;
  ringsmith::playback::OfflinePlayback playback;
  if (const com::HRESULT hr = ringsmith::playback::RenderPlaybackAudio(
          *sequence, choices.settings, choices.profile, options, &pcm, &playback, &detail);
      com::failed(hr)) {
    return Failure(path, hr, detail);
  }
  if (playback.no_channel_fits) {
    std::fprintf(stderr,
                 "ringtone render: no SP-MIDI channel of this ringtone fits the polyphony limit\n");
  }
  if (const com::HRESULT hr = midi::write_wav_file(*out, pcm, options.sample_rate, 2);
      com::failed(hr)) {
    return Failure(*out, hr, "the WAV file could not be written");
  }
  const double seconds = static_cast<double>(pcm.size() / 2) / options.sample_rate;
  std::printf("wrote %s: %.3f s, %u Hz, 16-bit stereo\n", out->c_str(), seconds,
              options.sample_rate);
  return kExitSuccess;
}

}  // namespace ringtone
