#pragma once
// VARIANT, the self-describing value of late binding and of the interfaces' open-typed
// arguments: empty, a 32-bit signed or unsigned integer, a byte, a wide string, an object
// reference (IUnknown or IDispatch) or a one-dimensional array of bytes or 32-bit integers. It is
// a value: copies duplicate strings and arrays and add a reference to objects, and the destructor
// releases what it holds. change_type converts between the types as the platform does.

#include <concepts>
#include <cstdint>
#include <iosfwd>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>

#include "platform/com/bstr.h"
#include "platform/com/com_ptr.h"
#include "platform/com/dispatch.h"
#include "platform/com/hresult.h"
#include "platform/com/safe_array.h"
#include "platform/com/unknown.h"
#include "platform/com/vartype.h"

namespace com {

namespace detail {

template <class T, class Variant>
struct is_alternative_of : std::false_type {};
template <class T, class... Ts>
struct is_alternative_of<T, std::variant<Ts...>>
    : std::bool_constant<(std::same_as<T, Ts> || ...)> {};

}  // namespace detail

class VARIANT {
 public:
  // The alternatives in the order of their tags: VT_EMPTY, VT_I4, VT_UI4, VT_UI1, VT_BSTR,
  // VT_UNKNOWN, VT_DISPATCH, VT_ARRAY | element type.
  using Value = std::variant<std::monostate, std::int32_t, std::uint32_t, std::uint8_t, Bstr,
                             ComPtr<IUnknown>, ComPtr<IDispatch>, SafeArray>;

  VARIANT() noexcept = default;
  explicit VARIANT(std::int32_t value) noexcept : value_(value) {}
  explicit VARIANT(std::uint32_t value) noexcept : value_(value) {}
  explicit VARIANT(std::uint8_t value) noexcept : value_(value) {}
  explicit VARIANT(Bstr text) noexcept : value_(std::move(text)) {}
  explicit VARIANT(std::u16string_view text) noexcept : value_(Bstr(text)) {}
  // VT_DISPATCH for an interface that extends IDispatch, VT_UNKNOWN for any other; a null
  // reference keeps its type.
  template <Interface I>
  explicit VARIANT(ComPtr<I> object) noexcept {
    if constexpr (std::derived_from<I, IDispatch>) {
      value_.emplace<ComPtr<IDispatch>>(std::move(object));
    } else {
      value_.emplace<ComPtr<IUnknown>>(std::move(object));
    }
  }
  // An owner of nothing makes an empty VARIANT, since an array's tag needs its element type.
  explicit VARIANT(SafeArray array) noexcept {
    if (array) value_.emplace<SafeArray>(std::move(array));
  }

  VARTYPE vt() const noexcept;
  bool empty() const noexcept { return value_.index() == 0; }

  // The held value of type T (one of Value's alternatives), or null when it holds another type.
  template <class T>
  const T* get_if() const noexcept {
    static_assert(detail::is_alternative_of<T, Value>::value,
                  "VARIANT::get_if: T is not one of VARIANT::Value's types");
    return std::get_if<T>(&value_);
  }
  template <class T>
  T* get_if() noexcept {
    static_assert(detail::is_alternative_of<T, Value>::value,
                  "VARIANT::get_if: T is not one of VARIANT::Value's types");
    return std::get_if<T>(&value_);
  }
  const Value& value() const noexcept { return value_; }

  // Releases what is held; the VARIANT is then empty.
  void clear() noexcept { value_.emplace<std::monostate>(); }

  // Same type and equal value: strings and arrays by content, objects by pointer.
  friend bool operator==(const VARIANT&, const VARIANT&) = default;

 private:
  Value value_;
};

// Resets *v to VT_EMPTY, releasing what it held (a VARIANT here is always a constructed object).
void VariantInit(VARIANT* v) noexcept;
// As VariantInit; E_INVALIDARG for null.
HRESULT VariantClear(VARIANT* v) noexcept;
// *dest becomes a copy of *src. E_INVALIDARG for a null argument; E_OUTOFMEMORY (dest left
// empty) when a string or array cannot be copied.
HRESULT VariantCopy(VARIANT* dest, const VARIANT* src) noexcept;

// Converts in to type to, into out; in and out may be the same object. out is left as it was on
// failure.
//   - Same type: a copy.
//   - Between VT_I4, VT_UI4 and VT_UI1: the same number, DISP_E_OVERFLOW when it does not fit.
//   - VT_EMPTY becomes 0 or the empty string.
//   - A number becomes its decimal text; a VT_BSTR of decimal text (blanks around it, an
//     optional sign, digits with an optional fraction, which is rounded half to even) becomes a
//     number, DISP_E_OVERFLOW when it does not fit and DISP_E_TYPEMISMATCH for other text.
//   - VT_DISPATCH becomes VT_UNKNOWN, and VT_UNKNOWN VT_DISPATCH, by QueryInterface (E_NOINTERFACE
//     when the object has no IDispatch); a null reference stays null.
//   - DISP_E_BADVARTYPE for a target type outside those above; DISP_E_TYPEMISMATCH for every
//     other pair (objects have no value to convert, arrays keep their element type).
HRESULT change_type(const VARIANT& in, VARTYPE to, VARIANT& out) noexcept;

// "VT_UI4 7", "VT_BSTR \"text\"" (UTF-8), "VT_ARRAY|VT_UI1 [1, 2]", "VT_DISPATCH 0x55d0c8a0"; for
// logs and test messages.
std::string describe_variant(const VARIANT& v);
std::ostream& operator<<(std::ostream& out, const VARIANT& v);

}  // namespace com
