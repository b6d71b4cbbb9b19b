/*
 * Sorts a command's words in one pass from left to right into operands, flags and values, with the
 * OptionSpec deciding whether an option also takes up the following word. The first usage error
 * ends the pass. Values stay text until a caller hands one to ParseInteger.
 */
#include "tools/ringtone/command_line.h"

#include <cerrno>
#include <cstdlib>

namespace ringtone {

std::optional<CommandLine> CommandLine::Parse(const std::vector<std::string>& args,
                                              const OptionSpec& spec, std::string* error) {
  CommandLine line;
  bool options_done = false;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    // A lone "-" and an empty word count as operands, and so does everything after "--".
    if (options_done || arg.size() < 2 || arg[0] != '-') {
      line.operands_.push_back(arg);
      continue;
    }
    if (arg == "--") {
      options_done = true;
      continue;
    }
    std::string name = arg;
    std::optional<std::string> inline_value;
    // Only a name with two dashes is split, at its first "=": --a=b=c gives the value b=c, while
    // -o=x is looked up whole.
    if (const auto eq = arg.find('='); arg.rfind("--", 0) == 0 && eq != std::string::npos) {
      name = arg.substr(0, eq);
      inline_value = arg.substr(eq + 1);
    }
    if (spec.flags.count(name)) {
      if (inline_value) {
        *error = "option " + name + " takes no value";
        return std::nullopt;
      }
      line.flags_.insert(name);
    } else if (spec.with_value.count(name)) {
      if (!inline_value) {
        if (i + 1 >= args.size()) {
          *error = "option " + name + " needs a value";
          return std::nullopt;
        }
        // Stepping i past the value keeps the loop from reading it again; a value may itself start
        // with a dash.
        inline_value = args[++i];
      }
      // A repeated option keeps its last value.
      line.values_[name] = *inline_value;
    } else {
      *error = "unknown option " + name;
      return std::nullopt;
    }
  }
  return line;
}

std::optional<std::string> CommandLine::value(const std::string& option) const {
  const auto it = values_.find(option);
  if (it == values_.end()) return std::nullopt;
  return it->second;
}

std::optional<long long> ParseInteger(const std::string& text, long long min, long long max) {
  if (text.empty()) return std::nullopt;
  // strtoll reports overflow through errno but does not clear it on success, so an older error
  // would reject a good number.
  errno = 0;
  char* end = nullptr;
  const long long value = std::strtoll(text.c_str(), &end, 10);
  if (errno != 0 || end != text.c_str() + text.size() || value < min || value > max)
    return std::nullopt;
  return value;
}

}  // namespace ringtone
