// The entry point of libringtone_playback.so, the one symbol the module exports.

#include <cstring>

#include "tools/ringtone/commands.h"
#include "tools/ringtone/playback_commands.h"
#include "tools/ringtone/playback_module.h"
#include "tools/ringtone/report.h"

extern "C" [[gnu::visibility("default")]] int ringtone_playback_command(
    const ringtone::PlaybackCall* call) {
  using namespace ringtone;
  if (!call || !call->command || !call->args) return kExitUsage;
  // The module has its own copy of the reporting state: it follows the program's options.
  SetVerbose(call->verbose);
  SetQuiet(call->quiet);
  if (std::strcmp(call->command, "devices") == 0) return DevicesCommand(*call->args);
  if (std::strcmp(call->command, "play") == 0) return PlayCommand(*call->args);
  if (std::strcmp(call->command, "render") == 0) return RenderCommand(*call->args);
  return kExitUsage;
}
