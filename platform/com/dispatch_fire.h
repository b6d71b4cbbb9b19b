#pragma once
// The source side of an outgoing interface: calling a sink through IDispatch::Invoke with typed
// values. fire<&IEvents::Member>(sink, args...) converts each value to the VARIANT its declared
// parameter type names (dispatch_arguments.h), puts them in the platform's order (last argument
// first), takes the dispatch ID from IEvents' table and answers Invoke's result. EventCall
// converts once and delivers the same arguments to many sinks.
//
//   com::fire<&IMIDITrackEvents::EventAdded>(sink, event_id, channel);

#include <array>
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <tuple>
#include <type_traits>
#include <utility>

#include "platform/com/com_ptr.h"
#include "platform/com/dispatch.h"
#include "platform/com/dispatch_arguments.h"
#include "platform/com/dispatch_table.h"
#include "platform/com/hresult.h"
#include "platform/com/unknown.h"
#include "platform/com/variant.h"

namespace com {

namespace detail {

[[noreturn]] void event_not_in_table(const DispatchTable& table);

}  // namespace detail

// One call of the outgoing member Member, its arguments converted when it is made. Sinks get
// the arguments read-only (the rules of DISPPARAMS), so every sink sees the same values.
template <auto Member>
class EventCall {
  using Signature = detail::MemberSignature<decltype(Member)>;
  static_assert(Signature::valid, "EventCall: Member must be HRESULT (IEvents::*)(...)");
  using Events = typename Signature::Class;
  static_assert(DispatchInterface<Events>,
                "EventCall: the member's interface needs a dispatch_table() (dispatch_table.h)");
  static_assert(!Signature::has_out, "EventCall: an outgoing member has no out-parameter");
  static_assert(detail::event_arguments_supported<Signature>(
                    std::make_index_sequence<Signature::parameter_count>()),
                "EventCall: a parameter type has no VARIANT form (see dispatch_arguments.h)");
  static constexpr std::size_t count = Signature::parameter_count;

 public:
  template <class... Args>
  requires(sizeof...(Args) == count) explicit EventCall(Args&&... args)
      : arguments_(reversed(std::forward_as_tuple(std::forward<Args>(args)...),
                            std::make_index_sequence<count>())) {}

  // The member's dispatch ID, from its interface's table. A member without a row stops the
  // program the first time it is fired: the table and the interface disagree in the source.
  static DISPID id() {
    static const DISPID found = [] {
      const DispatchTable& table = dispatch_table_of<Events>();
      const DispatchMember* row = table.template find<Member>();
      if (!row) detail::event_not_in_table(table);
      return row->id();
    }();
    return found;
  }

  // Invoke on sink as a method call, answering Invoke's result; E_POINTER for a null sink.
  HRESULT invoke(IDispatch* sink) {
    if (!sink) return E_POINTER;
    DISPPARAMS params;
    params.rgvarg = count > 0 ? arguments_.data() : nullptr;
    params.cArgs = static_cast<std::uint32_t>(count);
    return sink->Invoke(id(), GUID_NULL, 0, DISPATCH_METHOD, &params, nullptr, nullptr, nullptr);
  }
  // For a sink held as IUnknown: asks it for IDispatch first (E_NOINTERFACE when it has none).
  HRESULT invoke(IUnknown* sink) {
    if (!sink) return E_POINTER;
    ComPtr<IDispatch> dispatch;
    if (HRESULT hr = sink->QueryInterface(IDispatch::iid, dispatch.put_void()); failed(hr)) {
      return hr;
    }
    return invoke(dispatch.get());
  }
  template <Interface S>
  HRESULT invoke(const ComPtr<S>& sink) {
    if constexpr (std::derived_from<S, IDispatch>) {
      return invoke(static_cast<IDispatch*>(sink.get()));
    } else {
      return invoke(static_cast<IUnknown*>(sink.get()));
    }
  }

 private:
  template <class Tuple, std::size_t... K>
  static std::array<VARIANT, count> reversed(Tuple&& args, std::index_sequence<K...>) {
    return {detail::EventArgument<typename Signature::template In<count - 1 - K>>::make(
        std::get<count - 1 - K>(std::move(args)))...};
  }

  std::array<VARIANT, count> arguments_;
};

// Calls Member on one sink (an IDispatch*, IUnknown*, an outgoing interface pointer or a ComPtr
// of one): EventCall<Member>(args...).invoke(sink).
template <auto Member, class Sink, class... Args>
HRESULT fire(Sink&& sink, Args&&... args) {
  return EventCall<Member>(std::forward<Args>(args)...).invoke(std::forward<Sink>(sink));
}

}  // namespace com
