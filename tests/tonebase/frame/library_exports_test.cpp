// The four exports of libtonebase.so as the component runtime uses them: class objects, the
// unload answer and aggregation. The library is loaded by path, never linked.

#include <dlfcn.h>

#include <gtest/gtest.h>

#include <string>

#include "platform/com/class_factory.h"
#include "platform/com/com_ptr.h"
#include "platform/com/connection_point.h"
#include "platform/com/dispatch.h"
#include "platform/com/enum_unknown.h"
#include "platform/com/enum_variant.h"
#include "platform/com/object.h"
#include "platform/com/persist.h"
#include "tests/tonebase/frame/component_library.h"
#include "tonebase/identifiers.h"
#include "tonebase/midi_collections.h"
#include "tonebase/midi_sequence.h"
#include "tonebase/midi_track.h"

namespace frame_test {
namespace {

using com::ComPtr;
using com::IClassFactory;
using com::IUnknown;
using tonebase::IMIDISequence;
using tonebase::IMIDITrack;

using LibraryExports = ComponentLibraryTest;

// Gets the class object straight from the library's export and not through the registry, so these
// tests run without calling Register().
ComPtr<IClassFactory> ClassObject(const com::CLSID& clsid) {
  ComPtr<IClassFactory> factory;
  EXPECT_EQ(Library().get_class_object(clsid, IClassFactory::iid, factory.put_void()), com::S_OK);
  return factory;
}

// dlsym answers null for a name it cannot find, so the same lookup shows both that the entry
// points are exported and that an internal symbol is not.
TEST_F(LibraryExports, ExportsTheFourEntryPointsAndHidesTheRest) {
  for (const char* name :
       {"DllGetClassObject", "DllCanUnloadNow", "DllRegisterServer", "DllUnregisterServer"})
    EXPECT_NE(::dlsym(Library().handle, name), nullptr) << name;
  // The core's own symbols stay inside: here the sequence's constructor.
  EXPECT_EQ(::dlsym(Library().handle, "_ZN8tonebase13CMIDISequenceC1Ev"), nullptr);
}

TEST_F(LibraryExports, ServesCachedClassObjectsOfTheThreeCreatableClassesOnly) {
  struct Case {
    const char* name;
    com::CLSID clsid;
    com::HRESULT expected;
  };
  // The expected code also selects the checks in the loop: a failure must clear the output
  // pointer, a success must give the same object twice.
  const Case cases[] = {
      {"MIDISequence", tonebase::CLSID_MIDISequence, com::S_OK},
      {"EnumProgChanges", tonebase::CLSID_EnumProgChanges, com::S_OK},
      {"EnumMIDISequenceEvents", tonebase::CLSID_EnumMIDISequenceEvents, com::S_OK},
      // Coclasses that only the library makes, the library's other IDs, an unknown class.
      {"MIDITrack", tonebase::CLSID_MIDITrack, com::CLASS_E_CLASSNOTAVAILABLE},
      {"MIDIChannelEvent", tonebase::CLSID_MIDIChannelEvent, com::CLASS_E_CLASSNOTAVAILABLE},
      {"EnumMIDIEvents", tonebase::CLSID_EnumMIDIEvents, com::CLASS_E_CLASSNOTAVAILABLE},
      {"type library", tonebase::LIBID_TonebaseLib, com::CLASS_E_CLASSNOTAVAILABLE},
      {"application", tonebase::APPID_Tonebase, com::CLASS_E_CLASSNOTAVAILABLE},
      {"unknown", com::make_guid("{0F1E2D3C-4B5A-6978-8796-A5B4C3D2E1F0}"),
       com::CLASS_E_CLASSNOTAVAILABLE},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Starts as a non-null value that is never dereferenced, so the null check after a failure
    // passes only if the call itself cleared the pointer.
    void* first = reinterpret_cast<void*>(1);
    EXPECT_EQ(Library().get_class_object(c.clsid, IClassFactory::iid, &first), c.expected);
    if (com::failed(c.expected)) {
      EXPECT_EQ(first, nullptr);
      continue;
    }
    // The reference that came with the raw pointer is taken over here, without adding another.
    ComPtr<IClassFactory> a = ComPtr<IClassFactory>::adopt(static_cast<IClassFactory*>(first));
    ComPtr<IUnknown> b;
    ASSERT_EQ(Library().get_class_object(c.clsid, IUnknown::iid, b.put_void()), com::S_OK);
    // COM defines identity by the IUnknown pointer, so both sides are compared as IUnknown. Since
    // a is still held, the match cannot come from a freed address being used again.
    EXPECT_EQ(a.query<IUnknown>().get(), b.get()) << "one class object per class";
  }
  // The class is known, but IMIDISequence belongs to its instances and not to its class object, so
  // the answer is a missing interface and not an unavailable class.
  void* out = nullptr;
  EXPECT_EQ(Library().get_class_object(tonebase::CLSID_MIDISequence, IMIDISequence::iid, &out),
            com::E_NOINTERFACE);
  EXPECT_EQ(Library().get_class_object(tonebase::CLSID_MIDISequence, IClassFactory::iid, nullptr),
            com::E_POINTER);
}

TEST_F(LibraryExports, NewInstancesAnswerTheirInterfaces) {
  struct Case {
    com::CLSID clsid;
    com::IID riid;
  };
  const Case cases[] = {
      {tonebase::CLSID_MIDISequence, IMIDISequence::iid},
      {tonebase::CLSID_MIDISequence, com::IDispatch::iid},
      {tonebase::CLSID_MIDISequence, com::IConnectionPointContainer::iid},
      {tonebase::CLSID_MIDISequence, com::IPersistStream::iid},
      {tonebase::CLSID_MIDISequence, com::IPersistFile::iid},
      {tonebase::CLSID_EnumProgChanges, tonebase::IVARIANTCollection::iid},
      {tonebase::CLSID_EnumProgChanges, com::IEnumVARIANT::iid},
      {tonebase::CLSID_EnumMIDISequenceEvents, tonebase::IEnumMIDISequenceEvents::iid},
      {tonebase::CLSID_EnumMIDISequenceEvents, com::IEnumUnknown::iid},
  };
  // Each row makes a fresh instance and asks for the interface directly at creation, as a client
  // would.
  for (const Case& c : cases) {
    SCOPED_TRACE(com::format_guid(c.clsid) + " " + com::format_guid(c.riid));
    ComPtr<IUnknown> object;
    EXPECT_EQ(ClassObject(c.clsid)->CreateInstance(nullptr, c.riid, object.put_void()), com::S_OK);
    EXPECT_NE(object, nullptr);
  }
  // An interface the class lacks: no instance, and none left alive.
  ComPtr<IUnknown> none;
  EXPECT_EQ(ClassObject(tonebase::CLSID_EnumProgChanges)
                ->CreateInstance(nullptr, IMIDITrack::iid, none.put_void()),
            com::E_NOINTERFACE);
  EXPECT_EQ(none, nullptr);
  // The instances of the loop ended with their iterations, so S_FALSE here would mean that the
  // refused creation left an object behind.
  EXPECT_EQ(CanUnloadNow(), com::S_OK);
}

TEST_F(LibraryExports, NewSequenceHoldsTheDefaultsOfAResetSequence) {
  ComPtr<IMIDISequence> sequence;
  ASSERT_EQ(ClassObject(tonebase::CLSID_MIDISequence)
                ->CreateInstance(nullptr, IMIDISequence::iid, sequence.put_void()),
            com::S_OK);
  std::uint32_t ticks = 0;
  EXPECT_EQ(sequence->get_TicksPerQuarterNote(&ticks), com::S_OK);
  EXPECT_EQ(ticks, 480u);
  ComPtr<IMIDITrack> track;
  EXPECT_EQ(sequence->GetTrack(0, track.put()), com::S_OK) << "the one empty track";
  // Tracks count from 0, so with one track the index 1 is already past the end.
  EXPECT_EQ(sequence->GetTrack(1, track.put()), com::E_FAIL);
  // S_FALSE means unchanged: setting up the defaults does not count as an edit that needs saving.
  EXPECT_EQ(sequence.query<com::IPersistStream>()->IsDirty(), com::S_FALSE);
}

// Goes through the two things that keep the library loaded, live objects and server locks, and
// asks again after each change. The steps depend on their order, since each answer reflects
// everything still held from the lines before.
TEST_F(LibraryExports, CanUnloadOnlyWithoutObjectsAndLocks) {
  ASSERT_EQ(CanUnloadNow(), com::S_OK);
  ComPtr<IClassFactory> factory = ClassObject(tonebase::CLSID_MIDISequence);
  EXPECT_EQ(CanUnloadNow(), com::S_OK) << "a class object alone keeps nothing loaded";

  ComPtr<IMIDISequence> sequence;
  ASSERT_EQ(factory->CreateInstance(nullptr, IMIDISequence::iid, sequence.put_void()), com::S_OK);
  EXPECT_EQ(CanUnloadNow(), com::S_FALSE);
  ComPtr<IMIDITrack> track;
  ASSERT_EQ(sequence->GetTrack(0, track.put()), com::S_OK);
  sequence = nullptr;
  EXPECT_EQ(CanUnloadNow(), com::S_FALSE) << "the track keeps its sequence and itself";
  track = nullptr;
  EXPECT_EQ(CanUnloadNow(), com::S_OK);

  ASSERT_EQ(factory->LockServer(true), com::S_OK);
  EXPECT_EQ(CanUnloadNow(), com::S_FALSE);
  ASSERT_EQ(factory->LockServer(false), com::S_OK);
  EXPECT_EQ(CanUnloadNow(), com::S_OK);
  // Locks are counted, and this unlock has no lock to match. It must be refused without taking the
  // count below zero, which is why the library still answers S_OK afterwards.
  EXPECT_EQ(factory->LockServer(false), com::E_UNEXPECTED);
  EXPECT_EQ(CanUnloadNow(), com::S_OK);
}

// An object of the test's own that holds a sequence as its inner part and answers everything
// it does not know itself by asking it.
struct IOuterMarker : IUnknown {
  // Outer alone answers this IID, so getting it from a sequence pointer proves that the query
  // reached the outer object.
  static constexpr com::IID iid = com::make_guid("{6A0B5C1E-2F47-4D83-9E1A-7C3B8D2E4F10}");
};

// The outer half of a COM aggregate. inner_ holds the IUnknown that the inner object keeps for
// itself, while the interfaces obtained through it send their own IUnknown calls back to this
// object.
class Outer final : public com::Object<IOuterMarker> {
 public:
  com::HRESULT Aggregate(IClassFactory& factory, const com::IID& riid) {
    // Passing identity() as the controlling unknown is what makes this an aggregation; with null
    // there the class would create a standalone object. On a refusal inner_ stays null.
    return factory.CreateInstance(identity(), riid, inner_.put_void());
  }
  IUnknown* inner() const { return inner_.get(); }

