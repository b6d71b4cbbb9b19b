#pragma once
// One-dimensional arrays of automation values, the SAFEARRAY of the interfaces: an element type,
// a lower bound and a count, with element access checked against the bounds. They carry event
// data bytes and lists of IDs across the interfaces, mostly inside a VARIANT. The functions keep
// the platform's names and contracts for code written against the interfaces; SafeArray owns an
// array on the C++ side and views its elements as a typed span.

#include <algorithm>
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <span>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "platform/com/hresult.h"
#include "platform/com/vartype.h"

namespace com {

// SafeArrayDestroy of an array whose data is still accessed (SafeArrayAccessData).
inline constexpr HRESULT DISP_E_ARRAYISLOCKED = make_hresult(0x8002000D);

// The element types an array may have, with their tags.
template <class T>
concept ArrayElement = std::same_as<T, std::uint8_t> || std::same_as<T, std::int32_t> ||
    std::same_as<T, std::uint32_t>;

template <ArrayElement T>
inline constexpr VARTYPE array_element_vartype = std::same_as<T, std::uint8_t>   ? VT_UI1
                                                 : std::same_as<T, std::int32_t> ? VT_I4
                                                                                 : VT_UI4;

class SAFEARRAY {
 public:
  VARTYPE element_type() const noexcept;
  std::int32_t lower_bound() const noexcept { return lower_bound_; }
  std::uint32_t size() const noexcept;
  std::uint32_t element_size() const noexcept;
  // The elements as a typed span; empty when T is not the element type.
  template <ArrayElement T>
  std::span<T> elements() noexcept {
    auto* v = std::get_if<std::vector<T>>(&elements_);
    return v ? std::span<T>(*v) : std::span<T>();
  }
  template <ArrayElement T>
  std::span<const T> elements() const noexcept {
    auto* v = std::get_if<std::vector<T>>(&elements_);
    return v ? std::span<const T>(*v) : std::span<const T>();
  }

 private:
  using Storage = std::variant<std::vector<std::uint8_t>, std::vector<std::int32_t>,
                               std::vector<std::uint32_t>>;

  SAFEARRAY(Storage elements, std::int32_t lower_bound)
      : elements_(std::move(elements)), lower_bound_(lower_bound) {}

  // The element at index as raw bytes, or null outside the bounds.
  std::byte* element_at(std::int32_t index) noexcept;

  Storage elements_;
  std::int32_t lower_bound_;
  std::uint32_t locks_ = 0;

  friend SAFEARRAY* SafeArrayCreateVector(VARTYPE, std::int32_t, std::uint32_t) noexcept;
  friend HRESULT SafeArrayDestroy(SAFEARRAY*) noexcept;
  friend HRESULT SafeArrayGetElement(SAFEARRAY*, const std::int32_t*, void*) noexcept;
  friend HRESULT SafeArrayPutElement(SAFEARRAY*, const std::int32_t*, const void*) noexcept;
  friend HRESULT SafeArrayAccessData(SAFEARRAY*, void**) noexcept;
  friend HRESULT SafeArrayUnaccessData(SAFEARRAY*) noexcept;
  friend HRESULT SafeArrayCopy(SAFEARRAY*, SAFEARRAY**) noexcept;
};

// A new array of count zeroed elements of type vt (VT_UI1, VT_I4 or VT_UI4) indexed from
// lower_bound, owned by the caller. Null for another element type, when the upper bound would
// not fit a 32-bit index, or when memory runs out.
[[nodiscard]] SAFEARRAY* SafeArrayCreateVector(VARTYPE vt, std::int32_t lower_bound,
                                               std::uint32_t count) noexcept;

// Frees the array; null is ignored. DISP_E_ARRAYISLOCKED (array kept) while its data is accessed.
HRESULT SafeArrayDestroy(SAFEARRAY* array) noexcept;

// A new array with the same type, bounds and elements, owned by the caller. E_INVALIDARG for a
// null out; a null array copies as null; E_OUTOFMEMORY when memory runs out.
HRESULT SafeArrayCopy(SAFEARRAY* array, SAFEARRAY** out) noexcept;

// 1 for an array, 0 for null.
std::uint32_t SafeArrayGetDim(SAFEARRAY* array) noexcept;
// Bytes per element; 0 for null.
std::uint32_t SafeArrayGetElemsize(SAFEARRAY* array) noexcept;
// E_INVALIDARG for a null array or out.
HRESULT SafeArrayGetVartype(SAFEARRAY* array, VARTYPE* out) noexcept;

// The lowest and highest valid index of dimension dim, which must be 1 (else DISP_E_BADINDEX).
// An empty array's upper bound is one below its lower bound. E_INVALIDARG for a null array or out.
HRESULT SafeArrayGetLBound(SAFEARRAY* array, std::uint32_t dim, std::int32_t* out) noexcept;
HRESULT SafeArrayGetUBound(SAFEARRAY* array, std::uint32_t dim, std::int32_t* out) noexcept;

// Copies the element at *index out of or into the array; value points at one element of the
// array's type. DISP_E_BADINDEX outside the bounds, E_INVALIDARG for a null argument.
HRESULT SafeArrayGetElement(SAFEARRAY* array, const std::int32_t* index, void* value) noexcept;
HRESULT SafeArrayPutElement(SAFEARRAY* array, const std::int32_t* index,
                            const void* value) noexcept;

// The element storage for bulk copies (size() elements of element_size() bytes); the array
// cannot be destroyed until the matching SafeArrayUnaccessData. E_UNEXPECTED for an unaccess
// without access, E_INVALIDARG for null arguments.
HRESULT SafeArrayAccessData(SAFEARRAY* array, void** data) noexcept;
HRESULT SafeArrayUnaccessData(SAFEARRAY* array) noexcept;

// Owns one array. Copies duplicate the elements, moves hand the array over; an owner of nothing
// (or one whose copy ran out of memory) is false.
class SafeArray {
 public:
  SafeArray() noexcept = default;

