/*
 * Builds the checked tables that late-bound calls are looked up in, and answers IDispatch's name
 * lookup and Invoke from them. Both constructors pass each row through add, which aborts on a
 * contradiction, so the lookups can rely on an ID having one name and a name one ID.
 * get_ids_of_names turns a name into an ID; invoke picks a row by that ID and the call's flags,
 * checks the argument list and runs the row's generated call.
 */
#include "platform/com/dispatch_table.h"

#include <cstdio>
#include <cstdlib>
#include <new>

#include "platform/com/utf16.h"

namespace com {
namespace {

// Adding 32 takes 'A' (65) to 'a' (97); characters outside A-Z come back unchanged and so must
// match exactly.
char16_t fold(char16_t c) {
  return (c >= u'A' && c <= u'Z') ? static_cast<char16_t>(c + 32) : c;
}

// Table names are ASCII; a query matches when the two are equal with A-Z and a-z taken alike.
bool same_name(std::string_view table_name, std::u16string_view query) {
  if (table_name.size() != query.size()) return false;
  for (std::size_t i = 0; i < query.size(); ++i) {
    const auto c = static_cast<unsigned char>(table_name[i]);
    if (fold(static_cast<char16_t>(c)) != fold(query[i])) return false;
  }
  return true;
}

[[noreturn]] void broken_table(const std::string& table, const std::string& problem) {
  std::fprintf(stderr, "com: dispatch table %s: %s\n", table.c_str(), problem.c_str());
  std::abort();
}

}  // namespace

DispatchMember::DispatchMember(DISPID id, std::string_view name, DispatchKind kind,
                               std::vector<DispatchArgument> arguments, VARTYPE result_type,
                               Call call, std::type_index key)
    : id_(id),
      name_(name),
      kind_(kind),
      arguments_(std::move(arguments)),
      result_type_(result_type),
      call_(call),
      key_(key) {}

DispatchTable::DispatchTable(const IID& iid, std::string_view name,
                             std::initializer_list<DispatchMember> members)
    : iid_(iid), name_(name) {
  for (const DispatchMember& member : members)
    add(member);
}

DispatchTable::DispatchTable(const IID& iid, std::string_view name, const DispatchTable& base,
                             std::initializer_list<DispatchMember> members)
    : iid_(iid), name_(name) {
  // The base's rows are copied with their IDs and keys and meet the same checks, so a new row
  // cannot replace one of them: reusing its ID and kind aborts.
  for (const DispatchMember& member : base.members())
    add(member);
  for (const DispatchMember& member : members)
    add(member);
}

// A property's getter and setter may share an ID if they have the same name. With a getter "Name"
// at ID 2, a setter "Name" at 2 is accepted; a setter "name" at 2 is refused, since that
// comparison is exact, and so is "NAME" at 3, since names of different IDs are compared without
// case.
void DispatchTable::add(const DispatchMember& member) {
  if (member.name().empty()) broken_table(name_, "a member without a name");
  for (const DispatchMember& other : members_) {
    const std::string which = "member " + member.name() + " [" + std::to_string(member.id()) + "]";
    if (other.id() == member.id() && other.kind() == member.kind()) {
      broken_table(name_, which + " repeats the ID and kind of " + other.name());
    }
    if (other.id() == member.id() && other.name() != member.name()) {
      broken_table(name_, which + " shares its ID with " + other.name());
    }
    if (other.id() != member.id() && same_name(other.name(), to_utf16(member.name()))) {
      broken_table(name_, which + " has the name of another ID");
    }
  }
  members_.push_back(member);
}

const DispatchMember* DispatchTable::find(DISPID id, DispatchKind kind) const noexcept {
  for (const DispatchMember& member : members_) {
    if (member.id() == id && member.kind() == kind) return &member;
  }
  return nullptr;
}

const DispatchMember* DispatchTable::find(std::type_index key) const noexcept {
  for (const DispatchMember& member : members_) {
    if (member.key() == key) return &member;
  }
  return nullptr;
}

DISPID DispatchTable::find_id(std::u16string_view name) const noexcept {
  for (const DispatchMember& member : members_) {
    if (same_name(member.name(), name)) return member.id();
  }
  return DISPID_UNKNOWN;
}

DISPID DispatchTable::find_id(std::string_view name) const noexcept {
  // Names are ASCII, so widening each byte is enough to compare them.
  std::u16string wide(name.begin(), name.end());
  return find_id(std::u16string_view(wide));
}

HRESULT DispatchTable::get_ids_of_names(const IID& riid, const OLECHAR* const* names,
                                        std::uint32_t count, DISPID* ids) const noexcept {
  if (riid != GUID_NULL) return DISP_E_UNKNOWNINTERFACE;
  if (!names || !ids) return E_POINTER;
  if (count == 0) return E_INVALIDARG;
  // Fills the slots first, so a later failure leaves no ID unset and the loop below can take
  // DISPID_UNKNOWN to mean not found yet.
  for (std::uint32_t i = 0; i < count; ++i)
    ids[i] = DISPID_UNKNOWN;
  ids[0] = names[0] ? find_id(std::u16string_view(names[0])) : DISPID_UNKNOWN;
  if (ids[0] == DISPID_UNKNOWN) return DISP_E_UNKNOWNNAME;
  HRESULT hr = S_OK;
  for (std::uint32_t i = 1; i < count; ++i) {
    // An argument's ID is its position, looked up in every row of the member (the getter and
    // setter of a property may name their index arguments differently).
    if (names[i]) {
      const std::u16string_view wanted(names[i]);
      for (const DispatchMember& member : members_) {
        if (member.id() != ids[0]) continue;
        const auto arguments = member.arguments();
        // The first row that knows the name decides. For a method Add with ID 1 and one argument,
        // amount, the names Add and amount give the IDs 1 and 0.
        for (std::size_t k = 0; k < arguments.size() && ids[i] == DISPID_UNKNOWN; ++k) {
          if (!arguments[k].name.empty() && same_name(arguments[k].name, wanted)) {
            ids[i] = static_cast<DISPID>(k);
          }
        }
      }
    }
    if (ids[i] == DISPID_UNKNOWN) hr = DISP_E_UNKNOWNNAME;
  }
  return hr;
}

HRESULT DispatchTable::invoke(IDispatch* self, DISPID member, const IID& riid, std::uint16_t flags,
                              DISPPARAMS* params, VARIANT* result, EXCEPINFO* exception,
                              std::uint32_t* arg_error) const noexcept {
  if (riid != GUID_NULL) return DISP_E_UNKNOWNINTERFACE;
  const DispatchMember* row = nullptr;
  if (flags & DISPATCH_METHOD) row = find(member, DispatchKind::method);
  if (!row && (flags & DISPATCH_PROPERTYGET)) row = find(member, DispatchKind::property_get);
  if (!row && (flags & DISPATCH_PROPERTYPUT)) row = find(member, DispatchKind::property_put);
  if (!row) return DISP_E_MEMBERNOTFOUND;

  static const DISPPARAMS no_arguments;
  const DISPPARAMS& given = params ? *params : no_arguments;
  if ((given.cArgs > 0 && !given.rgvarg) || given.cNamedArgs > given.cArgs ||
      (given.cNamedArgs > 0 && !given.rgdispidNamedArgs)) {
    return E_INVALIDARG;
  }
  if (given.cNamedArgs > 0) {
    // rgvarg runs backwards, so a setter's value, its last argument, is rgvarg[0] whether named or
    // not, and a single named value needs no reordering.
    const bool put_value = row->kind() == DispatchKind::property_put && given.cNamedArgs == 1 &&
                           given.rgdispidNamedArgs[0] == DISPID_PROPERTYPUT;
    if (!put_value) return DISP_E_NONAMEDARGS;
  }
  // The generated call indexes rgvarg by the declared count without checking it, so this test must
  // come first. An out-parameter is not counted: a getter without index arguments takes 0.
  if (given.cArgs != row->arguments().size()) return DISP_E_BADPARAMCOUNT;

  try {
    // The member's answer lands in a local, so the caller's *result stays as it was when the call
    // fails.
    VARIANT value;
    const DispatchMember::Outcome outcome =
        row->call(self, given, result ? &value : nullptr, arg_error);
    // A refused argument goes back as its own code, not as DISP_E_EXCEPTION, because the member
    // did not run.
    if (outcome.refused_argument) return outcome.hr;
    if (failed(outcome.hr)) {
      if (!exception) return outcome.hr;
      *exception = EXCEPINFO{};
      exception->scode = outcome.hr;
      exception->bstrSource = Bstr(to_utf16(name_));
      exception->bstrDescription = Bstr(to_utf16(describe_hresult(outcome.hr)));
      return DISP_E_EXCEPTION;
    }
    if (result) *result = std::move(value);
    return outcome.hr;
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  } catch (...) {
    // A member must not throw; if one does, its callers still get a status code.
    return E_UNEXPECTED;
  }
}

namespace detail {

void dispatch_table_mismatch(const IID& wanted, const DispatchTable& found) {
  broken_table(found.name(), "answered for interface " + format_guid(wanted) +
                                 ", which needs a dispatch_table() of its own");
}

}  // namespace detail

}  // namespace com
