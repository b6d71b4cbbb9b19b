#pragma once
// The listening side of an outgoing interface. An outgoing interface is declared as a C++
// interface that extends IDispatch, with typed members and a dispatch table like any dual
// interface; its source calls every sink through IDispatch::Invoke (fire, dispatch_fire.h), so
// that any IDispatch can listen. A C++ listener derives from DispatchSink<IEvents> and overrides
// the typed members; an incoming Invoke becomes the typed virtual call, with its arguments
// converted as the table says. QueryInterface answers IEvents, IDispatch and IUnknown, and the
// further interfaces named after IEvents.
//
//   class ProgressListener final : public com::DispatchSink<IMIDIAsyncCommandEvents> {
//     HRESULT Progress(std::int32_t percent) override;
//     ...
//   };
//   auto listener = com::make<ProgressListener>();

#include "platform/com/dispatch_object.h"
#include "platform/com/dispatch_table.h"
#include "platform/com/object.h"
#include "platform/com/unknown.h"

namespace com {

template <DispatchInterface Events, Interface... More>
using DispatchSink = Object<Dispatch<Events>, More...>;

}  // namespace com
