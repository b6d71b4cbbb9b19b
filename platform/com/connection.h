#pragma once
// Connection: a client's side of one connection point. It finds the source's point for an
// outgoing interface, advises the sink to it and remembers the cookie, so that the client
// disconnects by one call, and never with a stale cookie. The connection holds the point (and
// with it the source) until it is disconnected; the destructor disconnects what is still
// connected.

#include <cstdint>

#include "platform/com/com_ptr.h"
#include "platform/com/connection_point.h"
#include "platform/com/guid.h"
#include "platform/com/hresult.h"
#include "platform/com/unknown.h"

namespace com {

class Connection {
 public:
  Connection() = default;
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;
  Connection(Connection&& other) noexcept;
  Connection& operator=(Connection&& other) noexcept;
  ~Connection() { disconnect(); }

  // Connects sink to source's point for events, after disconnecting any earlier connection.
  // E_POINTER for a null source or sink, E_NOINTERFACE when source has no connection points,
  // else what FindConnectionPoint or Advise answered; nothing stays connected after a failure.
  HRESULT connect(IUnknown* source, const IID& events, IUnknown* sink);

  // Unadvises the sink; S_FALSE when nothing was connected. The connection is empty afterwards
  // even when the point refused (its answer is returned).
  HRESULT disconnect();

  bool connected() const { return cookie_ != 0; }

 private:
  ComPtr<IConnectionPoint> point_;
  std::uint32_t cookie_ = 0;
};

}  // namespace com
