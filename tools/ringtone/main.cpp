// ringtone: Ringsmith Studio's command-line tool for working on ringtones from the shell and in
// scripts. It reaches the Tonebase library only through its component interfaces.

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "tools/ringtone/commands.h"
#include "tools/ringtone/report.h"

namespace ringtone {

namespace {

// Printed by --version after the program's name.
constexpr const char* kVersion = "0.1.0";

// Appended to the general help and to the help of each command, but not to the short usage shown
// when no command is given.
constexpr const char* kEnvironment =
    "Options for every command:\n"
    "  --verbose        failure lines end with the library's status code\n"
    "  --quiet          no progress lines and no warnings\n"
    "  FILE or OUT '-'  standard input (info, events, convert, play, render) or standard\n"
    "                   output (convert -o -, render -o -)\n"
    "\n"
    "Environment and files:\n"
    "  RINGSMITH_SOUNDFONT     the SoundFont that play and render use (default\n"
    "                          /usr/share/sounds/sf2/TimGM6mb.sf2); render --soundfont overrides "
    "it\n"
    "  RINGSMITH_MIDI_CAPTURE  '1' or a file path: offers the MIDI Capture device, which records\n"
    "                          what play sends (in a file: seconds, then the bytes in hex)\n"
    "  RINGSMITH_CONFIG_DIR    the registry folder, where the library's registration lives\n"
    "                          (default $XDG_CONFIG_HOME/ringsmith, else ~/.config/ringsmith)\n"
    "  XDG_DATA_HOME           the user's phone profiles lie in $XDG_DATA_HOME/ringsmith/Profiles\n"
    "                          (default ~/.local/share/ringsmith/Profiles); the shipped ones in\n"
    "                          share/ringsmith/Profiles beside the program's folder\n"
    "\n"
    "Examples:\n"
    "  ringtone info tune.ott                      what a ringtone holds\n"
    "  ringtone convert tune.ott -o tune.mid       an OTA ringtone as a Standard MIDI File\n"
    "  ringtone render tune.mid --limit-polyphony 4 -o tune.wav\n"
    "                                              as a phone with four voices plays it\n";

// Takes the stream because help that was asked for belongs on standard output, while the usage
// shown for a missing command is an error message and goes to standard error.
void PrintUsage(std::FILE* to) {
  std::fprintf(to,
               "usage: ringtone COMMAND [ARGUMENTS]\n"
               "       ringtone COMMAND --help\n"
               "       ringtone --version\n\n"
               "Commands:\n");
  // The list comes from the command table, so a new entry there shows up here by itself. The
  // longest name, maximize-volume, has 15 characters and just fits the column of 16.
  for (const Command& c : Commands())
    std::fprintf(to, "  %-16s %s\n", c.name, c.summary);
  std::fprintf(to,
               "\nChannels are counted 1 to 16. Exit status: 0 done, 1 failed, 2 usage error, "
               "130 stopped by Ctrl+C.\n");
}

// Puts the command's synopsis, summary and details together with the common options. It goes to
// standard output, since it is shown only on request.
void PrintCommandHelp(const Command& c) {
  std::printf("usage: ringtone %s %s\n\n%s\n", c.name, c.synopsis, c.summary);
  // Details may be null or empty, and then the blank line before them is dropped too. They are
  // printed without an added line end, so each text in the table brings its own.
  if (c.details && *c.details) std::printf("\n%s", c.details);
  std::printf("\n%s", kEnvironment);
}

}  // namespace

// The single table behind both dispatch and help. Each entry gives the name, synopsis, summary,
// function to run and details, in that order, and the order of the entries is the order of the
// usage list. It is built on the first call and lives until the process ends, so the returned
// reference stays valid.
const std::vector<Command>& Commands() {
  static const std::vector<Command> commands = {
      {"info", "FILE|- [--json] [--profile NAME|FILE]",
       "show the format, tracks, duration, name and the channels of a ringtone", RunInfo,
       "--profile names the instruments as that phone profile does (ringtone profiles lists "
       "them).\n"},
      {"convert", "IN|- [-o] OUT|- [--format 0|1] [--plain]",
       "save a .mid, .ott or .ota ringtone as a Standard MIDI File (--plain: no running status)",
       RunConvert, ""},
      {"events", "FILE|- [--csv|--json]",
       "list every event, track by track (--csv: the records of the midicsv format)", RunEvents,
       "--csv output can be turned back into a file by csvmidi.\n"},
      {"priority", "FILE --set CH=PRIO[,CH=PRIO...] | --clear -o OUT",
       "set the SP-MIDI priorities of channels (1 is the highest), or remove them", RunPriority,
       ""},
      {"crop", "FILE --start TICKS --length TICKS -o OUT",
       "keep only the stretch of time from --start, --length ticks long", RunCrop, ""},
      {"insert-time", "FILE --at TICKS --length TICKS -o OUT",
       "insert --length ticks of silence at --at", RunInsertTime, ""},
      {"delete-time", "FILE --start TICKS --length TICKS -o OUT",
       "remove the stretch of time from --start, --length ticks long", RunDeleteTime, ""},
      {"maximize-volume", "FILE [--reset-volume] [--velocities] -o OUT",
       "raise the volume as far as it goes (--velocities: notes at full velocity)",
       RunMaximizeVolume, ""},
      {"devices", "[--json]", "list the MIDI output devices that play can use", RunDevices, ""},
      {"profiles", "[--json]",
       "list the phone profiles that --profile can name: the shipped ones, then the user's",
       RunProfiles,
       "--profile takes a profile's name (letter case aside) or the path of an .ini file.\n"},
      {"play",
       "FILE|- [--device N|NAME] [--profile NAME|FILE] [--from TICKS] [--loop START:END] "
       "[--limit-polyphony N]",
       "play a ringtone, as a phone profile would (Ctrl+C stops)", RunPlay,
       "The position shows on a terminal. Ctrl+C releases every note and ends with status 130.\n"},
      {"render",
       "FILE|- -o OUT.wav|- [--profile NAME|FILE] [--limit-polyphony N] [--soundfont SF2] "
       "[--max-length DURATION]",
       "render a ringtone as a phone profile would play it into a WAV file", RunRender,
       "The audio streams into a temporary file beside OUT, renamed at the end; Ctrl+C leaves no\n"
       "file and ends with status 130. Renders longer than 30 minutes are refused unless\n"
       "--max-length (90s, 45m, 2h or 1:30; at most 6h, what a WAV file holds) allows them.\n"},
      {"register", "", "register the Tonebase library in the classes registry", RunRegister, ""},
      {"unregister", "", "remove the Tonebase library's registration", RunUnregister, ""},
  };
  return commands;
}

// Strips the common options, answers help and version requests, then hands the remaining words to
// the command named first. The value returned is the exit status of the process.
int Main(int argc, char** argv) {
  // The options every command takes are taken out first, wherever they stand before "--".
  std::vector<std::string> args;
  // Turns true at the first "--" and stays so. From there on words are passed along untouched: in
  // "info -- --quiet" the last word is a file name.
  bool options_done = false;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    // Both switches are set before any command runs, so "--quiet play tune.mid" and "play tune.mid
    // --quiet" behave alike, and the command's own parser does not meet them.
    if (!options_done && arg == "--verbose") {
      SetVerbose(true);
    } else if (!options_done && arg == "--quiet") {
      SetQuiet(true);
    } else {
      // The "--" itself is kept, since the help search below and the command's parser still have
      // to see where the options end.
      options_done = options_done || arg == "--";
      args.push_back(arg);
    }
  }
  // Also true when only --verbose or --quiet was given, as those have been taken out by now.
  if (args.empty()) {
    PrintUsage(stderr);
    return kExitUsage;
  }
  // Looks at the first word alone; a --help after a command name is that command's help and is
  // handled in the loop below.
  if (args[0] == "--help" || args[0] == "-h" || args[0] == "help") {
    PrintUsage(stdout);
    std::printf("\n%s", kEnvironment);
    return kExitSuccess;
  }
  if (args[0] == "--version") {
    std::printf("ringtone %s\n", kVersion);
    return kExitSuccess;
  }
  for (const Command& c : Commands()) {
    // Names must match exactly, letter case included; abbreviations are not accepted.
    if (args[0] != c.name) continue;
    const std::vector<std::string> rest(args.begin() + 1, args.end());
    // Searched before the command runs, so help is shown even when required arguments are missing
    // or wrong, as in "crop --help".
    for (const std::string& arg : rest) {
      // After "--" a word such as --help is an operand and no request for help.
      if (arg == "--") break;
      if (arg == "--help" || arg == "-h") {
        PrintCommandHelp(c);
        return kExitSuccess;
      }
    }
    // The command gets only the words after its own name, and its result becomes the exit status.
    return c.run(rest);
  }
  // Reached when no entry of the table matched; it counts as a usage error, not as a failed
  // command.
  std::fprintf(stderr, "ringtone: unknown command '%s' (see ringtone --help)\n", args[0].c_str());
  return kExitUsage;
}

}  // namespace ringtone

// Stands outside the namespace, as the language requires of the program's entry point.
int main(int argc, char** argv) {
  return ringtone::Main(argc, argv);
}
