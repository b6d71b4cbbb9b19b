#pragma once
// The type library of an interface: one table per dispatch interface listing each member's name,
// dispatch ID, kind (method, property get, property put), argument names and types and result
// type. Rows are made from member-function pointers, so the types are read off the C++
// declaration and the marshalling is generated, never written twice:
//
//   struct ICounter : IDispatch {
//     static constexpr IID iid = make_guid("{...}");
//     using Base = IDispatch;
//     // The table of this interface; DispatchTable checks that it names this interface's IID.
//     static const DispatchTable& dispatch_table();
//     virtual HRESULT Add(std::int32_t amount, std::int32_t* total) = 0;
//     virtual HRESULT get_Name(BSTR* name) = 0;
//   };
//   const DispatchTable& ICounter::dispatch_table() {
//     static const DispatchTable table(iid, "ICounter", {
//         dispatch_method<&ICounter::Add>(1, "Add", {"amount"}),
//         dispatch_property_get<&ICounter::get_Name>(2, "Name"),
//     });
//     return table;
//   }
//
// Every interface names its table through that static member, dispatch_table(); an interface
// that extends a dispatch interface builds its table on the base's (the DispatchTable constructor
// that takes a base). Dispatch<I> (dispatch_object.h) answers IDispatch from it; fire
// (dispatch_fire.h) and DispatchSink (dispatch_sink.h) use it for outgoing interfaces. EnumTable
// (enum_table.h) holds the named constants of the type library's enumerations. Tables are built
// once, on first use, and never change; a table that contradicts itself stops the program at that
// moment, since it is a mistake in the source, not in any input.

#include <concepts>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <span>
#include <string>
#include <string_view>
#include <typeindex>
#include <typeinfo>
#include <utility>
#include <vector>

#include "platform/com/dispatch.h"
#include "platform/com/dispatch_arguments.h"
#include "platform/com/guid.h"
#include "platform/com/hresult.h"
#include "platform/com/unknown.h"
#include "platform/com/variant.h"
#include "platform/com/vartype.h"

namespace com {

enum class DispatchKind : std::uint16_t {
  method = DISPATCH_METHOD,
  property_get = DISPATCH_PROPERTYGET,
  property_put = DISPATCH_PROPERTYPUT,
};

struct DispatchArgument {
  std::string name;  // empty for the unnamed value of a property put
  VARTYPE type;
};

// One row of a table. Made by dispatch_method, dispatch_property_get and dispatch_property_put.
class DispatchMember {
 public:
  // What a call came to: refused_argument is true when an argument could not be converted (the
  // member was not called), false when hr is the member's own answer.
  struct Outcome {
    HRESULT hr;
    bool refused_argument;
  };
  // Converts params->rgvarg (already checked to hold arguments().size() values), calls the
  // member on self and stores its out-value in *result when result is given.
  using Call = Outcome (*)(IDispatch* self, const DISPPARAMS& params, VARIANT* result,
                           std::uint32_t* arg_error);

  DispatchMember(DISPID id, std::string_view name, DispatchKind kind,
                 std::vector<DispatchArgument> arguments, VARTYPE result_type, Call call,
                 std::type_index key);

  DISPID id() const noexcept { return id_; }
  const std::string& name() const noexcept { return name_; }
  DispatchKind kind() const noexcept { return kind_; }
  std::span<const DispatchArgument> arguments() const noexcept { return arguments_; }
  // VT_EMPTY when the member answers nothing but its status.
  VARTYPE result_type() const noexcept { return result_type_; }

  Outcome call(IDispatch* self, const DISPPARAMS& params, VARIANT* result,
               std::uint32_t* arg_error) const {
    return call_(self, params, result, arg_error);
  }
  // Names the C++ member the row was made from (see DispatchTable::find<Member>).
  std::type_index key() const noexcept { return key_; }

 private:
  DISPID id_;
  std::string name_;
  DispatchKind kind_;
  std::vector<DispatchArgument> arguments_;
  VARTYPE result_type_;
  Call call_;
  std::type_index key_;
};

class DispatchTable {
 public:
  DispatchTable(const IID& iid, std::string_view name,
                std::initializer_list<DispatchMember> members);
  // The base's rows first, then these: for an interface that extends another dispatch interface.
  DispatchTable(const IID& iid, std::string_view name, const DispatchTable& base,
                std::initializer_list<DispatchMember> members);

  const IID& iid() const noexcept { return iid_; }
  const std::string& name() const noexcept { return name_; }
  std::span<const DispatchMember> members() const noexcept { return members_; }

