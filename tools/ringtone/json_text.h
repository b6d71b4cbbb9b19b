#pragma once
// Text as a JSON string: quoted, with quotes, backslashes and control characters escaped, and
// any byte sequence that is not UTF-8 (a path from the command line may hold one) replaced by
// U+FFFD, so that every --json output parses.

#include <string>
#include <string_view>

namespace ringtone {

std::string JsonString(std::string_view text);

// Whether text is well-formed UTF-8 throughout.
bool IsUtf8(std::string_view text);

}  // namespace ringtone
