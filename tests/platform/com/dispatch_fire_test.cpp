/*
 * Tests events sent as IDispatch::Invoke calls: fire<> turns typed arguments into VARIANTs, and a
 * DispatchSink turns them back into a typed method call. ITrackEvents declares the events, and its
 * table ties each method to a dispatch ID and parameter names. A sink that keeps the raw Invoke
 * arguments checks the sending half, and one that records typed calls as text checks the full
 * round trip. EventCall holds one set of arguments that can be delivered to several sinks.
 */
#include "platform/com/dispatch_fire.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/com/dispatch_sink.h"
#include "platform/com/object.h"
#include "platform/com/utf16.h"

namespace com {
namespace {

// Crosses the call as a number and must come back as the same enumerator; the round trip expects
// `moved` to arrive as 4.
enum class Change : std::int32_t { renamed = 1, moved = 4 };

struct ITrackEvents : IDispatch {
  static constexpr IID iid = make_guid("{0B7D8E21-4C5F-4A6B-8C9D-1E2F3A4B5C01}");
  using Base = IDispatch;
  static const DispatchTable& dispatch_table();

  virtual HRESULT End() = 0;
  virtual HRESULT Renamed(BSTR name, Change change) = 0;
  virtual HRESULT EventRemoved(std::uint32_t track, std::int32_t channel, IUnknown* old_state) = 0;
  virtual HRESULT InstrumentAdded(std::uint32_t track, std::uint8_t channel) = 0;
  virtual HRESULT EventsAdded(std::int32_t channel, const VARIANT& ids) = 0;
};

const DispatchTable& ITrackEvents::dispatch_table() {
  // Built once, on the first call. The IDs have gaps and do not follow position: EventRemoved is
  // the third entry but goes out as 7. Names are listed in parameter order, because a parameter's
  // index is what a lookup by name answers.
  static const DispatchTable table(
      iid, "ITrackEvents",
      {
          dispatch_method<&ITrackEvents::End>(2, "End"),
          dispatch_method<&ITrackEvents::Renamed>(3, "Renamed", {"name", "change"}),
          dispatch_method<&ITrackEvents::EventRemoved>(7, "EventRemoved",
                                                       {"track", "channel", "old_state"}),
          dispatch_method<&ITrackEvents::InstrumentAdded>(8, "InstrumentAdded",
                                                          {"track", "channel"}),
          dispatch_method<&ITrackEvents::EventsAdded>(16, "EventsAdded", {"channel", "ids"}),
      });
  return table;
}

struct IOther : IUnknown {
  static constexpr IID iid = make_guid("{0B7D8E21-4C5F-4A6B-8C9D-1E2F3A4B5C02}");
};
class Other final : public Object<IOther> {};

// Release returns the count left after it, so the pair reports the count as it was before the
// probe: with one owner, AddRef makes 2 and Release answers 1.
std::uint32_t references(IUnknown* object) {
  object->AddRef();
  return object->Release();
}

// Records every typed call with its arguments, as text.
class RecordingSink final : public DispatchSink<ITrackEvents> {
 public:
  explicit RecordingSink(HRESULT answer = S_OK) : answer_(answer) {}

  HRESULT End() override { return record("End"); }
  HRESULT Renamed(BSTR name, Change change) override {
    return record("Renamed \"" + to_utf8(bstr_view(name)) + "\" " +
                  std::to_string(static_cast<int>(change)));
  }
  HRESULT EventRemoved(std::uint32_t track, std::int32_t channel, IUnknown* old_state) override {
    // Takes a reference of its own so the object can outlive the call. It is replaced on each
    // call, so a null argument lets go of the object kept before.
    last_object = ComPtr<IUnknown>::share(old_state);
    return record("EventRemoved " + std::to_string(track) + " " + std::to_string(channel) +
                  (old_state ? " object" : " null"));
  }
  HRESULT InstrumentAdded(std::uint32_t track, std::uint8_t channel) override {
    return record("InstrumentAdded " + std::to_string(track) + " " + std::to_string(channel));
  }
  HRESULT EventsAdded(std::int32_t channel, const VARIANT& ids) override {
    return record("EventsAdded " + std::to_string(channel) + " " + describe_variant(ids));
  }

  std::vector<std::string> calls;
  ComPtr<IUnknown> last_object;

