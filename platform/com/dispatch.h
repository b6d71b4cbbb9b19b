#pragma once
// IDispatch, late binding: a client names a member by a dispatch ID (found by name through
// GetIDsOfNames) and calls it through Invoke with its arguments as VARIANTs, last argument first.
// Outgoing interfaces are called this way, and dual interfaces answer both ways. Objects do not
// implement this by hand: Dispatch<I> (dispatch_object.h) answers it from the interface's table.
// VARIANT itself is in variant.h, which includes this header.

#include <cstdint>

#include "platform/com/bstr.h"
#include "platform/com/guid.h"
#include "platform/com/hresult.h"
#include "platform/com/unknown.h"

namespace com {

class VARIANT;
// Type information is not offered: GetTypeInfo answers E_NOTIMPL, so the type is never defined.
struct ITypeInfo;

using DISPID = std::int32_t;
using LCID = std::uint32_t;

inline constexpr DISPID DISPID_UNKNOWN = -1;
inline constexpr DISPID DISPID_VALUE = 0;
inline constexpr DISPID DISPID_PROPERTYPUT = -3;
inline constexpr DISPID DISPID_NEWENUM = -4;

// Invoke flags: what kind of member the caller means. A caller may combine METHOD and
// PROPERTYGET when it cannot tell the two apart.
inline constexpr std::uint16_t DISPATCH_METHOD = 0x1;
inline constexpr std::uint16_t DISPATCH_PROPERTYGET = 0x2;
inline constexpr std::uint16_t DISPATCH_PROPERTYPUT = 0x4;
inline constexpr std::uint16_t DISPATCH_PROPERTYPUTREF = 0x8;

// The arguments of one Invoke, owned by the caller and read-only for the callee. rgvarg holds
// cArgs values in reverse order: the last argument of the member is rgvarg[0]. The first
// cNamedArgs of them are named by rgdispidNamedArgs; only a property put names one, its value,
// as DISPID_PROPERTYPUT.
struct DISPPARAMS {
  VARIANT* rgvarg = nullptr;
  DISPID* rgdispidNamedArgs = nullptr;
  std::uint32_t cArgs = 0;
  std::uint32_t cNamedArgs = 0;
};

// What a member that failed with DISP_E_EXCEPTION reports; scode is its status code.
struct EXCEPINFO {
  std::uint16_t wCode = 0;
  Bstr bstrSource;
  Bstr bstrDescription;
  Bstr bstrHelpFile;
  std::uint32_t dwHelpContext = 0;
  HRESULT scode = S_OK;
};

struct IDispatch : IUnknown {
  static constexpr IID iid = make_guid("{00020400-0000-0000-C000-000000000046}");

  // How many type descriptions GetTypeInfo offers (0 or 1).
  virtual HRESULT GetTypeInfoCount(std::uint32_t* count) = 0;
  virtual HRESULT GetTypeInfo(std::uint32_t index, LCID locale, ITypeInfo** out) = 0;
  // Names (zero-terminated, case-insensitive) to IDs: names[0] is a member, the others name its
  // arguments and get their 0-based positions. riid must be GUID_NULL (else
  // DISP_E_UNKNOWNINTERFACE). A name that is not known gets DISPID_UNKNOWN and the call answers
  // DISP_E_UNKNOWNNAME, the other IDs still filled in.
  virtual HRESULT GetIDsOfNames(const IID& riid, const OLECHAR* const* names, std::uint32_t count,
                                LCID locale, DISPID* ids) = 0;
  // Calls member as flags say. result (may be null) receives what the member answers; a member
  // whose own call fails answers DISP_E_EXCEPTION with the failure in *exception when that is
  // given, else the failure itself. For a refused argument *arg_error (may be null) receives its
  // index in params->rgvarg.
  virtual HRESULT Invoke(DISPID member, const IID& riid, LCID locale, std::uint16_t flags,
                         DISPPARAMS* params, VARIANT* result, EXCEPINFO* exception,
                         std::uint32_t* arg_error) = 0;

 protected:
  ~IDispatch() = default;
};

}  // namespace com
