#pragma once
// IDispatch for free: an object that implements a dual interface I lists Dispatch<I> in place of
// I among its interfaces, and late-bound calls reach its typed members through I's dispatch
// table (dispatch_table.h). Dispatch<I> is I with the four IDispatch members implemented; it
// keeps I's iid and Base, so QueryInterface answers I, IDispatch and IUnknown as before:
//
//   class Counter final : public com::Object<com::Dispatch<ICounter>> {
//     HRESULT Add(std::int32_t amount, std::int32_t* total) override;
//     ...
//   };
//   class CMIDITrack final : public com::Object<com::Dispatch<IMIDITrack>, com::IPersistStream>
//
// Type information is not offered (GetTypeInfoCount answers 0).

#include <cstdint>

#include "platform/com/dispatch.h"
#include "platform/com/dispatch_table.h"
#include "platform/com/hresult.h"
#include "platform/com/variant.h"

namespace com {

template <DispatchInterface I>
struct Dispatch : I {
  HRESULT GetTypeInfoCount(std::uint32_t* count) override {
    if (!count) return E_POINTER;
    *count = 0;
    return S_OK;
  }
  HRESULT GetTypeInfo(std::uint32_t, LCID, ITypeInfo** out) override {
    if (!out) return E_POINTER;
    *out = nullptr;
    return E_NOTIMPL;
  }
  HRESULT GetIDsOfNames(const IID& riid, const OLECHAR* const* names, std::uint32_t count, LCID,
                        DISPID* ids) override {
    return table().get_ids_of_names(riid, names, count, ids);
  }
  HRESULT Invoke(DISPID member, const IID& riid, LCID, std::uint16_t flags, DISPPARAMS* params,
                 VARIANT* result, EXCEPINFO* exception, std::uint32_t* arg_error) override {
    return table().invoke(static_cast<I*>(this), member, riid, flags, params, result, exception,
                          arg_error);
  }

 protected:
  ~Dispatch() = default;

 private:
  static const DispatchTable& table() {
    static const DispatchTable& checked = dispatch_table_of<I>();
    return checked;
  }
};

}  // namespace com
