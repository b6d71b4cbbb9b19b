#pragma once
// The commands of the playback module (playback_module.h), as the module's entry point runs them.

#include <string>
#include <vector>

namespace ringtone {

int DevicesCommand(const std::vector<std::string>& args);
int PlayCommand(const std::vector<std::string>& args);
int RenderCommand(const std::vector<std::string>& args);

}  // namespace ringtone
