/*
 * Plays MIDI messages live on a FluidSynth synthesizer that feeds an audio driver. Opening the
 * device resolves the SoundFont setting and fetches a shared engine, rebuilt only when the
 * resolved path has changed; the port then passes each message straight to that engine's
 * synthesizer. A static slot and the open ports share ownership, so the engine survives a closed
 * port and is ready for the next open.
 */
#include "platform/midi/fluid_synth_device.h"

#include <fluidsynth.h>

#include <cstdio>
#include <filesystem>
#include <mutex>

#include "platform/midi/fluid_messages.h"
#include "platform/midi/midi_out.h"

namespace midi {
namespace {

std::mutex& setting_mutex() {
  static std::mutex mutex;
  return mutex;
}

std::string& soundfont_setting() {
  static std::string path;
  return path;
}

// Says a thing once per run, whatever the number of openings.
void say_once(std::once_flag& once, const std::string& text) {
  std::call_once(once, [&] { std::fprintf(stderr, "%s: %s\n", kBuiltinSynthName, text.c_str()); });
}

// One synthesizer and audio driver for the whole run: loading the SoundFont and connecting to the
// sound server take tens of milliseconds, too long for every Play, and the device is open only
// once at a time anyway.
class FluidEngine {
 public:
  // Neither a SoundFont that fails to load nor a missing audio output stops construction: each is
  // reported once and the engine still accepts messages.
  explicit FluidEngine(const std::string& soundfont) : soundfont_(soundfont) {
    detail::quiet_fluidsynth_log();
    settings_ = new_fluid_settings();
    fluid_settings_setnum(settings_, "synth.sample-rate", 44100.0);
    synth_ = new_fluid_synth(settings_);
    std::error_code error;
    // The file test comes first, so a missing path never reaches FluidSynth; the error_code
    // overload reports a failed lookup as false instead of throwing.
    if (!std::filesystem::is_regular_file(soundfont, error) ||
        fluid_synth_sfload(synth_, soundfont.c_str(), 1) == FLUID_FAILED) {
      static std::once_flag once;
      say_once(once, "cannot load the SoundFont \"" + soundfont + "\"; playing silently.");
    }
    for (const char* driver : {"pulseaudio", "alsa"}) {
      // The driver name is read from the settings when a driver is created, so it must be set
      // before each attempt. ALSA is tried only if PulseAudio gives no driver.
      fluid_settings_setstr(settings_, "audio.driver", driver);
      driver_ = new_fluid_audio_driver(settings_, synth_);
      if (driver_) break;
    }
    if (!driver_) {
      static std::once_flag once;
      say_once(once,
               "no audio output could be opened (tried PulseAudio and ALSA); playing silently.");
    }
  }

  ~FluidEngine() {
    // The driver goes first because it is still pulling audio from the synthesizer; the settings
    // go last because both were built from them.
    if (driver_) delete_fluid_audio_driver(driver_);
    delete_fluid_synth(synth_);
    delete_fluid_settings(settings_);
  }

  FluidEngine(const FluidEngine&) = delete;
  FluidEngine& operator=(const FluidEngine&) = delete;

  const std::string& soundfont() const { return soundfont_; }
  fluid_synth_t* synth() const { return synth_; }

 private:
  std::string soundfont_;
  fluid_settings_t* settings_ = nullptr;
  fluid_synth_t* synth_ = nullptr;
  fluid_audio_driver_t* driver_ = nullptr;
};

std::shared_ptr<FluidEngine> acquire_engine() {
  static std::mutex mutex;
  static std::shared_ptr<FluidEngine> engine;
  std::string soundfont;
  {
    // This lock is released before the engine's lock is taken, so a slow engine build does not
    // hold up set_synthesizer_soundfont.
    std::lock_guard lock(setting_mutex());
    soundfont = detail::resolve_soundfont(soundfont_setting());
  }
  std::lock_guard lock(mutex);
  if (!engine || engine->soundfont() != soundfont) {
    // Letting go of the old engine first closes its audio driver before the new one opens, unless
    // a port still holds it.
    engine.reset();
    engine = std::make_shared<FluidEngine>(soundfont);
  }
  return engine;
}

class FluidSynthPort final : public detail::OutputPort {
 public:
  explicit FluidSynthPort(std::shared_ptr<FluidEngine> engine) : engine_(std::move(engine)) {}
  // The time is ignored: a message takes effect when it arrives.
  void send(const detail::ShortMessage& message, ClockTime) override {
    detail::apply_to_synth(engine_->synth(), message);
  }

 private:
  std::shared_ptr<FluidEngine> engine_;
};

class FluidSynthDevice final : public detail::Device {
 public:
  std::string name() const override { return kBuiltinSynthName; }
  std::string key() const override { return "builtin"; }
  std::uint16_t technology() const override { return MOD_SWSYNTH; }
  MMRESULT open(std::unique_ptr<detail::OutputPort>& port) override {
    port = std::make_unique<FluidSynthPort>(acquire_engine());
    return MMSYSERR_NOERROR;
  }
};

}  // namespace

void set_synthesizer_soundfont(const std::string& path) {
  std::lock_guard lock(setting_mutex());
  soundfont_setting() = path;
}

namespace detail {

std::shared_ptr<Device> make_fluid_synth_device() {
  return std::make_shared<FluidSynthDevice>();
}

}  // namespace detail
}  // namespace midi