  com::HRESULT QueryInterface(const com::IID& riid, void** object) override {
    // Its own interfaces come first, so a query for IUnknown ends at the outer object and the
    // aggregate keeps one identity. Only E_NOINTERFACE is passed on to the inner object; any other
    // answer, or a missing inner object, ends the query here.
    const com::HRESULT own = Object::QueryInterface(riid, object);
    if (own != com::E_NOINTERFACE || !inner_) return own;
    return inner_->QueryInterface(riid, object);
  }

 private:
  ComPtr<IUnknown> inner_;
};

TEST_F(LibraryExports, AggregatedSequenceTakesTheOuterIdentity) {
  ComPtr<Outer> outer = com::make<Outer>();
  ASSERT_EQ(outer->Aggregate(*ClassObject(tonebase::CLSID_MIDISequence), IUnknown::iid), com::S_OK);
  ASSERT_NE(outer->inner(), nullptr);
  // The inner IUnknown has to be a separate pointer. If it led back to the outer object,
  // Outer::QueryInterface would forward unknown interfaces to itself without end.
  EXPECT_NE(outer->inner(), static_cast<IUnknown*>(outer.get()));

  ComPtr<IUnknown> outer_identity = outer.query<IUnknown>();
  ComPtr<IMIDISequence> sequence = outer.query<IMIDISequence>();
  ASSERT_NE(sequence, nullptr);
  // The query starts at an interface of the inner object and still arrives at the outer IUnknown,
  // so a client cannot tell the two parts apart.
  EXPECT_EQ(sequence.query<IUnknown>(), outer_identity);
  EXPECT_EQ(sequence.query<IOuterMarker>(), outer.query<IOuterMarker>());
  EXPECT_EQ(sequence.query<com::IConnectionPointContainer>().query<IUnknown>(), outer_identity);

  // What the sequence hands out leads back to the outer object too.
  ComPtr<IMIDITrack> track;
  ASSERT_EQ(sequence->GetTrack(0, track.put()), com::S_OK);
  ComPtr<IMIDISequence> parent;
  // The parent is reached from the track, without going through Outer first, so this checks the
  // pointer that the sequence itself gives out.
  ASSERT_EQ(track->GetParentSequence(parent.put()), com::S_OK);
  EXPECT_EQ(parent.query<IUnknown>(), outer_identity);

  // References to the inner interfaces are references to the outer object, which goes last.
  sequence = nullptr;
  parent = nullptr;
  outer = nullptr;
  outer_identity = nullptr;
  EXPECT_EQ(CanUnloadNow(), com::S_FALSE) << "the track still holds the aggregate";
  track = nullptr;
  // The track was the last holder. Its release lets go of the outer object, which in turn releases
  // the inner sequence through inner_.
  EXPECT_EQ(CanUnloadNow(), com::S_OK);
}

// The same code covers two cases. The sequence can be aggregated, but only when asked for
// IUnknown, because the outer object needs the inner one's own IUnknown to forward queries; the
// collections refuse even that.
TEST_F(LibraryExports, AggregationIsRefusedForOtherInterfacesAndForTheCollections) {
  struct Case {
    com::CLSID clsid;
    com::IID riid;
  };
  const Case cases[] = {
      {tonebase::CLSID_MIDISequence, IMIDISequence::iid},
      {tonebase::CLSID_EnumProgChanges, IUnknown::iid},
      {tonebase::CLSID_EnumMIDISequenceEvents, IUnknown::iid},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(com::format_guid(c.clsid));
    // A new outer object for each row, so the null check below concerns this row's refusal alone.
    ComPtr<Outer> outer = com::make<Outer>();
    EXPECT_EQ(outer->Aggregate(*ClassObject(c.clsid), c.riid), com::CLASS_E_NOAGGREGATION);
    EXPECT_EQ(outer->inner(), nullptr);
  }
  // A refused aggregation must not leave a half-made object that keeps the library loaded.
  EXPECT_EQ(CanUnloadNow(), com::S_OK);
}

}  // namespace
}  // namespace frame_test
