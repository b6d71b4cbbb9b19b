/*
 * Finds the synthesizer library, asks its entry point for the backend and keeps the outcome for
 * the whole run. synth_backend goes through load once, and later calls read the same stored
 * result, so a failed load is not tried again and its error text is repeated.
 */
#include "platform/midi/synth_backend.h"

#include <dlfcn.h>

#include <filesystem>
#include <mutex>

namespace midi::detail {
namespace {

struct LoadedBackend {
  SynthBackend* backend = nullptr;
  std::string error;
};

// The folder of the library this code is in: the backend is built and installed beside it.
std::filesystem::path own_folder() {
  Dl_info info{};
  // dladdr maps an address in this library to the file it was loaded from; an empty path makes
  // load skip the first try.
  if (dladdr(reinterpret_cast<void*>(&own_folder), &info) == 0 || !info.dli_fname) {
    return {};
  }
  return std::filesystem::path(info.dli_fname).parent_path();
}

LoadedBackend load() {
  LoadedBackend loaded;
  void* library = nullptr;
  if (const std::filesystem::path folder = own_folder(); !folder.empty()) {
    // RTLD_NOW makes an unresolved function fail here rather than at its first call.
    library = dlopen((folder / kSynthBackendLibrary).c_str(), RTLD_NOW | RTLD_LOCAL);
  }
  // Elsewhere the loader's own search (LD_LIBRARY_PATH, the run path) may still find it.
  if (!library) library = dlopen(kSynthBackendLibrary, RTLD_NOW | RTLD_LOCAL);
  if (!library) {
    // dlerror describes the latest failure, so the text is about the second search, not the first.
    const char* why = dlerror();
    loaded.error =
        std::string("cannot load ") + kSynthBackendLibrary + (why ? ": " : "") + (why ? why : "");
    return loaded;
  }
  const auto entry = reinterpret_cast<SynthBackendEntry>(dlsym(library, kSynthBackendEntry));
  if (!entry) {
    loaded.error = std::string(kSynthBackendLibrary) + " has no " + kSynthBackendEntry;
    return loaded;
  }
  loaded.backend = entry();
  if (!loaded.backend) loaded.error = std::string(kSynthBackendLibrary) + " offers no synthesizer";
  return loaded;
}

std::once_flag& load_once() {
  static std::once_flag once;
  return once;
}

LoadedBackend& loaded_backend() {
  static LoadedBackend loaded;
  return loaded;
}

}  // namespace

SynthBackend* synth_backend(std::string* error) {
  std::call_once(load_once(), [] { loaded_backend() = load(); });
  if (!loaded_backend().backend && error) *error = loaded_backend().error;
  return loaded_backend().backend;
}

}  // namespace midi::detail