  // Takes over an array the caller owns.
  [[nodiscard]] static SafeArray adopt(SAFEARRAY* array) noexcept {
    SafeArray a;
    a.array_ = array;
    return a;
  }
  // A zeroed array as SafeArrayCreateVector makes it; false on failure.
  [[nodiscard]] static SafeArray create(VARTYPE vt, std::uint32_t count,
                                        std::int32_t lower_bound = 0) noexcept {
    return adopt(SafeArrayCreateVector(vt, lower_bound, count));
  }
  // An array holding a copy of values, lower bound 0 unless told; false on failure. T is named
  // unless values is a vector: SafeArray::of(ids), SafeArray::of<std::uint8_t>({1, 2}).
  template <ArrayElement T>
  [[nodiscard]] static SafeArray of(std::span<const T> values,
                                    std::int32_t lower_bound = 0) noexcept {
    if (values.size() > 0xFFFFFFFFu) return {};
    SafeArray a =
        create(array_element_vartype<T>, static_cast<std::uint32_t>(values.size()), lower_bound);
    if (a) std::copy(values.begin(), values.end(), a.array_->elements<T>().begin());
    return a;
  }
  template <ArrayElement T>
  [[nodiscard]] static SafeArray of(const std::vector<T>& values,
                                    std::int32_t lower_bound = 0) noexcept {
    return of(std::span<const T>(values), lower_bound);
  }
  template <ArrayElement T>
  [[nodiscard]] static SafeArray of(std::initializer_list<T> values,
                                    std::int32_t lower_bound = 0) noexcept {
    return of(std::span<const T>(values.begin(), values.size()), lower_bound);
  }

  SafeArray(const SafeArray& other) noexcept { SafeArrayCopy(other.array_, &array_); }
  SafeArray(SafeArray&& other) noexcept : array_(other.detach()) {}
  SafeArray& operator=(const SafeArray& other) noexcept {
    SafeArray(other).swap(*this);
    return *this;
  }
  SafeArray& operator=(SafeArray&& other) noexcept {
    SafeArray(std::move(other)).swap(*this);
    return *this;
  }
  ~SafeArray() { reset(); }

  SAFEARRAY* get() const noexcept { return array_; }
  SAFEARRAY* operator->() const noexcept { return array_; }
  explicit operator bool() const noexcept { return array_ != nullptr; }

  // VT_EMPTY, 0 and 0 for an owner of nothing.
  VARTYPE element_type() const noexcept { return array_ ? array_->element_type() : VT_EMPTY; }
  std::uint32_t size() const noexcept { return array_ ? array_->size() : 0; }
  std::int32_t lower_bound() const noexcept { return array_ ? array_->lower_bound() : 0; }

  // Empty when nothing is owned or T is not the element type.
  template <ArrayElement T>
  std::span<const T> elements() const noexcept {
    return array_ ? std::as_const(*array_).elements<T>() : std::span<const T>();
  }
  template <ArrayElement T>
  std::span<T> elements() noexcept {
    return array_ ? array_->elements<T>() : std::span<T>();
  }

  // Destroys what is held and answers the slot for an out-parameter.
  SAFEARRAY** put() noexcept {
    reset();
    return &array_;
  }
  [[nodiscard]] SAFEARRAY* detach() noexcept { return std::exchange(array_, nullptr); }
  // An array still accessed through SafeArrayAccessData is let go rather than freed under
  // whoever accesses it.
  void reset() noexcept { SafeArrayDestroy(std::exchange(array_, nullptr)); }
  void swap(SafeArray& other) noexcept { std::swap(array_, other.array_); }

  // Same element type, lower bound and elements; two owners of nothing are equal.
  friend bool operator==(const SafeArray& a, const SafeArray& b) noexcept;

 private:
  SAFEARRAY* array_ = nullptr;
};

}  // namespace com
