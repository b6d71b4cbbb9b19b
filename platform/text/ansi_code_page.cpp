/*
 * Conversions here all pass through one process-wide code page, which ansi_code_page picks from
 * the environment on its first call.
 */
#include "platform/text/ansi_code_page.h"

#include <cstdio>
#include <cstdlib>

namespace text {

std::unique_ptr<CodePage> choose_ansi_code_page(
    const char* setting, const std::function<void(const std::string&)>& warn) {
  if (setting == nullptr || *setting == '\0') return CodePage::windows_1252();
  // A blank setting such as "  " is not caught by the check above: open trims it to nothing and
  // returns null, so it draws the warning.
  if (std::unique_ptr<CodePage> page = CodePage::open(setting)) return page;
  if (warn) {
    warn(std::string(kAnsiCodePageVariable) + "=\"" + setting +
         "\" names no usable code page; using windows-1252");
  }
  return CodePage::windows_1252();
}

const CodePage& ansi_code_page() {
  static const std::unique_ptr<const CodePage> page = choose_ansi_code_page(
      std::getenv(kAnsiCodePageVariable),
      [](const std::string& line) { std::fprintf(stderr, "ringsmith: %s\n", line.c_str()); });
  return *page;
}

std::string to_ansi(std::u16string_view text) {
  return ansi_code_page().from_utf16(text);
}

std::u16string from_ansi(std::string_view bytes) {
  return ansi_code_page().to_utf16(bytes);
}

}  // namespace text
