#pragma once
// IEnumVARIANT, the enumerator that hands out values (numbers, strings, objects as VT_DISPATCH)
// as VARIANTs: the enumerator face of the value collections and what a `_NewEnum` property
// answers to a late-bound client. The collections implement it; this header only declares it.

#include <cstdint>

#include "platform/com/guid.h"
#include "platform/com/hresult.h"
#include "platform/com/unknown.h"
#include "platform/com/variant.h"

namespace com {

struct IEnumVARIANT : IUnknown {
  static constexpr IID iid = make_guid("{00020404-0000-0000-C000-000000000046}");

  // Writes up to count values into items[0 .. count), replacing what they held; *fetched
  // receives how many. S_OK when count were written, S_FALSE when the enumeration ended first.
  // (Which null pointers an enumerator accepts is part of its own contract.)
  virtual HRESULT Next(std::uint32_t count, VARIANT* items, std::uint32_t* fetched) = 0;
  // Moves the cursor by count; S_FALSE when fewer remained.
  virtual HRESULT Skip(std::uint32_t count) = 0;
  virtual HRESULT Reset() = 0;
  // A new enumerator at the same position, moving on its own from then on.
  virtual HRESULT Clone(IEnumVARIANT** out) = 0;

 protected:
  ~IEnumVARIANT() = default;
};

}  // namespace com
