/*
 * Tests one-dimensional safe arrays on two levels: the C-style functions that take a raw SAFEARRAY
 * pointer, and the SafeArray owner that wraps it. Many tests create through the owner and inspect
 * through the functions, so both must agree on type, bounds and contents. Ownership passes between
 * the levels through get, put, adopt and detach.
 */
#include "platform/com/safe_array.h"

#include <gtest/gtest.h>

#include <cstring>
#include <limits>
#include <vector>

namespace com {
namespace {

TEST(SafeArray, VectorHasTypeBoundsAndZeroedElements) {
  // Three elements from lower bound -1 have the indexes -1, 0 and 1, so the upper bound is -1 + 3
  // - 1 = 1.
  SafeArray array = SafeArray::create(VT_I4, 3, -1);
  ASSERT_TRUE(array);
  EXPECT_EQ(SafeArrayGetDim(array.get()), 1u);
  EXPECT_EQ(SafeArrayGetElemsize(array.get()), 4u);
  VARTYPE vt = VT_EMPTY;
  EXPECT_EQ(SafeArrayGetVartype(array.get(), &vt), S_OK);
  EXPECT_EQ(vt, VT_I4);
  std::int32_t low = 0, high = 0;
  EXPECT_EQ(SafeArrayGetLBound(array.get(), 1, &low), S_OK);
  EXPECT_EQ(SafeArrayGetUBound(array.get(), 1, &high), S_OK);
  EXPECT_EQ(low, -1);
  EXPECT_EQ(high, 1);
  // Dimensions are numbered from 1, so 2 is out of range for a vector.
  EXPECT_EQ(SafeArrayGetLBound(array.get(), 2, &low), DISP_E_BADINDEX);
  EXPECT_EQ(array.elements<std::int32_t>().size(), 3u);
  for (std::int32_t v : array.elements<std::int32_t>())
    EXPECT_EQ(v, 0);
  // A typed view of the wrong type sees nothing rather than reinterpreting the bytes.
  EXPECT_TRUE(array.elements<std::uint8_t>().empty());
}

TEST(SafeArray, ElementAccessIsCheckedAgainstBothBounds) {
  SafeArray array = SafeArray::create(VT_UI1, 2, 10);
  ASSERT_TRUE(array);
  struct Row {
    std::int32_t index;
    HRESULT expected;
  };
  // Two elements from 10 leave 10 and 11 as the valid indexes. The extreme values catch a check
  // that subtracts the lower bound in 32 bits: the smallest index minus 10 does not fit.
  const Row rows[] = {{9, DISP_E_BADINDEX},
                      {10, S_OK},
                      {11, S_OK},
                      {12, DISP_E_BADINDEX},
                      {std::numeric_limits<std::int32_t>::min(), DISP_E_BADINDEX},
                      {std::numeric_limits<std::int32_t>::max(), DISP_E_BADINDEX}};
  for (const Row& row : rows) {
    const std::uint8_t value = 0x5A;
    std::uint8_t read = 0;
    EXPECT_EQ(SafeArrayPutElement(array.get(), &row.index, &value), row.expected) << row.index;
    EXPECT_EQ(SafeArrayGetElement(array.get(), &row.index, &read), row.expected) << row.index;
    if (row.expected == S_OK) {
      EXPECT_EQ(read, 0x5A);
    }
  }
  const std::int32_t index = 10;
  EXPECT_EQ(SafeArrayGetElement(nullptr, &index, nullptr), E_INVALIDARG);
}

TEST(SafeArray, CreateRefusesWhatItCannotHold) {
  EXPECT_EQ(SafeArrayCreateVector(VT_BSTR, 0, 1), nullptr);
  EXPECT_EQ(SafeArrayCreateVector(VT_ARRAY | VT_UI1, 0, 1), nullptr);
  // The last index must fit a 32-bit index, also for an empty array (its upper bound is lb - 1).
  EXPECT_EQ(SafeArrayCreateVector(VT_UI1, std::numeric_limits<std::int32_t>::max(), 2), nullptr);
  EXPECT_EQ(SafeArrayCreateVector(VT_UI1, std::numeric_limits<std::int32_t>::min(), 0), nullptr);
  // One element at the largest index ends exactly there, so it still fits.
  SafeArray last = SafeArray::create(VT_UI1, 1, std::numeric_limits<std::int32_t>::max());
  EXPECT_TRUE(last);
}

TEST(SafeArray, EmptyArrayHasUpperBoundBelowLowerBound) {
  SafeArray array = SafeArray::of<std::uint32_t>(std::vector<std::uint32_t>{});
  ASSERT_TRUE(array);
  std::int32_t high = 0;
  EXPECT_EQ(SafeArrayGetUBound(array.get(), 1, &high), S_OK);
  EXPECT_EQ(high, -1);
  const std::int32_t index = 0;
  std::uint32_t value = 0;
  EXPECT_EQ(SafeArrayGetElement(array.get(), &index, &value), DISP_E_BADINDEX);
}

TEST(SafeArray, CopiesAreDeepAndCompareByContent) {
  SafeArray original = SafeArray::of<std::uint8_t>({1, 2, 3});
  SafeArray copy = original;
  ASSERT_TRUE(copy);
  EXPECT_NE(copy.get(), original.get());
  EXPECT_EQ(copy, original);
  copy.elements<std::uint8_t>()[0] = 9;
  EXPECT_EQ(original.elements<std::uint8_t>()[0], 1);
  EXPECT_NE(copy, original);
  // The values are equal in this line and the next, but the lower bound differs here and the
  // element type there. Both count in the comparison.
  EXPECT_NE(SafeArray::of<std::uint8_t>({1, 2, 3}, 1), original);
  EXPECT_NE(SafeArray::of<std::uint32_t>({1, 2, 3}), original);
  EXPECT_EQ(SafeArray(), SafeArray());

  SAFEARRAY* raw = nullptr;
  EXPECT_EQ(SafeArrayCopy(original.get(), &raw), S_OK);
  // The temporary owner takes over raw and destroys it at the end of the statement.
  EXPECT_EQ(SafeArray::adopt(raw), original);
  EXPECT_EQ(SafeArrayCopy(original.get(), nullptr), E_INVALIDARG);
}

TEST(SafeArray, AccessedDataIsLockedAgainstDestruction) {
  SAFEARRAY* array = SafeArrayCreateVector(VT_UI4, 0, 2);
  ASSERT_NE(array, nullptr);
  void* data = nullptr;
  ASSERT_EQ(SafeArrayAccessData(array, &data), S_OK);
  const std::uint32_t values[] = {7, 8};
  std::memcpy(data, values, sizeof values);
  // The refusal leaves the array intact, so it can still be unlocked, read and destroyed below.
  // Each access must be paired with one unaccess before the destruction.
  EXPECT_EQ(SafeArrayDestroy(array), DISP_E_ARRAYISLOCKED);
  EXPECT_EQ(SafeArrayUnaccessData(array), S_OK);
  // The lock count is back at zero, so a second unlock has nothing to undo.
  EXPECT_EQ(SafeArrayUnaccessData(array), E_UNEXPECTED);
  const std::int32_t index = 1;
  std::uint32_t read = 0;
  EXPECT_EQ(SafeArrayGetElement(array, &index, &read), S_OK);
  EXPECT_EQ(read, 8u);
  EXPECT_EQ(SafeArrayDestroy(array), S_OK);
  EXPECT_EQ(SafeArrayDestroy(nullptr), S_OK);
}

TEST(SafeArray, OwnerPutDestroysTheOldArray) {
  SafeArray owner = SafeArray::of<std::int32_t>({4});
  // After put the owner holds null, and whatever is stored in the slot belongs to it. This lets a
  // function with an output parameter fill the owner directly.
  SAFEARRAY** slot = owner.put();
  EXPECT_EQ(*slot, nullptr);
  *slot = SafeArrayCreateVector(VT_UI1, 0, 5);
  EXPECT_EQ(owner.element_type(), VT_UI1);
  EXPECT_EQ(owner.size(), 5u);
  // Detaching hands the array to the test, which must destroy it itself.
  SAFEARRAY* raw = owner.detach();
  EXPECT_FALSE(owner);
  EXPECT_EQ(owner.element_type(), VT_EMPTY);
  SafeArrayDestroy(raw);
}

}  // namespace
}  // namespace com
