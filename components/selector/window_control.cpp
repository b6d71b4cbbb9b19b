/*
 * Reads a window's channel, track and mute state from a host object, choosing the route by which
 * interface the object answers. IDispatch comes first and is final: an object that has it but
 * gives no usable channel is refused, without trying the grid interface. Values gather in a local
 * state that is copied out only on success, so a failure leaves the caller's state as it was.
 */
#include "components/selector/window_control.h"

#include <string>

#include "grid/grid_ctrl.h"
#include "platform/com/com_ptr.h"
#include "platform/com/dispatch.h"
#include "platform/com/guid.h"
#include "platform/com/variant.h"
#include "platform/com/vartype.h"

namespace selector {

namespace {

// The value of the member called name, asked for as a method or a property without arguments,
// converted to to. Empty when the control has no such member, the call fails or the answer does
// not convert.
std::optional<com::VARIANT> CallByName(com::IDispatch& control, const char16_t* name,
                                       com::VARTYPE to) {
  com::DISPID id = com::DISPID_UNKNOWN;
  const com::OLECHAR* names[] = {name};
  if (com::failed(control.GetIDsOfNames(com::GUID_NULL, names, 1, 0, &id))) return std::nullopt;
  com::DISPPARAMS no_arguments;
  com::VARIANT result;
  // Both flags are passed so that the member answers whether the control exposes it as a method or
  // as a property.
  if (com::failed(control.Invoke(id, com::GUID_NULL, 0,
                                 com::DISPATCH_METHOD | com::DISPATCH_PROPERTYGET, &no_arguments,
                                 &result, nullptr, nullptr)))
    return std::nullopt;
  com::VARIANT converted;
  if (com::failed(com::change_type(result, to, converted))) return std::nullopt;
  return converted;
}

std::optional<std::int32_t> ReadInt(com::IDispatch& control, const char16_t* name) {
  const std::optional<com::VARIANT> value = CallByName(control, name, com::VT_I4);
  if (!value) return std::nullopt;
  // The pointer is not null here, because CallByName answers a value only after converting it to
  // VT_I4.
  return *value->get_if<std::int32_t>();
}

}  // namespace

com::HRESULT ReadWindowControl(com::IUnknown* control, WindowControlState* state) {
  if (!control || !state) return com::E_POINTER;
  com::ComPtr<com::IDispatch> named;
  // The result code is not needed; an empty pointer afterwards tells that the interface is absent.
  control->QueryInterface(com::IDispatch::iid, named.put_void());
  WindowControlState read;
  if (!named) {
    com::ComPtr<grid::IGridCtrl> grid;
    control->QueryInterface(grid::IGridCtrl::iid, grid.put_void());
    if (!grid) return com::E_NOINTERFACE;
    // Starts out of range, so a call that reports success without writing a channel is still
    // refused.
    std::int32_t channel = -1;
    if (com::failed(grid->GetChannel(&channel)) || channel < 0 || channel > 15)
      return com::E_INVALIDARG;
    read.channel = static_cast<std::uint8_t>(channel);
    *state = read;
    return com::S_OK;
  }
  const std::optional<std::int32_t> channel = ReadInt(*named, u"GetChannel");
  if (!channel || *channel < 0 || *channel > 15) return com::E_INVALIDARG;
  read.channel = static_cast<std::uint8_t>(*channel);
  if (const std::optional<com::VARIANT> track = CallByName(*named, u"GetTrackID", com::VT_UI4))
    read.track_id = *track->get_if<std::uint32_t>();
  // Any nonzero answer counts as on, including the -1 that automation uses for true.
  read.mute = ReadInt(*named, u"GetMute").value_or(0) != 0;
  read.solo = ReadInt(*named, u"GetSolo").value_or(0) != 0;
  *state = read;
  return com::S_OK;
}

}  // namespace selector
