#include "platform/com/connection_point.h"

#include <algorithm>
#include <limits>

namespace com {

template class SnapshotEnumerator<EnumConnectionsTraits>;
template class SnapshotEnumerator<EnumConnectionPointsTraits>;

ConnectionPoint::ConnectionPoint(IConnectionPointContainer& container, const IID& outgoing)
    : container_(&container), outgoing_(outgoing) {}

ConnectionPoint::~ConnectionPoint() {
  // Released from a list that is already empty, so a sink whose destructor calls back into this
  // point finds it consistent.
  std::vector<Connection> doomed = std::move(connections_);
  connections_.clear();
}

HRESULT ConnectionPoint::QueryInterface(const IID& riid, void** object) {
  if (!object) return E_POINTER;
  if (riid == IUnknown::iid || riid == IConnectionPoint::iid) {
    *object = static_cast<IConnectionPoint*>(this);
    AddRef();
    return S_OK;
  }
  *object = nullptr;
  return E_NOINTERFACE;
}

std::uint32_t ConnectionPoint::AddRef() {
  return container_->AddRef();
}

std::uint32_t ConnectionPoint::Release() {
  // May destroy the container and this point with it: nothing of *this is touched afterwards.
  return container_->Release();
}

HRESULT ConnectionPoint::GetConnectionInterface(IID* out) {
  if (!out) return E_POINTER;
  *out = outgoing_;
  return S_OK;
}

HRESULT ConnectionPoint::GetConnectionPointContainer(IConnectionPointContainer** out) {
  if (!out) return E_POINTER;
  container_->AddRef();
  *out = container_;
  return S_OK;
}

HRESULT ConnectionPoint::Advise(IUnknown* sink, std::uint32_t* cookie) {
  if (!cookie) return E_POINTER;
  *cookie = 0;
  if (!sink) return E_POINTER;
  // A cookie is never given twice by one point; once the counter has run through every value
  // the point is as full as a point at its limit.
  if (connections_.size() >= kMaxConnections || next_cookie_ == 0) return CONNECT_E_ADVISELIMIT;
  ComPtr<IUnknown> outgoing;
  if (failed(sink->QueryInterface(outgoing_, outgoing.put_void())) || !outgoing) {
    return CONNECT_E_CANNOTCONNECT;
  }
  const std::uint32_t given = next_cookie_;
  next_cookie_ = given == std::numeric_limits<std::uint32_t>::max() ? 0 : given + 1;
  connections_.push_back(Connection{given, std::move(outgoing)});
  *cookie = given;
  return S_OK;
}

HRESULT ConnectionPoint::Unadvise(std::uint32_t cookie) {
  const auto at = find_connection(cookie);
  if (at == connections_.end()) return CONNECT_E_NOCONNECTION;
  // The sink is released only after it has left the list: its destructor may call back here.
  ComPtr<IUnknown> released = std::move(at->sink);
  connections_.erase(at);
  return S_OK;
}

HRESULT ConnectionPoint::EnumConnections(IEnumConnections** out) {
  if (!out) return E_POINTER;
  std::vector<EnumConnectionsTraits::Item> items;
  items.reserve(connections_.size());
  for (const Connection& connection : connections_)
    items.emplace_back(connection.sink, connection.cookie);
  *out = SnapshotEnumerator<EnumConnectionsTraits>::make(std::move(items)).detach();
  return S_OK;
}

std::vector<ConnectionPoint::Connection>::iterator ConnectionPoint::find_connection(
    std::uint32_t cookie) {
  const auto at = std::lower_bound(
      connections_.begin(), connections_.end(), cookie,
      [](const Connection& connection, std::uint32_t c) { return connection.cookie < c; });
  return at != connections_.end() && at->cookie == cookie ? at : connections_.end();
}

HRESULT ConnectionPoint::deliver(const std::function<HRESULT(IUnknown*)>& notify) {
  if (connections_.empty()) return S_OK;
  const ComPtr<IConnectionPointContainer> keep_alive =
      ComPtr<IConnectionPointContainer>::share(container_);
  // The walk runs over a copy holding its own references, so that sinks may change the list
  // (and drop their own connection) while they are called.
  const std::vector<Connection> listeners = connections_;
  HRESULT result = S_OK;
  for (const Connection& listener : listeners) {
    if (find_connection(listener.cookie) == connections_.end()) continue;
    result = notify(listener.sink.get());
  }
  return result;
}

HRESULT ConnectionPointTable::find(const IID& riid, IConnectionPoint** out) const {
  if (!out) return E_POINTER;
  *out = nullptr;
  for (ConnectionPoint* point : points_) {
    if (point->outgoing_iid() == riid) {
      point->AddRef();
      *out = point;
      return S_OK;
    }
  }
  return CONNECT_E_NOCONNECTION;
}

HRESULT ConnectionPointTable::enumerate(IEnumConnectionPoints** out) const {
  if (!out) return E_POINTER;
  std::vector<ComPtr<IConnectionPoint>> items;
  items.reserve(points_.size());
  for (ConnectionPoint* point : points_)
    items.push_back(ComPtr<IConnectionPoint>::share(point));
  *out = SnapshotEnumerator<EnumConnectionPointsTraits>::make(std::move(items)).detach();
  return S_OK;
}

}  // namespace com
