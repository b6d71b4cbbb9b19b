#pragma once
// The type tags of automation values: what a VARIANT holds, what a SAFEARRAY's elements are, and
// what a dispatch table says each argument and result is. Only the tags that our interfaces use
// are named; the numbers are the platform's, since they are stored and compared as numbers
// (VT_ARRAY | VT_UI1 is 8209 wherever it appears).

#include <cstdint>
#include <string>

namespace com {

using VARTYPE = std::uint16_t;

inline constexpr VARTYPE VT_EMPTY = 0;
inline constexpr VARTYPE VT_I4 = 3;
inline constexpr VARTYPE VT_BSTR = 8;
inline constexpr VARTYPE VT_DISPATCH = 9;
// In a dispatch table: the argument or result is a VARIANT passed as it is.
inline constexpr VARTYPE VT_VARIANT = 12;
inline constexpr VARTYPE VT_UNKNOWN = 13;
inline constexpr VARTYPE VT_UI1 = 17;
inline constexpr VARTYPE VT_UI4 = 19;
// Combined with the element type: a one-dimensional SAFEARRAY of those elements.
inline constexpr VARTYPE VT_ARRAY = 0x2000;
inline constexpr VARTYPE VT_TYPEMASK = 0x0FFF;

// "VT_UI4", "VT_ARRAY|VT_UI1"; an unnamed tag as its number ("VT_0x0007"), for logs and tests.
std::string vartype_name(VARTYPE vt);

}  // namespace com