  // The row with this ID and kind, or null.
  const DispatchMember* find(DISPID id, DispatchKind kind) const noexcept;
  // The ID of the member called name (case-insensitive), or DISPID_UNKNOWN.
  DISPID find_id(std::u16string_view name) const noexcept;
  DISPID find_id(std::string_view name) const noexcept;
  // The row made from Member, or null.
  template <auto Member>
  const DispatchMember* find() const noexcept {
    return find(std::type_index(typeid(MemberKey<Member>)));
  }

  // IDispatch::GetIDsOfNames and IDispatch::Invoke over this table; self is the object, as the
  // interface the table describes. The contracts are those of IDispatch (dispatch.h), with:
  //   - DISP_E_MEMBERNOTFOUND for an ID without a row of a kind that flags allow (a caller that
  //     gives METHOD | PROPERTYGET gets the method if there is one, else the getter);
  //   - DISP_E_NONAMEDARGS for named arguments, except the one DISPID_PROPERTYPUT value of a
  //     property put (which may also be passed unnamed);
  //   - DISP_E_BADPARAMCOUNT unless exactly the member's arguments are given;
  //   - DISP_E_TYPEMISMATCH (DISP_E_OVERFLOW for a number out of range) with *arg_error set to
  //     the index in rgvarg of the first argument that does not convert to its declared type;
  //   - the member's own failure as DISP_E_EXCEPTION when exception is given (its scode holds
  //     the failure, its source the table's name), else unchanged; *result is written only on
  //     success, VT_EMPTY for a member without a result.
  HRESULT get_ids_of_names(const IID& riid, const OLECHAR* const* names, std::uint32_t count,
                           DISPID* ids) const noexcept;
  HRESULT invoke(IDispatch* self, DISPID member, const IID& riid, std::uint16_t flags,
                 DISPPARAMS* params, VARIANT* result, EXCEPINFO* exception,
                 std::uint32_t* arg_error) const noexcept;

  template <auto Member>
  struct MemberKey {};

 private:
  const DispatchMember* find(std::type_index key) const noexcept;
  void add(const DispatchMember& member);

