#pragma once
// How the parameter types of interface members travel as VARIANTs in late-bound calls. Incoming
// (Invoke on a table-driven object), an argument is converted from its VARIANT with change_type
// and handed to the typed member; a trailing out-parameter becomes the call's result. Outgoing
// (firing an event), a typed value becomes the VARIANT its type names. The mapping:
//   std::int32_t and enumerations  VT_I4        std::uint32_t  VT_UI4       std::uint8_t  VT_UI1
//   BSTR (const OLECHAR* too)      VT_BSTR      VARIANT, const VARIANT&     VT_VARIANT (as is)
//   I* of an interface extending IDispatch  VT_DISPATCH;   I* of any other interface  VT_UNKNOWN
//   SAFEARRAY*                     VT_ARRAY (of any element type)
// Out-parameters: T* for the scalar types above, BSTR*, VARIANT* and I** for an interface.

#include <concepts>
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>

#include "platform/com/bstr.h"
#include "platform/com/com_ptr.h"
#include "platform/com/dispatch.h"
#include "platform/com/hresult.h"
#include "platform/com/safe_array.h"
#include "platform/com/unknown.h"
#include "platform/com/variant.h"
#include "platform/com/vartype.h"

namespace com::detail {

template <class T>
concept DispatchScalar = std::same_as<T, std::int32_t> || std::same_as<T, std::uint32_t> ||
    std::same_as<T, std::uint8_t>;

template <class T>
inline constexpr VARTYPE scalar_vartype = std::same_as<T, std::int32_t>    ? VT_I4
                                          : std::same_as<T, std::uint32_t> ? VT_UI4
                                                                           : VT_UI1;

template <Interface I>
inline constexpr VARTYPE interface_vartype =
    std::derived_from<I, IDispatch> ? VT_DISPATCH : VT_UNKNOWN;

// ---- Incoming arguments: load(VARIANT) converts, get() hands the value to the member. The
// holder keeps whatever the value needs (a converted string, a queried interface) alive until
// the member returns.

template <class T>
struct InArgument {
  static constexpr bool supported = false;
};

template <DispatchScalar T>
struct InArgument<T> {
  static constexpr bool supported = true;
  static constexpr VARTYPE vartype = scalar_vartype<T>;
  T value{};
  HRESULT load(const VARIANT& v) {
    VARIANT converted;
    const HRESULT hr = change_type(v, vartype, converted);
    if (succeeded(hr)) value = *converted.get_if<T>();
    return hr;
  }
  T get() const { return value; }
};

template <class T>
requires std::is_enum_v<T>
struct InArgument<T> {
  static constexpr bool supported = true;
  static constexpr VARTYPE vartype = VT_I4;
  T value{};
  HRESULT load(const VARIANT& v) {
    VARIANT converted;
    const HRESULT hr = change_type(v, VT_I4, converted);
    if (succeeded(hr)) value = static_cast<T>(*converted.get_if<std::int32_t>());
    return hr;
  }
  T get() const { return value; }
};

template <class T>
requires std::same_as<T, BSTR> || std::same_as<T, const OLECHAR*>
struct InArgument<T> {
  static constexpr bool supported = true;
  static constexpr VARTYPE vartype = VT_BSTR;
  // A string argument is handed on as it came; only another type is converted into a copy.
  const Bstr* text = nullptr;
  VARIANT converted;
  HRESULT load(const VARIANT& v) {
    text = v.get_if<Bstr>();
    if (text) return S_OK;
    const HRESULT hr = change_type(v, VT_BSTR, converted);
    if (succeeded(hr)) text = converted.get_if<Bstr>();
    return hr;
  }
  T get() const { return text->get(); }
};

template <Interface I>
struct InArgument<I*> {
  static constexpr bool supported = true;
  static constexpr VARTYPE vartype = interface_vartype<I>;
  ComPtr<I> object;
  HRESULT load(const VARIANT& v) {
    IUnknown* given = nullptr;
    if (auto* unknown = v.get_if<ComPtr<IUnknown>>()) {
      given = unknown->get();
    } else if (auto* dispatch = v.get_if<ComPtr<IDispatch>>()) {
      given = dispatch->get();
    } else {
      return DISP_E_TYPEMISMATCH;
    }
    if (!given) return S_OK;
    if (failed(given->QueryInterface(I::iid, object.put_void()))) return DISP_E_TYPEMISMATCH;
    return S_OK;
  }
  I* get() const { return object.get(); }
};

template <>
struct InArgument<VARIANT> {
  static constexpr bool supported = true;
  static constexpr VARTYPE vartype = VT_VARIANT;
  const VARIANT* given = nullptr;
  HRESULT load(const VARIANT& v) {
    given = &v;
    return S_OK;
  }
  VARIANT get() const { return *given; }
};

template <>
struct InArgument<const VARIANT&> {
  static constexpr bool supported = true;
  static constexpr VARTYPE vartype = VT_VARIANT;
  const VARIANT* given = nullptr;
  HRESULT load(const VARIANT& v) {
    given = &v;
    return S_OK;
  }
  const VARIANT& get() const { return *given; }
};

template <>
struct InArgument<SAFEARRAY*> {
  static constexpr bool supported = true;
  static constexpr VARTYPE vartype = VT_ARRAY;
  SAFEARRAY* array = nullptr;
  HRESULT load(const VARIANT& v) {
    const SafeArray* held = v.get_if<SafeArray>();
    if (!held) return DISP_E_TYPEMISMATCH;
    array = held->get();
    return S_OK;
  }
  SAFEARRAY* get() const { return array; }
};

// ---- Out-parameters: slot() is what the member writes through, result() the VARIANT made of
// what it wrote.

template <class T>
struct OutArgument {
  static constexpr bool supported = false;
};

template <DispatchScalar T>
struct OutArgument<T*> {
  static constexpr bool supported = true;
  static constexpr VARTYPE vartype = scalar_vartype<T>;
  T value{};
  T* slot() { return &value; }
  VARIANT result() { return VARIANT(value); }
};

template <class T>
requires std::is_enum_v<T>
struct OutArgument<T*> {
  static constexpr bool supported = true;
  static constexpr VARTYPE vartype = VT_I4;
  T value{};
  T* slot() { return &value; }
  VARIANT result() { return VARIANT(static_cast<std::int32_t>(value)); }
};

template <>
struct OutArgument<BSTR*> {
  static constexpr bool supported = true;
  static constexpr VARTYPE vartype = VT_BSTR;
  Bstr value;
  BSTR* slot() { return value.put(); }
  VARIANT result() { return VARIANT(std::move(value)); }
};

template <Interface I>
struct OutArgument<I**> {
  static constexpr bool supported = true;
  static constexpr VARTYPE vartype = interface_vartype<I>;
  ComPtr<I> value;
  I** slot() { return value.put(); }
  VARIANT result() { return VARIANT(std::move(value)); }
};

template <>
struct OutArgument<VARIANT*> {
  static constexpr bool supported = true;
  static constexpr VARTYPE vartype = VT_VARIANT;
  VARIANT value;
  VARIANT* slot() { return &value; }
  VARIANT result() { return std::move(value); }
};

// ---- Outgoing arguments: the VARIANT a typed value travels as.

template <class T>
struct EventArgument {
  static constexpr bool supported = false;
};

template <DispatchScalar T>
struct EventArgument<T> {
  static constexpr bool supported = true;
  static VARIANT make(T value) { return VARIANT(value); }
};

template <class T>
requires std::is_enum_v<T>
struct EventArgument<T> {
  static constexpr bool supported = true;
  static VARIANT make(T value) { return VARIANT(static_cast<std::int32_t>(value)); }
};

// A BSTR argument is read by its length prefix; plain text may be given as a string view.
template <class T>
requires std::same_as<T, BSTR> || std::same_as<T, const OLECHAR*>
struct EventArgument<T> {
  static constexpr bool supported = true;
  static VARIANT make(BSTR text) { return VARIANT(Bstr(bstr_view(text))); }
  static VARIANT make(const Bstr& text) { return VARIANT(text); }
  static VARIANT make(std::u16string_view text) { return VARIANT(text); }
};

template <Interface I>
struct EventArgument<I*> {
  static constexpr bool supported = true;
  static VARIANT make(I* object) { return VARIANT(ComPtr<I>::share(object)); }
  static VARIANT make(const ComPtr<I>& object) { return VARIANT(object); }
};

template <class T>
requires std::same_as<T, VARIANT> || std::same_as<T, const VARIANT&>
struct EventArgument<T> {
  static constexpr bool supported = true;
  static VARIANT make(const VARIANT& value) { return value; }
};

template <>
struct EventArgument<SAFEARRAY*> {
  static constexpr bool supported = true;
  static VARIANT make(SAFEARRAY* array) {
    SafeArray copy;
    SafeArrayCopy(array, copy.put());
    return VARIANT(std::move(copy));
  }
  static VARIANT make(const SafeArray& array) { return VARIANT(array); }
};

// ---- The shape of a member: HRESULT (C::*)(P...), split into the arguments a caller passes and
// the trailing out-parameter, if any.

template <class M>
struct MemberSignature {
  static constexpr bool valid = false;
};

template <class C, class... P>
struct MemberSignature<HRESULT (C::*)(P...)> {
  static constexpr bool valid = true;
  using Class = C;
  using Parameters = std::tuple<P...>;
  static constexpr std::size_t parameter_count = sizeof...(P);
  using Last =
      std::tuple_element_t<(sizeof...(P) > 0 ? sizeof...(P) - 1 : 0), std::tuple<P..., void>>;
  static constexpr bool has_out = sizeof...(P) > 0 && OutArgument<Last>::supported;
  static constexpr std::size_t in_count = sizeof...(P) - (has_out ? 1 : 0);
  template <std::size_t I>
  using In = std::tuple_element_t<I, Parameters>;
};

template <class C, class... P>
struct MemberSignature<HRESULT (C::*)(P...) noexcept> : MemberSignature<HRESULT (C::*)(P...)> {};

template <class Signature, std::size_t... I>
constexpr bool in_arguments_supported(std::index_sequence<I...>) {
  return (InArgument<typename Signature::template In<I>>::supported && ...);
}

template <class Signature, std::size_t... I>
constexpr bool event_arguments_supported(std::index_sequence<I...>) {
  return (EventArgument<typename Signature::template In<I>>::supported && ...);
}

}  // namespace com::detail
