#pragma once
// The system's ANSI code page: the one code page that every text inside MIDI events and profiles
// is read and written in. It is Windows-1252 unless the environment variable
// RINGSMITH_ANSI_CODEPAGE names another; the choice is made once, at the first conversion, and
// holds for the whole run.

#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "platform/text/code_page.h"

namespace text {

inline constexpr const char* kAnsiCodePageVariable = "RINGSMITH_ANSI_CODEPAGE";

// The code page a setting names (see CodePage::open); null or empty means Windows-1252. A name
// that does not give a usable code page also gives Windows-1252, after one call of warn with a
// line that names the setting.
std::unique_ptr<CodePage> choose_ansi_code_page(
    const char* setting, const std::function<void(const std::string&)>& warn);

// The process's ANSI code page, chosen from RINGSMITH_ANSI_CODEPAGE on first use (an unusable
// name is reported once on stderr). Safe from any thread.
const CodePage& ansi_code_page();

// Conversions through the process's ANSI code page.
std::string to_ansi(std::u16string_view text);
std::u16string from_ansi(std::string_view bytes);

}  // namespace text
