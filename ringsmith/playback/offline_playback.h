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

#include <cstdint>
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
};

// Plays sequence from tick 0 to its end with the settings and profile given. E_FAIL, with
// *detail saying why, when the capture device is not on offer, the thread already owns a message
// queue, playback cannot start, or it stalls (no position report for a minute of clock time).
com::HRESULT CaptureOfflinePlayback(tonebase::IMIDISequence& sequence,
                                    const PlaybackSettings& settings,
                                    const profiles::PhoneProfile& profile, OfflinePlayback* result,
                                    std::string* detail);

struct AudioRenderOptions {
  std::string soundfont;  // empty: RINGSMITH_SOUNDFONT, else the default General MIDI SoundFont
  std::uint32_t sample_rate = 44100;
  // Rendered after the end of playback, so that the last sounds can die away.
  midi::ClockTime tail = std::chrono::seconds(1);
};

// CaptureOfflinePlayback, then the messages through FluidSynth: interleaved 16-bit stereo
// samples, end + tail long. The errors of CaptureOfflinePlayback and of the offline renderer
// (a missing or unusable SoundFont, a sample rate out of range).
com::HRESULT RenderPlaybackAudio(tonebase::IMIDISequence& sequence,
                                 const PlaybackSettings& settings,
                                 const profiles::PhoneProfile& profile,
                                 const AudioRenderOptions& options, std::vector<std::int16_t>* pcm,
                                 OfflinePlayback* playback, std::string* detail);

}  // namespace ringsmith::playback
