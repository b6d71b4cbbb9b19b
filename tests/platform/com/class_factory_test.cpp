/*
 * Exercises class objects, aggregation and the module's unload count with small classes made for
 * the purpose. Counter tracks its living instances in g_counters_alive, so a test can tell whether
 * a failed or finished creation left an object behind. Holder builds a Counter inside itself and
 * forwards queries to it, which lets the tests check that both behave as one object with one
 * identity and one reference count.
 */
#include "platform/com/class_factory.h"

#include <gtest/gtest.h>

#include "platform/com/aggregation.h"
#include "platform/com/module.h"
#include "platform/com/object.h"

namespace com {
namespace {

struct ICounter : IUnknown {
  static constexpr IID iid = make_guid("{6A1C0B52-0000-4000-8000-000000000001}");
  virtual int Next() = 0;
};
struct IResettable : IUnknown {
  static constexpr IID iid = make_guid("{6A1C0B52-0000-4000-8000-000000000002}");
  virtual void Reset() = 0;
};
struct IHolder : IUnknown {
  static constexpr IID iid = make_guid("{6A1C0B52-0000-4000-8000-000000000003}");
  virtual IUnknown* Inner() = 0;
};
struct IUnrelated : IUnknown {
  static constexpr IID iid = make_guid("{6A1C0B52-0000-4000-8000-000000000004}");
};

// Tests compare this with zero, so each has to release its counters before it ends.
int g_counters_alive = 0;

// Not final, so that it can be the inner part of an aggregate.
class Counter : public Object<ICounter, IResettable> {
 public:
  Counter() { ++g_counters_alive; }
  ~Counter() override { --g_counters_alive; }
  int Next() override { return ++value_; }
  void Reset() override { value_ = 0; }

 private:
  int value_ = 0;
};

// Final, so no aggregated variant can be derived from it; the refusal test relies on that.
class SealedCounter final : public Object<ICounter> {
 public:
  int Next() override { return 1; }
};

// An outer object that answers ICounter and IResettable through an aggregated Counter.
class Holder final : public Object<IHolder> {
 public:
  // A constructor cannot return an HRESULT, so the result goes out through `created`, and callers
  // check it before they use the holder. The inner object is asked for IUnknown, the one interface
  // allowed when an outer object is given.
  explicit Holder(HRESULT* created) {
    ComPtr<IClassFactory> factory;
    *created = get_class_object<Counter>(IClassFactory::iid, factory.put_void());
    if (succeeded(*created)) {
      *created = factory->CreateInstance(identity(), IUnknown::iid, inner_.put_void());
    }
  }
  HRESULT QueryInterface(const IID& riid, void** object) override {
    // The holder's own interfaces come first, IUnknown among them, which keeps the identity that
    // of the outer object. A query is forwarded only when the holder lacks the interface and the
    // inner object exists.
    const HRESULT hr = Object::QueryInterface(riid, object);
    if (hr != E_NOINTERFACE || !inner_) return hr;
    return inner_->QueryInterface(riid, object);
  }
  IUnknown* Inner() override { return inner_.get(); }

