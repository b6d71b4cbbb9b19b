/*
 * Presents the synthesizer backend as an output device. Opening fetches the backend, resolves the
 * stored SoundFont setting to a path under a lock, and leaves it to the backend to fill the
 * caller's port. A changed setting therefore counts from the next open.
 */
#include "platform/midi/builtin_synth_device.h"

#include <cstdio>
#include <mutex>

#include "platform/midi/midi_out.h"
#include "platform/midi/soundfont_choice.h"
#include "platform/midi/synth_backend.h"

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

class BuiltinSynthDevice final : public detail::Device {
 public:
  std::string name() const override { return kBuiltinSynthName; }
  std::string key() const override { return "builtin"; }
  std::uint16_t technology() const override { return MOD_SWSYNTH; }
  MMRESULT open(std::unique_ptr<detail::OutputPort>& port) override {
    std::string error;
    detail::SynthBackend* backend = detail::synth_backend(&error);
    // Every open without a backend fails with MMSYSERR_NODRIVER, but only the first failure prints
    // the reason.
    if (!backend) {
      static std::once_flag once;
      std::call_once(once,
                     [&] { std::fprintf(stderr, "%s: %s\n", kBuiltinSynthName, error.c_str()); });
      return MMSYSERR_NODRIVER;
    }
    std::string soundfont;
    {
      // The lock covers resolving too, since the setting is passed by reference to the shared
      // string.
      std::lock_guard lock(setting_mutex());
      soundfont = detail::resolve_soundfont(soundfont_setting());
    }
    return backend->open_port(soundfont, port);
  }
};

}  // namespace

void set_synthesizer_soundfont(const std::string& path) {
  std::lock_guard lock(setting_mutex());
  soundfont_setting() = path;
}

namespace detail {

std::shared_ptr<Device> make_builtin_synth_device() {
  return std::make_shared<BuiltinSynthDevice>();
}

}  // namespace detail
}  // namespace midi