  IID iid_;
  std::string name_;
  std::vector<DispatchMember> members_;
};

template <class I>
concept DispatchInterface = Interface<I> && std::derived_from<I, IDispatch> && requires {
  { I::dispatch_table() } -> std::same_as<const DispatchTable&>;
};

namespace detail {

[[noreturn]] void dispatch_table_mismatch(const IID& wanted, const DispatchTable& found);

template <auto Member, std::size_t... I>
DispatchMember::Outcome call_member(IDispatch* self, const DISPPARAMS& params, VARIANT* result,
                                    std::uint32_t* arg_error, std::index_sequence<I...>) {
  using Signature = MemberSignature<decltype(Member)>;
  using Class = typename Signature::Class;
  constexpr std::size_t n = sizeof...(I);
  std::tuple<InArgument<typename Signature::template In<I>>...> arguments;
  HRESULT hr = S_OK;
  std::uint32_t refused = 0;
  // rgvarg holds the last argument first, so the k-th argument is rgvarg[n - 1 - k].
  const bool loaded = ((hr = std::get<I>(arguments).load(params.rgvarg[n - 1 - I]),
                        refused = static_cast<std::uint32_t>(n - 1 - I), succeeded(hr)) &&
                       ...);
  if (!loaded) {
    if (arg_error) *arg_error = refused;
    if (hr != DISP_E_OVERFLOW && hr != E_OUTOFMEMORY) hr = DISP_E_TYPEMISMATCH;
    return {hr, true};
  }
  auto* object = static_cast<Class*>(self);
  if constexpr (Signature::has_out) {
    OutArgument<typename Signature::Last> out;
    hr = (object->*Member)(std::get<I>(arguments).get()..., out.slot());
    if (succeeded(hr) && result) *result = out.result();
  } else {
    hr = (object->*Member)(std::get<I>(arguments).get()...);
    if (succeeded(hr) && result) result->clear();
  }
  return {hr, false};
}

template <auto Member>
DispatchMember::Outcome call_member(IDispatch* self, const DISPPARAMS& params, VARIANT* result,
                                    std::uint32_t* arg_error) {
  using Signature = MemberSignature<decltype(Member)>;
  return call_member<Member>(self, params, result, arg_error,
                             std::make_index_sequence<Signature::in_count>());
}

template <class Signature, std::size_t... I>
std::vector<DispatchArgument> describe_arguments(const std::string_view* names,
                                                 std::index_sequence<I...>) {
  return {DispatchArgument{std::string(names ? names[I] : std::string_view()),
                           InArgument<typename Signature::template In<I>>::vartype}...};
}

template <auto Member>
DispatchMember make_member(DISPID id, std::string_view name, DispatchKind kind,
                           const std::string_view* argument_names) {
  using Signature = MemberSignature<decltype(Member)>;
  static_assert(Signature::valid,
                "a dispatch table row needs a member function pointer HRESULT (I::*)(...)");
  static_assert(std::derived_from<typename Signature::Class, IDispatch>,
                "a dispatch table row must name a member of an interface that extends IDispatch");
  static_assert(in_arguments_supported<Signature>(std::make_index_sequence<Signature::in_count>()),
                "a parameter type has no VARIANT form (see dispatch_arguments.h); only the last "
                "parameter may be an out-parameter");
  VARTYPE result_type = VT_EMPTY;
  if constexpr (Signature::has_out) result_type = OutArgument<typename Signature::Last>::vartype;
  return DispatchMember(id, name, kind,
                        describe_arguments<Signature>(
                            argument_names, std::make_index_sequence<Signature::in_count>()),
                        result_type, &call_member<Member>,
                        std::type_index(typeid(DispatchTable::MemberKey<Member>)));
}

}  // namespace detail

// A method row; argument names are given for the arguments a caller passes, in declaration
// order (a trailing out-parameter is the result and has none).
template <auto Member, std::size_t N>
DispatchMember dispatch_method(DISPID id, std::string_view name,
                               const std::string_view (&argument_names)[N]) {
  static_assert(N == detail::MemberSignature<decltype(Member)>::in_count,
                "dispatch_method: one argument name for each parameter but the out-parameter");
  return detail::make_member<Member>(id, name, DispatchKind::method, argument_names);
}
template <auto Member>
DispatchMember dispatch_method(DISPID id, std::string_view name) {
  static_assert(detail::MemberSignature<decltype(Member)>::in_count == 0,
                "dispatch_method: name the arguments of a member that takes any");
  return detail::make_member<Member>(id, name, DispatchKind::method, nullptr);
}

// A property getter row: the member's out-parameter is the property's value; an indexed
// property names its index arguments.
template <auto Member, std::size_t N>
DispatchMember dispatch_property_get(DISPID id, std::string_view name,
                                     const std::string_view (&argument_names)[N]) {
  using Signature = detail::MemberSignature<decltype(Member)>;
  static_assert(Signature::has_out, "dispatch_property_get: the getter needs an out-parameter");
  static_assert(N == Signature::in_count,
                "dispatch_property_get: one argument name for each index parameter");
  return detail::make_member<Member>(id, name, DispatchKind::property_get, argument_names);
}
template <auto Member>
DispatchMember dispatch_property_get(DISPID id, std::string_view name) {
  using Signature = detail::MemberSignature<decltype(Member)>;
  static_assert(Signature::has_out, "dispatch_property_get: the getter needs an out-parameter");
  static_assert(Signature::in_count == 0,
                "dispatch_property_get: name the index arguments of an indexed property");
  return detail::make_member<Member>(id, name, DispatchKind::property_get, nullptr);
}

// A property setter row: the member's last parameter is the new value (unnamed); an indexed
// property names its index arguments before it.
template <auto Member, std::size_t N>
DispatchMember dispatch_property_put(DISPID id, std::string_view name,
                                     const std::string_view (&index_names)[N]) {
  using Signature = detail::MemberSignature<decltype(Member)>;
  static_assert(!Signature::has_out && Signature::in_count == N + 1,
                "dispatch_property_put: the setter takes its index arguments, then the value");
  std::string_view names[N + 1];
  for (std::size_t i = 0; i < N; ++i)
    names[i] = index_names[i];
  return detail::make_member<Member>(id, name, DispatchKind::property_put, names);
}
template <auto Member>
DispatchMember dispatch_property_put(DISPID id, std::string_view name) {
  using Signature = detail::MemberSignature<decltype(Member)>;
  static_assert(!Signature::has_out && Signature::in_count == 1,
                "dispatch_property_put: the setter takes exactly the value");
  return detail::make_member<Member>(id, name, DispatchKind::property_put, nullptr);
}

// The table of I, checked to describe I and not a base whose dispatch_table() I inherited.
template <DispatchInterface I>
const DispatchTable& dispatch_table_of() {
  const DispatchTable& table = I::dispatch_table();
  if (table.iid() != I::iid) detail::dispatch_table_mismatch(I::iid, table);
  return table;
}

}  // namespace com
