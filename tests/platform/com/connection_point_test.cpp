#include "platform/com/connection_point.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "platform/com/connection.h"
#include "platform/com/object.h"

namespace com {
namespace {

struct IPing : IUnknown {
  static constexpr IID iid = make_guid("{5E0F3A10-0000-4000-8000-000000000101}");
  virtual HRESULT Ping() = 0;
};
struct IOther : IUnknown {
  static constexpr IID iid = make_guid("{5E0F3A10-0000-4000-8000-000000000102}");
};
struct IWidget : IUnknown {
  static constexpr IID iid = make_guid("{5E0F3A10-0000-4000-8000-000000000103}");
  virtual int Value() = 0;
};

// An object with two outgoing interfaces, built the way library objects are.
class Widget final : public ConnectionPointContainer<Object<IWidget, IConnectionPointContainer>> {
 public:
  // Both points are members with default initialisers, so they are already built when this body
  // registers them. The order of the two calls is the order the enumeration test expects.
  explicit Widget(int* alive) : alive_(alive) {
    ++*alive_;
    add_connection_point(pings);
    add_connection_point(others);
  }
  ~Widget() override { --*alive_; }
  int Value() override { return 42; }

  // Passes on the result of deliver(): the answer of the last sink called, or S_OK when no sink is
  // connected.
  HRESULT ping() {
    return pings.deliver([](IPing* sink) { return sink->Ping(); });
  }

 private:
  int* alive_;

 public:
  // Built with a reference to the widget, through which a point can answer its container and keep
  // it alive for a client that holds nothing but the point.
  ConnectionPointFor<IPing> pings{*this};
  ConnectionPointFor<IOther> others{*this};
};

// A recording sink: appends its name to the log when called, after running its one-shot action.
// The action runs first so that a sink freed by its own action would be caught touching itself.
class PingSink final : public Object<IPing> {
 public:
  // Both pointers are borrowed and must outlive the last reference to the sink, which is often
  // held by a connection and not by the test.
  PingSink(char name, std::string* log, int* alive, HRESULT answer = S_OK)
      : name_(name), log_(log), alive_(alive), answer_(answer) {
    ++*alive_;
  }
  ~PingSink() override { --*alive_; }

  HRESULT Ping() override {
    // The exchange empties the member before the call, so a nested Ping would not run the action
    // again. The callable sits in a temporary until the statement ends, so it also survives an
    // action that drops a reference to this very sink.
    if (action) std::exchange(action, nullptr)();
    *log_ += name_;
    return answer_;
  }

  // Set after construction, before the delivery that is to trigger it; when empty, Ping only
  // records.
  std::function<void()> action;

 private:
  char name_;
  std::string* log_;
  int* alive_;
  HRESULT answer_;
};

// Answers only an interface that the widget's ping point does not call.
class OtherSink final : public Object<IOther> {
 public:
  explicit OtherSink(int* alive) : alive_(alive) { ++*alive_; }
  ~OtherSink() override { --*alive_; }

