// ringtone: Ringsmith Studio's command-line tool for working on ringtones from the shell and in
// scripts. It reaches the Tonebase library only through its component interfaces.

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "tools/ringtone/commands.h"

namespace ringtone {

namespace {

constexpr const char* kVersion = "0.1.0";

void PrintHelp() {
  std::printf(
      "usage: ringtone COMMAND [ARGUMENTS]\n"
      "       ringtone COMMAND --help\n"
      "       ringtone --version\n\n"
      "Commands:\n");
  for (const Command& c : Commands())
    std::printf("  %-16s %s\n", c.name, c.summary);
  std::printf("\nChannels are counted 1 to 16. Exit status: 0 done, 1 failed, 2 usage error.\n");
}

void PrintCommandHelp(const Command& c) {
  std::printf("usage: ringtone %s %s\n\n%s\n", c.name, c.synopsis, c.summary);
}

}  // namespace

const std::vector<Command>& Commands() {
  static const std::vector<Command> commands = {
      {"info", "FILE [--json] [--profile PROFILE.ini]",
       "show the format, tracks, duration, name and the channels of a ringtone", RunInfo},
      {"convert", "IN OUT [--format 0|1] [--plain]",
       "save a .mid, .ott or .ota ringtone as a Standard MIDI File (--plain: no running status)",
       RunConvert},
      {"events", "FILE [--csv]",
       "list every event, track by track (--csv: the records of the midicsv format)", RunEvents},
      {"priority", "FILE --set CH=PRIO[,CH=PRIO...] | --clear -o OUT",
       "set the SP-MIDI priorities of channels (1 is the highest), or remove them", RunPriority},
      {"crop", "FILE --start TICKS --length TICKS -o OUT",
       "keep only the stretch of time from --start, --length ticks long", RunCrop},
      {"insert-time", "FILE --at TICKS --length TICKS -o OUT",
       "insert --length ticks of silence at --at", RunInsertTime},
      {"delete-time", "FILE --start TICKS --length TICKS -o OUT",
       "remove the stretch of time from --start, --length ticks long", RunDeleteTime},
      {"maximize-volume", "FILE [--reset-volume] [--velocities] -o OUT",
       "raise the volume as far as it goes (--velocities: notes at full velocity)",
       RunMaximizeVolume},
      {"devices", "", "list the MIDI output devices that play can use", RunDevices},
      {"play",
       "FILE [--device N|NAME] [--profile P.ini] [--from TICKS] [--loop START:END] "
       "[--limit-polyphony N]",
       "play a ringtone, as a phone profile would (Ctrl+C stops)", RunPlay},
      {"render", "FILE -o OUT.wav [--profile P.ini] [--soundfont SF2]",
       "render a ringtone as a phone profile would play it into a WAV file", RunRender},
      {"register", "", "register the Tonebase library in the classes registry", RunRegister},
      {"unregister", "", "remove the Tonebase library's registration", RunUnregister},
  };
  return commands;
}

int Main(int argc, char** argv) {
  const std::vector<std::string> args(argv + 1, argv + argc);
  if (args.empty()) {
    PrintHelp();
    return kExitUsage;
  }
  if (args[0] == "--help" || args[0] == "-h" || args[0] == "help") {
    PrintHelp();
    return kExitSuccess;
  }
  if (args[0] == "--version") {
    std::printf("ringtone %s\n", kVersion);
    return kExitSuccess;
  }
  for (const Command& c : Commands()) {
    if (args[0] != c.name) continue;
    const std::vector<std::string> rest(args.begin() + 1, args.end());
    for (const std::string& arg : rest) {
      if (arg == "--help" || arg == "-h") {
        PrintCommandHelp(c);
        return kExitSuccess;
      }
    }
    return c.run(rest);
  }
  std::fprintf(stderr, "ringtone: unknown command '%s' (see ringtone --help)\n", args[0].c_str());
  return kExitUsage;
}

}  // namespace ringtone

int main(int argc, char** argv) {
  return ringtone::Main(argc, argv);
}
