/*
 * Makes late-bound calls on an IDispatch and, on the other side, receives them. Invoke() resolves
 * a name to a dispatch ID, calls it and leaves any failure in the Outcome; Get(), Call() and Put()
 * pass that Outcome through Expect(), which records a test failure for anything but S_OK.
 * NamedCallSink goes the opposite way: it turns an incoming ID back into a name from its table and
 * appends the call to the shared log.
 */
#include "tests/tonebase/frame/late_bound.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "platform/com/utf16.h"

namespace frame_test {

Outcome Invoke(com::IDispatch* object, std::string_view name, std::uint16_t flags,
               std::vector<com::VARIANT> arguments) {
  Outcome outcome;
  // A null object becomes an ordinary failure code, so a test whose earlier step returned nothing
  // gets a message and not a crash.
  if (!object) {
    outcome.hr = com::E_POINTER;
    return outcome;
  }
  const std::u16string wide = com::to_utf16(name);
  const com::OLECHAR* names[] = {wide.c_str()};
  com::DISPID id = com::DISPID_UNKNOWN;
  outcome.hr = object->GetIDsOfNames(com::GUID{}, names, 1, 0, &id);
  if (com::failed(outcome.hr)) return outcome;
  // Invoke expects the last argument first: (3, 480, 60) is sent as 60, 480, 3.
  std::reverse(arguments.begin(), arguments.end());
  com::DISPID named_put = com::DISPID_PROPERTYPUT;
  com::DISPPARAMS params;
  params.rgvarg = arguments.data();
  params.cArgs = static_cast<std::uint32_t>(arguments.size());
  // In a property put the new value must be a named argument with the ID DISPID_PROPERTYPUT.
  // params only points at named_put, which therefore has to live until the call returns.
  if (flags == com::DISPATCH_PROPERTYPUT) {
    params.rgdispidNamedArgs = &named_put;
    params.cNamedArgs = 1;
  }
  com::EXCEPINFO exception;
  std::uint32_t arg_error = 0;
  outcome.hr =
      object->Invoke(id, com::GUID{}, 0, flags, &params, &outcome.result, &exception, &arg_error);
  // Only this result says that the exception record was filled in; otherwise scode stays S_OK.
  if (outcome.hr == com::DISP_E_EXCEPTION) outcome.scode = exception.scode;
  return outcome;
}

namespace {

com::VARIANT Expect(Outcome outcome, std::string_view name) {
  EXPECT_EQ(outcome.hr, com::S_OK) << name << ": " << com::describe_hresult(outcome.hr)
                                   << " (member: " << com::describe_hresult(outcome.scode) << ")";
  return std::move(outcome.result);
}

}  // namespace

com::VARIANT Get(com::IDispatch* object, std::string_view name) {
  return Expect(Invoke(object, name, com::DISPATCH_PROPERTYGET), name);
}

com::VARIANT Call(com::IDispatch* object, std::string_view name,
                  std::vector<com::VARIANT> arguments) {
  return Expect(Invoke(object, name, com::DISPATCH_METHOD, std::move(arguments)), name);
}

void Put(com::IDispatch* object, std::string_view name, com::VARIANT value) {
  std::vector<com::VARIANT> arguments;
  arguments.push_back(std::move(value));
  Expect(Invoke(object, name, com::DISPATCH_PROPERTYPUT, std::move(arguments)), name);
}

com::ComPtr<com::IDispatch> ObjectOf(const com::VARIANT& value) {
  if (const auto* dispatch = value.get_if<com::ComPtr<com::IDispatch>>()) return *dispatch;
  // A result typed as plain IUnknown is asked for its IDispatch, so callers need not know which of
  // the two a member returns.
  if (const auto* unknown = value.get_if<com::ComPtr<com::IUnknown>>(); unknown && *unknown)
    return unknown->query<com::IDispatch>();
  return nullptr;
}

// Widens the integer types accepted here to one, so a test can compare with 90 whether the member
// returned a byte or a 32-bit number.
std::int64_t NumberOf(const com::VARIANT& value) {
  if (const auto* n = value.get_if<std::int32_t>()) return *n;
  if (const auto* n = value.get_if<std::uint32_t>()) return *n;
  if (const auto* n = value.get_if<std::uint8_t>()) return *n;
  ADD_FAILURE() << "not a number: " << value;
  return -1;
}

com::HRESULT NamedCallSink::GetTypeInfoCount(std::uint32_t* count) {
  if (!count) return com::E_POINTER;
  *count = 0;
  return com::S_OK;
}

com::HRESULT NamedCallSink::GetTypeInfo(std::uint32_t, com::LCID, com::ITypeInfo** out) {
  if (out) *out = nullptr;
  return com::E_NOTIMPL;
}

// The sink is called by ID, so it resolves no names.
com::HRESULT NamedCallSink::GetIDsOfNames(const com::IID&, const com::OLECHAR* const*,
                                          std::uint32_t, com::LCID, com::DISPID*) {
  return com::E_NOTIMPL;
}

com::HRESULT NamedCallSink::Invoke(com::DISPID member, const com::IID&, com::LCID,
                                   std::uint16_t flags, com::DISPPARAMS* params, com::VARIANT*,
                                   com::EXCEPINFO*, std::uint32_t*) {
  // An ID that is not a method of the table is refused and leaves no line in the log.
  const com::DispatchMember* row = events_.find(member, com::DispatchKind::method);
  if (!row || flags != com::DISPATCH_METHOD || !params) return com::DISP_E_MEMBERNOTFOUND;
  std::string call = row->name() + "(";
  // The last argument comes first in rgvarg.
  for (std::uint32_t i = params->cArgs; i-- > 0;) {
    const com::VARIANT& argument = params->rgvarg[i];
    const bool is_object = argument.get_if<com::ComPtr<com::IUnknown>>() ||
                           argument.get_if<com::ComPtr<com::IDispatch>>();
    call += is_object ? std::string("object") : std::to_string(NumberOf(argument));
    if (i > 0) call += ",";
  }
  log_->push_back(call + ")");
  return com::S_OK;
}

void* NamedCallSink::find_interface(const com::IID& riid) {
  // The IID is known only at run time, from the table. A plain IDispatch pointer can answer for it
  // because a dispatch-only interface adds no functions of its own.
  if (riid == events_.iid()) return static_cast<com::IDispatch*>(this);
  return Object::find_interface(riid);
}

}  // namespace frame_test
