#pragma once
// The connection point of the component's outgoing interface on a folder or a file, with typed
// senders. Events are fired on the host's thread only.

#include <cstdint>
#include <string_view>

#include "handsetlink/handset_link.h"
#include "platform/com/connection_point.h"
#include "platform/com/dispatch_fire.h"

namespace handsetlink {

class EventSource {
 public:
  explicit EventSource(com::ConnectionPointFor<IHandsetLinkEvents>& point) : point_(point) {}

  void ItemFound(IHandsetItem* item) { Fire<&IHandsetLinkEvents::ItemFound>(item); }
  void Progress(std::int32_t done, std::int32_t total) {
    Fire<&IHandsetLinkEvents::Progress>(done, total);
  }
  void ListingDone(com::HRESULT status) { Fire<&IHandsetLinkEvents::ListingDone>(status); }
  void TransferFailed(com::HRESULT status, std::u16string_view text) {
    Fire<&IHandsetLinkEvents::TransferFailed>(status, text);
  }
  void ItemRefused(std::u16string_view name, std::u16string_view reason) {
    Fire<&IHandsetLinkEvents::ItemRefused>(name, reason);
  }

 private:
  template <auto Member, class... Args>
  void Fire(const Args&... args) {
    if (point_.connection_count() == 0) return;
    com::EventCall<Member> call(args...);
    point_.deliver([&call](com::IDispatch* sink) { return call.invoke(sink); });
  }

  com::ConnectionPointFor<IHandsetLinkEvents>& point_;
};

}  // namespace handsetlink
