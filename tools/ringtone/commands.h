#pragma once
// The commands of the ringtone tool. Each takes its own arguments (after its name) and answers
// the exit status: 0 success, 1 failure (with one line on standard error saying what went wrong),
// 2 usage error, 130 stopped by Ctrl+C (play and render).

#include <string>
#include <vector>

namespace ringtone {

inline constexpr int kExitSuccess = 0;
inline constexpr int kExitFailure = 1;
inline constexpr int kExitUsage = 2;

struct Command {
  const char* name;
  const char* synopsis;  // the usage line after "ringtone NAME"
  const char* summary;   // one line for the command list
  int (*run)(const std::vector<std::string>& args);
  const char* details;  // more lines for the command's --help
};

// Every command, in the order the help lists them.
const std::vector<Command>& Commands();

int RunInfo(const std::vector<std::string>& args);
int RunConvert(const std::vector<std::string>& args);
int RunEvents(const std::vector<std::string>& args);
int RunPriority(const std::vector<std::string>& args);
int RunCrop(const std::vector<std::string>& args);
int RunInsertTime(const std::vector<std::string>& args);
int RunDeleteTime(const std::vector<std::string>& args);
int RunMaximizeVolume(const std::vector<std::string>& args);
int RunDevices(const std::vector<std::string>& args);
int RunProfiles(const std::vector<std::string>& args);
int RunPlay(const std::vector<std::string>& args);
int RunRender(const std::vector<std::string>& args);
int RunRegister(const std::vector<std::string>& args);
int RunUnregister(const std::vector<std::string>& args);

}  // namespace ringtone
