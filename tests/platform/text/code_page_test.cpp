/*
 * Checks conversion between bytes of a code page and UTF-16, both on page objects obtained from
 * CodePage and through the process-wide to_ansi and from_ansi. One table drives the conversions,
 * another the settings that open accepts or answers with null. For the Windows-1252 page, iconv
 * serves as an independent reference. The fallback is tested by passing the setting in directly;
 * only the last test goes through the environment, so it has to set the variable before its first
 * conversion.
 */
#include "platform/text/code_page.h"

#include <gtest/gtest.h>

#include <iconv.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "platform/text/ansi_code_page.h"
#include "tests/support/temp_dir.h"

namespace text {
namespace {

using namespace std::string_literals;

// A row is limited to one direction where the conversion loses information: '?' or U+FFFD replaces
// the original, so converting back could not return it.
enum class Direction { both, to_bytes, to_text };

struct ConversionRow {
  const char* what;
  const char* code_page;
  std::string bytes;
  std::u16string text;
  Direction direction;
};

// The loop variable has to be unsigned: a negative char would be widened to a negative int and
// print as FFFFFFE9 instead of E9.
std::string hex(const std::string& bytes) {
  std::string out;
  // Two digits, the space and the terminating NUL fill the four chars exactly.
  char cell[4];
  for (unsigned char byte : bytes) {
    std::snprintf(cell, sizeof cell, "%02X ", byte);
    out += cell;
  }
  return out;
}

// Prints code units rather than characters, so U+1F3B5 appears as "D83C DFB5 " and a lone
// surrogate stays visible in a failure message.
std::string units(const std::u16string& text) {
  std::string out;
  char cell[8];
  for (char16_t unit : text) {
    std::snprintf(cell, sizeof cell, "%04X ", static_cast<unsigned>(unit));
    out += cell;
  }
  return out;
}

TEST(CodePage, ConvertsEveryRowOfTheTable) {
  const std::vector<ConversionRow> rows = {
      {"Latin-1 letters and the euro", "1252", "Caf\xE9 \x80 \x9F", u"Café € Ÿ", Direction::both},
      {"undefined bytes are C1 controls", "1252", "\x81\x8D\x8F\x90\x9D",
       u"\u0081\u008D\u008F\u0090\u009D", Direction::both},
      {"NUL inside a text", "1252", "a\0b"s, u"a\0b"s, Direction::both},
      {"a letter the code page lacks", "1252", "x?y", u"xЯy", Direction::to_bytes},
      {"a pair beyond the first plane is one character", "1252", "?!", u"\U0001F3B5!",
       Direction::to_bytes},
      {"lone surrogates", "1252", "?A??",
       u"\xD800"
       u"A\xDC00\xD800",
       Direction::to_bytes},
      {"Cyrillic through iconv", "1251", "\xCF\xF0\xE8\xE2\xE5\xF2", u"Привет", Direction::both},
      {"an undefined byte of another code page", "1251", "\x98", u"\u0098", Direction::both},
      {"Latin-2 by iconv name", "ISO-8859-2", "\xB1\xE6", u"ąć", Direction::both},
      {"a letter Latin-2 lacks", "ISO-8859-2", "?", u"€", Direction::to_bytes},
      {"double-byte characters", "932", "\x93\xFA\x96\x7B", u"日本", Direction::both},
      {"a lead byte cut off by the end", "932", "A\x93", u"A\uFFFD", Direction::to_text},
      {"an undefined byte before a valid one", "932",
       "\xA0"
       "A",
       u"\uFFFDA", Direction::to_text},
      {"a letter a double-byte code page lacks", "932", "?\x93\xFA", u"ą日", Direction::to_bytes},
      {"UTF-8 by number, beyond the first plane", "65001", "\xF0\x9F\x8E\xB5", u"\U0001F3B5",
       Direction::both},
      {"UTF-8 with a lone surrogate", "65001", "a?", u"a\xDC00", Direction::to_bytes},
      {"UTF-8 with an invalid byte", "65001", "\xFFz", u"\uFFFDz", Direction::to_text},
      {"a stateful code page shifts back before '?'", "ISO-2022-JP",
       "\x1B$BF|\x1B(B?\x1B$BK\\\x1B(B", u"日ą本", Direction::to_bytes},
  };
  for (const ConversionRow& row : rows) {
    SCOPED_TRACE(std::string(row.what) + " [" + row.code_page + "]");
    const std::unique_ptr<CodePage> page = CodePage::open(row.code_page);
    // Ends the whole test, not just this row, because the checks below dereference the page.
    ASSERT_NE(page, nullptr);
    if (row.direction != Direction::to_text) {
      EXPECT_EQ(hex(page->from_utf16(row.text)), hex(row.bytes));
    }
    if (row.direction != Direction::to_bytes) {
      EXPECT_EQ(units(page->to_utf16(row.bytes)), units(row.text));
    }
  }
}

TEST(CodePage, Windows1252RoundTripsEveryByteAndAgreesWithTheCLibrary) {
  const std::unique_ptr<CodePage> page = CodePage::windows_1252();
  std::string all(256, '\0');
  for (int byte = 0; byte < 256; ++byte)
    all[byte] = static_cast<char>(byte);
  const std::u16string text = page->to_utf16(all);
  // The size has to be settled first, since the loop below indexes text by byte value.
  ASSERT_EQ(text.size(), 256u);
  EXPECT_EQ(page->from_utf16(text), all);

  // The C library leaves the five undefined bytes out; every other byte must match it.
  iconv_t cd = iconv_open("UTF-16LE", "MS-ANSI");
  // iconv_open reports failure as -1 cast to iconv_t, not as null.
  ASSERT_NE(cd, reinterpret_cast<iconv_t>(-1));
  for (int byte = 0; byte < 256; ++byte) {
    // iconv moves both pointers and counts both lengths down, so buffers and positions are set up
    // anew for every byte.
    char in[1] = {static_cast<char>(byte)};
    unsigned char out[4] = {};
    char* in_pos = in;
    char* out_pos = reinterpret_cast<char*>(out);
    std::size_t in_left = 1;
    std::size_t out_left = sizeof out;
    // Where iconv rejects the byte, the page must give the control character of the same number,
    // for example 0x81 as U+0081.
    if (iconv(cd, &in_pos, &in_left, &out_pos, &out_left) == static_cast<std::size_t>(-1)) {
      EXPECT_EQ(text[byte], byte) << "undefined byte " << byte;
      continue;
    }
    // UTF-16LE puts the low byte first: 0x80 gives AC 20, which is joined to 0x20AC, the euro
    // sign.
    EXPECT_EQ(text[byte], out[0] | (out[1] << 8)) << "byte " << byte;
  }
  iconv_close(cd);
}

// Different spellings of one page must report the same name. UTF-16 and CP037, an EBCDIC page, do
// not store ASCII text as ASCII bytes, and they are refused with null just like an unknown name.
TEST(CodePage, OpensByNumberOrNameAndRefusesWhatCannotServe) {
  struct Row {
    const char* setting;
    const char* name;  // null: refused
  };
  const Row rows[] = {
      {"1252", "windows-1252"},
      {" cp1252 ", "windows-1252"},
      {"Windows-1252", "windows-1252"},
      {"1251", "CP1251"},
      {"CP1250", "CP1250"},
      {"ISO-8859-2", "ISO-8859-2"},
      {"65001", "UTF-8"},
      {"NO-SUCH-CODEPAGE", nullptr},
      {"99999", nullptr},
      {"", nullptr},
      {"UTF-16", nullptr},
      {"CP037", nullptr},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.setting);
    const std::unique_ptr<CodePage> page = CodePage::open(row.setting);
    if (row.name == nullptr) {
      EXPECT_EQ(page, nullptr);
    } else {
      ASSERT_NE(page, nullptr);
      EXPECT_EQ(page->name(), row.name);
    }
  }
}

// A null or empty setting counts as no choice and stays silent; only a value that was given and
// cannot be used earns a warning.
TEST(AnsiCodePage, UnusableSettingFallsBackTo1252WithOneWarning) {
  struct Row {
    const char* setting;
    const char* name;
    int warnings;
  };
  const Row rows[] = {
      {nullptr, "windows-1252", 0},     {"", "windows-1252", 0},       {"1251", "CP1251", 0},
      {"KLINGON-1", "windows-1252", 1}, {"UTF-16", "windows-1252", 1},
  };
  for (const Row& row : rows) {
    // A trace message cannot be built from a null pointer, so the unset case gets a text of its
    // own.
    SCOPED_TRACE(row.setting ? row.setting : "(unset)");
    std::vector<std::string> warnings;
    const std::unique_ptr<CodePage> page = choose_ansi_code_page(
        row.setting, [&](const std::string& line) { warnings.push_back(line); });
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(page->name(), row.name);
    // Stops here on a wrong count, because warnings[0] is read next.
    ASSERT_EQ(static_cast<int>(warnings.size()), row.warnings);
    if (row.warnings > 0) {
      EXPECT_NE(warnings[0].find(row.setting), std::string::npos);
    }
  }
}

TEST(AnsiCodePage, ProcessCodePageFollowsTheEnvironmentOnFirstUse) {
  // No other test of this program touches the process code page, so this is its first use.
  test_support::ScopedEnv setting(kAnsiCodePageVariable, "NOT-A-CODEPAGE");
  // Capturing has to start before the first conversion, which is where the warning is written.
  testing::internal::CaptureStderr();
  EXPECT_EQ(from_ansi("\x80\xE9"), u"€é");
  EXPECT_EQ(to_ansi(u"€é"), "\x80\xE9");
  EXPECT_EQ(to_ansi(u"Я"), "?");
  const std::string warnings = testing::internal::GetCapturedStderr();
  EXPECT_EQ(ansi_code_page().name(), "windows-1252");
  // Three conversions ran, yet one line is expected: the page is chosen once and then reused.
  EXPECT_EQ(std::count(warnings.begin(), warnings.end(), '\n'), 1) << warnings;
  EXPECT_NE(warnings.find("NOT-A-CODEPAGE"), std::string::npos) << warnings;
}

}  // namespace
}  // namespace text
