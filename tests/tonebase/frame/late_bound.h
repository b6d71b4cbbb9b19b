#pragma once
// A client that knows only names, as a script would: every call goes through GetIDsOfNames and
// Invoke, and notifications arrive at a plain IDispatch that names them from the type library's
// table of the outgoing interface. No typed interface of the library is used.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/com/com_ptr.h"
#include "platform/com/dispatch.h"
#include "platform/com/dispatch_table.h"
#include "platform/com/object.h"
#include "platform/com/variant.h"

namespace frame_test {

struct Outcome {
  com::HRESULT hr = com::S_OK;  // what GetIDsOfNames or Invoke answered
  com::VARIANT result;
  com::HRESULT scode = com::S_OK;  // the member's own failure behind DISP_E_EXCEPTION
};

// Arguments in declaration order (they are reversed for Invoke here).
Outcome Invoke(com::IDispatch* object, std::string_view name, std::uint16_t flags,
               std::vector<com::VARIANT> arguments = {});

// Shorthands that record a test failure unless the call succeeds.
com::VARIANT Get(com::IDispatch* object, std::string_view name);
com::VARIANT Call(com::IDispatch* object, std::string_view name,
                  std::vector<com::VARIANT> arguments = {});
void Put(com::IDispatch* object, std::string_view name, com::VARIANT value);

// The object a result holds, or null.
com::ComPtr<com::IDispatch> ObjectOf(const com::VARIANT& value);
// A numeric result as a number (a test failure, and -1, for anything else).
std::int64_t NumberOf(const com::VARIANT& value);

// A listener for any outgoing interface described by `events`: it answers QueryInterface for
// the interface's IID and logs every call as "EventAdded(1,0)", numbers as numbers and objects
// as "object".
class NamedCallSink final : public com::Object<com::IDispatch> {
 public:
  NamedCallSink(const com::DispatchTable& events, std::shared_ptr<std::vector<std::string>> log)
      : events_(events), log_(std::move(log)) {}

  com::HRESULT GetTypeInfoCount(std::uint32_t* count) override;
  com::HRESULT GetTypeInfo(std::uint32_t, com::LCID, com::ITypeInfo** out) override;
  com::HRESULT GetIDsOfNames(const com::IID&, const com::OLECHAR* const*, std::uint32_t, com::LCID,
                             com::DISPID*) override;
  com::HRESULT Invoke(com::DISPID member, const com::IID&, com::LCID, std::uint16_t flags,
                      com::DISPPARAMS* params, com::VARIANT* result, com::EXCEPINFO*,
                      std::uint32_t*) override;

 protected:
  void* find_interface(const com::IID& riid) override;

 private:
  const com::DispatchTable& events_;
  std::shared_ptr<std::vector<std::string>> log_;
};

}  // namespace frame_test