 private:
  // Ends each typed method with the answer chosen at construction, which lets the tests follow
  // that value back to the caller of fire<>.
  HRESULT record(std::string call) {
    calls.push_back(std::move(call));
    return answer_;
  }
  HRESULT answer_;
};

// A bare IDispatch that keeps what arrives on the wire.
class WireSink final : public Object<IDispatch> {
 public:
  HRESULT GetTypeInfoCount(std::uint32_t*) override { return E_NOTIMPL; }
  HRESULT GetTypeInfo(std::uint32_t, LCID, ITypeInfo**) override { return E_NOTIMPL; }
  HRESULT GetIDsOfNames(const IID&, const OLECHAR* const*, std::uint32_t, LCID, DISPID*) override {
    return E_NOTIMPL;
  }
  HRESULT Invoke(DISPID member, const IID& riid, LCID, std::uint16_t flags, DISPPARAMS* params,
                 VARIANT* result, EXCEPINFO*, std::uint32_t*) override {
    // The parameters hide the fields of the same name, hence the explicit `this`.
    this->member = member;
    this->flags = flags;
    null_iid = riid == GUID_NULL;
    wants_result = result != nullptr;
    named = params->cNamedArgs;
    // Copies the VARIANTs, since the sender's array need not outlive the call. With no arguments
    // the range is empty and clears those of the previous call.
    arguments.assign(params->rgvarg, params->rgvarg + params->cArgs);
    return S_OK;
  }
  DISPID member = 0;
  std::uint16_t flags = 0;
  // This and the next two fields start at the opposite of what the test expects, so a call that
  // does not arrive cannot pass as a correct one.
  bool null_iid = false;
  bool wants_result = true;
  std::uint32_t named = 99;
  std::vector<VARIANT> arguments;
};

TEST(Fire, SendsTypedArgumentsLastFirstAsAMethodCall) {
  auto wire = make<WireSink>();
  auto old_state = make<Other>();
  ASSERT_EQ(fire<&ITrackEvents::EventRemoved>(wire, 3u, -1, old_state.get()), S_OK);
  EXPECT_EQ(wire->member, 7);
  EXPECT_EQ(wire->flags, DISPATCH_METHOD);
  EXPECT_TRUE(wire->null_iid);
  EXPECT_FALSE(wire->wants_result);
  EXPECT_EQ(wire->named, 0u);
  ASSERT_EQ(wire->arguments.size(), 3u);
  // Arguments travel in reverse: the call (3, -1, old_state) arrives as old_state at index 0, -1
  // at 1 and 3 at 2.
  EXPECT_EQ(wire->arguments[0], VARIANT(ComPtr<IUnknown>(old_state)));
  EXPECT_EQ(wire->arguments[1], VARIANT(std::int32_t{-1}));
  EXPECT_EQ(wire->arguments[2], VARIANT(std::uint32_t{3}));

  // Values take the declared types whatever the caller passed: a byte stays a byte.
  ASSERT_EQ(fire<&ITrackEvents::InstrumentAdded>(wire, 0, 9), S_OK);
  // The caller passed two plain ints, 0 and 9. The channel comes first as an 8-bit 9, then the
  // track as an unsigned 32-bit 0, as the method declares them.
  EXPECT_EQ(wire->arguments,
            (std::vector<VARIANT>{VARIANT(std::uint8_t{9}), VARIANT(std::uint32_t{0})}));
  ASSERT_EQ(fire<&ITrackEvents::End>(wire), S_OK);
  EXPECT_EQ(wire->member, 2);
  EXPECT_TRUE(wire->arguments.empty());
}

TEST(Fire, SinkReceivesTheTypedCallsWithIdenticalArguments) {
  auto sink = make<RecordingSink>();
  auto old_state = make<Other>();
  ITrackEvents* events = sink.get();
  Bstr name(u"Lead \u00E9");
  EXPECT_EQ(fire<&ITrackEvents::Renamed>(events, name.get(), Change::moved), S_OK);
  // A plain UTF-16 literal is accepted where the method declares a BSTR, and the sink reads the
  // same text.
  EXPECT_EQ(fire<&ITrackEvents::Renamed>(events, u"plain", Change::renamed), S_OK);
  // The largest unsigned value must arrive as 4294967295; a signed conversion on the way would
  // print -1.
  EXPECT_EQ(fire<&ITrackEvents::EventRemoved>(events, 0xFFFFFFFFu, 15, old_state), S_OK);
  EXPECT_EQ(fire<&ITrackEvents::EventRemoved>(events, 1u, 0, nullptr), S_OK);
  EXPECT_EQ(fire<&ITrackEvents::InstrumentAdded>(events, 2u, std::uint8_t{255}), S_OK);
  const VARIANT ids(SafeArray::of<std::uint32_t>({4, 5, 6}));
  EXPECT_EQ(fire<&ITrackEvents::EventsAdded>(events, -1, ids), S_OK);
  EXPECT_EQ(fire<&ITrackEvents::End>(events), S_OK);

  // The names are compared as UTF-8, where U+00E9 becomes the two bytes C3 A9.
  EXPECT_EQ(sink->calls, (std::vector<std::string>{
                             "Renamed \"Lead \xC3\xA9\" 4",
                             "Renamed \"plain\" 1",
                             "EventRemoved 4294967295 15 object",
                             "EventRemoved 1 0 null",
                             "InstrumentAdded 2 255",
                             "EventsAdded -1 VT_ARRAY|VT_UI4 [4, 5, 6]",
                             "End",
                         }));
  // The sink got the object itself, and the call kept no reference of its own.
  EXPECT_EQ(sink->last_object.get(), nullptr);
  // The later call with a null object emptied the sink's own pointer, so the one remaining
  // reference is the test's; a VARIANT left unreleased would raise this count.
  EXPECT_EQ(references(old_state.get()), 1u);
}

TEST(Fire, AnswersTheSinksResult) {
  auto refusing = make<RecordingSink>(E_ACCESSDENIED);
  EXPECT_EQ(fire<&ITrackEvents::End>(refusing), E_ACCESSDENIED);
  // The cast gives the null pointer a type the template can work with; nothing is called through
  // it.
  EXPECT_EQ(fire<&ITrackEvents::End>(static_cast<IDispatch*>(nullptr)), E_POINTER);
  // The object exists but has no IDispatch, which is reported as a missing interface and not as a
  // null pointer.
  EXPECT_EQ(fire<&ITrackEvents::End>(make<Other>().query<IUnknown>()), E_NOINTERFACE);
}

TEST(EventCall, DeliversOneSetOfArgumentsToEverySink) {
  auto first = make<RecordingSink>();
  auto second = make<RecordingSink>(S_FALSE);
  // The arguments are converted once, here. The first sink is invoked twice, before and after the
  // second, to show that a delivery does not use them up.
  EventCall<&ITrackEvents::EventsAdded> call(3, VARIANT(SafeArray::of<std::uint32_t>({8})));
  EXPECT_EQ(call.invoke(first), S_OK);
  EXPECT_EQ(call.invoke(second.query<IUnknown>().get()), S_FALSE);
  EXPECT_EQ(call.invoke(first), S_OK);
  const std::string expected = "EventsAdded 3 VT_ARRAY|VT_UI4 [8]";
  EXPECT_EQ(first->calls, (std::vector<std::string>{expected, expected}));
  EXPECT_EQ(second->calls, (std::vector<std::string>{expected}));
  EXPECT_EQ(EventCall<&ITrackEvents::EventsAdded>::id(), 16);
}

TEST(DispatchSink, AnswersTheOutgoingInterfaceDispatchAndUnknown) {
  auto sink = make<RecordingSink>();
  ComPtr<ITrackEvents> events = sink.query<ITrackEvents>();
  ComPtr<IDispatch> dispatch = sink.query<IDispatch>();
  ASSERT_TRUE(events && dispatch);
  // Both queries must lead to the same IDispatch pointer, so typed and late-bound callers reach
  // one object.
  EXPECT_EQ(static_cast<IDispatch*>(events.get()), dispatch.get());
  EXPECT_TRUE(same_object(events, sink.query<IUnknown>()));
  EXPECT_FALSE(sink.query<IOther>());
}

TEST(DispatchSink, NamesItsMembersToLateBoundCallers) {
  auto sink = make<RecordingSink>();
  // The first name is the member and the rest are its parameters. Case is ignored:
  // "instrumentadded" gives 8, and "CHANNEL" gives 1, its index after "track".
  const OLECHAR* names[] = {u"instrumentadded", u"CHANNEL"};
  DISPID ids[2] = {};
  ASSERT_EQ(sink->GetIDsOfNames(GUID_NULL, names, 2, 0, ids), S_OK);
  EXPECT_EQ(ids[0], 8);
  EXPECT_EQ(ids[1], 1);
}

}  // namespace
}  // namespace com