 private:
  int* alive_;
};

// Connects a sink where success is expected. It uses EXPECT because gtest's fatal assertions
// cannot be used in a function that returns a value, so after a failure the test goes on with
// whatever cookie was left, 0 if none was written.
std::uint32_t advise(ConnectionPoint& point, IUnknown* sink) {
  std::uint32_t cookie = 0;
  EXPECT_EQ(point.Advise(sink, &cookie), S_OK);
  return cookie;
}

TEST(ConnectionPoint, DeliversInConnectionOrderAndNeverReusesCookies) {
  int alive = 0;
  std::string log;
  ComPtr<Widget> widget = make<Widget>(&alive);
  ComPtr<PingSink> a = make<PingSink>('a', &log, &alive);
  ComPtr<PingSink> b = make<PingSink>('b', &log, &alive);
  ComPtr<PingSink> c = make<PingSink>('c', &log, &alive);

  std::set<std::uint32_t> cookies;
  cookies.insert(advise(widget->pings, a.get()));
  const std::uint32_t cookie_b = advise(widget->pings, b.get());
  cookies.insert(cookie_b);
  cookies.insert(advise(widget->pings, a.get()));  // a second connection of the same sink
  // The set collapses duplicates, so a size of 3 proves that the two connections of sink a got
  // different cookies.
  EXPECT_EQ(cookies.size(), 3u);
  EXPECT_EQ(cookies.count(0), 0u);
  EXPECT_EQ(widget->ping(), S_OK);
  EXPECT_EQ(log, "aba");

  // Removing the middle connection leaves a, a. The sink added next goes to the end and does not
  // fill the gap, which gives "aac".
  ASSERT_EQ(widget->pings.Unadvise(cookie_b), S_OK);
  const std::uint32_t cookie_c = advise(widget->pings, c.get());
  EXPECT_NE(cookie_c, 0u);
  // The set still holds the cookie of b, already disconnected, so this also catches a freed cookie
  // being handed out again.
  EXPECT_EQ(cookies.count(cookie_c), 0u);
  log.clear();
  widget->ping();
  EXPECT_EQ(log, "aac");

  // With the test's references gone, b has no connection left and is destroyed, while a counts
  // once despite its two connections.
  a = b = c = nullptr;
  EXPECT_EQ(alive, 3);  // the widget, and a and c held by their connections
  widget = nullptr;
  EXPECT_EQ(alive, 0);
}

TEST(ConnectionPoint, AdviseRefusesBadArgumentsAndUnadviseUnknownCookies) {
  enum class Sink { kNone, kPing, kOther };
  struct Case {
    const char* name;
    Sink sink;
    bool give_cookie;
    HRESULT expected;
  };
  const Case cases[] = {
      {"null sink", Sink::kNone, true, E_POINTER},
      {"null cookie", Sink::kPing, false, E_POINTER},
      {"sink without the outgoing interface", Sink::kOther, true, CONNECT_E_CANNOTCONNECT},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    int alive = 0;
    std::string log;
    ComPtr<Widget> widget = make<Widget>(&alive);
    ComPtr<IUnknown> sink;
    if (c.sink == Sink::kPing) sink = make<PingSink>('a', &log, &alive);
    if (c.sink == Sink::kOther) sink = make<OtherSink>(&alive);
    // Preset to a nonzero value, so the check for 0 below proves that a refused Advise still
    // writes the cookie.
    std::uint32_t cookie = 99;
    EXPECT_EQ(widget->pings.Advise(sink.get(), c.give_cookie ? &cookie : nullptr), c.expected);
    if (c.give_cookie) {
      EXPECT_EQ(cookie, 0u);
    }
    EXPECT_EQ(widget->pings.connection_count(), 0u);
    // This drops the test's only reference to the sink, so a reference kept by the point would
    // leave the count at 2.
    sink = nullptr;
    EXPECT_EQ(alive, 1);  // nothing of the refused sink is kept
  }

  int alive = 0;
  std::string log;
  ComPtr<Widget> widget = make<Widget>(&alive);
  ComPtr<PingSink> a = make<PingSink>('a', &log, &alive);
  const std::uint32_t cookie = advise(widget->pings, a.get());
  ASSERT_EQ(widget->pings.Unadvise(cookie), S_OK);
  // Three ways to be unknown: a cookie already disconnected, zero, which is not a valid cookie,
  // and a number not handed out yet.
  for (std::uint32_t unknown : {cookie, 0u, cookie + 1}) {
    EXPECT_EQ(widget->pings.Unadvise(unknown), CONNECT_E_NOCONNECTION) << unknown;
  }
  // A cookie of one point means nothing to another.
  const std::uint32_t other_cookie = advise(widget->pings, a.get());
  // The cookie is live on pings at this moment, so the refusal comes from asking the wrong point
  // and not from a stale number.
  EXPECT_EQ(widget->others.Unadvise(other_cookie), CONNECT_E_NOCONNECTION);
}

TEST(ConnectionPoint, AFullListRefusesUntilASinkLeaves) {
  int alive = 0;
  std::string log;
  ComPtr<Widget> widget = make<Widget>(&alive);
  ComPtr<PingSink> a = make<PingSink>('a', &log, &alive);
  std::uint32_t last = 0;
  // One sink is enough to fill the list, since the limit counts connections and not distinct
  // sinks.
  for (std::size_t i = 0; i < ConnectionPoint::kMaxConnections; ++i) {
    last = advise(widget->pings, a.get());
  }
  std::uint32_t cookie = 99;
  EXPECT_EQ(widget->pings.Advise(a.get(), &cookie), CONNECT_E_ADVISELIMIT);
  EXPECT_EQ(cookie, 0u);

  // One departure makes room for exactly one more. The freed cookie was the newest, yet the next
  // one must still be greater, so numbering does not fall back when the end of the list is
  // removed.
  ASSERT_EQ(widget->pings.Unadvise(last), S_OK);
  ASSERT_EQ(widget->pings.Advise(a.get(), &cookie), S_OK);
  EXPECT_GT(cookie, last);
}

// Sinks a, b and c are connected in that order and held only by their connections; one of them
// changes the connections from inside the first delivery.
TEST(ConnectionPoint, SinksMayChangeTheConnectionsDuringDelivery) {
  // References to the locals of one loop round. The table is built once, before the loop, so its
  // actions reach the objects of the current case through this argument.
  struct Context {
    Widget& widget;
    std::map<char, std::uint32_t>& cookies;
    std::string& log;
    int& alive;
  };
  struct Case {
    const char* name;
    char actor;
    std::function<void(Context&)> action;
    // The logs of two deliveries in a row. The action runs only in the first, so the second shows
    // the connections it left behind.
    const char* first;
    const char* second;
  };
  const Case cases[] = {
      {"a disconnects itself", 'a',
       [](Context& x) { EXPECT_EQ(x.widget.pings.Unadvise(x.cookies['a']), S_OK); }, "abc", "bc"},
      {"a disconnects b, which is not called", 'a',
       [](Context& x) { EXPECT_EQ(x.widget.pings.Unadvise(x.cookies['b']), S_OK); }, "ac", "ac"},
      {"b disconnects c, the last", 'b',
       [](Context& x) { EXPECT_EQ(x.widget.pings.Unadvise(x.cookies['c']), S_OK); }, "ab", "ab"},
      {"c disconnects a, already called", 'c',
       [](Context& x) { EXPECT_EQ(x.widget.pings.Unadvise(x.cookies['a']), S_OK); }, "abc", "bc"},
      {"a connects d, first called by the next delivery", 'a',
       [](Context& x) {
         // This local reference ends with the action, so afterwards only the connection holds d,
         // and the final count of 0 covers d as well.
         ComPtr<PingSink> d = make<PingSink>('d', &x.log, &x.alive);
         x.cookies['d'] = advise(x.widget.pings, d.get());
       },
       "abc", "abcd"},
      {"b disconnects everyone", 'b',
       [](Context& x) {
         // The list includes b itself, whose connection holds its only lasting reference, yet b
         // must still finish its call and log its letter. By then a has been called and c has not,
         // hence "ab", then an empty log.
         for (char name : {'a', 'b', 'c'})
           x.widget.pings.Unadvise(x.cookies[name]);
       },
       "ab", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    int alive = 0;
    std::string log;
    std::map<char, std::uint32_t> cookies;
    ComPtr<Widget> widget = make<Widget>(&alive);
    Context context{*widget, cookies, log, alive};
    for (char name : {'a', 'b', 'c'}) {
      ComPtr<PingSink> sink = make<PingSink>(name, &log, &alive);
      // Captures by reference are enough: the action runs inside this loop round, while the
      // context and the case still exist. The cookies it looks up are complete by then, since
      // delivery starts after the three sinks are connected.
      if (name == c.actor) sink->action = [&context, &c] { c.action(context); };
      cookies[name] = advise(widget->pings, sink.get());
    }
    widget->ping();
    EXPECT_EQ(log, c.first);
    log.clear();
    widget->ping();
    EXPECT_EQ(log, c.second);
    widget = nullptr;
    EXPECT_EQ(alive, 0);
  }
}

TEST(ConnectionPoint, DeliveryAnswersTheResultOfTheLastSinkCalled) {
  struct Case {
    const char* name;
    std::vector<HRESULT> answers;  // of sinks a, b, c ... in connection order
    // When set, the action of sink a disconnects the last sink during the delivery.
    bool first_disconnects_last;
    HRESULT expected;
    const char* calls;
  };
  const Case cases[] = {
      {"no sink", {}, false, S_OK, ""},
      {"the last fails", {S_OK, E_FAIL}, false, E_FAIL, "ab"},
      {"an error does not stop the others", {E_FAIL, S_FALSE}, false, S_FALSE, "ab"},
      {"errors all along", {E_INVALIDARG, E_FAIL, E_POINTER}, false, E_POINTER, "abc"},
      {"the last connected was disconnected before its turn",
       {S_FALSE, S_OK, E_FAIL},
       true,
       S_OK,
       "ab"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    int alive = 0;
    std::string log;
    ComPtr<Widget> widget = make<Widget>(&alive);
    std::vector<ComPtr<PingSink>> sinks;
    std::vector<std::uint32_t> cookies;
    for (HRESULT answer : c.answers) {
      // The letter is computed before the push, from the current size: 0 gives 'a', 1 gives 'b', 2
      // gives 'c'.
      sinks.push_back(make<PingSink>(static_cast<char>('a' + sinks.size()), &log, &alive, answer));
      cookies.push_back(advise(widget->pings, sinks.back().get()));
    }
    if (c.first_disconnects_last) {
      // The cookie is read when the action runs, not when it is set. In the last case a drops c,
      // so its E_FAIL is not reported: the log is "ab" and the answer is the S_OK of b.
      sinks.front()->action = [&] { widget->pings.Unadvise(cookies.back()); };
    }
    EXPECT_EQ(widget->ping(), c.expected);
    EXPECT_EQ(log, c.calls);
  }
}

TEST(ConnectionPoint, EnumConnectionsListsASnapshotInConnectionOrder) {
  int alive = 0;
  std::string log;
  ComPtr<Widget> widget = make<Widget>(&alive);
  ComPtr<PingSink> a = make<PingSink>('a', &log, &alive);
  ComPtr<PingSink> b = make<PingSink>('b', &log, &alive);
  const std::uint32_t cookie_a = advise(widget->pings, a.get());
  const std::uint32_t cookie_b = advise(widget->pings, b.get());
  EXPECT_EQ(widget->pings.EnumConnections(nullptr), E_POINTER);

  ComPtr<IEnumConnections> connections;
  ASSERT_EQ(widget->pings.EnumConnections(connections.put()), S_OK);
  ASSERT_TRUE(connections);
  // Later changes do not reach an enumeration already made, and it keeps its sinks alive.
  ASSERT_EQ(widget->pings.Unadvise(cookie_a), S_OK);
  ASSERT_EQ(widget->pings.Unadvise(cookie_b), S_OK);
  a = b = nullptr;
  // The widget plus both sinks, which now have no owner but the enumeration.
  EXPECT_EQ(alive, 3);

  CONNECTDATA data[3] = {};
  std::uint32_t fetched = 0;
  // Three were asked for and two exist; S_FALSE reports the shortfall and `fetched` the usable
  // entries.
  ASSERT_EQ(connections->Next(3, data, &fetched), S_FALSE);
  ASSERT_EQ(fetched, 2u);
  EXPECT_EQ(data[0].dwCookie, cookie_a);
  EXPECT_EQ(data[1].dwCookie, cookie_b);
  log.clear();
  for (std::uint32_t i = 0; i < fetched; ++i) {
    // Next hands over a reference with each pointer. Adopting it adds no second one, so the sink
    // is released once, at the end of the loop body.
    ComPtr<IUnknown> sink = ComPtr<IUnknown>::adopt(data[i].pUnk);
    ComPtr<IPing> ping = sink.query<IPing>();
    ASSERT_TRUE(ping);
    ping->Ping();
  }
  EXPECT_EQ(log, "ab");
  // Frees the last references to both sinks, leaving the widget alone.
  connections = nullptr;
  EXPECT_EQ(alive, 1);
}

TEST(ConnectionPointContainer, FindsAndEnumeratesItsPointsInDeclarationOrder) {
  int alive = 0;
  ComPtr<Widget> widget = make<Widget>(&alive);
  ComPtr<IConnectionPointContainer> container = widget.query<IConnectionPointContainer>();
  ASSERT_TRUE(container);

  struct Case {
    IID riid;
    ConnectionPoint* expected;
  };
  // The addresses of the members are the expected values, so the lookup must return the widget's
  // own points and not copies or wrappers.
  const Case cases[] = {{IPing::iid, &widget->pings}, {IOther::iid, &widget->others}};
  for (const Case& c : cases) {
    ComPtr<IConnectionPoint> point;
    ASSERT_EQ(container->FindConnectionPoint(c.riid, point.put()), S_OK);
    EXPECT_EQ(point.get(), c.expected);
    IID outgoing{};
    ASSERT_EQ(point->GetConnectionInterface(&outgoing), S_OK);
    EXPECT_EQ(outgoing, c.riid);
    ComPtr<IConnectionPointContainer> back;
    ASSERT_EQ(point->GetConnectionPointContainer(back.put()), S_OK);
    EXPECT_TRUE(same_object(back, widget));
    // A point is an identity of its own: it answers only itself.
    EXPECT_EQ(point.query<IUnknown>().get(), static_cast<IUnknown*>(point.get()));
    EXPECT_FALSE(same_object(point, widget));
    EXPECT_FALSE(point.query<IConnectionPointContainer>());
    EXPECT_FALSE(point.query<IWidget>());
  }

  // Starts as a valid address so that the null check shows the failed lookup clearing it. Being a
  // raw pointer it owns no reference, and overwriting it leaks nothing.
  IConnectionPoint* none = &widget->pings;
  EXPECT_EQ(container->FindConnectionPoint(IWidget::iid, &none), CONNECT_E_NOCONNECTION);
  EXPECT_EQ(none, nullptr);
  EXPECT_EQ(container->FindConnectionPoint(IPing::iid, nullptr), E_POINTER);

  ComPtr<IEnumConnectionPoints> points;
  ASSERT_EQ(container->EnumConnectionPoints(points.put()), S_OK);
  IConnectionPoint* listed[3] = {};
  std::uint32_t fetched = 0;
  ASSERT_EQ(points->Next(3, listed, &fetched), S_FALSE);
  ASSERT_EQ(fetched, 2u);
  EXPECT_EQ(listed[0], &widget->pings);
  EXPECT_EQ(listed[1], &widget->others);
  // Each listed pointer came with a reference, and a held point keeps its widget alive, so
  // skipping these releases would leak the widget.
  for (IConnectionPoint* point : {listed[0], listed[1]})
    point->Release();
}

TEST(ConnectionPoint, KeepsItsContainerAliveAfterTheClientLetsGoOfIt) {
  int alive = 0;
  std::string log;
  ComPtr<IConnectionPoint> point;
  ComPtr<IEnumConnectionPoints> points;
  {
    ComPtr<Widget> widget = make<Widget>(&alive);
    ComPtr<IConnectionPointContainer> container = widget.query<IConnectionPointContainer>();
    ASSERT_EQ(container->FindConnectionPoint(IPing::iid, point.put()), S_OK);
    ASSERT_EQ(container->EnumConnectionPoints(points.put()), S_OK);
  }
  EXPECT_EQ(alive, 1);

  // The point still works, sinks and all.
  ComPtr<PingSink> a = make<PingSink>('a', &log, &alive);
  std::uint32_t cookie = 0;
  ASSERT_EQ(point->Advise(a.get(), &cookie), S_OK);
  a = nullptr;
  ComPtr<IConnectionPointContainer> container;
  ASSERT_EQ(point->GetConnectionPointContainer(container.put()), S_OK);
  EXPECT_EQ(container.query<IWidget>()->Value(), 42);
  // The deliver() of the base class passes sinks as plain IUnknown, so the caller must know which
  // interface the point serves; this one was found under IPing.
  EXPECT_EQ(static_cast<ConnectionPoint*>(point.get())->deliver([](IUnknown* sink) {
    return static_cast<IPing*>(sink)->Ping();
  }),
            S_OK);
  EXPECT_EQ(log, "a");

  container = nullptr;
  // The widget is now reachable only through the enumeration; the count of 2 below is the widget
  // and sink a.
  point = nullptr;
  EXPECT_EQ(alive, 2);  // an enumeration of points holds its points too
  points = nullptr;
  EXPECT_EQ(alive, 0);  // the widget went, and its connections with it
}

TEST(ConnectionPoint, ContainerReleasedDuringDeliveryLivesUntilTheWalkEnds) {
  int alive = 0;
  std::string log;
  ComPtr<Widget> widget = make<Widget>(&alive);
  // The action of a empties `widget`, so the call has to go through a pointer that stays readable.
  Widget* raw = widget.get();
  for (char name : {'a', 'b'}) {
    ComPtr<PingSink> sink = make<PingSink>(name, &log, &alive);
    // Drops the last outside reference in the middle of the walk; b must still be called
    // afterwards.
    if (name == 'a') sink->action = [&widget] { widget = nullptr; };
    advise(raw->pings, sink.get());
  }
  // The widget is gone once this returns and `raw` dangles, so the checks below read only locals.
  EXPECT_EQ(raw->ping(), S_OK);
  EXPECT_EQ(log, "ab");
  EXPECT_EQ(alive, 0);
}

TEST(Connection, ConnectsOnceAndDisconnectsByItselfAtTheEnd) {
  int alive = 0;
  std::string log;
  ComPtr<Widget> widget = make<Widget>(&alive);
  ComPtr<PingSink> a = make<PingSink>('a', &log, &alive);
  ComPtr<PingSink> b = make<PingSink>('b', &log, &alive);
  {
    Connection connection;
    EXPECT_FALSE(connection.connected());
    EXPECT_EQ(connection.disconnect(), S_FALSE);
    ASSERT_EQ(connection.connect(static_cast<IWidget*>(widget.get()), IPing::iid, a.get()), S_OK);
    EXPECT_TRUE(connection.connected());
    widget->ping();
    // Connecting again replaces the first connection.
    ASSERT_EQ(connection.connect(static_cast<IWidget*>(widget.get()), IPing::iid, b.get()), S_OK);
    widget->ping();
    EXPECT_EQ(log, "ab");
    Connection moved = std::move(connection);
    EXPECT_FALSE(connection.connected());
    EXPECT_TRUE(moved.connected());
    widget->ping();
    EXPECT_EQ(log, "abb");
  }
  // The moved-to connection went out of scope: the sink is no longer called.
  widget->ping();
  EXPECT_EQ(log, "abb");
  a = b = nullptr;
  widget = nullptr;
  EXPECT_EQ(alive, 0);
}

TEST(Connection, AFailedConnectLeavesNothingConnected) {
  int alive = 0;
  std::string log;
  ComPtr<Widget> widget = make<Widget>(&alive);
  ComPtr<PingSink> ping = make<PingSink>('p', &log, &alive);
  ComPtr<OtherSink> other = make<OtherSink>(&alive);
  struct Case {
    const char* what;
    IUnknown* source;
    IID events;
    IUnknown* sink;
    HRESULT expected;
  };
  const Case cases[] = {
      {"no source", nullptr, IPing::iid, ping.get(), E_POINTER},
      {"no sink", static_cast<IWidget*>(widget.get()), IPing::iid, nullptr, E_POINTER},
      {"a source without points", ping.get(), IPing::iid, ping.get(), E_NOINTERFACE},
      {"an interface the source does not raise", static_cast<IWidget*>(widget.get()), IWidget::iid,
       ping.get(), CONNECT_E_NOCONNECTION},
      {"a sink of another interface", static_cast<IWidget*>(widget.get()), IPing::iid, other.get(),
       CONNECT_E_CANNOTCONNECT},
  };
  for (const Case& c : cases) {
    Connection connection;
    ASSERT_EQ(connection.connect(static_cast<IWidget*>(widget.get()), IPing::iid, ping.get()), S_OK)
        << c.what;
    EXPECT_EQ(connection.connect(c.source, c.events, c.sink), c.expected) << c.what;
    EXPECT_FALSE(connection.connected()) << c.what;
    log.clear();
    widget->ping();
    EXPECT_EQ(log, "") << c.what;
  }
  ping = nullptr;
  other = nullptr;
  widget = nullptr;
  EXPECT_EQ(alive, 0);
}

}  // namespace
}  // namespace com
