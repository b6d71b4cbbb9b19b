#pragma once
// The wide strings that cross the component interfaces: UTF-16 text allocated with its length in
// a 32-bit byte count just before the first character and a terminating zero after the last, so
// that it may hold embedded zeros and still be read as a zero-terminated string. The receiver of
// a BSTR frees it; a null BSTR is the empty string. Bstr owns one on the C++ side.

#include <compare>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

#include "platform/com/hresult.h"

namespace com {

using OLECHAR = char16_t;
using BSTR = OLECHAR*;

// A new string of the characters up to the first zero of text; null for a null text or when
// memory runs out.
[[nodiscard]] BSTR SysAllocString(const OLECHAR* text) noexcept;

// A new string of length characters copied from text (zeros included), or zero-filled when text
// is null. Null when memory runs out or when length characters do not fit the 32-bit byte count.
[[nodiscard]] BSTR SysAllocStringLen(const OLECHAR* text, std::uint32_t length) noexcept;

// The length in characters, embedded zeros included; 0 for null.
std::uint32_t SysStringLen(BSTR text) noexcept;

// The length in bytes as stored in front of the text; 0 for null.
std::uint32_t SysStringByteLen(BSTR text) noexcept;

// Frees a string of SysAllocString or SysAllocStringLen; null is ignored.
void SysFreeString(BSTR text) noexcept;

// The characters of a BSTR (embedded zeros included); empty for null.
inline std::u16string_view bstr_view(BSTR text) noexcept {
  return {text, SysStringLen(text)};
}

// Owns one BSTR. Copies duplicate the text (a copy of null stays null), moves hand it over. An
// owner whose allocation failed holds null and reads as empty: where running out of memory
// matters, check allocated() after making one.
class Bstr {
 public:
  Bstr() noexcept = default;
  // Always allocates, also for the empty text, as SysAllocStringLen does.
  explicit Bstr(std::u16string_view text) noexcept;

  // Takes over a string the caller owns.
  [[nodiscard]] static Bstr adopt(BSTR text) noexcept {
    Bstr b;
    b.text_ = text;
    return b;
  }

  Bstr(const Bstr& other) noexcept
      : text_(other.text_ ? SysAllocStringLen(other.text_, other.size()) : nullptr) {}
  Bstr(Bstr&& other) noexcept : text_(other.detach()) {}
  Bstr& operator=(const Bstr& other) noexcept {
    Bstr(other).swap(*this);
    return *this;
  }
  Bstr& operator=(Bstr&& other) noexcept {
    Bstr(std::move(other)).swap(*this);
    return *this;
  }
  ~Bstr() { SysFreeString(text_); }

  BSTR get() const noexcept { return text_; }
  std::u16string_view view() const noexcept { return bstr_view(text_); }
  explicit operator std::u16string_view() const noexcept { return view(); }
  std::u16string str() const { return std::u16string(view()); }
  std::uint32_t size() const noexcept { return SysStringLen(text_); }
  bool empty() const noexcept { return size() == 0; }
  // False only for an owner of nothing, which also reads as the empty string.
  bool allocated() const noexcept { return text_ != nullptr; }

  // Frees what is held and answers the slot for an out-parameter that delivers a new string.
  BSTR* put() noexcept {
    reset();
    return &text_;
  }
  // Gives up ownership without freeing.
  [[nodiscard]] BSTR detach() noexcept { return std::exchange(text_, nullptr); }
  void reset() noexcept { SysFreeString(std::exchange(text_, nullptr)); }
  void swap(Bstr& other) noexcept { std::swap(text_, other.text_); }

  // Hands a new copy out through an out-parameter, for getters: E_POINTER for a null out,
  // E_OUTOFMEMORY (and a null *out) when the copy cannot be made.
  HRESULT copy_to(BSTR* out) const noexcept;

  friend bool operator==(const Bstr& a, const Bstr& b) noexcept { return a.view() == b.view(); }
  friend auto operator<=>(const Bstr& a, const Bstr& b) noexcept { return a.view() <=> b.view(); }

 private:
  BSTR text_ = nullptr;
};

}  // namespace com
