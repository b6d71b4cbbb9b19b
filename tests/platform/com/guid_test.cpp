/*
 * Covers GUID parsing, formatting, ordering and hashing, together with the helpers that build,
 * test and describe HRESULT values.
 */
#include "platform/com/guid.h"

#include <gtest/gtest.h>

#include <unordered_set>

#include "platform/com/hresult.h"

namespace com {
namespace {

constexpr GUID kSequence = make_guid("{CB2E5100-B76B-4523-8E03-1C44680A896A}");

TEST(Guid, ParsesAndFormatsTheBracedForm) {
  EXPECT_EQ(kSequence.data1, 0xCB2E5100u);
  EXPECT_EQ(kSequence.data2, 0xB76Bu);
  EXPECT_EQ(kSequence.data3, 0x4523u);
  // data4 holds the last two groups as bytes in the order they are written, from 8E to 6A.
  EXPECT_EQ(kSequence.data4[0], 0x8E);
  EXPECT_EQ(kSequence.data4[7], 0x6A);
  EXPECT_EQ(format_guid(kSequence), "{CB2E5100-B76B-4523-8E03-1C44680A896A}");
  EXPECT_EQ(parse_guid("{cb2e5100-b76b-4523-8e03-1c44680a896a}"), kSequence);
}

TEST(Guid, RefusesMalformedText) {
  // Parsing is strict about braces, hyphen positions, hex digits and trailing text. The misplaced
  // hyphens keep the total length right, so a length check alone would not catch them.
  const char* bad[] = {
      "",
      "CB2E5100-B76B-4523-8E03-1C44680A896A",
      "{CB2E5100-B76B-4523-8E03-1C44680A896A",
      "{CB2E5100B76B-4523-8E03-1C44680A896A0}",
      "{CB2E5100-B76B-4523-8E03-1C44680A896G}",
      "{CB2E5100-B76B-4523-8E03-1C44680A896A}x",
      "{CB2E5100-B76B-4523-8E0-31C44680A896A}",
  };
  for (const char* text : bad)
    EXPECT_FALSE(parse_guid(text).has_value()) << text;
}

TEST(Guid, OrdersAndHashes) {
  constexpr GUID other = make_guid("{CB2E5100-B76B-4523-8E03-1C44680A896B}");
  EXPECT_NE(kSequence, other);
  // The two differ only in the last byte, 6A against 6B, so the comparison has to reach the end.
  EXPECT_LT(kSequence, other);
  std::unordered_set<GUID> set{kSequence, other, kSequence};
  EXPECT_EQ(set.size(), 2u);
}

TEST(Hresult, SignsAndSystemErrors) {
  EXPECT_TRUE(succeeded(S_FALSE));
  EXPECT_TRUE(failed(E_FAIL));
  EXPECT_EQ(static_cast<std::uint32_t>(E_INVALIDARG), 0x80070057u);
  // The error number goes into the low 16 bits under 0x8007: 13 is 0x0D.
  EXPECT_EQ(static_cast<std::uint32_t>(hresult_from_errno(13)), 0x8007000Du);
  EXPECT_EQ(hresult_from_errno(0), S_OK);
  EXPECT_EQ(describe_hresult(E_POINTER), "E_POINTER (0x80004003)");
  // A code without a known name is shown as its number alone.
  EXPECT_EQ(describe_hresult(make_hresult(0x80071234)), "0x80071234");
}

}  // namespace
}  // namespace com
