#pragma once
// Connection points: how an object calls back the sinks that its clients connect. An object with
// outgoing interfaces derives from ConnectionPointContainer<Object<..., IConnectionPointContainer>>
// and holds one ConnectionPoint (or ConnectionPointFor<I>) member per outgoing interface. A point
// is a sub-object, not an object of its own: it answers QueryInterface for itself, but its
// reference count is its container's, so a client that holds a point keeps the whole object alive.
// Everything here runs on the object's apartment thread; only reference counts are atomic.

#include <concepts>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <type_traits>
#include <utility>
#include <vector>

#include "platform/com/com_ptr.h"
#include "platform/com/dispatch.h"
#include "platform/com/guid.h"
#include "platform/com/hresult.h"
#include "platform/com/object.h"
#include "platform/com/snapshot_enumerator.h"
#include "platform/com/unknown.h"

namespace com {

// One connection as an enumeration hands it out: the sink's outgoing interface (a reference the
// receiver releases) and the cookie that Advise gave for it.
struct CONNECTDATA {
  IUnknown* pUnk = nullptr;
  std::uint32_t dwCookie = 0;
};

struct IEnumConnections : IUnknown {
  static constexpr IID iid = make_guid("{B196B287-BAB4-101A-B69C-00AA00341D07}");

  // As IEnumUnknown::Next; every pUnk written is a reference the caller releases.
  virtual HRESULT Next(std::uint32_t count, CONNECTDATA* connections, std::uint32_t* fetched) = 0;
  virtual HRESULT Skip(std::uint32_t count) = 0;
  virtual HRESULT Reset() = 0;
  virtual HRESULT Clone(IEnumConnections** out) = 0;
};

struct IConnectionPointContainer;

struct IConnectionPoint : IUnknown {
  static constexpr IID iid = make_guid("{B196B286-BAB4-101A-B69C-00AA00341D07}");

  // The IID of the outgoing interface that sinks of this point implement.
  virtual HRESULT GetConnectionInterface(IID* out) = 0;
  // The object this point belongs to, as a new reference.
  virtual HRESULT GetConnectionPointContainer(IConnectionPointContainer** out) = 0;
  // Connects sink, which must answer the outgoing interface (else CONNECT_E_CANNOTCONNECT), and
  // gives it a non-zero cookie. CONNECT_E_ADVISELIMIT when the point holds its maximum;
  // E_POINTER for a null argument. *cookie is 0 after any failure.
  virtual HRESULT Advise(IUnknown* sink, std::uint32_t* cookie) = 0;
  // Disconnects the sink of cookie and releases it; CONNECT_E_NOCONNECTION for an unknown cookie.
  virtual HRESULT Unadvise(std::uint32_t cookie) = 0;
  // The connections at this moment, in connection order.
  virtual HRESULT EnumConnections(IEnumConnections** out) = 0;
};

struct IEnumConnectionPoints : IUnknown {
  static constexpr IID iid = make_guid("{B196B285-BAB4-101A-B69C-00AA00341D07}");

  // As IEnumUnknown::Next; every point written is a reference the caller releases.
  virtual HRESULT Next(std::uint32_t count, IConnectionPoint** points, std::uint32_t* fetched) = 0;
  virtual HRESULT Skip(std::uint32_t count) = 0;
  virtual HRESULT Reset() = 0;
  virtual HRESULT Clone(IEnumConnectionPoints** out) = 0;
};

struct IConnectionPointContainer : IUnknown {
  static constexpr IID iid = make_guid("{B196B284-BAB4-101A-B69C-00AA00341D07}");

  // The object's points in the order the object declared them.
  virtual HRESULT EnumConnectionPoints(IEnumConnectionPoints** out) = 0;
  // The point for the outgoing interface riid, as a new reference; CONNECT_E_NOCONNECTION (and
  // a null *out) when the object has none.
  virtual HRESULT FindConnectionPoint(const IID& riid, IConnectionPoint** out) = 0;
};

// The list of sinks of one outgoing interface, and the delivery of notifications to them.
class ConnectionPoint : public IConnectionPoint {
 public:
  // The most sinks one point holds at a time. Clients connect a handful; the bound only keeps a
  // runaway client from growing the list, and each delivery's copy of it, without end.
  static constexpr std::size_t kMaxConnections = 4096;

  // container owns this point as a member and outlives it; the point keeps no reference on it.
  ConnectionPoint(IConnectionPointContainer& container, const IID& outgoing);
  ~ConnectionPoint();
  ConnectionPoint(const ConnectionPoint&) = delete;
  ConnectionPoint& operator=(const ConnectionPoint&) = delete;

  // IUnknown: the point itself for IUnknown and IConnectionPoint; the counts are the container's.
  HRESULT QueryInterface(const IID& riid, void** object) final;
  std::uint32_t AddRef() final;
  std::uint32_t Release() final;

  HRESULT GetConnectionInterface(IID* out) final;
  HRESULT GetConnectionPointContainer(IConnectionPointContainer** out) final;
  HRESULT Advise(IUnknown* sink, std::uint32_t* cookie) final;
  HRESULT Unadvise(std::uint32_t cookie) final;
  HRESULT EnumConnections(IEnumConnections** out) final;

