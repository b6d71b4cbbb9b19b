/*
 * Implements the array functions over a variant of three vectors, where the active alternative is
 * itself the element type. The functions check their pointer arguments and report failure through
 * status codes, null or zero. Creation admits only bounds that fit 32-bit indices, and the
 * upper-bound query relies on that. Element reads and writes share one bounds check, while direct
 * data access raises a lock count that makes destruction refuse until it is back to zero.
 */
#include "platform/com/safe_array.h"

#include <cstring>
#include <limits>
#include <memory>
#include <new>

namespace com {

// The cases follow the order of the alternatives in Storage, so reordering them there means
// changing this switch too.
VARTYPE SAFEARRAY::element_type() const noexcept {
  switch (elements_.index()) {
    case 0:
      return VT_UI1;
    case 1:
      return VT_I4;
    default:
      return VT_UI4;
  }
}

std::uint32_t SAFEARRAY::size() const noexcept {
  return std::visit([](const auto& v) { return static_cast<std::uint32_t>(v.size()); }, elements_);
}

std::uint32_t SAFEARRAY::element_size() const noexcept {
  return std::visit([](const auto& v) { return static_cast<std::uint32_t>(sizeof(v[0])); },
                    elements_);
}

// With lower bound 5 and three elements, index 7 gives offset 2, the last element; 4 gives -1 and
// 8 gives 3, both null.
std::byte* SAFEARRAY::element_at(std::int32_t index) noexcept {
  // In 64 bits, so that neither a low index nor a high lower bound can wrap.
  const std::int64_t offset = std::int64_t{index} - lower_bound_;
  if (offset < 0 || offset >= std::int64_t{size()}) return nullptr;
  return std::visit([offset](auto& v) { return reinterpret_cast<std::byte*>(v.data() + offset); },
                    elements_);
}

SAFEARRAY* SafeArrayCreateVector(VARTYPE vt, std::int32_t lower_bound,
                                 std::uint32_t count) noexcept {
  // Every element must be reachable by a 32-bit index, and an empty array's upper bound
  // (lower bound - 1) must be one too.
  const std::int64_t upper = std::int64_t{lower_bound} + count - 1;
  // Lower bound 2147483647 passes with one element but not with two; lower bound -2147483648 with
  // none fails, since its upper bound would fall below the range.
  if (upper > std::numeric_limits<std::int32_t>::max() ||
      upper < std::numeric_limits<std::int32_t>::min()) {
    return nullptr;
  }
  // The function is noexcept, so a vector's bad_alloc or length_error must be caught here or the
  // program would terminate.
  try {
    SAFEARRAY::Storage storage;
    switch (vt) {
      case VT_UI1:
        // Sizing the vector by count zeroes its elements, and emplace selects the type even when
        // count is 0.
        storage.emplace<std::vector<std::uint8_t>>(count);
        break;
      case VT_I4:
        storage.emplace<std::vector<std::int32_t>>(count);
        break;
      case VT_UI4:
        storage.emplace<std::vector<std::uint32_t>>(count);
        break;
      default:
        return nullptr;
    }
    return std::unique_ptr<SAFEARRAY>(new SAFEARRAY(std::move(storage), lower_bound)).release();
  } catch (const std::bad_alloc&) {
    return nullptr;
  } catch (const std::length_error&) {
    return nullptr;
  }
}

HRESULT SafeArrayDestroy(SAFEARRAY* array) noexcept {
  if (!array) return S_OK;
  if (array->locks_ > 0) return DISP_E_ARRAYISLOCKED;
  delete array;
  return S_OK;
}

HRESULT SafeArrayCopy(SAFEARRAY* array, SAFEARRAY** out) noexcept {
  if (!out) return E_INVALIDARG;
  *out = nullptr;
  if (!array) return S_OK;
  // The copy starts with no locks, even if the source is being accessed. On failure the result
  // stays null, which SafeArray's copy constructor relies on because it ignores the status.
  try {
    *out =
        std::unique_ptr<SAFEARRAY>(new SAFEARRAY(array->elements_, array->lower_bound_)).release();
    return S_OK;
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
}

std::uint32_t SafeArrayGetDim(SAFEARRAY* array) noexcept {
  return array ? 1 : 0;
}

std::uint32_t SafeArrayGetElemsize(SAFEARRAY* array) noexcept {
  return array ? array->element_size() : 0;
}

HRESULT SafeArrayGetVartype(SAFEARRAY* array, VARTYPE* out) noexcept {
  if (!array || !out) return E_INVALIDARG;
  *out = array->element_type();
  return S_OK;
}

HRESULT SafeArrayGetLBound(SAFEARRAY* array, std::uint32_t dim, std::int32_t* out) noexcept {
  if (!array || !out) return E_INVALIDARG;
  if (dim != 1) return DISP_E_BADINDEX;
  *out = array->lower_bound();
  return S_OK;
}

HRESULT SafeArrayGetUBound(SAFEARRAY* array, std::uint32_t dim, std::int32_t* out) noexcept {
  if (!array || !out) return E_INVALIDARG;
  if (dim != 1) return DISP_E_BADINDEX;
  // Creation made sure that this fits.
  *out = static_cast<std::int32_t>(std::int64_t{array->lower_bound()} + array->size() - 1);
  return S_OK;
}

HRESULT SafeArrayGetElement(SAFEARRAY* array, const std::int32_t* index, void* value) noexcept {
  if (!array || !index || !value) return E_INVALIDARG;
  const std::byte* element = array->element_at(*index);
  if (!element) return DISP_E_BADINDEX;
  // The size comes from the array, not the caller: value must have room for 4 bytes unless the
  // elements are VT_UI1.
  std::memcpy(value, element, array->element_size());
  return S_OK;
}

HRESULT SafeArrayPutElement(SAFEARRAY* array, const std::int32_t* index,
                            const void* value) noexcept {
  if (!array || !index || !value) return E_INVALIDARG;
  std::byte* element = array->element_at(*index);
  if (!element) return DISP_E_BADINDEX;
  std::memcpy(element, value, array->element_size());
  return S_OK;
}

HRESULT SafeArrayAccessData(SAFEARRAY* array, void** data) noexcept {
  if (!array || !data) return E_INVALIDARG;
  // Accesses nest: two of them need two calls of SafeArrayUnaccessData before the array can be
  // destroyed.
  ++array->locks_;
  *data = std::visit([](auto& v) -> void* { return v.data(); }, array->elements_);
  return S_OK;
}

HRESULT SafeArrayUnaccessData(SAFEARRAY* array) noexcept {
  if (!array) return E_INVALIDARG;
  // Going below zero would wrap the unsigned count and make SafeArrayDestroy refuse the array.
  if (array->locks_ == 0) return E_UNEXPECTED;
  --array->locks_;
  return S_OK;
}

bool operator==(const SafeArray& a, const SafeArray& b) noexcept {
  if (!a || !b) return !a && !b;
  if (a.element_type() != b.element_type() || a.lower_bound() != b.lower_bound()) return false;
  // The view must use the actual type: for another type both spans would be empty and compare
  // equal. Differing lengths are caught by the range comparison.
  switch (a.element_type()) {
    case VT_UI1:
      return std::ranges::equal(a.elements<std::uint8_t>(), b.elements<std::uint8_t>());
    case VT_I4:
      return std::ranges::equal(a.elements<std::int32_t>(), b.elements<std::int32_t>());
    default:
      return std::ranges::equal(a.elements<std::uint32_t>(), b.elements<std::uint32_t>());
  }
}

}  // namespace com
