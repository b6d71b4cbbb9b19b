#pragma once
// The check every file name from a phone, and every name a user types for an upload, passes
// before it is shown or used: a plain name of one folder entry, never a path. Hosts run the
// check on a typed name to tell the user why it is refused; the component runs it again on every
// name it lists or creates, so a refused name never reaches a file-system call.

#include <string>
#include <string_view>

namespace handsetlink {

// The most UTF-16 units a name may have, as most phone and desktop file systems allow.
inline constexpr std::size_t kMaxFileNameLength = 255;

// Empty when name is a plain file name; otherwise a sentence for the user that says why it is
// refused: empty, "." or "..", a separator (/ or \), a control character, text that is not
// valid UTF-16, or longer than kMaxFileNameLength.
std::u16string CheckFileName(std::u16string_view name);

}  // namespace handsetlink
