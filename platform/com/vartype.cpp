/*
 * Turns a type tag into readable text for logs and tests, looking up the element type apart from
 * the array flag.
 */
#include "platform/com/vartype.h"

#include <cstdio>

namespace com {

std::string vartype_name(VARTYPE vt) {
  std::string name = (vt & VT_ARRAY) ? "VT_ARRAY|" : "";
  switch (vt & VT_TYPEMASK) {
    case VT_EMPTY:
      return name + "VT_EMPTY";
    case VT_I4:
      return name + "VT_I4";
    case VT_BSTR:
      return name + "VT_BSTR";
    case VT_DISPATCH:
      return name + "VT_DISPATCH";
    case VT_VARIANT:
      return name + "VT_VARIANT";
    case VT_UNKNOWN:
      return name + "VT_UNKNOWN";
    case VT_UI1:
      return name + "VT_UI1";
    case VT_UI4:
      return name + "VT_UI4";
    default:
      break;
  }
  // Prints the whole tag, not the masked one, and leaves out the prefix: 0x2007 gives "VT_0x2007".
  char number[16];
  std::snprintf(number, sizeof number, "VT_0x%04X", static_cast<unsigned>(vt));
  return number;
}

}  // namespace com
