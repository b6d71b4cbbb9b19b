// The synthesizer library: FluidSynth behind the SynthBackend interface, loaded by platform_midi
// only when a program plays on the built-in synthesizer or renders audio.

#include <fluidsynth.h>
#include <glib.h>

#include <cstdio>
#include <filesystem>
#include <mutex>
#include <new>

#include "platform/midi/fluid_messages.h"
#include "platform/midi/midi_out.h"
#include "platform/midi/synth_backend.h"

namespace midi {
namespace {

// Says a thing once per run, whatever the number of openings.
void say_once(std::once_flag& once, const std::string& text) {
  std::call_once(once, [&] { std::fprintf(stderr, "%s: %s\n", kBuiltinSynthName, text.c_str()); });
}

bool load_soundfont(fluid_synth_t* synth, const std::string& soundfont) {
  std::error_code error;
  return std::filesystem::is_regular_file(soundfont, error) &&
         fluid_synth_sfload(synth, soundfont.c_str(), 1) != FLUID_FAILED;
}

// One synthesizer and audio driver for the whole run: loading the SoundFont and connecting to the
// sound server take tens of milliseconds, too long for every Play, and the device is open only
// once at a time anyway.
class FluidEngine {
 public:
  explicit FluidEngine(const std::string& soundfont) : soundfont_(soundfont) {
    settings_ = new_fluid_settings();
    fluid_settings_setnum(settings_, "synth.sample-rate", 44100.0);
    synth_ = new_fluid_synth(settings_);
    if (!load_soundfont(synth_, soundfont)) {
      static std::once_flag once;
      say_once(once, "cannot load the SoundFont \"" + soundfont + "\"; playing silently.");
    }
    for (const char* driver : {"pulseaudio", "alsa"}) {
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

std::shared_ptr<FluidEngine> acquire_engine(const std::string& soundfont) {
  static std::mutex mutex;
  static std::shared_ptr<FluidEngine> engine;
  std::lock_guard lock(mutex);
  if (!engine || engine->soundfont() != soundfont) {
    engine.reset();
    engine = std::make_shared<FluidEngine>(soundfont);
  }
  return engine;
}

class FluidSynthPort final : public detail::OutputPort {
 public:
  explicit FluidSynthPort(std::shared_ptr<FluidEngine> engine) : engine_(std::move(engine)) {}
  void send(const detail::ShortMessage& message, ClockTime) override {
    detail::apply_to_synth(engine_->synth(), message);
  }

 private:
  std::shared_ptr<FluidEngine> engine_;
};

// A synthesizer of its own with no audio driver and no clock, for offline rendering.
class FluidOfflineEngine final : public detail::SynthEngine {
 public:
  ~FluidOfflineEngine() override {
    if (synth_) delete_fluid_synth(synth_);
    if (settings_) delete_fluid_settings(settings_);
  }

  com::HRESULT start(const std::string& soundfont, std::uint32_t sample_rate) {
    std::error_code error;
    if (!std::filesystem::is_regular_file(soundfont, error)) return com::STG_E_FILENOTFOUND;
    settings_ = new_fluid_settings();
    if (!settings_) return com::E_OUTOFMEMORY;
    fluid_settings_setnum(settings_, "synth.sample-rate", sample_rate);
    // Rendering runs on one thread; the synthesizer's locking would only cost time.
    fluid_settings_setint(settings_, "synth.threadsafe-api", 0);
    synth_ = new_fluid_synth(settings_);
    if (!synth_) return com::E_OUTOFMEMORY;
    if (!load_soundfont(synth_, soundfont)) return com::E_FAIL;
    return com::S_OK;
  }

  void send(const detail::ShortMessage& message) override {
    detail::apply_to_synth(synth_, message);
  }
  void render(std::size_t frames, std::int16_t* out) override {
    fluid_synth_write_s16(synth_, static_cast<int>(frames), out, 0, 2, out, 1, 2);
  }

 private:
  fluid_settings_t* settings_ = nullptr;
  fluid_synth_t* synth_ = nullptr;
};

void drop_glib_message(const gchar*, GLogLevelFlags, const gchar*, gpointer) {}

class FluidBackend final : public detail::SynthBackend {
 public:
  FluidBackend() {
    detail::quiet_fluidsynth_log();
    // The SoundFont readers below FluidSynth (libinstpatch) report a file they cannot parse
    // through GLib's log; this layer says itself, once and plainly, what went wrong.
    g_log_set_default_handler(drop_glib_message, nullptr);
  }

  MMRESULT open_port(const std::string& soundfont,
                     std::unique_ptr<detail::OutputPort>& port) override {
    try {
      port = std::make_unique<FluidSynthPort>(acquire_engine(soundfont));
    } catch (const std::bad_alloc&) {
      return MMSYSERR_NOMEM;
    }
    return MMSYSERR_NOERROR;
  }

  com::HRESULT create_engine(const std::string& soundfont, std::uint32_t sample_rate,
                             std::unique_ptr<detail::SynthEngine>& engine) override {
    auto created = std::unique_ptr<FluidOfflineEngine>(new (std::nothrow) FluidOfflineEngine);
    if (!created) return com::E_OUTOFMEMORY;
    if (const com::HRESULT hr = created->start(soundfont, sample_rate); com::failed(hr)) return hr;
    engine = std::move(created);
    return com::S_OK;
  }
};

}  // namespace
}  // namespace midi

extern "C" __attribute__((visibility("default"))) midi::detail::SynthBackend*
ringsmith_midi_synth_backend() {
  static midi::FluidBackend backend;
  return &backend;
}
