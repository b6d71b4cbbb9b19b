/*
 * Checks the INI reader as a stream: keys are requested first with Want, text then arrives through
 * Feed in pieces of any size, Finish ends the input, and Value, GetInt or GetString read the
 * result by slot. One table covers the parsing rules for text and another the conversion to
 * integers. Since a piece may end anywhere, the text cases run both whole and byte by byte and
 * must give the same answer.
 */
#include "ringsmith/profiles/ini_reader.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <string_view>

namespace ringsmith::profiles {
namespace {

// Reads one value out of `text`, fed either whole or one byte at a time.
std::optional<std::string> ReadOne(std::string_view text, std::string_view section,
                                   std::string_view key, bool byte_by_byte) {
  IniReader reader;
  // The request comes before the text, because the reader picks out wanted keys as the text
  // passes; the slot is the handle for the answer.
  const std::size_t slot = reader.Want(section, key);
  if (byte_by_byte) {
    for (char c : text)
      reader.Feed(std::string_view(&c, 1));
  } else {
    reader.Feed(text);
  }
  // Tells the reader that no more text follows, which matters for input such as
  // "[general]\nmip=16", whose last line has no ending to close it.
  reader.Finish();
  return reader.Value(slot);
}

// One lookup in one text. In expected, nullopt means the key was not found, while an empty string
// means it was found with nothing after the equals sign.
struct TextCase {
  const char* what;
  std::string text;
  const char* section;
  const char* key;
  std::optional<std::string> expected;
};

TEST(IniReader, ReadsValuesLikeThePlatformReader) {
  // The longest value the reader keeps, used on both sides of the limit below.
  const std::string a1023(1023, 'a');
  // The order of the steps shows in the long values: trim blanks, remove a matching pair of
  // quotes, then cut to 1023 bytes. So 2000 letters in quotes give 1023 letters and no quote.
  // Nothing is trimmed after the cut: 1020 letters, 10 blanks and a "b" make 1031 bytes, and the
  // cut keeps the letters and 3 blanks. A broken byte-order mark keeps its line from starting with
  // a bracket, so no section opens and the key below it is not found.
  const TextCase cases[] = {
      {"plain", "[general]\nmip=16\n", "general", "mip", "16"},
      {"names ignore letter case", "[GeNeRaL]\nMIP=16\n", "general", "mip", "16"},
      {"blanks around names and value", "  [ general ]  \n\t mip \t=  16 \t\n", "general", "mip",
       "16"},
      {"blanks inside names count", "[program names]\nmip=1\n[drum names]\n1 0=x\n", "drum names",
       "10", std::nullopt},
      {"CR LF endings", "[general]\r\nmip=16\r\nvibra=0\r\n", "general", "vibra", "0"},
      {"CR endings", "[general]\rmip=16\r", "general", "mip", "16"},
      {"no final line ending", "[general]\nmip=16", "general", "mip", "16"},
      {"UTF-8 byte-order mark", "\xEF\xBB\xBF[general]\nmip=16\n", "general", "mip", "16"},
      {"a broken byte-order mark is text", "\xEF\xBB[general]\nmip=16\n", "general", "mip",
       std::nullopt},
      {"first of repeated keys wins", "[general]\nmip=16\nMip=4\n", "general", "mip", "16"},
      {"a repeated section adds nothing", "[general]\nmip=16\n[x]\n[General]\nvibra=0\n", "general",
       "vibra", std::nullopt},
      {"key before any section", "mip=16\n[general]\n", "general", "mip", std::nullopt},
      {"key of another section", "[other]\nmip=16\n", "general", "mip", std::nullopt},
      {"line without equals sign", "[general]\nmip\n", "general", "mip", std::nullopt},
      {"empty value is present", "[general]\nmip=\n", "general", "mip", ""},
      {"equals sign inside the value", "[general]\ndescription=a=b\n", "general", "description",
       "a=b"},
      {"double quotes go", "[g]\nk=\" spaced \"\n", "g", "k", " spaced "},
      {"single quotes go", "[g]\nk='x'\n", "g", "k", "x"},
      {"unmatched quotes stay", "[g]\nk=\"x'\n", "g", "k", "\"x'"},
      {"a lone quote stays", "[g]\nk=\"\n", "g", "k", "\""},
      {"comment line", "[general]\n;mip=16\n", "general", "mip", std::nullopt},
      {"semicolon inside a value stays", "[general]\nmip=16 ; voices\n", "general", "mip",
       "16 ; voices"},
      {"section without closing bracket", "[general\nmip=16\n", "general", "mip", "16"},
      {"text after the bracket", "[general] old\nmip=16", "general", "mip", "16"},
      {"bytes above 127 pass through", "[g]\nk=Fl\xFCgel\n", "g", "k", "Fl\xFCgel"},
      {"long value is cut at 1023 bytes", "[g]\nk=" + std::string(5000, 'a') + "\n", "g", "k",
       a1023},
      {"quotes around a 1023-byte value go", "[g]\nk=\"" + a1023 + "\"\n", "g", "k", a1023},
      {"quotes around a longer value go before the cut",
       "[g]\nk='" + std::string(2000, 'a') + "'\n", "g", "k", a1023},
      {"blanks past the cut are trailing", "[g]\nk=" + a1023 + std::string(500, ' ') + "\n", "g",
       "k", a1023},
      {"blanks before the cut inside a longer value stay",
       "[g]\nk=" + std::string(1020, 'a') + std::string(10, ' ') + "b\n", "g", "k",
       std::string(1020, 'a') + "   "},
      {"long blank run after a key name", "[g]\nk" + std::string(5000, ' ') + "=1\n", "g", "k",
       "1"},
      {"long blank run before a section name", "[" + std::string(5000, ' ') + "g]\nk=1\n", "g", "k",
       "1"},
      {"a longer name is another name", "[g]\nk" + std::string(5000, 'k') + "=1\nk=2\n", "g", "k",
       "2"},
      {"a long line elsewhere", "[g]\nz=" + std::string(100000, 'z') + "\nk=1", "g", "k", "1"},
  };
  for (const TextCase& c : cases) {
    // Feeding single bytes puts a piece boundary inside each name, quote pair, CR LF and
    // byte-order mark, so state lost between two Feed calls shows up here.
    for (bool byte_by_byte : {false, true}) {
      EXPECT_EQ(ReadOne(c.text, c.section, c.key, byte_by_byte), c.expected)
          << c.what << (byte_by_byte ? " (fed byte by byte)" : "");
    }
  }
}

TEST(IniReader, ReadsNumbersLikeThePlatformIntegerReader) {
  constexpr std::int32_t kLargest = std::numeric_limits<std::int32_t>::max();
  // Digits are read up to the first other character, so "102abc" gives 102 and "abc" gives 0.
  // Negative numbers give 0, and numbers too large stop at the 32-bit maximum. Quotes are already
  // gone by then, which is why a quoted 12 is still 12.
  const struct {
    const char* value;
    std::int32_t expected;
  } cases[] = {
      {"16", 16},
      {"007", 7},
      {"+7", 7},
      {"102abc", 102},
      {"abc", 0},
      {"-1", 0},
      {"-", 0},
      {"\"12\"", 12},
      {"\" 5\"", 5},
      {"2147483647", kLargest},
      {"99999999999999999999", kLargest},
      {"", -1},  // present but empty: the default
  };
  for (const auto& c : cases) {
    // A new reader for each row, since the first value of a repeated key wins and would hide the
    // later rows.
    IniReader reader;
    const std::size_t slot = reader.Want("general", "mip");
    reader.Feed(std::string("[general]\nmip=") + c.value + "\n");
    reader.Finish();
    EXPECT_EQ(reader.GetInt(slot, -1), c.expected) << "mip=" << c.value;
  }
  // A key that never appeared gives the caller's default, for numbers and strings alike, even when
  // no text was fed at all.
  IniReader missing;
  const std::size_t slot = missing.Want("general", "mip");
  missing.Finish();
  EXPECT_EQ(missing.GetInt(slot, -1), -1);
  EXPECT_EQ(missing.GetString(slot, "Unknown Drum"), "Unknown Drum");
}

TEST(IniReader, AnswersManyKeysInOnePassAndSharesSlotsOfOnePair) {
  IniReader reader;
  const std::size_t first = reader.Want("program names", "0");
  // Names ignore letter case, so this is the same pair as the first request and must get the same
  // slot.
  const std::size_t same = reader.Want("Program Names", "0");
  const std::size_t other = reader.Want("drum names", "34");
  const std::size_t never = reader.Want("drum names", "35");
  EXPECT_EQ(first, same);
  EXPECT_NE(first, other);
  // Split inside the CR LF pair and inside a name.
  reader.Feed("[drum names]\r");
  reader.Feed("\n3");
  reader.Feed("4=Kick\n[program na");
  reader.Feed("mes]\n0=Piano");
  reader.Finish();
  // The reader is closed after Finish; text fed later must not disturb the values already read.
  reader.Feed("\n0=ignored after the end\n");
  EXPECT_EQ(reader.Value(first), "Piano");
  EXPECT_EQ(reader.Value(other), "Kick");
  EXPECT_EQ(reader.Value(never), std::nullopt);
  // A slot number that Want never returned gives no value, like a key that was not found.
  EXPECT_EQ(reader.Value(12345), std::nullopt);
}

}  // namespace
}  // namespace ringsmith::profiles
