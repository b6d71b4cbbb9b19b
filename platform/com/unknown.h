#pragma once
// The root of every component interface. An interface is a struct of pure virtual members with
// a static `iid`; one that extends another names it as `Base`, so that QueryInterface can answer
// for the whole chain. Reference counts start at 1 when an object is made.

#include <concepts>
#include <cstdint>

#include "platform/com/guid.h"
#include "platform/com/hresult.h"

namespace com {

struct IUnknown {
  static constexpr IID iid = make_guid("{00000000-0000-0000-C000-000000000046}");

  // On success *object holds a new reference to the interface named by riid; on failure
  // (E_NOINTERFACE) it is set to null. A null object answers E_POINTER.
  virtual HRESULT QueryInterface(const IID& riid, void** object) = 0;
  // Both answer the new count, for diagnostics only.
  virtual std::uint32_t AddRef() = 0;
  virtual std::uint32_t Release() = 0;

 protected:
  ~IUnknown() = default;
};

template <class T>
concept Interface = std::derived_from<T, IUnknown> && requires {
  { T::iid } -> std::convertible_to<IID>;
};

// True when riid names I or one of the interfaces it extends.
template <Interface I>
constexpr bool interface_chain_has(const IID& riid) {
  if (riid == I::iid) return true;
  if constexpr (requires { typename I::Base; }) {
    return interface_chain_has<typename I::Base>(riid);
  } else {
    return false;
  }
}

}  // namespace com
