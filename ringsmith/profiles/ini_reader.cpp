/*
 * Runs INI text through a state machine, one byte at a time, and keeps only values that were asked
 * for beforehand. Want hands out slots; Feed settles the byte-order mark and passes bytes to
 * Process, which calls EndSection, EndKey and EndValue at the delimiters. EndSection and EndKey
 * decide whether the text to come is wanted, so other values are skipped without being stored. All
 * progress sits in members, which is why a piece may end anywhere. The order is Want, Feed,
 * Finish, then the getters.
 */
#include "ringsmith/profiles/ini_reader.h"

#include <algorithm>
#include <limits>

namespace ringsmith::profiles {
namespace {

constexpr char kByteOrderMark[3] = {'\xEF', '\xBB', '\xBF'};

bool IsBlank(char c) {
  return c == ' ' || c == '\t' || c == '\v' || c == '\f';
}
bool IsLineEnd(char c) {
  return c == '\n' || c == '\r';
}

// Bytes outside A to Z, those of UTF-8 sequences included, pass through unchanged, so only ASCII
// letters match regardless of case.
char LowerAscii(char c) {
  return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

std::string LowerAscii(std::string_view text) {
  std::string lower(text);
  std::transform(lower.begin(), lower.end(), lower.begin(), [](char c) { return LowerAscii(c); });
  return lower;
}

// Value returns a reference, so the answer for an unknown slot must be an object that outlives the
// call.
const std::optional<std::string> kMissing;

}  // namespace

void IniReader::NameBuffer::Clear() {
  text.clear();
  too_long = false;
}

// Leading blanks are dropped before they can use up the limit. With a limit of 5, "vibra" followed
// by spaces still fits, while the "t" of "vibrato" sets too_long.
void IniReader::NameBuffer::Add(char c, std::size_t limit) {
  if (text.empty() && IsBlank(c)) return;
  if (text.size() < limit)
    text.push_back(c);
  else if (!IsBlank(c))
    too_long = true;  // blanks past the limit may still turn out to be trailing ones
}

std::string_view IniReader::NameBuffer::Trimmed() const {
  std::string_view view = text;
  while (!view.empty() && IsBlank(view.back()))
    view.remove_suffix(1);
  return view;
}

std::size_t IniReader::Want(std::string_view section, std::string_view key) {
  std::string section_name = LowerAscii(section);
  auto found = std::find_if(sections_.begin(), sections_.end(),
                            [&](const WantedSection& s) { return s.name == section_name; });
  if (found == sections_.end()) {
    sections_.push_back(WantedSection{std::move(section_name), {}, false});
    found = sections_.end() - 1;
  }
  // The current size of values_ becomes the slot of a new key; a known key keeps its old slot.
  // Appending only when a key was added keeps the slots and values_ in step.
  auto [entry, added] = found->slots.try_emplace(LowerAscii(key), values_.size());
  if (added) values_.emplace_back();
  // Process cuts names at this length, so a longer name asked for after feeding began could
  // already have been rejected as too long.
  longest_name_ = std::max({longest_name_, section.size(), key.size()});
  return entry->second;
}

void IniReader::Feed(std::string_view bytes) {
  if (finished_) return;
  for (char c : bytes) {
    if (!bom_decided_) {
      if (c == kByteOrderMark[bom_matched_]) {
        if (++bom_matched_ == 3) bom_decided_ = true;
        continue;
      }
      // Not a byte-order mark after all: the bytes taken for one are text.
      bom_decided_ = true;
      for (int i = 0; i < bom_matched_; ++i)
        Process(kByteOrderMark[i]);
    }
    Process(c);
  }
}

void IniReader::Finish() {
  if (finished_) return;
  // A text that ends after one or two bytes of a possible mark is still undecided here, and those
  // bytes count as text.
  if (!bom_decided_) {
    bom_decided_ = true;
    for (int i = 0; i < bom_matched_; ++i)
      Process(kByteOrderMark[i]);
  }
  EndLine();
  finished_ = true;
}

const std::optional<std::string>& IniReader::Value(std::size_t slot) const {
  return slot < values_.size() ? values_[slot] : kMissing;
}

std::string IniReader::GetString(std::size_t slot, std::string_view fallback) const {
  const std::optional<std::string>& value = Value(slot);
  return value ? *value : std::string(fallback);
}

std::int32_t IniReader::GetInt(std::size_t slot, std::int32_t fallback) const {
  const std::optional<std::string>& value = Value(slot);
  if (!value || value->empty()) return fallback;
  std::string_view text = *value;
  while (!text.empty() && IsBlank(text.front()))
    text.remove_prefix(1);
  bool negative = false;
  if (!text.empty() && (text.front() == '-' || text.front() == '+')) {
    negative = text.front() == '-';
    text.remove_prefix(1);
  }
  constexpr std::int64_t kLargest = std::numeric_limits<std::int32_t>::max();
  // Before each step the number is at most 2147483647, so after it at most 21474836479, which 64
  // bits hold easily; the final min brings it back into range.
  std::int64_t number = 0;
  for (char c : text) {
    if (c < '0' || c > '9') break;
    // Stop growing once past the range; the digits that follow cannot bring it back.
    if (number <= kLargest) number = number * 10 + (c - '0');
  }
  if (negative) return 0;
  return static_cast<std::int32_t>(std::min(number, kLargest));
}

void IniReader::Process(char c) {
  switch (state_) {
    case State::kLineStart:
      // CR LF needs no case of its own: the CR ends the line, and the LF then arrives here and is
      // ignored.
      if (IsBlank(c) || IsLineEnd(c)) return;
      if (c == '[') {
        name_.Clear();
        state_ = State::kSection;
      } else if (c == ';') {
        state_ = State::kSkipLine;
      } else {
        name_.Clear();
        name_.Add(c, longest_name_);
        state_ = State::kKey;
      }
      return;
    case State::kSection:
      if (IsLineEnd(c) || c == ']') {
        EndSection();
        // A line end has already finished the line, so going to kSkipLine then would swallow the
        // next one.
        state_ = IsLineEnd(c) ? State::kLineStart : State::kSkipLine;
      } else {
        name_.Add(c, longest_name_);
      }
      return;
    case State::kKey:
      if (IsLineEnd(c)) {
        state_ = State::kLineStart;  // a line without "=" names no value
      } else if (c == '=') {
        EndKey();
        state_ = value_slot_ ? State::kValue : State::kSkipLine;
      } else {
        name_.Add(c, longest_name_);
      }
      return;
    case State::kValue:
      if (IsLineEnd(c)) {
        EndValue();
        state_ = State::kLineStart;
        return;
      }
      if (value_length_ == 0 && IsBlank(c)) return;
      if (value_.size() < kMaxValueLength + 1) value_.push_back(c);
      // The count goes on after value_ is full, so that the end of an overlong value, and a
      // closing quote there, is still recognised.
      ++value_length_;
      if (!IsBlank(c)) {
        value_trimmed_length_ = value_length_;
        value_last_ = c;
      }
      return;
    case State::kSkipLine:
      if (IsLineEnd(c)) state_ = State::kLineStart;
      return;
  }
}

// Does for the end of the text what a line end does in Process: an open section name or value is
// completed, a key without "=" is dropped.
void IniReader::EndLine() {
  switch (state_) {
    case State::kSection:
      EndSection();
      break;
    case State::kValue:
      EndValue();
      break;
    case State::kLineStart:
    case State::kKey:
    case State::kSkipLine:
      break;
  }
  state_ = State::kLineStart;
}

void IniReader::EndSection() {
  // Cleared first, so that the keys of an unknown, overlong or repeated section are not credited
  // to the section before it.
  current_section_.reset();
  if (name_.too_long) return;
  const std::string name = LowerAscii(name_.Trimmed());
  for (std::size_t i = 0; i < sections_.size(); ++i) {
    WantedSection& section = sections_[i];
    if (section.name != name) continue;
    // A repeated section adds nothing: the platform's reader stops at the first of a name.
    if (!section.seen) current_section_ = i;
    section.seen = true;
    return;
  }
}

void IniReader::EndKey() {
  value_slot_.reset();
  value_.clear();
  value_length_ = 0;
  value_trimmed_length_ = 0;
  value_last_ = 0;
  // Each early return leaves value_slot_ empty, which makes Process skip the rest of the line.
  if (!current_section_ || name_.too_long) return;
  const WantedSection& section = sections_[*current_section_];
  auto found = section.slots.find(LowerAscii(name_.Trimmed()));
  if (found == section.slots.end()) return;
  if (values_[found->second]) return;  // the first of repeated keys wins
  value_slot_ = found->second;
}

void IniReader::EndValue() {
  if (!value_slot_) return;
  // The text runs to its last non-blank; one pair of matching quotes around it goes.
  std::size_t begin = 0;
  // For "ab" in double quotes this is 4; the quotes move begin to 1 and end to 3, which leaves the
  // two letters.
  std::size_t end = value_trimmed_length_;
  if (end >= 2 && (value_.front() == '"' || value_.front() == '\'') &&
      value_last_ == value_.front()) {
    begin = 1;
    end -= 1;
  }
  // With 1023 letters in quotes, value_ holds the opening quote and all the letters, 1024 bytes;
  // end is 1024 and begin 1, so no letter is lost. Unquoted, the same limit cuts at 1023.
  end = std::min({end, begin + kMaxValueLength, value_.size()});
  values_[*value_slot_] = value_.substr(begin, end - begin);
  value_slot_.reset();
}

}  // namespace ringsmith::profiles
