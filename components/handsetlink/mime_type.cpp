/*
 * Two separate classifiers, one matching leading bytes and one matching the name's ending, that
 * share kMimeOther as their answer for no match, so a caller can tell when to try the other.
 */
#include "handsetlink/mime_type.h"

#include <array>

#include "handsetlink/handset_link.h"

namespace handsetlink {

namespace {

// Smart Messaging: the first byte counts the command parts, the next 7 bits name the first one.
constexpr std::uint8_t kRingingToneProgramming = 0x25;
constexpr std::uint8_t kMaxCommandParts = 8;

char16_t Lower(char16_t c) {
  return c >= u'A' && c <= u'Z' ? static_cast<char16_t>(c + 32) : c;
}

// The suffix must be lower case, because only the name is folded: "Song.MID" matches ".mid".
bool EndsWith(std::u16string_view name, std::u16string_view suffix) {
  if (name.size() <= suffix.size()) return false;  // ".mid" alone is a hidden name, not a type
  const std::u16string_view tail = name.substr(name.size() - suffix.size());
  for (std::size_t i = 0; i < suffix.size(); ++i) {
    if (Lower(tail[i]) != suffix[i]) return false;
  }
  return true;
}

}  // namespace

std::u16string_view MimeTypeOfContent(std::span<const std::uint8_t> head) {
  static constexpr std::array<std::uint8_t, 8> kMidiHeader = {'M', 'T', 'h', 'd', 0, 0, 0, 6};
  if (head.size() >= kMidiHeader.size() &&
      std::equal(kMidiHeader.begin(), kMidiHeader.end(), head.begin()))
    return kMimeMidi;
  // The shift drops the low bit, which belongs to the next field. For the bytes 02 4A the count 2
  // is in range and 0x4A >> 1 is 0x25, a ringtone; 0x4B would match too.
  if (head.size() >= 2 && head[0] >= 1 && head[0] <= kMaxCommandParts &&
      (head[1] >> 1) == kRingingToneProgramming)
    return kMimeOtaRingtone;
  return kMimeOther;
}

std::u16string_view MimeTypeOfName(std::u16string_view name) {
  for (const std::u16string_view suffix : {u".mid", u".midi", u".smf", u".kar"}) {
    if (EndsWith(name, suffix)) return kMimeMidi;
  }
  for (const std::u16string_view suffix : {u".ott", u".ota", u".rng"}) {
    if (EndsWith(name, suffix)) return kMimeOtaRingtone;
  }
  return kMimeOther;
}

}  // namespace handsetlink
