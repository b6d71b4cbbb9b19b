/*
 * Drives late-bound calls from IDispatch through a member table down to typed C++ methods.
 * ICounter declares members with varied signatures and binds them to IDs and names; Counter
 * implements them and records what arrived, so a test can compare what was sent with what the
 * member saw. LateCall packs arguments the way a client does and keeps the result, the exception
 * data and the argument error index for inspection. The last tests skip the object and look at
 * tables directly: the types they describe, lookup by ID and kind, and construction that ends the
 * process when a table contradicts itself.
 */
#include "platform/com/dispatch_table.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/com/dispatch_object.h"
#include "platform/com/object.h"

namespace com {
namespace {

// The fixed 32-bit underlying type matters: the table describes a Mode argument as VT_I4.
enum class Mode : std::int32_t { quiet = 0, loud = 2 };

struct ICounter : IDispatch {
  static constexpr IID iid = make_guid("{6C0E8F51-3A0B-4D8E-9E4F-5B1A2C3D4E01}");
  using Base = IDispatch;
  static const DispatchTable& dispatch_table();

  // The trailing pointer is no argument to a late-bound client. The table describes two arguments,
  // VT_I4 and VT_UI4, and turns total into a VT_I4 result.
  virtual HRESULT Add(std::int32_t amount, std::uint32_t times, std::int32_t* total) = 0;
  virtual HRESULT SetMode(std::uint8_t level, Mode mode) = 0;
  virtual HRESULT get_Name(BSTR* name) = 0;
  virtual HRESULT put_Name(BSTR name) = 0;
  virtual HRESULT get_Item(std::int32_t index, VARIANT* item) = 0;
  // The two parameters are described differently: a plain IUnknown as VT_UNKNOWN, and ICounter,
  // which derives from IDispatch, as VT_DISPATCH.
  virtual HRESULT Link(IUnknown* any, ICounter* peer) = 0;
  virtual HRESULT Self(ICounter** self) = 0;
  virtual HRESULT Refuse() = 0;
  // A const VARIANT& counts as an argument of type VT_VARIANT, so an array can reach the member
  // whole.
  virtual HRESULT Measure(const VARIANT& data, std::uint32_t* size) = 0;
};

// The table is a function-local static, built on the first call and shared afterwards. Argument
// names follow declaration order and leave out the result pointer, which is why Measure names only
// data. The getter and setter of Name may share ID 3 and a name because their kinds differ; two
// methods doing so would stop the program.
const DispatchTable& ICounter::dispatch_table() {
  static const DispatchTable table(
      iid, "ICounter",
      {
          dispatch_method<&ICounter::Add>(1, "Add", {"amount", "times"}),
          dispatch_method<&ICounter::SetMode>(2, "SetMode", {"level", "mode"}),
          dispatch_property_get<&ICounter::get_Name>(3, "Name"),
          dispatch_property_put<&ICounter::put_Name>(3, "Name"),
          dispatch_property_get<&ICounter::get_Item>(DISPID_VALUE, "Item", {"index"}),
          dispatch_method<&ICounter::Link>(5, "Link", {"any", "peer"}),
          dispatch_method<&ICounter::Self>(6, "Self"),
          dispatch_method<&ICounter::Refuse>(7, "Refuse"),
          dispatch_method<&ICounter::Measure>(8, "Measure", {"data"}),
      });
  return table;
}

// Extends ICounter with a table of its own built on the base's.
struct ICounter2 : ICounter {
  static constexpr IID iid = make_guid("{6C0E8F51-3A0B-4D8E-9E4F-5B1A2C3D4E02}");
  using Base = ICounter;
  static const DispatchTable& dispatch_table();
  virtual HRESULT Reset() = 0;
};

// Passing the base's table makes IDs and names of ICounter answer here too, next to Reset under ID
// 9. The base's table is not changed: looking up Reset in it still finds nothing.
const DispatchTable& ICounter2::dispatch_table() {
  static const DispatchTable table(iid, "ICounter2", ICounter::dispatch_table(),
                                   {dispatch_method<&ICounter2::Reset>(9, "Reset")});
  return table;
}

// Extends ICounter but forgets its own table, so it inherits the base's.
struct ICounterForgetful : ICounter {
  static constexpr IID iid = make_guid("{6C0E8F51-3A0B-4D8E-9E4F-5B1A2C3D4E03}");
  using Base = ICounter;
};

class Counter final : public Object<Dispatch<ICounter2>> {
 public:
  HRESULT Add(std::int32_t amount, std::uint32_t times, std::int32_t* total) override {
    if (!total) return E_POINTER;
    calls.push_back("Add " + std::to_string(amount) + " " + std::to_string(times));
    // The cast keeps the multiplication signed, so -2 and 4 give -8; without it amount would be
    // converted to unsigned first.
    sum += amount * static_cast<std::int32_t>(times);
    *total = sum;
    return S_OK;
  }
  HRESULT SetMode(std::uint8_t level, Mode mode) override {
    calls.push_back("SetMode " + std::to_string(level) + " " +
                    std::to_string(static_cast<int>(mode)));
    // A success code other than S_OK lets a test see that Invoke passes the member's own code
    // through.
    return S_FALSE;
  }
  HRESULT get_Name(BSTR* out) override { return name.copy_to(out); }
  HRESULT put_Name(BSTR text) override {
    // Only the address is kept, to be compared with the caller's string. It is not owned and must
    // not be used once that argument is gone.
    seen_text = text;
    name = Bstr(bstr_view(text));
    return S_OK;
  }
  HRESULT get_Item(std::int32_t index, VARIANT* item) override {
    // Fails before item is touched, which gives the tests a getter that refuses. A valid index
    // such as 4 answers the array {4, 5}.
    if (index < 0) return E_INVALIDARG;
    *item = VARIANT(SafeArray::of<std::int32_t>({index, index + 1}));
    return S_OK;
  }
  HRESULT Link(IUnknown* any, ICounter* peer) override {
    // By COM convention the caller keeps ownership of interface arguments, so the links use share
    // and not adopt, which would take over a reference the caller still has to release.
    linked_any = ComPtr<IUnknown>::share(any);
    linked_peer = ComPtr<ICounter>::share(peer);
    return S_OK;
  }
  HRESULT Self(ICounter** self) override {
    *self = this;
    // An interface pointer handed out carries its own reference, which the receiver releases;
    // without this the object could be destroyed too early.
    AddRef();
    return S_OK;
  }
  HRESULT Refuse() override { return E_ACCESSDENIED; }
  HRESULT Measure(const VARIANT& data, std::uint32_t* size) override {
    // get_if answers null when the VARIANT holds something other than an array, and that case is
    // refused before size is written.
    const SafeArray* array = data.get_if<SafeArray>();
    if (!array) return E_INVALIDARG;
    *size = array->size();
    return S_OK;
  }
  HRESULT Reset() override {
    sum = 0;
    return S_OK;
  }

