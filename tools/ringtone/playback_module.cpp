#include "tools/ringtone/playback_module.h"

#include <dlfcn.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>

#include "tools/ringtone/commands.h"
#include "tools/ringtone/report.h"

namespace ringtone {

namespace {

// The folders the loader searches for this program's libraries, in its order: its run path
// (../lib/ringsmith beside the program's folder), then the system's. dlopen by bare
// name would search them too, but only for a caller with this run path, and a sanitizer that
// stands between the program and dlopen becomes the caller.
std::vector<std::string> LibraryFolders() {
  std::vector<std::string> folders;
  void* program = dlopen(nullptr, RTLD_LAZY);
  Dl_serinfo size{};
  if (!program || dlinfo(program, RTLD_DI_SERINFOSIZE, &size) != 0) return folders;
  std::vector<std::max_align_t> storage(size.dls_size / sizeof(std::max_align_t) + 1);
  auto* info = reinterpret_cast<Dl_serinfo*>(storage.data());
  *info = size;
  if (dlinfo(program, RTLD_DI_SERINFO, info) != 0) return folders;
  for (unsigned i = 0; i < info->dls_cnt; ++i)
    folders.emplace_back(info->dls_serpath[i].dls_name);
  return folders;
}

// The module stays loaded until the program ends, as the component runtime keeps its libraries.
PlaybackModuleEntry LoadEntry(std::string* error, com::HRESULT* hr) {
  void* module = nullptr;
  std::string path;
  for (const std::string& folder : LibraryFolders()) {
    path = folder + "/" + kPlaybackModule;
    if ((module = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL))) break;
    // A module that is there but does not load says why; one that is not there is looked for on.
    if (access(path.c_str(), F_OK) == 0 || errno != ENOENT) {
      const char* why = dlerror();
      *error = "cannot load " + path + (why ? std::string(": ") + why : std::string());
      *hr = com::CO_E_ERRORINDLL;
      return nullptr;
    }
  }
  if (!module) {
    *error = std::string("cannot load ") + kPlaybackModule +
             ": it is not installed beside the program's libraries";
    *hr = com::CO_E_DLLNOTFOUND;
    return nullptr;
  }
  auto entry = reinterpret_cast<PlaybackModuleEntry>(dlsym(module, kPlaybackModuleEntry));
  if (!entry) {
    *error = path + " has no " + kPlaybackModuleEntry;
    *hr = com::CO_E_ERRORINDLL;
  }
  return entry;
}

}  // namespace

int RunPlaybackCommand(const char* command, const std::vector<std::string>& args) {
  std::string error;
  com::HRESULT hr = com::S_OK;
  const PlaybackModuleEntry entry = LoadEntry(&error, &hr);
  if (!entry) return Fail(error, hr);
  PlaybackCall call;
  call.command = command;
  call.args = &args;
  call.verbose = Verbose();
  call.quiet = Quiet();
  return entry(&call);
}

int RunDevices(const std::vector<std::string>& args) {
  return RunPlaybackCommand("devices", args);
}

int RunPlay(const std::vector<std::string>& args) {
  return RunPlaybackCommand("play", args);
}

int RunRender(const std::vector<std::string>& args) {
  return RunPlaybackCommand("render", args);
}

}  // namespace ringtone
