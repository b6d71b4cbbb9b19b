/*
 * Checks the conversion between UTF-8 and UTF-16 in both directions. Malformed input does not
 * fail: each broken piece becomes U+FFFD, and the tests fix how many replacements a given sequence
 * yields.
 */
#include "platform/com/utf16.h"

#include <gtest/gtest.h>

#include <cctype>
#include <string>

namespace com {
namespace {

struct Utf8Case {
  const char* what;
  std::string utf8;
  std::u16string utf16;
};

class Utf8ToUtf16 : public testing::TestWithParam<Utf8Case> {};

TEST_P(Utf8ToUtf16, Converts) {
  EXPECT_EQ(to_utf16(GetParam().utf8), GetParam().utf16);
}

// After E0 the next byte must be at least A0, so E0 80 AF has no valid start longer than one byte
// and gives three replacements. E2 82 is a valid start cut short and gives one.
INSTANTIATE_TEST_SUITE_P(
    Cases, Utf8ToUtf16,
    testing::Values(
        Utf8Case{"ascii", "Ring 1", u"Ring 1"},
        Utf8Case{"two, three and four bytes", "\xC3\xA9\xE2\x82\xAC\xF0\x9F\x8E\xB5",
                 u"\u00E9\u20AC\U0001F3B5"},
        Utf8Case{"embedded zero", std::string("a\0b", 3), std::u16string(u"a\0b", 3)},
        Utf8Case{"stray continuation byte", "a\x80z", u"a\uFFFDz"},
        Utf8Case{"lead byte never valid", "\xC0\xAF\xFF", u"\uFFFD\uFFFD\uFFFD"},
        Utf8Case{"overlong three-byte form", "\xE0\x80\xAF", u"\uFFFD\uFFFD\uFFFD"},
        Utf8Case{"encoded surrogate", "\xED\xA0\x80", u"\uFFFD\uFFFD\uFFFD"},
        Utf8Case{"beyond U+10FFFF", "\xF4\x90\x80\x80", u"\uFFFD\uFFFD\uFFFD\uFFFD"},
        // A broken sequence is one replacement, and the byte that broke it starts afresh.
        Utf8Case{"truncated then ascii", "\xE2\x82z", u"\uFFFDz"},
        Utf8Case{"truncated at the end", "ok\xF0\x9F\x8E", u"ok\uFFFD"}),
    [](const testing::TestParamInfo<Utf8Case>& info) {
      // Parameter names in gtest may hold only letters, digits and underscores.
      std::string name;
      for (const char* c = info.param.what; *c; ++c)
        name += std::isalnum(*c) ? *c : '_';
      return name;
    });

TEST(Utf16ToUtf8, ConvertsPairsAndReplacesUnpairedSurrogates) {
  EXPECT_EQ(to_utf8(u"\u00E9\U0001F3B5"), "\xC3\xA9\xF0\x9F\x8E\xB5");
  const char16_t lone_high[] = {u'a', 0xD800, u'b'};
  // The expected literal is split because b is a hexadecimal digit and would otherwise join the
  // escape before it.
  EXPECT_EQ(to_utf8(std::u16string_view(lone_high, 3)),
            "a\xEF\xBF\xBD"
            "b");
  const char16_t lone_low_at_end[] = {u'a', 0xDC00};
  EXPECT_EQ(to_utf8(std::u16string_view(lone_low_at_end, 2)), "a\xEF\xBF\xBD");
}

TEST(Utf16ToUtf8, RoundTripsEveryScalarValueClass) {
  // Holds the first and last code points of the encoded lengths, such as U+007F and U+0080.
  const std::string text =
      "x\x7F\xC2\x80\xDF\xBF\xE0\xA0\x80\xEF\xBF\xBF\xF0\x90\x80\x80\xF4\x8F\xBF\xBF";
  EXPECT_EQ(to_utf8(to_utf16(text)), text);
}

}  // namespace
}  // namespace com