  std::vector<std::string> calls;
  std::int32_t sum = 0;
  Bstr name;
  BSTR seen_text = nullptr;
  ComPtr<IUnknown> linked_any;
  ComPtr<ICounter> linked_peer;
};

// Calls through Invoke with the arguments given in declaration order, as a late-bound client
// would: they travel last first.
struct LateCall {
  HRESULT operator()(IDispatch* target, DISPID id, std::uint16_t flags,
                     std::vector<VARIANT> arguments, bool name_put_value = false) {
    // The reversed copy is a member, so rgvarg stays valid during the call and tests can look at
    // the sent arguments afterwards. Add(5, 3) travels as {3, 5}, so amount has index 1 and times
    // index 0.
    reversed.assign(arguments.rbegin(), arguments.rend());
    DISPPARAMS params;
    params.rgvarg = reversed.data();
    params.cArgs = static_cast<std::uint32_t>(reversed.size());
    if (name_put_value) {
      // The params hold a pointer to the ID, so it points at a member that outlives the call. The
      // one named ID belongs to rgvarg[0], the last argument in declaration order.
      params.rgdispidNamedArgs = &put_id;
      params.cNamedArgs = 1;
    }
    // Reset before each call, so a test can tell an index that Invoke reported from one it left
    // alone.
    arg_error = 0xFFFFFFFFu;
    // The result is deliberately not cleared here: it carries over from the call before, which
    // lets tests check whether Invoke empties it or leaves it alone. Passing the exception block
    // changes the answer for a failing member, so it is opt-in.
    return target->Invoke(id, GUID_NULL, 0, flags, &params, &result,
                          exception_wanted ? &exception : nullptr, &arg_error);
  }
  std::vector<VARIANT> reversed;
  DISPID put_id = DISPID_PROPERTYPUT;
  VARIANT result;
  EXCEPINFO exception;
  bool exception_wanted = false;
  std::uint32_t arg_error = 0;
};

DISPID id_of(IDispatch* target, const char16_t* name) {
  // No member uses this ID, so a lookup that writes nothing cannot pass for a successful one. The
  // status code is ignored for the same reason.
  DISPID id = 12345;
  const OLECHAR* names[] = {name};
  target->GetIDsOfNames(GUID_NULL, names, 1, 0, &id);
  return id;
}

class DispatchTest : public testing::Test {
 protected:
  ComPtr<Counter> counter = make<Counter>();
  // Initialized from counter, so it must be declared after it. The pointer is borrowed and holds
  // no reference of its own.
  IDispatch* target = static_cast<ICounter*>(counter.get());
  LateCall call;
};

TEST_F(DispatchTest, CallsAMethodFoundByNameWithArgumentsInDeclarationOrder) {
  // The odd capitals show that member names are matched without regard to case.
  const DISPID add = id_of(target, u"aDD");
  ASSERT_EQ(add, 1);
  ASSERT_EQ(
      call(target, add, DISPATCH_METHOD, {VARIANT(std::int32_t{5}), VARIANT(std::uint32_t{3})}),
      S_OK);
  // 5 times 3 added to a sum of 0 gives 15, which comes back from total as the result.
  EXPECT_EQ(call.result, VARIANT(std::int32_t{15}));
  EXPECT_EQ(counter->calls, std::vector<std::string>{"Add 5 3"});
}

TEST_F(DispatchTest, ConvertsArgumentsToTheDeclaredTypes) {
  // Text to numbers, a signed number to a byte, a number to an enumeration.
  ASSERT_EQ(call(target, 1, DISPATCH_METHOD, {VARIANT(u"-2"), VARIANT(u"4")}), S_OK);
  EXPECT_EQ(call.result, VARIANT(std::int32_t{-8}));
  ASSERT_EQ(
      call(target, 2, DISPATCH_METHOD, {VARIANT(std::int32_t{200}), VARIANT(std::uint8_t{2})}),
      S_FALSE);
  // 200 exceeds a signed byte but fits the unsigned one that level is declared as.
  EXPECT_EQ(counter->calls.back(), "SetMode 200 2");
  // The result still held -8 from Add, so an empty value shows that a member without a result
  // pointer clears it.
  EXPECT_TRUE(call.result.empty());
}

// One call to Add that has to fail before the member runs.
struct RefusedCall {
  const char* what;
  std::vector<VARIANT> arguments;  // for Add (amount, times), in declaration order
  HRESULT expected;
  std::uint32_t arg_error;  // index in rgvarg: 1 is amount, 0 is times
};

class DispatchRefuses : public DispatchTest, public testing::WithParamInterface<RefusedCall> {};

// The empty call list proves that Add was never entered: the count and all arguments are checked
// before the member is called.
TEST_P(DispatchRefuses, WithTheRightCodeAndArgumentIndex) {
  const RefusedCall& c = GetParam();
  EXPECT_EQ(call(target, 1, DISPATCH_METHOD, c.arguments), c.expected);
  EXPECT_EQ(call.arg_error, c.arg_error);
  EXPECT_TRUE(counter->calls.empty());
  EXPECT_TRUE(call.result.empty());
}

// With two bad arguments, amount is reported although it lies last in rgvarg, so checking follows
// declaration order. A wrong count concerns no single argument and leaves the index at its preset
// 0xFFFFFFFF. The what texts become test names, so they must be unique and made of letters, digits
// or underscores.
INSTANTIATE_TEST_SUITE_P(
    Rows, DispatchRefuses,
    testing::Values(
        RefusedCall{"TextThatIsNoNumber",
                    {VARIANT(u"five"), VARIANT(std::uint32_t{1})},
                    DISP_E_TYPEMISMATCH,
                    1},
        RefusedCall{"ObjectForANumber",
                    {VARIANT(std::int32_t{1}), VARIANT(ComPtr<IUnknown>())},
                    DISP_E_TYPEMISMATCH,
                    0},
        RefusedCall{"NegativeForUnsigned",
                    {VARIANT(std::int32_t{1}), VARIANT(std::int32_t{-1})},
                    DISP_E_OVERFLOW,
                    0},
        RefusedCall{"FirstBadArgumentWins", {VARIANT(u"x"), VARIANT(u"y")}, DISP_E_TYPEMISMATCH, 1},
        RefusedCall{"TooFew", {VARIANT(std::int32_t{1})}, DISP_E_BADPARAMCOUNT, 0xFFFFFFFFu},
        RefusedCall{"TooMany",
                    {VARIANT(std::int32_t{1}), VARIANT(std::int32_t{1}), VARIANT(std::int32_t{1})},
                    DISP_E_BADPARAMCOUNT,
                    0xFFFFFFFFu}),
    [](const testing::TestParamInfo<RefusedCall>& info) { return info.param.what; });

TEST_F(DispatchTest, RefusesUnknownMembersAndWrongKinds) {
  EXPECT_EQ(call(target, 99, DISPATCH_METHOD, {}), DISP_E_MEMBERNOTFOUND);
  // Name is a property: there is no method of that ID, and Add has no getter.
  EXPECT_EQ(call(target, 3, DISPATCH_METHOD, {}), DISP_E_MEMBERNOTFOUND);
  // Two arguments match the count Add takes, so the refusal can only come from the kind of call.
  EXPECT_EQ(call(target, 1, DISPATCH_PROPERTYGET, {VARIANT(), VARIANT()}), DISP_E_MEMBERNOTFOUND);
  DISPPARAMS none;
  // The interface ID parameter is reserved and has to be GUID_NULL. Member 7 would answer
  // E_ACCESSDENIED, so the expected code shows that it was not reached.
  EXPECT_EQ(target->Invoke(7, IDispatch::iid, 0, DISPATCH_METHOD, &none, nullptr, nullptr, nullptr),
            DISP_E_UNKNOWNINTERFACE);
}

TEST_F(DispatchTest, RefusesNamedArgumentsButThePutValue) {
  // Self takes no arguments, yet the answer is not a bad count: named arguments are looked at
  // first, and the put ID is accepted only for a property put.
  EXPECT_EQ(call(target, 6, DISPATCH_METHOD, {VARIANT(std::int32_t{1})}, true), DISP_E_NONAMEDARGS);
  DISPID named = 0;
  VARIANT argument(std::int32_t{1});
  // One argument, named with ID 0 and not with DISPID_PROPERTYPUT, so even a property put refuses
  // it.
  DISPPARAMS params{&argument, &named, 1, 1};
  EXPECT_EQ(
      target->Invoke(3, GUID_NULL, 0, DISPATCH_PROPERTYPUT, &params, nullptr, nullptr, nullptr),
      DISP_E_NONAMEDARGS);
  // The name was never allocated, so put_Name did not run.
  EXPECT_FALSE(counter->name.allocated());
}

TEST_F(DispatchTest, PutsAndGetsAProperty) {
  ASSERT_EQ(call(target, 3, DISPATCH_PROPERTYPUT, {VARIANT(u"Bass")}, true), S_OK);
  EXPECT_EQ(counter->name.view(), u"Bass");
  // A string argument reaches the member as the caller's own string, not a copy.
  EXPECT_EQ(counter->seen_text, call.reversed[0].get_if<Bstr>()->get());
  // The value may also come unnamed, and any type that converts to the property's will do.
  ASSERT_EQ(call(target, 3, DISPATCH_PROPERTYPUT, {VARIANT(std::int32_t{12})}), S_OK);
  // The number 12 was converted to the text the property declares.
  EXPECT_EQ(counter->name.view(), u"12");
  ASSERT_EQ(call(target, 3, DISPATCH_PROPERTYGET, {}), S_OK);
  EXPECT_EQ(call.result, VARIANT(u"12"));
  // A client that cannot tell methods from getters asks for both.
  ASSERT_EQ(call(target, 3, DISPATCH_METHOD | DISPATCH_PROPERTYGET, {}), S_OK);
  EXPECT_EQ(call.result, VARIANT(u"12"));
}

TEST_F(DispatchTest, GetsAnIndexedPropertyAsAVariant) {
  // The byte 4 is widened to the 32-bit index that get_Item declares.
  ASSERT_EQ(call(target, DISPID_VALUE, DISPATCH_PROPERTYGET, {VARIANT(std::uint8_t{4})}), S_OK);
  EXPECT_EQ(call.result, VARIANT(SafeArray::of<std::int32_t>({4, 5})));
  // The argument list takes its own copy of the result before the call overwrites it. Measure then
  // counts the two elements of {4, 5}.
  ASSERT_EQ(call(target, 8, DISPATCH_METHOD, {call.result}), S_OK);
  EXPECT_EQ(call.result, VARIANT(std::uint32_t{2}));
}

TEST_F(DispatchTest, PassesObjectsQueriedForTheDeclaredInterface) {
  auto peer = make<Counter>();
  ComPtr<IUnknown> peer_unknown = peer.query<IUnknown>();
  // Both arguments travel as plain IUnknown. The second has to be queried for ICounter before Link
  // can take it, and so arrives as the peer's ICounter pointer.
  ASSERT_EQ(call(target, 5, DISPATCH_METHOD, {VARIANT(peer_unknown), VARIANT(peer_unknown)}), S_OK);
  EXPECT_EQ(counter->linked_any.get(), peer_unknown.get());
  EXPECT_EQ(counter->linked_peer.get(), static_cast<ICounter*>(peer.get()));

  // Null objects pass as null; a number is no object.
  ASSERT_EQ(
      call(target, 5, DISPATCH_METHOD, {VARIANT(ComPtr<IUnknown>()), VARIANT(ComPtr<IDispatch>())}),
      S_OK);
  // The peer linked by the first call was replaced by null, so the member did run.
  EXPECT_FALSE(counter->linked_peer);
  EXPECT_EQ(
      call(target, 5, DISPATCH_METHOD, {VARIANT(ComPtr<IUnknown>()), VARIANT(std::int32_t{1})}),
      DISP_E_TYPEMISMATCH);
  // peer is declared last and therefore travels first, at index 0.
  EXPECT_EQ(call.arg_error, 0u);
}

TEST_F(DispatchTest, AnswersAnObjectResultAsDispatch) {
  ASSERT_EQ(call(target, 6, DISPATCH_METHOD, {}), S_OK);
  // Self answers an ICounter, which derives from IDispatch, so the result is typed as VT_DISPATCH
  // and not VT_UNKNOWN.
  ASSERT_EQ(call.result.vt(), VT_DISPATCH);
  EXPECT_EQ(call.result.get_if<ComPtr<IDispatch>>()->get(), target);
}

TEST_F(DispatchTest, ReportsTheMembersOwnFailure) {
  // Without an exception block the member's own code comes back directly. With one, Invoke answers
  // DISP_E_EXCEPTION and the code moves into scode.
  EXPECT_EQ(call(target, 7, DISPATCH_METHOD, {}), E_ACCESSDENIED);
  call.exception_wanted = true;
  EXPECT_EQ(call(target, 7, DISPATCH_METHOD, {}), DISP_E_EXCEPTION);
  EXPECT_EQ(call.exception.scode, E_ACCESSDENIED);
  // The source names the most derived table, although Refuse is declared in ICounter.
  EXPECT_EQ(call.exception.bstrSource.view(), u"ICounter2");
  // A failed getter leaves the result alone.
  call.result = VARIANT(u"kept");
  EXPECT_EQ(call(target, DISPID_VALUE, DISPATCH_PROPERTYGET, {VARIANT(std::int32_t{-1})}),
            DISP_E_EXCEPTION);
  EXPECT_EQ(call.result, VARIANT(u"kept"));
}

TEST_F(DispatchTest, DerivedTableAnswersBaseAndOwnMembers) {
  EXPECT_EQ(id_of(target, u"reset"), 9);
  EXPECT_EQ(id_of(target, u"Measure"), 8);
  // Set directly so that the effect of Reset is visible.
  counter->sum = 4;
  ASSERT_EQ(call(target, 9, DISPATCH_METHOD, {}), S_OK);
  EXPECT_EQ(counter->sum, 0);
  // The object must answer for each interface along the Base chain, not only for the one it was
  // built from.
  EXPECT_TRUE(counter.query<ICounter>());
  EXPECT_TRUE(counter.query<ICounter2>());
  EXPECT_TRUE(counter.query<IDispatch>());
}

TEST_F(DispatchTest, MapsNamesOfMembersAndArguments) {
  // The first name is the member and the others are its arguments, whose IDs are their positions
  // in the declaration: amount is 0 and times is 1, whatever order they are asked in.
  const OLECHAR* names[] = {u"add", u"TIMES", u"amount"};
  DISPID ids[3] = {};
  ASSERT_EQ(target->GetIDsOfNames(GUID_NULL, names, 3, 0, ids), S_OK);
  EXPECT_EQ(ids[0], 1);
  EXPECT_EQ(ids[1], 1);
  EXPECT_EQ(ids[2], 0);

  const OLECHAR* partly_wrong[] = {u"Add", u"nope", u"amount"};
  // One unknown argument fails the call as a whole, but the names around it are still resolved.
  EXPECT_EQ(target->GetIDsOfNames(GUID_NULL, partly_wrong, 3, 0, ids), DISP_E_UNKNOWNNAME);
  EXPECT_EQ(ids[0], 1);
  EXPECT_EQ(ids[1], DISPID_UNKNOWN);
  EXPECT_EQ(ids[2], 0);

  // Without a known member there is nothing to look amount up in, so both IDs come back as
  // unknown.
  const OLECHAR* unknown[] = {u"Subtract", u"amount"};
  EXPECT_EQ(target->GetIDsOfNames(GUID_NULL, unknown, 2, 0, ids), DISP_E_UNKNOWNNAME);
  EXPECT_EQ(ids[0], DISPID_UNKNOWN);
  EXPECT_EQ(ids[1], DISPID_UNKNOWN);
  EXPECT_EQ(target->GetIDsOfNames(IDispatch::iid, names, 1, 0, ids), DISP_E_UNKNOWNINTERFACE);
  EXPECT_EQ(target->GetIDsOfNames(GUID_NULL, nullptr, 1, 0, ids), E_POINTER);
}

TEST_F(DispatchTest, OffersNoTypeInformation) {
  std::uint32_t count = 7;
  EXPECT_EQ(target->GetTypeInfoCount(&count), S_OK);
  EXPECT_EQ(count, 0u);
  // A non-null dummy that is never dereferenced; it shows that the failing call sets the pointer
  // to null.
  ITypeInfo* info = reinterpret_cast<ITypeInfo*>(1);
  EXPECT_EQ(target->GetTypeInfo(0, 0, &info), E_NOTIMPL);
  EXPECT_EQ(info, nullptr);
}

TEST(DispatchTable, DescribesArgumentAndResultTypes) {
  const DispatchTable& table = ICounter::dispatch_table();
  const DispatchMember* add = table.find(1, DispatchKind::method);
  ASSERT_NE(add, nullptr);
  EXPECT_EQ(add->name(), "Add");
  ASSERT_EQ(add->arguments().size(), 2u);
  EXPECT_EQ(add->arguments()[0].name, "amount");
  EXPECT_EQ(add->arguments()[0].type, VT_I4);
  EXPECT_EQ(add->arguments()[1].type, VT_UI4);
  EXPECT_EQ(add->result_type(), VT_I4);

  struct Row {
    DISPID id;
    DispatchKind kind;
    std::vector<VARTYPE> arguments;
    VARTYPE result;
  };
  // Expected descriptions by ID and kind. Mode appears as VT_I4, a setter has one argument and no
  // result, and a VARIANT result stays VT_VARIANT because its type is known only at run time.
  const Row rows[] = {
      {2, DispatchKind::method, {VT_UI1, VT_I4}, VT_EMPTY},
      {3, DispatchKind::property_get, {}, VT_BSTR},
      {3, DispatchKind::property_put, {VT_BSTR}, VT_EMPTY},
      {DISPID_VALUE, DispatchKind::property_get, {VT_I4}, VT_VARIANT},
      {5, DispatchKind::method, {VT_UNKNOWN, VT_DISPATCH}, VT_EMPTY},
      {6, DispatchKind::method, {}, VT_DISPATCH},
      {8, DispatchKind::method, {VT_VARIANT}, VT_UI4},
  };
  for (const Row& row : rows) {
    const DispatchMember* member = table.find(row.id, row.kind);
    // An assertion rather than an expectation, since the lines below dereference member.
    ASSERT_NE(member, nullptr) << row.id;
    std::vector<VARTYPE> types;
    for (const DispatchArgument& a : member->arguments())
      types.push_back(a.type);
    EXPECT_EQ(types, row.arguments) << member->name();
    EXPECT_EQ(member->result_type(), row.result) << member->name();
  }
  // Looking up by member pointer finds the very same entry as looking up by ID and kind.
  EXPECT_EQ(table.find<&ICounter::Measure>(), table.find(8, DispatchKind::method));
  EXPECT_EQ(table.find<&ICounter2::Reset>(), nullptr);
}

using DispatchTableDeathTest = testing::Test;

TEST(DispatchTableDeathTest, StopsOnATableThatContradictsItself) {
  // In this style the child process runs the test binary anew instead of continuing from a fork,
  // which is more reliable when threads exist.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // Two methods under one ID would make a call ambiguous. The message has to contain the table's
  // name so that the culprit can be found.
  EXPECT_DEATH(DispatchTable(ICounter::iid, "Twice",
                             {dispatch_method<&ICounter::Refuse>(7, "Refuse"),
                              dispatch_method<&ICounter::Self>(7, "Self")}),
               "Twice");
  // The IDs differ here, but names are compared without case, so Refuse and REFUSE collide.
  EXPECT_DEATH(DispatchTable(ICounter::iid, "SameName",
                             {dispatch_method<&ICounter::Refuse>(7, "Refuse"),
                              dispatch_method<&ICounter::Self>(6, "REFUSE")}),
               "SameName");
}

TEST(DispatchTableDeathTest, StopsOnAnInterfaceThatInheritedItsTable) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The inherited function returns ICounter's table, whose interface ID is not that of
  // ICounterForgetful.
  EXPECT_DEATH(dispatch_table_of<ICounterForgetful>(), "ICounter");
}

}  // namespace
}  // namespace com
