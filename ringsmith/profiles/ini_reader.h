#pragma once
// Reads chosen values out of INI text in one pass, answering them the way the platform's private
// profile reader does: section and key names match regardless of ASCII case, values are trimmed,
// a value in matching quotes loses them, and at most kMaxValueLength bytes of a value are kept.
// The caller names the (section, key) pairs it wants, feeds the text in pieces of any size, and
// reads the answers. Memory stays bounded by what was asked for, whatever the text holds.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace ringsmith::profiles {

// The text, line by line (a line ends at LF, CR or CR LF; a UTF-8 byte-order mark at the very
// start is skipped; blanks are space, tab, vertical tab and form feed):
// - "[name]" starts a section; the name is trimmed, text after "]" is ignored, and a missing "]"
//   ends the name at the end of the line. Only the first section of a name counts: a later one
//   of the same name adds nothing.
// - "key=value" gives a value; key and value are trimmed, the first "=" splits them, and the
//   first line of a key in its section wins. Lines before any section give nothing.
// - Lines starting with ";" and lines without "=" give nothing. A ";" inside a value is kept.
class IniReader {
 public:
  // A value read through a 1024-byte buffer keeps at most 1023 bytes.
  static constexpr std::size_t kMaxValueLength = 1023;

  // Asks for the value of `key` in `section` and returns the slot that will hold it; asking for
  // the same pair again, in any letter case, returns the same slot. Call before the first Feed.
  std::size_t Want(std::string_view section, std::string_view key);

  // Reads the next bytes of the text. The text may be split anywhere, even inside a line ending
  // or the byte-order mark.
  void Feed(std::string_view bytes);

  // Ends the text: a last line without a line ending counts like any other. Feed after Finish
  // starts nothing new; the answers stay as they are.
  void Finish();

  // The value found for `slot`, or nullopt when the key was missing. A slot the reader never
  // handed out reads as missing.
  const std::optional<std::string>& Value(std::size_t slot) const;

  // The value, or `fallback` when the key was missing.
  std::string GetString(std::size_t slot, std::string_view fallback) const;

  // The value read as a decimal number like the platform's integer reader: leading digits
  // count ("102abc" is 102), a value without leading digits is 0, a negative value is 0, a
  // value beyond the 32-bit range is the largest 32-bit number. `fallback` when the key was
  // missing or its value is empty.
  std::int32_t GetInt(std::size_t slot, std::int32_t fallback) const;

 private:
  enum class State { kLineStart, kSection, kKey, kValue, kSkipLine };

  // The sections asked for; only the first section of a name counts, like the platform's reader.
  struct WantedSection {
    std::string name;
    std::unordered_map<std::string, std::size_t> slots;  // lower-case key -> slot
    bool seen = false;
  };

  // A name being collected from one line: its first bytes up to the longest name asked for, and
  // whether more than that followed (such a name matches nothing asked for).
  struct NameBuffer {
    std::string text;
    bool too_long = false;
    void Clear();
    void Add(char c, std::size_t limit);
    std::string_view Trimmed() const;
  };

  void Process(char c);
  void EndLine();
  void EndSection();
  void EndKey();
  void EndValue();

  std::vector<WantedSection> sections_;
  std::vector<std::optional<std::string>> values_;
  std::size_t longest_name_ = 0;

  State state_ = State::kLineStart;
  int bom_matched_ = 0;  // bytes of a leading UTF-8 byte-order mark seen so far
  bool bom_decided_ = false;
  bool finished_ = false;

  // The wanted section the current line belongs to; none when it is another one or a repeat.
  std::optional<std::size_t> current_section_;
  NameBuffer name_;

  // The value being collected: its first kMaxValueLength + 1 bytes after the leading blanks
  // (one more than kept, because surrounding quotes may go), how many bytes run up to its last
  // non-blank, and that last non-blank.
  std::optional<std::size_t> value_slot_;
  std::string value_;
  std::size_t value_length_ = 0;
  std::size_t value_trimmed_length_ = 0;
  char value_last_ = 0;
};

}  // namespace ringsmith::profiles