  // Calls notify once for every sink connected when the delivery starts, in connection order,
  // with the sink's outgoing interface (as IUnknown*; it points to the interface named by the
  // point's IID). A sink may connect and disconnect sinks from inside notify: one connected
  // during the walk is first called by the next delivery, one disconnected before its turn is
  // not called, and no sink is freed while it is being called. The container is kept alive for
  // the walk, so a sink may also drop the last client reference to it. Answers the result of the
  // last sink called, S_OK when none was; a failing sink does not stop the others. Not for the
  // container's destructor: the walk's reference on it would count up from zero.
  HRESULT deliver(const std::function<HRESULT(IUnknown*)>& notify);

  const IID& outgoing_iid() const { return outgoing_; }
  std::size_t connection_count() const { return connections_.size(); }

 private:
  struct Connection {
    std::uint32_t cookie;
    ComPtr<IUnknown> sink;  // the sink's outgoing interface, seen as its IUnknown part
  };

  // The connection of cookie, or end().
  std::vector<Connection>::iterator find_connection(std::uint32_t cookie);

  IConnectionPointContainer* container_;
  IID outgoing_;
  // Ascending by cookie, which is connection order: cookies only grow and removal keeps order.
  std::vector<Connection> connections_;
  std::uint32_t next_cookie_ = 1;  // 0 once every cookie has been given out
};

// A point whose outgoing interface is a C++ interface type, so that delivery is typed:
//   events_.deliver([&](ITrackEvents* sink) { return sink->Changed(id); });
// The sinks of an outgoing interface that extends IDispatch are handed out as IDispatch: any
// IDispatch may listen to such an interface (a script answers its IID with a plain IDispatch),
// so a sink need not be an object of the C++ interface type.
//   events_.deliver([&](IDispatch* sink) { return call.invoke(sink); });
template <Interface Outgoing>
class ConnectionPointFor : public ConnectionPoint {
  using Sink = std::conditional_t<std::derived_from<Outgoing, IDispatch>, IDispatch, Outgoing>;

 public:
  explicit ConnectionPointFor(IConnectionPointContainer& container)
      : ConnectionPoint(container, Outgoing::iid) {}

  template <class Notify>
  requires std::is_invocable_r_v<HRESULT, Notify&, Sink*> HRESULT deliver(Notify&& notify) {
    return ConnectionPoint::deliver([&notify](IUnknown* sink) -> HRESULT {
      // The stored pointer is the one QueryInterface answered for Outgoing::iid.
      return notify(static_cast<Sink*>(sink));
    });
  }
};

// The points of one object, in the order they were added: what FindConnectionPoint and
// EnumConnectionPoints answer. It holds no references; the points are members of the same
// object. An object that implements IConnectionPointContainer itself embeds one.
class ConnectionPointTable {
 public:
  void add(ConnectionPoint& point) { points_.push_back(&point); }

  HRESULT find(const IID& riid, IConnectionPoint** out) const;
  HRESULT enumerate(IEnumConnectionPoints** out) const;

 private:
  std::vector<ConnectionPoint*> points_;
};

// IConnectionPointContainer for an object built on Object<...>: Base is the object's Object<>
// list, which names IConnectionPointContainer so that QueryInterface answers it with the
// object's identity. The object adds each of its points in its constructor:
//   class Track final : public ConnectionPointContainer<Object<ITrack, IConnectionPointContainer>>
//   {
//     Track() { add_connection_point(events_); }
//     ConnectionPointFor<ITrackEvents> events_{*this};
//   };
template <class Base>
requires std::derived_from<Base, IConnectionPointContainer>
class ConnectionPointContainer : public Base {
 public:
  HRESULT EnumConnectionPoints(IEnumConnectionPoints** out) override {
    return points_.enumerate(out);
  }
  HRESULT FindConnectionPoint(const IID& riid, IConnectionPoint** out) override {
    return points_.find(riid, out);
  }

 protected:
  ConnectionPointContainer() = default;

  // Enumeration follows the order of the calls; point must be a member of this object.
  void add_connection_point(ConnectionPoint& point) { points_.add(point); }

 private:
  ConnectionPointTable points_;
};

struct EnumConnectionsTraits {
  using Interface = IEnumConnections;
  using Item = std::pair<ComPtr<IUnknown>, std::uint32_t>;
  using Out = CONNECTDATA;
  static CONNECTDATA hand_out(const Item& item) {
    return CONNECTDATA{ComPtr<IUnknown>(item.first).detach(), item.second};
  }
};

struct EnumConnectionPointsTraits {
  using Interface = IEnumConnectionPoints;
  using Item = ComPtr<IConnectionPoint>;
  using Out = IConnectionPoint*;
  static IConnectionPoint* hand_out(const Item& item) {
    return ComPtr<IConnectionPoint>(item).detach();
  }
};

extern template class SnapshotEnumerator<EnumConnectionsTraits>;
extern template class SnapshotEnumerator<EnumConnectionPointsTraits>;

}  // namespace com
