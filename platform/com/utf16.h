#pragma once
// Conversion between UTF-8, the encoding of our sources, logs and files, and UTF-16, the
// encoding of the interfaces' wide strings. Neither direction fails: a malformed sequence (a
// stray or truncated UTF-8 sequence, an overlong or surrogate encoding, an unpaired surrogate)
// becomes U+FFFD and the conversion goes on with the rest.

#include <string>
#include <string_view>

namespace com {

// Each maximal ill-formed subpart of the input becomes one U+FFFD.
std::u16string to_utf16(std::string_view utf8);

// Each unpaired surrogate becomes U+FFFD.
std::string to_utf8(std::u16string_view utf16);

}  // namespace com
