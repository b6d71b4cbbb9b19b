/*
 * Defines the signed 32-bit status type, its named codes and the helpers that build and test them.
 * The top bit carries the verdict: it makes a value negative, and succeeded and failed look at
 * nothing but the sign. The rest of the upper half tells the family, such as 0x8003 for the STG_E
 * codes, and the lower half the error within it.
 */
#pragma once
// Status codes of the component interfaces. Every interface member answers one of these; no
// exception crosses an interface. Negative values are failures, S_FALSE is a negative answer
// that is not a failure.

#include <cstdint>
#include <string>

namespace com {

using HRESULT = std::int32_t;

// Lets codes be written in their usual unsigned hex form, which does not fit a positive int32_t:
// 0x80004001 is 2147500033 and wraps to -2147467263.
constexpr HRESULT make_hresult(std::uint32_t bits) {
  return static_cast<HRESULT>(bits);
}

inline constexpr HRESULT S_OK = 0;
// Positive, so succeeded(S_FALSE) is true; a caller that cares about the difference must compare
// with S_OK.
inline constexpr HRESULT S_FALSE = 1;

inline constexpr HRESULT E_NOTIMPL = make_hresult(0x80004001);
inline constexpr HRESULT E_NOINTERFACE = make_hresult(0x80004002);
inline constexpr HRESULT E_POINTER = make_hresult(0x80004003);
inline constexpr HRESULT E_ABORT = make_hresult(0x80004004);
inline constexpr HRESULT E_FAIL = make_hresult(0x80004005);
inline constexpr HRESULT E_PENDING = make_hresult(0x8000000A);
inline constexpr HRESULT E_UNEXPECTED = make_hresult(0x8000FFFF);
// The 0x8007 family carries a system error number in its low half, here 5.
inline constexpr HRESULT E_ACCESSDENIED = make_hresult(0x80070005);
inline constexpr HRESULT E_HANDLE = make_hresult(0x80070006);
inline constexpr HRESULT E_OUTOFMEMORY = make_hresult(0x8007000E);
inline constexpr HRESULT E_INVALIDARG = make_hresult(0x80070057);

inline constexpr HRESULT DISP_E_UNKNOWNINTERFACE = make_hresult(0x80020001);
inline constexpr HRESULT DISP_E_MEMBERNOTFOUND = make_hresult(0x80020003);
inline constexpr HRESULT DISP_E_PARAMNOTFOUND = make_hresult(0x80020004);
inline constexpr HRESULT DISP_E_TYPEMISMATCH = make_hresult(0x80020005);
inline constexpr HRESULT DISP_E_UNKNOWNNAME = make_hresult(0x80020006);
inline constexpr HRESULT DISP_E_NONAMEDARGS = make_hresult(0x80020007);
inline constexpr HRESULT DISP_E_BADVARTYPE = make_hresult(0x80020008);
inline constexpr HRESULT DISP_E_EXCEPTION = make_hresult(0x80020009);
inline constexpr HRESULT DISP_E_OVERFLOW = make_hresult(0x8002000A);
inline constexpr HRESULT DISP_E_BADINDEX = make_hresult(0x8002000B);
inline constexpr HRESULT DISP_E_BADPARAMCOUNT = make_hresult(0x8002000E);
inline constexpr HRESULT DISP_E_PARAMNOTOPTIONAL = make_hresult(0x8002000F);
inline constexpr HRESULT TYPE_E_LIBNOTREGISTERED = make_hresult(0x8002801D);
inline constexpr HRESULT TYPE_E_ELEMENTNOTFOUND = make_hresult(0x8002802B);
inline constexpr HRESULT TYPE_E_CANTLOADLIBRARY = make_hresult(0x80029C4A);

// A different value from its E_ namesake: STG_E_ACCESSDENIED does not compare equal to
// E_ACCESSDENIED, so a caller of the streams must test for the storage code.
inline constexpr HRESULT STG_E_INVALIDFUNCTION = make_hresult(0x80030001);
inline constexpr HRESULT STG_E_FILENOTFOUND = make_hresult(0x80030002);
inline constexpr HRESULT STG_E_PATHNOTFOUND = make_hresult(0x80030003);
inline constexpr HRESULT STG_E_ACCESSDENIED = make_hresult(0x80030005);
inline constexpr HRESULT STG_E_INVALIDPOINTER = make_hresult(0x80030009);
inline constexpr HRESULT STG_E_WRITEFAULT = make_hresult(0x8003001D);
inline constexpr HRESULT STG_E_READFAULT = make_hresult(0x8003001E);
inline constexpr HRESULT STG_E_INVALIDPARAMETER = make_hresult(0x80030057);
inline constexpr HRESULT STG_E_MEDIUMFULL = make_hresult(0x80030070);

// The codes from here on share the 0x8004 family and differ only in the low half.
inline constexpr HRESULT CONNECT_E_NOCONNECTION = make_hresult(0x80040200);
inline constexpr HRESULT CONNECT_E_ADVISELIMIT = make_hresult(0x80040201);
inline constexpr HRESULT CONNECT_E_CANNOTCONNECT = make_hresult(0x80040202);
inline constexpr HRESULT CLASS_E_NOAGGREGATION = make_hresult(0x80040110);
inline constexpr HRESULT CLASS_E_CLASSNOTAVAILABLE = make_hresult(0x80040111);
inline constexpr HRESULT REGDB_E_READREGDB = make_hresult(0x80040150);
inline constexpr HRESULT REGDB_E_CLASSNOTREG = make_hresult(0x80040154);
inline constexpr HRESULT CO_E_DLLNOTFOUND = make_hresult(0x800401F8);
inline constexpr HRESULT CO_E_ERRORINDLL = make_hresult(0x800401F9);

constexpr bool succeeded(HRESULT hr) {
  return hr >= 0;
}
constexpr bool failed(HRESULT hr) {
  return hr < 0;
}

// A system error number (errno) as a status code, 0x8007xxxx; 0 stays S_OK.
constexpr HRESULT hresult_from_errno(int error) {
  // Without this case 0 would become 0x80070000, which is negative and so a failure.
  if (error == 0) return S_OK;
  // The mask keeps the number out of the family bits: 2 gives 0x80070002, and -1 gives 0x8007FFFF.
  return make_hresult(0x80070000u | (static_cast<std::uint32_t>(error) & 0xFFFFu));
}

// "E_INVALIDARG (0x80070057)" for the named codes, "0x8007000D" for the rest; for logs and
// error texts.
std::string describe_hresult(HRESULT hr);

}  // namespace com
