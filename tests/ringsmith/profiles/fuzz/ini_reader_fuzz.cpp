// Feeds arbitrary bytes to the INI reader, asking for keys that a phone profile reads, and
// checks three things on each input: nothing goes wrong in memory, a value never exceeds the
// bound, and the answers do not depend on how the text is split into pieces nor differ from a
// plain whole-text reading of the same rules.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "ringsmith/profiles/ini_reader.h"

namespace {

using ringsmith::profiles::IniReader;

struct Wanted {
  std::string section;
  std::string key;
};

// A few keys of each section of a phone profile, short and long, so that most inputs pay little
// for asking and the fuzzer runs fast.
const std::vector<Wanted>& WantedKeys() {
  static const std::vector<Wanted> keys = {
      {"general", "description"}, {"general", "mip"},     {"general", "vibra"},
      {"program names", "0"},     {"program names", "1"}, {"program names", "12"},
      {"program names", "127"},   {"drum names", "34"},   {"drum names", "80"},
  };
  return keys;
}

bool IsBlank(char c) {
  return c == ' ' || c == '\t' || c == '\v' || c == '\f';
}

std::string Lower(std::string_view text) {
  std::string lower(text);
  for (char& c : lower)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return lower;
}

std::string_view Trim(std::string_view text) {
  while (!text.empty() && IsBlank(text.front()))
    text.remove_prefix(1);
  while (!text.empty() && IsBlank(text.back()))
    text.remove_suffix(1);
  return text;
}

// The same rules applied to the whole text at once, line by line, keeping everything.
std::map<std::pair<std::string, std::string>, std::string> ReadWhole(std::string_view text) {
  if (text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);
  std::map<std::pair<std::string, std::string>, std::string> values;
  std::map<std::string, bool> seen_sections;
  std::optional<std::string> section;
  while (!text.empty()) {
    const std::size_t end = text.find_first_of("\r\n");
    std::string_view line = text.substr(0, end);
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    while (!line.empty() && IsBlank(line.front()))
      line.remove_prefix(1);
    if (line.empty() || line.front() == ';') continue;
    if (line.front() == '[') {
      const std::string name = Lower(Trim(line.substr(1, line.find(']') - 1)));
      section.reset();
      if (!seen_sections[name]) section = name;
      seen_sections[name] = true;
      continue;
    }
    const std::size_t equals = line.find('=');
    if (equals == std::string_view::npos || !section) continue;
    const std::string key = Lower(Trim(line.substr(0, equals)));
    std::string_view value = Trim(line.substr(equals + 1));
    if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') &&
        value.back() == value.front()) {
      value = value.substr(1, value.size() - 2);
    }
    value = value.substr(0, IniReader::kMaxValueLength);
    values.try_emplace({*section, key}, value);
  }
  return values;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  // The first byte seeds the piece sizes of the split reading.
  const unsigned seed = data[0];
  const std::string_view text(reinterpret_cast<const char*>(data) + 1, size - 1);

  IniReader whole;
  IniReader pieces;
  std::vector<std::size_t> slots;
  for (const Wanted& wanted : WantedKeys()) {
    slots.push_back(whole.Want(wanted.section, wanted.key));
    pieces.Want(wanted.section, wanted.key);
  }
  whole.Feed(text);
  whole.Finish();
  std::size_t at = 0;
  unsigned state = seed | 1u;
  while (at < text.size()) {
    state = state * 1103515245u + 12345u;
    const std::size_t length = 1 + (state >> 16) % 7;
    pieces.Feed(text.substr(at, length));
    at += length;
  }
  pieces.Finish();

  const auto reference = ReadWhole(text);
  for (std::size_t i = 0; i < slots.size(); ++i) {
    const auto& value = whole.Value(slots[i]);
    if (value && value->size() > IniReader::kMaxValueLength) std::abort();
    if (value != pieces.Value(slots[i])) std::abort();
    const auto found = reference.find({WantedKeys()[i].section, WantedKeys()[i].key});
    const std::optional<std::string> expected =
        found == reference.end() ? std::nullopt : std::optional<std::string>(found->second);
    if (value != expected) std::abort();
    (void)whole.GetInt(slots[i], -1);
  }
  return 0;
}
