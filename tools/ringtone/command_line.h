#pragma once
// The arguments of one ringtone command: positional operands and --options, some of which take
// a value (--format 1 or --format=1). A command says which options it knows; anything else is a
// usage error with a message that names it.

#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace ringtone {

struct OptionSpec {
  std::set<std::string> flags;       // options without a value, e.g. "--json"
  std::set<std::string> with_value;  // options that take one, e.g. "-o", "--format"
};

class CommandLine {
 public:
  // Parses args (the command's own, after its name); on a usage error answers nullopt and puts
  // the reason in *error.
  static std::optional<CommandLine> Parse(const std::vector<std::string>& args,
                                          const OptionSpec& spec, std::string* error);

  const std::vector<std::string>& operands() const { return operands_; }
  bool has(const std::string& option) const {
    return flags_.count(option) || values_.count(option);
  }
  std::optional<std::string> value(const std::string& option) const;

 private:
  std::vector<std::string> operands_;
  std::set<std::string> flags_;
  std::map<std::string, std::string> values_;
};

// A whole number in [min, max] from text, or nullopt.
std::optional<long long> ParseInteger(const std::string& text, long long min, long long max);

}  // namespace ringtone