 private:
  ComPtr<IUnknown> inner_;
};

// AddRef and Release cancel out, so the value returned by Release is the count as it stood before
// the call.
std::uint32_t count_of(IUnknown* object) {
  object->AddRef();
  return object->Release();
}

TEST(ClassObject, CreatesAnInstanceForTheAskedInterface) {
  ComPtr<IClassFactory> factory;
  ASSERT_EQ(get_class_object<Counter>(IClassFactory::iid, factory.put_void()), S_OK);
  ComPtr<ICounter> counter;
  ASSERT_EQ(factory->CreateInstance(nullptr, ICounter::iid, counter.put_void()), S_OK);
  EXPECT_EQ(counter->Next(), 1);
  EXPECT_EQ(count_of(counter.get()), 1u);  // the creation reference is gone
  EXPECT_EQ(factory->CreateInstance(nullptr, ICounter::iid, nullptr), E_POINTER);

  ComPtr<IClassFactory> again;
  ASSERT_EQ(get_class_object<Counter>(IClassFactory::iid, again.put_void()), S_OK);
  EXPECT_EQ(again.get(), factory.get());  // one class object per class and library
  // Starts as a non-null dummy, so the check below proves that the failing call wrote null.
  void* out = reinterpret_cast<void*>(1);
  EXPECT_EQ(get_class_object<Counter>(IUnrelated::iid, &out), E_NOINTERFACE);
  EXPECT_EQ(out, nullptr);
}

TEST(ClassObject, FailingQueryDestroysTheNewInstance) {
  ComPtr<IClassFactory> factory;
  ASSERT_EQ(get_class_object<Counter>(IClassFactory::iid, factory.put_void()), S_OK);
  void* out = reinterpret_cast<void*>(1);
  // The Counter is constructed before the query fails, so only its destruction brings the live
  // count back to zero.
  EXPECT_EQ(factory->CreateInstance(nullptr, IUnrelated::iid, &out), E_NOINTERFACE);
  EXPECT_EQ(out, nullptr);
  EXPECT_EQ(g_counters_alive, 0);
}

TEST(Aggregation, EveryInterfaceAnswersTheOuterIdentity) {
  HRESULT created = E_FAIL;
  ComPtr<IHolder> holder = make<Holder>(&created);
  ASSERT_EQ(created, S_OK);
  EXPECT_EQ(g_counters_alive, 1);
  ComPtr<IUnknown> outer_identity = holder.query<IUnknown>();

  ComPtr<ICounter> counter = holder.query<ICounter>();
  ComPtr<IResettable> resettable = holder.query<IResettable>();
  ASSERT_TRUE(counter && resettable);
  EXPECT_EQ(counter->Next(), 1);
  // IUnknown through any interface of the aggregate is the outer one, and the interfaces reach
  // each other and the outer's own ones.
  EXPECT_EQ(counter.query<IUnknown>().get(), outer_identity.get());
  EXPECT_EQ(resettable.query<IUnknown>().get(), outer_identity.get());
  EXPECT_EQ(counter.query<IHolder>().get(), holder.get());
  EXPECT_EQ(resettable.query<ICounter>().get(), counter.get());
  EXPECT_FALSE(counter.query<IUnrelated>());

  // References to the inner interfaces are references to the outer object.
  const std::uint32_t outer_count = count_of(holder.get());
  {
    ComPtr<ICounter> extra = counter;
    EXPECT_EQ(count_of(holder.get()), outer_count + 1);
  }
  // Inner() answers the inner object's own IUnknown, which counts separately: the references held
  // through counter and resettable do not show up here.
  EXPECT_EQ(count_of(holder->Inner()), 1u);  // the outer's one reference on the inner

  counter = nullptr;
  resettable = nullptr;
  outer_identity = nullptr;
  // The last reference to the aggregate. The inner interfaces had to be let go as well, since each
  // of them kept the outer object alive.
  holder = nullptr;
  EXPECT_EQ(g_counters_alive, 0);  // the inner object died with the outer one
}

TEST(Aggregation, RefusesInterfacesOtherThanIUnknownAndSealedClasses) {
  HRESULT created = E_FAIL;
  ComPtr<IHolder> holder = make<Holder>(&created);
  ASSERT_EQ(created, S_OK);

  ComPtr<IClassFactory> counters = make<ClassObject<Counter>>();
  ComPtr<IClassFactory> sealed = make<ClassObject<SealedCounter>>();
  struct Case {
    IClassFactory* factory;
    IID riid;
  };
  // Counter supports aggregation but is asked for something other than IUnknown; SealedCounter
  // refuses even IUnknown.
  const Case cases[] = {
      {counters.get(), ICounter::iid},
      {counters.get(), IResettable::iid},
      {sealed.get(), IUnknown::iid},
      {sealed.get(), ICounter::iid},
  };
  // The holder's inner Counter is already alive, so the count is compared with this value and not
  // with zero.
  const int alive_before = g_counters_alive;
  for (const Case& c : cases) {
    void* out = reinterpret_cast<void*>(1);
    EXPECT_EQ(c.factory->CreateInstance(holder.get(), c.riid, &out), CLASS_E_NOAGGREGATION);
    EXPECT_EQ(out, nullptr);
  }
  EXPECT_EQ(g_counters_alive, alive_before);
}

TEST(Module, CountsLivingObjectsAndLocksButNotClassObjects) {
  Module& module = this_module();
  // Requires that earlier tests released their objects and locks, because the module is shared by
  // the whole process.
  ASSERT_EQ(module.can_unload_now(), S_OK);
  ComPtr<IClassFactory> factory;
  ASSERT_EQ(get_class_object<Counter>(IClassFactory::iid, factory.put_void()), S_OK);
  // The factory is still held here, which shows that a class object alone does not keep the
  // library loaded.
  EXPECT_EQ(module.can_unload_now(), S_OK);

  ComPtr<ICounter> counter;
  ASSERT_EQ(factory->CreateInstance(nullptr, ICounter::iid, counter.put_void()), S_OK);
  EXPECT_EQ(module.objects(), 1u);
  EXPECT_EQ(module.can_unload_now(), S_FALSE);
  counter = nullptr;
  EXPECT_EQ(module.can_unload_now(), S_OK);

  EXPECT_EQ(factory->LockServer(true), S_OK);
  EXPECT_EQ(factory->LockServer(true), S_OK);
  EXPECT_EQ(module.locks(), 2u);
  // Two locks less one unlock leaves one, so unloading is still refused until the second unlock.
  EXPECT_EQ(factory->LockServer(false), S_OK);
  EXPECT_EQ(module.can_unload_now(), S_FALSE);
  EXPECT_EQ(factory->LockServer(false), S_OK);
  EXPECT_EQ(module.can_unload_now(), S_OK);
  EXPECT_EQ(factory->LockServer(false), E_UNEXPECTED);  // an unbalanced unlock changes nothing
  EXPECT_EQ(module.locks(), 0u);
}

}  // namespace
}  // namespace com
