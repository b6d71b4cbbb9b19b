#pragma once
// The commands that play, list the MIDI outputs or render (devices, play, render) live in a module
// of their own, libringtone_playback.so: it links the MIDI output and, through it, ALSA, which the
// commands that only read and write ringtones never need. The program loads the module from the
// folders of its run path (where the build and the installation put the program's libraries) the
// first time one of those commands runs.

#include <string>
#include <vector>

namespace ringtone {

inline constexpr char kPlaybackModule[] = "libringtone_playback.so";

// What the program hands the module for one command: the command's name, its arguments (after
// the name) and the options every command takes.
struct PlaybackCall {
  const char* command = nullptr;
  const std::vector<std::string>* args = nullptr;
  bool verbose = false;
  bool quiet = false;
};

// extern "C" int ringtone_playback_command(const PlaybackCall*): the module's one entry point;
// answers the command's exit status (kExitUsage for a command it does not know).
inline constexpr char kPlaybackModuleEntry[] = "ringtone_playback_command";
using PlaybackModuleEntry = int (*)(const PlaybackCall*);

// Runs command in the module, loading it on the first call; a module that cannot be loaded is a
// failure, reported as such (exit status 1).
int RunPlaybackCommand(const char* command, const std::vector<std::string>& args);

}  // namespace ringtone
