#pragma once
// Object creation by class identifier. The classes registry names, for each creatable class,
// the in-process library that serves it (the default value of CLSID\{class}\InprocServer32, a
// full path); the runtime loads that library once, keeps it loaded for the rest of the process,
// and asks its exported DllGetClassObject for the class object. A failure leaves a text naming
// the class, the library path and the cause in last_error_text().

#include <cstdint>
#include <string>

#include "platform/com/guid.h"
#include "platform/com/hresult.h"
#include "platform/com/unknown.h"

namespace com {

// Where a class may be served; only in-process servers exist here.
inline constexpr std::uint32_t CLSCTX_INPROC_SERVER = 0x1;
inline constexpr std::uint32_t CLSCTX_INPROC_HANDLER = 0x2;
inline constexpr std::uint32_t CLSCTX_LOCAL_SERVER = 0x4;
inline constexpr std::uint32_t CLSCTX_REMOTE_SERVER = 0x10;
inline constexpr std::uint32_t CLSCTX_ALL =
    CLSCTX_INPROC_SERVER | CLSCTX_INPROC_HANDLER | CLSCTX_LOCAL_SERVER | CLSCTX_REMOTE_SERVER;

// The class object of clsid queried for riid, in *object (null on failure). Answers:
// REGDB_E_CLASSNOTREG when the class has no registered library (or context leaves out
// CLSCTX_INPROC_SERVER); CO_E_DLLNOTFOUND when the library is missing or cannot be loaded;
// CO_E_ERRORINDLL when it lacks the DllGetClassObject export or misbehaves; otherwise what
// DllGetClassObject answered (CLASS_E_CLASSNOTAVAILABLE for a class the library does not
// serve). Safe to call from several threads.
HRESULT CoGetClassObject(const CLSID& clsid, std::uint32_t context, const IID& riid, void** object);

// A new instance of clsid for interface riid (aggregated when outer is not null): the class
// object's IClassFactory::CreateInstance. Failures as CoGetClassObject, then as CreateInstance.
HRESULT CoCreateInstance(const CLSID& clsid, IUnknown* outer, std::uint32_t context,
                         const IID& riid, void** object);

// The text of the last failure of CoGetClassObject or CoCreateInstance on the calling thread,
// e.g. "cannot load /opt/x/libtonebase.so for class {...}: <loader message>"; empty after a
// success.
std::string last_error_text();

// The exports that CoGetClassObject looks for in an in-process library, which defines them with
// C linkage and exactly these types.
using DllGetClassObjectFunction = HRESULT (*)(const CLSID& clsid, const IID& riid, void** object);
using DllCanUnloadNowFunction = HRESULT (*)();

}  // namespace com
