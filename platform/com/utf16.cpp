/*
 * Converts text between UTF-8 and UTF-16 without ever rejecting it: malformed input becomes U+FFFD
 * and conversion goes on. Each direction decodes one code point at a time and passes it to the
 * append function of the other encoding. lead_info decides how many bytes to_utf16 expects and
 * which second bytes it accepts.
 */
#include "platform/com/utf16.h"

#include <cstddef>
#include <cstdint>

namespace com {
namespace {

constexpr char32_t kReplacement = 0xFFFD;

// Expects a code point up to U+10FFFF. U+1F600 leaves 0xF600 after the subtraction and becomes
// D83D DE00.
void append_utf16(std::u16string& out, char32_t c) {
  if (c < 0x10000) {
    out.push_back(static_cast<char16_t>(c));
  } else {
    c -= 0x10000;
    out.push_back(static_cast<char16_t>(0xD800 + (c >> 10)));
    out.push_back(static_cast<char16_t>(0xDC00 + (c & 0x3FF)));
  }
}

// Does not check for surrogates; to_utf8 replaces lone ones first. U+20AC becomes E2 82 AC.
void append_utf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out.push_back(static_cast<char>(c));
  } else if (c < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (c >> 6)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else if (c < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (c >> 12)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (c >> 18)));
    out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  }
}

// The range the second byte of a sequence must fall in; it is narrower than 80..BF after the
// lead bytes whose sequences would otherwise be overlong, surrogates or beyond U+10FFFF.
struct LeadInfo {
  int continuation_bytes;  // -1 for a byte that cannot start a sequence
  std::uint8_t second_low;
  std::uint8_t second_high;
};

LeadInfo lead_info(std::uint8_t b) {
  if (b < 0x80) return {0, 0, 0};
  // 80..BF are continuation bytes, and C0 and C1 could only begin overlong forms of ASCII.
  if (b < 0xC2) return {-1, 0, 0};
  if (b < 0xE0) return {1, 0x80, 0xBF};
  if (b == 0xE0) return {2, 0xA0, 0xBF};
  // Stops at 9F because ED A0 80 would decode to the surrogate U+D800.
  if (b == 0xED) return {2, 0x80, 0x9F};
  if (b < 0xF0) return {2, 0x80, 0xBF};
  if (b == 0xF0) return {3, 0x90, 0xBF};
  if (b < 0xF4) return {3, 0x80, 0xBF};
  if (b == 0xF4) return {3, 0x80, 0x8F};
  return {-1, 0, 0};
}

}  // namespace

std::u16string to_utf16(std::string_view utf8) {
  std::u16string out;
  // Enough for any input, since no sequence yields more UTF-16 units than it has bytes.
  out.reserve(utf8.size());
  std::size_t i = 0;
  while (i < utf8.size()) {
    const auto lead = static_cast<std::uint8_t>(utf8[i]);
    const LeadInfo info = lead_info(lead);
    ++i;
    if (info.continuation_bytes == 0) {
      out.push_back(lead);
      continue;
    }
    if (info.continuation_bytes < 0) {
      out.push_back(kReplacement);
      continue;
    }
    // Keeps the payload bits of the lead byte: the mask is 1F, 0F or 07 for one, two or three
    // continuation bytes.
    char32_t c = lead & (0x3F >> info.continuation_bytes);
    bool complete = true;
    for (int k = 0; k < info.continuation_bytes; ++k) {
      const std::uint8_t low = k == 0 ? info.second_low : 0x80;
      const std::uint8_t high = k == 0 ? info.second_high : 0xBF;
      if (i >= utf8.size()) {
        complete = false;
        break;
      }
      const auto b = static_cast<std::uint8_t>(utf8[i]);
      // The byte that breaks a sequence is not consumed: it may start the next one.
      if (b < low || b > high) {
        complete = false;
        break;
      }
      c = (c << 6) | (b & 0x3F);
      ++i;
    }
    // A broken sequence gives one U+FFFD for the bytes consumed so far: E2 82 41 becomes U+FFFD
    // and then "A".
    append_utf16(out, complete ? c : kReplacement);
  }
  return out;
}

std::string to_utf8(std::u16string_view utf16) {
  std::string out;
  // A starting size only; one unit can need three bytes.
  out.reserve(utf16.size());
  for (std::size_t i = 0; i < utf16.size(); ++i) {
    const char16_t u = utf16[i];
    if (u >= 0xD800 && u <= 0xDBFF && i + 1 < utf16.size() && utf16[i + 1] >= 0xDC00 &&
        utf16[i + 1] <= 0xDFFF) {
      // D83D DE00 gives 0x10000 + 0xF400 + 0x200, which is U+1F600.
      append_utf8(out, 0x10000 + ((char32_t{u} - 0xD800) << 10) + (utf16[i + 1] - 0xDC00));
      // Skips the low half, which would otherwise be read again as a lone surrogate.
      ++i;
    } else if (u >= 0xD800 && u <= 0xDFFF) {
      append_utf8(out, kReplacement);
    } else {
      append_utf8(out, u);
    }
  }
  return out;
}

}  // namespace com
