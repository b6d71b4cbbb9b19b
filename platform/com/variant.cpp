/*
 * Converts, copies and describes VARIANT values. change_type hands the work to convert, which
 * rejects unknown target types, copies when the type already matches, and otherwise goes to the
 * numeric, string or object path. Numbers travel between types as a 64-bit integer: number_of or
 * parse_decimal produces it, and to_number checks that it fits the target. Copying strings and
 * arrays reports no error of its own, so convert and VariantCopy both ask copy_failed afterwards.
 */
#include "platform/com/variant.h"

#include <cstdio>
#include <limits>
#include <optional>
#include <ostream>

#include "platform/com/utf16.h"

namespace com {
namespace {

// The number a VT_EMPTY, VT_I4, VT_UI4 or VT_UI1 holds, widened so that every one fits.
std::optional<std::int64_t> number_of(const VARIANT& v) {
  // An empty value counts as the number 0 here, so callers that must tell the two apart, such as
  // to_string_type and describe_variant, test empty() themselves.
  if (v.empty()) return 0;
  if (auto* i4 = v.get_if<std::int32_t>()) return *i4;
  if (auto* ui4 = v.get_if<std::uint32_t>()) return *ui4;
  if (auto* ui1 = v.get_if<std::uint8_t>()) return *ui1;
  return std::nullopt;
}

bool is_blank(char16_t c) {
  return c == u' ' || c == u'\t';
}
bool is_digit(char16_t c) {
  return c >= u'0' && c <= u'9';
}

// Decimal text as a number rounded half to even. A magnitude beyond what 64 bits hold is
// reported as overflow, since no target type could take it either.
HRESULT parse_decimal(std::u16string_view text, std::int64_t& out) {
  while (!text.empty() && is_blank(text.front()))
    text.remove_prefix(1);
  while (!text.empty() && is_blank(text.back()))
    text.remove_suffix(1);
  bool negative = false;
  // At most one sign is taken, and blanks are not skipped after it, so "- 5" ends as a type
  // mismatch.
  if (!text.empty() && (text.front() == u'+' || text.front() == u'-')) {
    negative = text.front() == u'-';
    text.remove_prefix(1);
  }
  constexpr std::uint64_t kLimit = std::uint64_t{1} << 62;
  std::uint64_t whole = 0;
  bool too_large = false;
  std::size_t i = 0;
  std::size_t digits = 0;
  for (; i < text.size() && is_digit(text[i]); ++i, ++digits) {
    whole = whole * 10 + (text[i] - u'0');
    if (whole >= kLimit) {
      too_large = true;
      whole = kLimit;
    }
  }
  // Rounding half to even needs only the first fraction digit and whether anything nonzero follows
  // it, so the fraction is never stored and may have any length.
  int first_fraction_digit = 0;
  bool more_fraction = false;
  if (i < text.size() && text[i] == u'.') {
    ++i;
    for (std::size_t k = 0; i < text.size() && is_digit(text[i]); ++i, ++k, ++digits) {
      if (k == 0) {
        first_fraction_digit = text[i] - u'0';
      } else if (text[i] != u'0') {
        more_fraction = true;
      }
    }
  }
  // At least one digit is needed on either side of the point: "5." and ".5" pass, "." and blank
  // text do not. This test comes before the overflow test, so a long run of digits followed by a
  // letter is a type mismatch, not an overflow.
  if (digits == 0 || i != text.size()) return DISP_E_TYPEMISMATCH;
  if (too_large) return DISP_E_OVERFLOW;
  // 2.5 stays 2 because 2 is even, 3.5 becomes 4, and 2.51 becomes 3 because more_fraction breaks
  // the tie. The sign is applied afterwards, so -2.5 becomes -2.
  const bool round_up = first_fraction_digit > 5 ||
                        (first_fraction_digit == 5 && (more_fraction || (whole & 1) != 0));
  if (round_up) ++whole;
  const auto magnitude = static_cast<std::int64_t>(whole);
  out = negative ? -magnitude : magnitude;
  return S_OK;
}

template <class T>
HRESULT to_number(std::int64_t value, VARIANT& out) {
  // Both limits of the three target types fit in 64 signed bits, so the comparison is exact: -1 is
  // refused for VT_UI4 instead of wrapping, and 256 is refused for VT_UI1.
  if (value < std::numeric_limits<T>::min() || value > std::numeric_limits<T>::max()) {
    return DISP_E_OVERFLOW;
  }
  out = VARIANT(static_cast<T>(value));
  return S_OK;
}

HRESULT to_numeric_type(const VARIANT& in, VARTYPE to, VARIANT& out) {
  std::int64_t value = 0;
  if (auto number = number_of(in)) {
    value = *number;
  } else if (auto* text = in.get_if<Bstr>()) {
    if (HRESULT hr = parse_decimal(text->view(), value); failed(hr)) return hr;
  } else {
    return DISP_E_TYPEMISMATCH;
  }
  switch (to) {
    case VT_I4:
      return to_number<std::int32_t>(value, out);
    case VT_UI4:
      return to_number<std::uint32_t>(value, out);
    // Stands for VT_UI1; convert calls this function for the three numeric types only, so a new
    // numeric type needs its own case here.
    default:
      return to_number<std::uint8_t>(value, out);
  }
}

HRESULT to_string_type(const VARIANT& in, VARIANT& out) {
  auto number = number_of(in);
  if (!number) return DISP_E_TYPEMISMATCH;
  Bstr text;
  // Without this branch an empty value would become "0", since number_of gives 0 for it.
  if (in.empty()) {
    text = Bstr(std::u16string_view());
  } else {
    const std::string digits = std::to_string(*number);
    // The characters are ASCII digits and perhaps a minus sign, so widening each char gives valid
    // UTF-16. A VT_UI1 of 65 becomes "65", not "A".
    text = Bstr(std::u16string(digits.begin(), digits.end()));
  }
  if (!text.allocated()) return E_OUTOFMEMORY;
  out = VARIANT(std::move(text));
  return S_OK;
}

// Tells a copy that ran out of memory from a faithful copy of an unallocated string: only an
// allocated source with an unallocated copy counts as failed. For a string source, copy must hold
// a Bstr too, as it is dereferenced unchecked.
bool copy_failed(const VARIANT& source, const VARIANT& copy) {
  if (auto* text = source.get_if<Bstr>(); text && text->allocated()) {
    return !copy.get_if<Bstr>()->allocated();
  }
  if (source.get_if<SafeArray>()) {
    const SafeArray* array = copy.get_if<SafeArray>();
    return !array || !*array;
  }
  return false;
}

HRESULT convert(const VARIANT& in, VARTYPE to, VARIANT& out) {
  const VARTYPE from = in.vt();
  // The target is checked before the source is looked at, so an unsupported type such as
  // VT_VARIANT gives DISP_E_BADVARTYPE whatever in holds.
  switch (to) {
    case VT_EMPTY:
    case VT_I4:
    case VT_UI4:
    case VT_UI1:
    case VT_BSTR:
    case VT_UNKNOWN:
    case VT_DISPATCH:
    case VT_ARRAY | VT_UI1:
    case VT_ARRAY | VT_I4:
    case VT_ARRAY | VT_UI4:
      break;
    default:
      return DISP_E_BADVARTYPE;
  }
  if (from == to) {
    out = in;
    return copy_failed(in, out) ? E_OUTOFMEMORY : S_OK;
  }
  switch (to) {
    case VT_I4:
    case VT_UI4:
    case VT_UI1:
      return to_numeric_type(in, to, out);
    case VT_BSTR:
      return to_string_type(in, out);
    case VT_UNKNOWN:
      if (auto* object = in.get_if<ComPtr<IDispatch>>()) {
        out = VARIANT(object->query<IUnknown>());
        return S_OK;
      }
      return DISP_E_TYPEMISMATCH;
    case VT_DISPATCH:
      if (auto* object = in.get_if<ComPtr<IUnknown>>()) {
        // A null reference has no object to ask, so it is retagged without the QueryInterface
        // call.
        if (!*object) {
          out = VARIANT(ComPtr<IDispatch>());
          return S_OK;
        }
        ComPtr<IDispatch> dispatch;
        if (HRESULT hr = (*object)->QueryInterface(IDispatch::iid, dispatch.put_void());
            failed(hr)) {
          return hr;
        }
        out = VARIANT(std::move(dispatch));
        return S_OK;
      }
      return DISP_E_TYPEMISMATCH;
    // VT_EMPTY and the array types arrive here; they can be reached only from a value that already
    // has that type.
    default:
      return DISP_E_TYPEMISMATCH;
  }
}

}  // namespace

VARTYPE VARIANT::vt() const noexcept {
  // The case numbers are positions in VARIANT::Value and must change with it. The default relies
  // on SafeArray being the only alternative left: for another one std::get would throw, which ends
  // the program in a noexcept function.
  switch (value_.index()) {
    case 0:
      return VT_EMPTY;
    case 1:
      return VT_I4;
    case 2:
      return VT_UI4;
    case 3:
      return VT_UI1;
    case 4:
      return VT_BSTR;
    case 5:
      return VT_UNKNOWN;
    case 6:
      return VT_DISPATCH;
    default:
      return VT_ARRAY | std::get<SafeArray>(value_).element_type();
  }
}

void VariantInit(VARIANT* v) noexcept {
  if (v) v->clear();
}

HRESULT VariantClear(VARIANT* v) noexcept {
  if (!v) return E_INVALIDARG;
  v->clear();
  return S_OK;
}

HRESULT VariantCopy(VARIANT* dest, const VARIANT* src) noexcept {
  if (!dest || !src) return E_INVALIDARG;
  if (dest == src) return S_OK;
  *dest = *src;
  if (copy_failed(*src, *dest)) {
    dest->clear();
    return E_OUTOFMEMORY;
  }
  return S_OK;
}

HRESULT change_type(const VARIANT& in, VARTYPE to, VARIANT& out) noexcept {
  try {
    // Converting into a local keeps in readable to the end when in and out are the same object,
    // and leaves out untouched on failure.
    VARIANT converted;
    const HRESULT hr = convert(in, to, converted);
    if (succeeded(hr)) out = std::move(converted);
    return hr;
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
}

std::string describe_variant(const VARIANT& v) {
  std::string text = vartype_name(v.vt());
  if (auto number = number_of(v); number && !v.empty()) {
    text += " " + std::to_string(*number);
  } else if (auto* string = v.get_if<Bstr>()) {
    text += " \"" + to_utf8(string->view()) + "\"";
  } else if (auto* array = v.get_if<SafeArray>()) {
    text += " [";
    // Called once for each element type an array can have; the list is right only because
    // elements<T>() is expected to give nothing for a type the array does not hold.
    auto append = [&](auto elements) {
      for (std::size_t i = 0; i < elements.size(); ++i) {
        if (i > 0) text += ", ";
        text += std::to_string(elements[i]);
      }
    };
    append(array->elements<std::uint8_t>());
    append(array->elements<std::int32_t>());
    append(array->elements<std::uint32_t>());
    text += "]";
    if (array->lower_bound() != 0) text += " from " + std::to_string(array->lower_bound());
  } else if (!v.empty()) {
    const void* object = nullptr;
    if (auto* unknown = v.get_if<ComPtr<IUnknown>>()) object = unknown->get();
    if (auto* dispatch = v.get_if<ComPtr<IDispatch>>()) object = dispatch->get();
    char address[32];
    std::snprintf(address, sizeof address, " %p", object);
    text += address;
  }
  return text;
}

std::ostream& operator<<(std::ostream& out, const VARIANT& v) {
  return out << describe_variant(v);
}

}  // namespace com
