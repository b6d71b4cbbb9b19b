/*
 * Checks the BSTR functions, the owning Bstr class and the task memory functions against the rules
 * callers depend on: the length stored ahead of the text, null treated as empty text, and who
 * frees what. Raw strings are freed by hand, while Bstr and TaskMemory objects free theirs when
 * they go out of scope.
 */
#include "platform/com/bstr.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "platform/com/task_memory.h"

namespace com {
namespace {

// Reads the four bytes just ahead of the text, where the byte count lives. The text must not be
// null.
std::uint32_t stored_byte_count(BSTR text) {
  std::uint32_t bytes = 0;
  std::memcpy(&bytes, reinterpret_cast<const char*>(text) - 4, 4);
  return bytes;
}

TEST(Bstr, StoresByteLengthBeforeTheTextAndZeroAfterIt) {
  BSTR text = SysAllocString(u"tone");
  ASSERT_NE(text, nullptr);
  EXPECT_EQ(stored_byte_count(text), 8u);
  EXPECT_EQ(SysStringLen(text), 4u);
  EXPECT_EQ(SysStringByteLen(text), 8u);
  EXPECT_EQ(text[4], u'\0');
  EXPECT_EQ(std::u16string(text), u"tone");
  SysFreeString(text);
}

TEST(Bstr, KeepsEmbeddedZerosInItsLength) {
  const char16_t chars[] = {u'a', 0, u'b', 0, 0};
  // Takes four of the five elements, a, 0, b, 0, so the zero checked at index 4 is the terminator
  // added by the allocation.
  BSTR text = SysAllocStringLen(chars, 4);
  ASSERT_NE(text, nullptr);
  EXPECT_EQ(SysStringLen(text), 4u);
  EXPECT_EQ(bstr_view(text), std::u16string_view(chars, 4));
  EXPECT_EQ(text[4], u'\0');
  // Made from a zero-terminated string, the same text stops at its first zero.
  BSTR cut = SysAllocString(text);
  EXPECT_EQ(SysStringLen(cut), 1u);
  SysFreeString(cut);
  SysFreeString(text);
}

TEST(Bstr, NullIsTheEmptyStringEverywhere) {
  EXPECT_EQ(SysAllocString(nullptr), nullptr);
  EXPECT_EQ(SysStringLen(nullptr), 0u);
  EXPECT_EQ(bstr_view(nullptr), u"");
  SysFreeString(nullptr);

  BSTR zeros = SysAllocStringLen(nullptr, 3);
  ASSERT_NE(zeros, nullptr);
  EXPECT_EQ(bstr_view(zeros), std::u16string_view(u"\0\0\0", 3));
  SysFreeString(zeros);
}

TEST(Bstr, RefusesALengthBeyondTheByteCount) {
  // Two bytes per character make 0x80000000 characters 0x100000000 bytes, which would wrap to 0 in
  // a 32-bit count.
  EXPECT_EQ(SysAllocStringLen(nullptr, 0x80000000u), nullptr);
  EXPECT_EQ(SysAllocStringLen(nullptr, 0xFFFFFFFFu), nullptr);
}

TEST(Bstr, OwnerCopiesMovesAndHandsOut) {
  Bstr name(u"Lead");
  Bstr copy = name;
  EXPECT_NE(copy.get(), name.get());
  EXPECT_EQ(copy, name);
  EXPECT_EQ(copy.view(), u"Lead");

  Bstr moved = std::move(copy);
  EXPECT_FALSE(copy.allocated());
  EXPECT_EQ(moved.str(), u"Lead");

  BSTR out = nullptr;
  ASSERT_EQ(name.copy_to(&out), S_OK);
  Bstr received = Bstr::adopt(out);
  EXPECT_EQ(received, name);
  EXPECT_NE(received.get(), name.get());
  EXPECT_EQ(name.copy_to(nullptr), E_POINTER);

  // After detach the raw pointer belongs to the test, which has to free it.
  BSTR raw = name.detach();
  EXPECT_FALSE(name.allocated());
  SysFreeString(raw);
}

TEST(Bstr, PutFreesTheOldTextAndReceivesANewOne) {
  Bstr slot(u"old");
  BSTR* out = slot.put();
  EXPECT_EQ(*out, nullptr);
  *out = SysAllocString(u"new");
  EXPECT_EQ(slot.view(), u"new");
}

TEST(Bstr, EmptyTextIsAllocatedButCopyOfNullStaysNull) {
  Bstr empty{std::u16string_view()};
  EXPECT_TRUE(empty.allocated());
  EXPECT_TRUE(empty.empty());
  Bstr none;
  Bstr copy_of_none = none;
  EXPECT_FALSE(copy_of_none.allocated());
  // Equality looks at the text alone, so an allocated empty string equals one that was never
  // allocated.
  EXPECT_EQ(empty, none);
}

TEST(TaskMemory, AllocatesReallocatesAndFreesNullSafely) {
  void* block = CoTaskMemAlloc(0);
  EXPECT_NE(block, nullptr);
  CoTaskMemFree(block);

  auto* bytes = static_cast<unsigned char*>(CoTaskMemAlloc(4));
  ASSERT_NE(bytes, nullptr);
  std::memcpy(bytes, "abcd", 4);
  bytes = static_cast<unsigned char*>(CoTaskMemRealloc(bytes, 4096));
  ASSERT_NE(bytes, nullptr);
  EXPECT_EQ(std::memcmp(bytes, "abcd", 4), 0);
  // Resizing to zero frees the block, so `bytes` must not be freed again.
  EXPECT_EQ(CoTaskMemRealloc(bytes, 0), nullptr);

  // Resizing null allocates a new block, which `owned` then frees at the end of the test.
  TaskMemory<int[]> owned(static_cast<int*>(CoTaskMemRealloc(nullptr, sizeof(int) * 3)));
  ASSERT_TRUE(owned);
  owned[2] = 7;
  CoTaskMemFree(nullptr);
}

}  // namespace
}  // namespace com
