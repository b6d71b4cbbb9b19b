/*
 * Ties a sink to a source's connection point, storing point and cookie only once Advise has
 * succeeded and clearing both before Unadvise runs.
 */
#include "platform/com/connection.h"

#include <utility>

namespace com {

Connection::Connection(Connection&& other) noexcept
    : point_(std::move(other.point_)), cookie_(std::exchange(other.cookie_, 0)) {}

Connection& Connection::operator=(Connection&& other) noexcept {
  // Without this test, self-assignment would disconnect the live connection.
  if (this != &other) {
    disconnect();
    point_ = std::move(other.point_);
    cookie_ = std::exchange(other.cookie_, 0);
  }
  return *this;
}

HRESULT Connection::connect(IUnknown* source, const IID& events, IUnknown* sink) {
  // Precedes the argument checks, so even a null source or sink ends the earlier connection.
  disconnect();
  if (!source || !sink) return E_POINTER;
  auto container = ComPtr<IUnknown>::share(source).query<IConnectionPointContainer>();
  if (!container) return E_NOINTERFACE;
  ComPtr<IConnectionPoint> point;
  if (const HRESULT hr = container->FindConnectionPoint(events, point.put()); failed(hr)) return hr;
  if (!point) return E_UNEXPECTED;
  std::uint32_t cookie = 0;
  if (const HRESULT hr = point->Advise(sink, &cookie); failed(hr)) return hr;
  point_ = std::move(point);
  cookie_ = cookie;
  return S_OK;
}

HRESULT Connection::disconnect() {
  if (!point_) return S_FALSE;
  // With the members already empty, a disconnect re-entered from Unadvise answers S_FALSE; the
  // local reference keeps the point alive meanwhile.
  ComPtr<IConnectionPoint> point = std::move(point_);
  const std::uint32_t cookie = std::exchange(cookie_, 0);
  return point->Unadvise(cookie);
}

}  // namespace com
