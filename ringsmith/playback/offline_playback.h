#pragma once
// Plays a sequence from start to end without real time: through the stream player and the
// transport, exactly as it would be played, onto the capture device timed by a virtual clock,
// so that a whole ringtone goes through in a fraction of its length. What the player sent, with
// the time at which it would have sounded, can then be rendered to audio by FluidSynth offline:
// a ringtone as a phone profile plays it, written as a WAV file by the command-line tool.
//
// Both calls install their virtual clock for the time of the call, so streams that other
// threads open meanwhile would run on it too; the capture device must be on offer (the
// environment variable RINGSMITH_MIDI_CAPTURE is "1" when the device list is first read), and
// the calling thread must not own a message queue (the call makes one for its own time).

#include <atomic>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "platform/com/hresult.h"
#include "platform/midi/clock.h"
#include "platform/midi/timed_message.h"
#include "ringsmith/playback/playback_settings.h"
#include "ringsmith/profiles/phone_profile.h"
#include "tonebase/midi_sequence.h"

namespace ringsmith::playback {

struct OfflinePlayback {
  // Every message the player sent, with times from the start of playback, the stop at the end
  // (note-offs, All Notes Off and All Sound Off) included.
  std::vector<midi::TimedMessage> messages;
  // When playback ended: at the first position report past the last event plus a quarter note.
  midi::ClockTime end{0};
  // The sequence is SP-MIDI and none of its channels fits the polyphony limit.
  bool no_channel_fits = false;
  // Rendering failed before playback began: the synthesizer refused the SoundFont or the sample
  // rate (the detail says which, naming the SoundFont).
  bool synthesizer_refused = false;
};

// The two passes of a rendering: playing the sequence on the virtual clock, then rendering what
// it sent into audio.
enum class OfflineStage { playing, rendering };

// What bounds an offline playback: how long it may last (a short ringtone whose loops play for
// days must not go on for days), a flag another thread sets to stop it, and a report of the
// time reached, made every few hundred milliseconds of it.
struct OfflineLimits {
  midi::ClockTime max_length = midi::ClockTime::max();
  const std::atomic<bool>* cancel = nullptr;
  std::function<void(OfflineStage stage, midi::ClockTime reached)> progress;
};

// Plays sequence from tick 0 to its end with the settings and profile given.
// PLAYBACK_E_NOTIMEDIVISION for a sequence with 0 ticks per quarter note, PLAYBACK_E_TOOLONG when
// playback goes on past limits.max_length, E_ABORT once limits.cancel is set; E_FAIL, with
// *detail saying why, when the capture device is not on offer, the thread already owns a message
// queue, playback cannot start, or it stalls (no position report for a minute of clock time).
com::HRESULT CaptureOfflinePlayback(tonebase::IMIDISequence& sequence,
                                    const PlaybackSettings& settings,
                                    const profiles::PhoneProfile& profile, OfflinePlayback* result,
                                    std::string* detail, const OfflineLimits& limits = {});

struct AudioRenderOptions {
  std::string soundfont;  // empty: RINGSMITH_SOUNDFONT, else the default General MIDI SoundFont
  std::uint32_t sample_rate = 44100;
  // Rendered after the end of playback, so that the last sounds can die away.
  midi::ClockTime tail = std::chrono::seconds(1);
};

// Where rendered audio goes, block by block, so that no rendering holds all of it: Begin tells
// the number of frames that will follow (a WAV header needs it first), then Write hands them on
// in order. A failing call ends the rendering with its status.
class AudioSink {
 public:
  virtual ~AudioSink() = default;
  virtual com::HRESULT Begin(std::uint64_t frames, std::uint32_t sample_rate) = 0;
  virtual com::HRESULT Write(std::span<const std::int16_t> interleaved_stereo) = 0;
};

// CaptureOfflinePlayback, then the messages through FluidSynth: interleaved 16-bit stereo
// samples, end + tail long, handed to sink in blocks of at most a few hundred kilobytes. The
// errors of CaptureOfflinePlayback, of the offline renderer (a missing or unusable SoundFont:
// *detail names it; a sample rate out of range) and of the sink; E_ABORT when limits.cancel is
// set while rendering. limits.progress follows both stages.
com::HRESULT RenderPlaybackAudio(tonebase::IMIDISequence& sequence,
                                 const PlaybackSettings& settings,
                                 const profiles::PhoneProfile& profile,
                                 const AudioRenderOptions& options, AudioSink& sink,
                                 OfflinePlayback* playback, std::string* detail,
                                 const OfflineLimits& limits = {});

// The same into memory: *pcm holds every sample afterwards.
com::HRESULT RenderPlaybackAudio(tonebase::IMIDISequence& sequence,
                                 const PlaybackSettings& settings,
                                 const profiles::PhoneProfile& profile,
                                 const AudioRenderOptions& options, std::vector<std::int16_t>* pcm,
                                 OfflinePlayback* playback, std::string* detail);

}  // namespace ringsmith::playback
