/*
 * Judges whether a string can serve as one file name inside a folder, and answers with an empty
 * string if so or else with a sentence for the user. The first rule broken decides the sentence.
 */
#include "handsetlink/file_name_check.h"

namespace handsetlink {

namespace {

bool IsHighSurrogate(char16_t c) {
  return c >= 0xD800 && c <= 0xDBFF;
}
bool IsLowSurrogate(char16_t c) {
  return c >= 0xDC00 && c <= 0xDFFF;
}

bool IsValidUtf16(std::u16string_view text) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (IsHighSurrogate(text[i])) {
      // A high surrogate needs a low one right behind it: D83D DE00 passes as a pair, while D83D
      // at the end or before a letter fails.
      if (i + 1 == text.size() || !IsLowSurrogate(text[i + 1])) return false;
      ++i;
    } else if (IsLowSurrogate(text[i])) {
      return false;
    }
  }
  return true;
}

}  // namespace

std::u16string CheckFileName(std::u16string_view name) {
  if (name.empty()) return u"The name is empty.";
  if (name == u"." || name == u"..")
    return u"The name \u201C" + std::u16string(name) + u"\u201D stands for a folder, not a file.";
  if (name.size() > kMaxFileNameLength) return u"The name is longer than 255 characters.";
  for (const char16_t c : name) {
    if (c == u'/' || c == u'\\') return u"The name contains a folder separator (/ or \\).";
    if (c < 0x20 || c == 0x7F || (c >= 0x80 && c < 0xA0))
      return u"The name contains a control character.";
  }
  if (!IsValidUtf16(name)) return u"The name is not valid text.";
  return {};
}

}  // namespace handsetlink
