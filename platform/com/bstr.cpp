/*
 * Allocates, measures and frees length-prefixed strings; callers hold a pointer to the text, four
 * bytes into the block. For "abc" the block is 12 bytes: the count 6, three characters and the
 * terminator.
 */
#include "platform/com/bstr.h"

#include <cstring>

#include "platform/com/task_memory.h"

namespace com {
namespace {

// The byte count lives in the four bytes before the text; the allocation starts there.
constexpr std::size_t kPrefix = sizeof(std::uint32_t);
// The largest length whose byte count, prefix and terminator still fit in 32 bits.
constexpr std::uint32_t kMaxLength = (0xFFFFFFFFu - kPrefix - sizeof(OLECHAR)) / sizeof(OLECHAR);

std::byte* block_of(BSTR text) noexcept {
  return reinterpret_cast<std::byte*>(text) - kPrefix;
}

}  // namespace

BSTR SysAllocString(const OLECHAR* text) noexcept {
  if (!text) return nullptr;
  const std::size_t length = std::char_traits<OLECHAR>::length(text);
  // Checked before the cast, which would otherwise cut a huge length down to a small one.
  if (length > kMaxLength) return nullptr;
  return SysAllocStringLen(text, static_cast<std::uint32_t>(length));
}

BSTR SysAllocStringLen(const OLECHAR* text, std::uint32_t length) noexcept {
  // Keeps the 32-bit sum of prefix, text and terminator from wrapping round.
  if (length > kMaxLength) return nullptr;
  const std::uint32_t bytes = length * static_cast<std::uint32_t>(sizeof(OLECHAR));
  auto* block = static_cast<std::byte*>(CoTaskMemAlloc(kPrefix + bytes + sizeof(OLECHAR)));
  if (!block) return nullptr;
  std::memcpy(block, &bytes, kPrefix);
  auto* chars = reinterpret_cast<OLECHAR*>(block + kPrefix);
  if (text) {
    std::memcpy(chars, text, bytes);
  } else {
    std::memset(chars, 0, bytes);
  }
  chars[length] = 0;
  return chars;
}

std::uint32_t SysStringByteLen(BSTR text) noexcept {
  if (!text) return 0;
  std::uint32_t bytes = 0;
  std::memcpy(&bytes, block_of(text), kPrefix);
  return bytes;
}

std::uint32_t SysStringLen(BSTR text) noexcept {
  return SysStringByteLen(text) / static_cast<std::uint32_t>(sizeof(OLECHAR));
}

void SysFreeString(BSTR text) noexcept {
  // The block starts at the prefix, so that address is freed and not the text pointer.
  if (text) CoTaskMemFree(block_of(text));
}

// A text that is too long leaves the owner null, just as a failed allocation does.
Bstr::Bstr(std::u16string_view text) noexcept
    : text_(text.size() > kMaxLength
                ? nullptr
                : SysAllocStringLen(text.data(), static_cast<std::uint32_t>(text.size()))) {}

HRESULT Bstr::copy_to(BSTR* out) const noexcept {
  if (!out) return E_POINTER;
  *out = nullptr;
  // A null string is copied as null and counts as success, so only a failed allocation reports
  // E_OUTOFMEMORY.
  if (!text_) return S_OK;
  *out = SysAllocStringLen(text_, size());
  return *out ? S_OK : E_OUTOFMEMORY;
}

}  // namespace com
