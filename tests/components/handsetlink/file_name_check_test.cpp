/*
 * Runs CheckFileName over a table of UTF-16 names, then pins the exact text of three refusals. An
 * empty result accepts the name; any other result is the reason for refusing it, which the table
 * test expects to end with a full stop.
 */
#include "handsetlink/file_name_check.h"

#include <gtest/gtest.h>

#include <string>

namespace handsetlink {
namespace {

struct NameCase {
  const char* what;
  // Held as UTF-16 units so that a case can contain a surrogate without its partner, as the one
  // built from 0xD800 does.
  std::u16string name;
  bool accepted;
};

TEST(FileNameCheck, RefusesEveryNameThatIsNotAPlainEntry) {
  // Both sides of the limit are tested: this length passes, one unit more is refused.
  const std::u16string longest(kMaxFileNameLength, u'a');
  const NameCase cases[] = {
      {"plain name", u"ring.mid", true},
      {"spaces and accents", u"Sonnerie d\u00E9j\u00E0 vue.ott", true},
      {"hidden file", u".ring.mid", true},
      {"three dots", u"...", true},
      {"longest name", longest, true},
      {"a pair of surrogates", u"tone\U0001F3B5.mid", true},
      {"empty", u"", false},
      {"dot", u".", false},
      {"dot dot", u"..", false},
      {"slash", u"a/b.mid", false},
      {"leading slash", u"/etc", false},
      {"parent path", u"../ring.mid", false},
      {"backslash", u"a\\b.mid", false},
      {"newline", u"ring\n.mid", false},
      {"escape", u"\x1B[31m.mid", false},
      {"delete", u"a\x7F", false},
      {"C1 control", u"a\u0085b", false},
      {"lone surrogate", std::u16string(u"a") + char16_t(0xD800), false},
      {"one too long", longest + u"a", false},
  };
  for (const NameCase& c : cases) {
    const std::u16string why = CheckFileName(c.name);
    EXPECT_EQ(why.empty(), c.accepted) << c.what;
    if (!c.accepted) {
      EXPECT_EQ(why.back(), u'.') << c.what << ": a full sentence";
    }
  }
}

TEST(FileNameCheck, SaysWhy) {
  EXPECT_EQ(CheckFileName(u""), u"The name is empty.");
  EXPECT_EQ(CheckFileName(u"a/b"), u"The name contains a folder separator (/ or \\).");
  EXPECT_EQ(CheckFileName(u".."), u"The name \u201C..\u201D stands for a folder, not a file.");
}

}  // namespace
}  // namespace handsetlink
