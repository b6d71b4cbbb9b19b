#pragma once
// A code page: the byte encoding of the texts that MIDI files and profiles hold (track names,
// copyright notices), with conversion to and from the UTF-16 of the interfaces. Conversions never
// fail and never stop early: a character the code page cannot hold becomes '?', a byte it does not
// define still becomes a character, so every text is converted whole.

#include <memory>
#include <string>
#include <string_view>

namespace text {

class CodePage {
 public:
  virtual ~CodePage() = default;

  // Windows-1252 from a built-in table; needs no system support. The five bytes it leaves
  // undefined (0x81, 0x8D, 0x8F, 0x90, 0x9D) become U+0081 ... U+009D and convert back.
  static std::unique_ptr<CodePage> windows_1252();

  // A code page by Windows number ("1251", "932", "65001" for UTF-8) or by any name the C
  // library's iconv knows ("CP1250", "ISO-8859-2", "SHIFT_JIS"). Null when the name is unknown or
  // names an encoding that cannot serve as an ANSI code page (one that does not write '?' and NUL
  // as the single bytes 0x3F and 0x00, such as UTF-16 or EBCDIC).
  // Single-byte code pages map an undefined byte to the character of the same number, as
  // Windows-1252 does; multi-byte code pages turn an invalid or cut-off sequence into U+FFFD.
  static std::unique_ptr<CodePage> open(std::string_view name);

  // The name conversions go by: "windows-1252" for the built-in table, else the iconv name.
  virtual const std::string& name() const = 0;

  // Every byte is converted; NUL bytes are characters like any other. Safe from any thread.
  virtual std::u16string to_utf16(std::string_view bytes) const = 0;

  // Every character is converted: one the code page lacks, and a lone surrogate, becomes '?'
  // (a surrogate pair is one character and gives one '?'). Safe from any thread.
  virtual std::string from_utf16(std::u16string_view text) const = 0;
};

}  // namespace text
