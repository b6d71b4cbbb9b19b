/*
 * Checks a table of named enumeration constants: names to values, values back to names, and the
 * refusal of clashing names.
 */
#include "platform/com/enum_table.h"

#include <gtest/gtest.h>

namespace com {
namespace {

const EnumTable& div_types() {
  // Two names share the value 0: values may repeat, and the first one listed answers for it.
  static const EnumTable table("MIDIDIVTYPE", {{"mdtTPQ", 0}, {"mdtSMPTE24", 1}, {"mdtAlias", 0}});
  return table;
}

TEST(EnumTable, FindsValuesByNameCaseInsensitively) {
  EXPECT_EQ(div_types().value_of("mdtSMPTE24"), 1);
  EXPECT_EQ(div_types().value_of(u"MDTsmpte24"), 1);
  EXPECT_EQ(div_types().value_of("mdtSMPTE2"), std::nullopt);
  EXPECT_EQ(div_types().value_of(u""), std::nullopt);
}

TEST(EnumTable, NamesAValueByItsFirstConstant) {
  EXPECT_EQ(div_types().name_of(0), "mdtTPQ");
  EXPECT_EQ(div_types().name_of(7), std::nullopt);
  EXPECT_EQ(div_types().constants().size(), 3u);
  EXPECT_EQ(div_types().name(), "MIDIDIVTYPE");
}

TEST(EnumTableDeathTest, StopsOnANameGivenTwice) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // Case is ignored, so these names clash although their values differ.
  EXPECT_DEATH(EnumTable("TWICE", {{"a", 0}, {"A", 1}}), "TWICE");
}

}  // namespace
}  // namespace com
