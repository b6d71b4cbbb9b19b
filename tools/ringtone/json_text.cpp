/*
 * Checks UTF-8 by hand and builds JSON string literals from text that may be malformed. Utf8Length
 * judges one sequence at a time for both public functions. IsUtf8 gives up at the first 0 it
 * returns, while JsonString puts a replacement character there and goes on with the next byte.
 */
#include "tools/ringtone/json_text.h"

#include <cstdio>

namespace ringtone {

namespace {

// The length of the UTF-8 sequence at text[at], or 0 when none starts there.
std::size_t Utf8Length(std::string_view text, std::size_t at) {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  const unsigned char lead = byte(at);
  std::size_t length = 0;
  unsigned char low = 0x80, high = 0xBF;  // the range of the second byte
  if (lead < 0x80) return 1;
  // C0 and C1 are left out because they could only start overlong forms of ASCII. The narrower
  // second-byte ranges below likewise refuse overlong forms (E0, F0) and values above U+10FFFF
  // (F4).
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    if (lead == 0xE0) low = 0xA0;
    if (lead == 0xED) high = 0x9F;  // no surrogates
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;
  } else {
    return 0;
  }
  // Must precede the reads below: a sequence cut off by the end of the text would be read past it.
  if (at + length > text.size()) return 0;
  if (byte(at + 1) < low || byte(at + 1) > high) return 0;
  for (std::size_t i = 2; i < length; ++i)
    if (byte(at + i) < 0x80 || byte(at + i) > 0xBF) return 0;
  return length;
}

}  // namespace

bool IsUtf8(std::string_view text) {
  for (std::size_t at = 0; at < text.size();) {
    const std::size_t length = Utf8Length(text, at);
    if (length == 0) return false;
    at += length;
  }
  return true;
}

std::string JsonString(std::string_view text) {
  std::string out = "\"";
  for (std::size_t at = 0; at < text.size();) {
    const auto c = static_cast<unsigned char>(text[at]);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
      ++at;
    } else if (c < 0x20) {
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\u%04X", c);
      out += escaped;
      ++at;
    } else if (const std::size_t length = Utf8Length(text, at); length > 0) {
      out.append(text.substr(at, length));
      at += length;
    } else {
      // One U+FFFD for each bad byte: a text ending in E2 82 gets two.
      out += "\xEF\xBF\xBD";
      ++at;
    }
  }
  return out + "\"";
}

}  // namespace ringtone
