/*
 * Puts five kinds of COM collection through the same parameterised tests, then checks behaviour
 * that belongs to single classes. Each row of the table holds functions that fill the fixture,
 * make a collection and grow its source, next to the answers expected of it. The made object is
 * wrapped in a probe that turns items into integer labels, so one test body serves object and
 * VARIANT enumerators alike. The fixture's sequence is shared by all probes of a test, so setup
 * has to run first and growth last.
 */
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "tests/tonebase/model/track_fixture.h"
#include "tonebase/midi_collections.h"

namespace tonebase {
namespace {

using testing::Drain;
using testing::TrackFixture;
using Labels = std::vector<std::int64_t>;

// What a test can do with any of the five collections, whatever its enumerator and item types.
// Items are named by a label: an event by its time stamp, a track by its ID, a value by itself.
class Probe {
 public:
  virtual ~Probe() = default;
  // Next(n) with items and fetched given: the answer and the labels of what was fetched.
  virtual std::pair<com::HRESULT, Labels> Next(std::uint32_t n) = 0;
  // Next(1) without a fetched pointer.
  virtual com::HRESULT NextWithoutFetched() = 0;
  virtual com::HRESULT Skip(std::uint32_t n) = 0;
  // The copy is a probe of its own, with a cursor that starts where this one stands.
  virtual std::unique_ptr<Probe> Clone() = 0;
  // The collection face; absent for the sequence-wide enumerator.
  virtual bool has_collection() const = 0;
  // Call this, Count and NewEnum only when has_collection() is true, because the probes use their
  // collection pointer unchecked. The label is -1 when no item came back.
  virtual std::pair<com::HRESULT, std::int64_t> Item(std::int32_t index) = 0;
  virtual std::int32_t Count() = 0;
  virtual std::unique_ptr<Probe> NewEnum() = 0;
};

// Tries the event interface first, then the track interface. Time stamps and IDs are unsigned
// 32-bit numbers widened to 64 bits, so -1 cannot be mistaken for a real label.
std::int64_t LabelOf(const com::ComPtr<com::IUnknown>& item) {
  if (com::ComPtr<IMIDIEvent> event = item.query<IMIDIEvent>()) {
    std::uint32_t time = 0;
    EXPECT_EQ(event->get_TimeStamp(&time), com::S_OK);
    return time;
  }
  if (com::ComPtr<IMIDITrack> track = item.query<IMIDITrack>()) {
    std::uint32_t id = 0;
    EXPECT_EQ(track->get_TrackID(&id), com::S_OK);
    return id;
  }
  return -1;
}

// Drives the collections that hand out interface pointers. Both faces are queried from one object,
// and collection_ stays null when that object has no IDispCollection, which is what
// has_collection() reports.
class ObjectProbe final : public Probe {
 public:
  explicit ObjectProbe(const com::ComPtr<com::IUnknown>& collection)
      : enumerator_(collection.query<com::IEnumUnknown>()),
        collection_(collection.query<IDispCollection>()) {
    EXPECT_TRUE(enumerator_);
  }
  std::pair<com::HRESULT, Labels> Next(std::uint32_t n) override {
    // The slots start out null, and only the first `fetched` of them are read afterwards.
    std::vector<com::IUnknown*> items(n);
    std::uint32_t fetched = 0;
    const com::HRESULT hr = enumerator_->Next(n, items.data(), &fetched);
    Labels labels;
    // The loop goes by the fetched count and not by hr, so items delivered along with S_FALSE or
    // an error are still labelled. Adopting takes over the reference that came with each pointer
    // and releases it once the label is read.
    for (std::uint32_t i = 0; i < fetched; ++i)
      labels.push_back(LabelOf(com::ComPtr<com::IUnknown>::adopt(items[i])));
    return {hr, labels};
  }
  com::HRESULT NextWithoutFetched() override {
    // Starts as null because most rows expect E_POINTER here, and then there is nothing to
    // release. EnumEvents answers S_OK, and its item is released through `owned`.
    com::IUnknown* item = nullptr;
    const com::HRESULT hr = enumerator_->Next(1, &item, nullptr);
    const auto owned = com::ComPtr<com::IUnknown>::adopt(item);
    return hr;
  }
  com::HRESULT Skip(std::uint32_t n) override { return enumerator_->Skip(n); }
  std::unique_ptr<Probe> Clone() override {
    com::ComPtr<com::IEnumUnknown> clone;
    EXPECT_EQ(enumerator_->Clone(clone.put()), com::S_OK);
    // The constructor queries both faces again from the clone, so the new probe depends on nothing
    // in this one.
    return std::make_unique<ObjectProbe>(clone);
  }
  bool has_collection() const override { return collection_ != nullptr; }
  std::pair<com::HRESULT, std::int64_t> Item(std::int32_t index) override {
    com::ComPtr<com::IDispatch> item;
    const com::HRESULT hr = collection_->Item(index, item.put());
    return {hr, item ? LabelOf(item) : -1};
  }
  std::int32_t Count() override {
    // Starts at -1 so that a call which leaves it unwritten cannot pass for a count.
    std::int32_t count = -1;
    EXPECT_EQ(collection_->get_Count(&count), com::S_OK);
    return count;
  }
  std::unique_ptr<Probe> NewEnum() override {
    com::ComPtr<com::IUnknown> fresh;
    EXPECT_EQ(collection_->get_NewEnum(fresh.put()), com::S_OK);
    return std::make_unique<ObjectProbe>(fresh);
  }

 private:
  com::ComPtr<com::IEnumUnknown> enumerator_;
  com::ComPtr<IDispCollection> collection_;
};

// Drives the collections that hand out numbers in VARIANTs. It carries the expected VARTYPE along,
// hands it on to clones and fresh enumerators, and checks it on each item it labels.
class ValueProbe final : public Probe {
 public:
  ValueProbe(const com::ComPtr<com::IUnknown>& collection, com::VARTYPE type)
      : enumerator_(collection.query<com::IEnumVARIANT>()),
        collection_(collection.query<IVARIANTCollection>()),
        type_(type) {
    EXPECT_TRUE(enumerator_);
  }
  std::pair<com::HRESULT, Labels> Next(std::uint32_t n) override {
    std::vector<com::VARIANT> items(n);
    std::uint32_t fetched = 0;
    const com::HRESULT hr = enumerator_->Next(n, items.data(), &fetched);
    Labels labels;
    for (std::uint32_t i = 0; i < fetched; ++i)
      labels.push_back(LabelOf(items[i]));
    return {hr, labels};
  }
  com::HRESULT NextWithoutFetched() override {
    com::VARIANT item;
    return enumerator_->Next(1, &item, nullptr);
  }
  com::HRESULT Skip(std::uint32_t n) override { return enumerator_->Skip(n); }
  std::unique_ptr<Probe> Clone() override {
    com::ComPtr<com::IEnumVARIANT> clone;
    EXPECT_EQ(enumerator_->Clone(clone.put()), com::S_OK);
    return std::make_unique<ValueProbe>(clone, type_);
  }
  bool has_collection() const override { return collection_ != nullptr; }
  std::pair<com::HRESULT, std::int64_t> Item(std::int32_t index) override {
    com::VARIANT item;
    const com::HRESULT hr = collection_->Item(index, &item);
    // LabelOf also checks the item's type, so it is called only after success; a failed Item would
    // otherwise add a type mismatch to the test's failures.
    return {hr, com::succeeded(hr) ? LabelOf(item) : -1};
  }
  std::int32_t Count() override {
    std::int32_t count = -1;
    EXPECT_EQ(collection_->get_Count(&count), com::S_OK);
    return count;
  }
  std::unique_ptr<Probe> NewEnum() override {
    com::ComPtr<com::IUnknown> fresh;
    EXPECT_EQ(collection_->get_NewEnum(fresh.put()), com::S_OK);
    return std::make_unique<ValueProbe>(fresh, type_);
  }

 private:
  // Inside this class the name hides the free LabelOf for objects. The two branches cover the two
  // value types in the table, VT_UI4 and VT_I4, and any other content gives -1.
  std::int64_t LabelOf(const com::VARIANT& v) const {
    EXPECT_EQ(v.vt(), type_);
    if (const auto* u = v.get_if<std::uint32_t>()) return *u;
    if (const auto* i = v.get_if<std::int32_t>()) return *i;
    return -1;
  }
  com::ComPtr<com::IEnumVARIANT> enumerator_;
  com::ComPtr<IVARIANTCollection> collection_;
  com::VARTYPE type_;
};

// Which interfaces a class answers, in the order IEnumUnknown, IEnumVARIANT, IDispCollection,
// IVARIANTCollection, IEnumMIDISequenceEvents.
struct Faces {
  // Compared one by one with what query() returns. IDispatch has no flag because it is expected of
  // every row.
  bool enum_unknown, enum_variant, disp_collection, variant_collection, sequence_events;
};

// Each collection is made over three items; grow() adds a fourth to what it was made from.
struct Row {
  const char* name;
  // Runs once per test, before the first call of make.
  std::function<void(TrackFixture&)> setup;
  // Called several times on the same fixture; the tests rely on each call giving a collection
  // whose cursor is at the start.
  std::function<com::ComPtr<com::IUnknown>(TrackFixture&)> make;
  std::function<void(TrackFixture&)> grow;
  com::VARTYPE value_type;  // of the values it hands out; VT_EMPTY for objects
  // The expected labels in order. The test reads items[1] and items[2] directly, so a row with a
  // collection face needs at least three.
  Labels items;
  Faces faces;
  com::HRESULT next_past_the_end;          // Next(10)
  com::HRESULT next_without_fetched;       // Next(1, items, null)
  // Shows whether Item moves the cursor. After Next(1) the cursor is at index 1; if Item(2) moves
  // it, the following Next(1) gives items[2], as with 200 for EnumEvents, and if not it gives
  // items[1], as with 2 for GetProgChangesTest. An empty value means the row has no collection
  // face, and then the fields for Item and Count are not compared.
  std::optional<std::int64_t> after_item;  // Next(1), Item(2), then Next(1) hands out this
  com::HRESULT item_out_of_range;          // Item(3) and Item(-1)
  std::int32_t count_after_growth;
  // The first item is consumed before growth, so it is missing from each list. Count and clone may
  // disagree: Instruments still counts 3 after growth, yet its clone hands out 4, 7 and 9.
  Labels clone_after_growth;  // Next(1), grow, Clone: what the clone hands out
};

// GoogleTest finds this overload by argument lookup and prints the row's name in messages; without
// it the parameter would be shown as raw bytes.
void PrintTo(const Row& row, std::ostream* out) {
  *out << row.name;
}

// Makes a new collection on each call, so no probe inherits another's cursor. VT_EMPTY as the
// value type selects the object probe. The local pointer may go, since the probe keeps its own
// queried references.
std::unique_ptr<Probe> ProbeOf(const Row& row, TrackFixture& f) {
  const com::ComPtr<com::IUnknown> object = row.make(f);
  EXPECT_TRUE(object);
  if (row.value_type == com::VT_EMPTY) return std::make_unique<ObjectProbe>(object);
  return std::make_unique<ValueProbe>(object, row.value_type);
}

// A null track puts the notes on the fixture's own track_, which is where the EnumEvents row finds
// them.
void NotesAt(TrackFixture& f, std::initializer_list<std::uint32_t> times, IMIDITrack* track) {
  for (const std::uint32_t t : times)
    f.Insert(mcNoteOn, 0, t, 60, 100, track);
}

// The rows record where the classes differ as well as where they agree, so an entry that looks odd
// beside its neighbours is an expectation and not something to even out. Entries follow the field
// order of Row.
const Row kRows[] = {
    {"EnumEvents",
     [](TrackFixture& f) {
       NotesAt(f, {0, 100, 200}, nullptr);
     },
     [](TrackFixture& f) {
       com::ComPtr<com::IUnknown> c;
       EXPECT_EQ(f.track_->EnumEvents(-1, -1, c.put()), com::S_OK);
       return c;
     },
     [](TrackFixture& f) { NotesAt(f, {300}, nullptr); },
     com::VT_EMPTY,
     {0, 100, 200},
     {true, false, true, false, false},
     com::S_FALSE,
     com::S_OK,
     200,
     com::E_FAIL,
     3,
     {100, 200}},
    {"EnumMIDITracks",
     [](TrackFixture& f) {
       // The sequence already has track 0, so two more give the IDs 0, 1 and 2.
       f.AddTrack();
       f.AddTrack();
     },
     [](TrackFixture& f) {
       com::ComPtr<com::IUnknown> c;
       EXPECT_EQ(f.seq_->EnumMIDITracks(0, c.put()), com::S_OK);
       return c;
     },
     [](TrackFixture& f) { f.AddTrack(); },
     com::VT_EMPTY,
     {0, 1, 2},
     {true, true, true, false, false},
     com::S_OK,
     com::E_POINTER,
     2,
     com::E_FAIL,
     4,
     {1, 2, 3}},
    {"Instruments",
     [](TrackFixture& f) {
       // The labels of this row are the channels that have notes, here 1, 4 and 7; growth adds
       // channel 9.
       for (const std::uint8_t channel : {1, 4, 7})
         f.Insert(mcNoteOn, channel, 0);
     },
     [](TrackFixture& f) {
       com::ComPtr<com::IUnknown> c;
       EXPECT_EQ(f.track_->get_Instruments(c.put()), com::S_OK);
       return c;
     },
     [](TrackFixture& f) { f.Insert(mcNoteOn, 9, 0); },
     com::VT_UI4,
     {1, 4, 7},
     {false, true, false, true, false},
     com::S_OK,
     com::E_POINTER,
     7,
     com::E_FAIL,
     3,
     {4, 7, 9}},
    {"GetProgChangesTest",
     [](TrackFixture& f) {
       f.InsertMeta(0x03, 0);  // so that the program changes' IDs (1, 2, 3) are not indexes
       for (const std::uint32_t t : {0, 100, 200})
         f.Insert(mcProgramChange, 2, t, 5, 0);
     },
     [](TrackFixture& f) {
       // This method gives out an IDispatch, so the result is queried for IUnknown to fit the
       // return type of make. Its first argument, 2, is the channel on which setup inserts the
       // program changes.
       com::ComPtr<com::IDispatch> c;
       EXPECT_EQ(f.track_->GetProgChangesTest(2, c.put()), com::S_OK);
       return c.query<com::IUnknown>();
     },
     [](TrackFixture& f) { f.Insert(mcProgramChange, 2, 300, 5, 0); },
     com::VT_I4,
     {1, 2, 3},
     {false, true, false, true, false},
     com::S_OK,
     com::E_POINTER,
     2,
     com::E_INVALIDARG,
     3,
     {2, 3}},
    {"EnumMIDIEvents",
     [](TrackFixture& f) {
       // The notes at 0 and 200 go on one track and the note at 100 on another, so the expected
       // order 0, 100, 200 comes out only if the tracks are merged by time.
       com::ComPtr<IMIDITrack> second = f.AddTrack();
       NotesAt(f, {0, 200}, nullptr);
       NotesAt(f, {100}, second.get());
     },
     [](TrackFixture& f) {
       com::ComPtr<com::IUnknown> c;
       EXPECT_EQ(f.seq_->EnumMIDIEvents(-1, -1, 0, c.put()), com::S_OK);
       return c;
     },
     [](TrackFixture& f) { NotesAt(f, {300}, nullptr); },
     com::VT_EMPTY,
     {0, 100, 200},
     {true, false, false, false, true},
     com::S_FALSE,
     com::E_POINTER,
     std::nullopt,
     com::S_OK,
     0,
     {100, 200}},
};

// TrackFixture is already a test fixture, so the parameter comes in through WithParamInterface;
// TestWithParam would add a second testing::Test base.
class CollectionDifferences : public TrackFixture, public ::testing::WithParamInterface<Row> {};

// Next and Skip move the cursor, and in some rows Item does too, so each block starts from a new
// probe.
TEST_P(CollectionDifferences, EachClassAnswersAsItsRowSays) {
  const Row& row = GetParam();
  row.setup(*this);

  {
    std::unique_ptr<Probe> p = ProbeOf(row, *this);
    // Ten are asked for and three exist. The items are the same either way, but three rows answer
    // S_OK to the short fetch and two S_FALSE, so for the former only the fetched count reveals
    // the end.
    EXPECT_EQ(p->Next(10), std::make_pair(row.next_past_the_end, row.items));
  }
  {
    std::unique_ptr<Probe> p = ProbeOf(row, *this);
    EXPECT_EQ(p->NextWithoutFetched(), row.next_without_fetched);
  }
  {
    // Skip past the end leaves the cursor at the end.
    std::unique_ptr<Probe> p = ProbeOf(row, *this);
    EXPECT_EQ(p->Skip(5), com::S_FALSE);
    EXPECT_TRUE(p->Next(1).second.empty());
  }
  if (row.after_item) {
    std::unique_ptr<Probe> p = ProbeOf(row, *this);
    ASSERT_TRUE(p->has_collection());
    p->Next(1);
    EXPECT_EQ(p->Item(2), std::make_pair(com::S_OK, row.items[2]));
    EXPECT_EQ(p->Next(1).second, Labels{*row.after_item});
    // With three items, 3 is the first index past the end. Only the HRESULT is compared, since
    // there is no item to label.
    EXPECT_EQ(p->Item(3).first, row.item_out_of_range);
    EXPECT_EQ(p->Item(-1).first, row.item_out_of_range);

    // _NewEnum starts afresh and leaves this cursor alone.
    std::unique_ptr<Probe> q = ProbeOf(row, *this);
    // Moves q to its second item first. If the new enumerator shared this cursor, it would lack
    // the first item, or q would not go on with items[1].
    q->Next(1);
    EXPECT_EQ(q->NewEnum()->Next(10).second, row.items);
    EXPECT_EQ(q->Next(1).second, Labels{row.items[1]});
  } else {
    EXPECT_FALSE(ProbeOf(row, *this)->has_collection());
  }
  {
    std::unique_ptr<Probe> p = ProbeOf(row, *this);
    // One item is taken before growth, so the clone's first item shows that it takes over the
    // position and does not start again.
    p->Next(1);
    row.grow(*this);
    if (p->has_collection()) {
      EXPECT_EQ(p->Count(), row.count_after_growth);
    }
    EXPECT_EQ(p->Clone()->Next(10).second, row.clone_after_growth);
  }
}

// Queries the made object itself and not a probe, because a probe keeps only the two interfaces it
// works with.
TEST_P(CollectionDifferences, EachClassAnswersItsInterfaces) {
  const Row& row = GetParam();
  row.setup(*this);
  const com::ComPtr<com::IUnknown> object = row.make(*this);
  ASSERT_TRUE(object);
  EXPECT_EQ(bool(object.query<com::IEnumUnknown>()), row.faces.enum_unknown);
  EXPECT_EQ(bool(object.query<com::IEnumVARIANT>()), row.faces.enum_variant);
  EXPECT_EQ(bool(object.query<IDispCollection>()), row.faces.disp_collection);
  EXPECT_EQ(bool(object.query<IVARIANTCollection>()), row.faces.variant_collection);
  EXPECT_EQ(bool(object.query<IEnumMIDISequenceEvents>()), row.faces.sequence_events);
  EXPECT_TRUE(object.query<com::IDispatch>());
}

// The row's name becomes the end of the test name, as in
// FiveClasses/CollectionDifferences.EachClassAnswersItsInterfaces/Instruments. GoogleTest
// therefore needs the names to be unique and made of letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(FiveClasses, CollectionDifferences, ::testing::ValuesIn(kRows),
                         [](const ::testing::TestParamInfo<Row>& info) { return info.param.name; });

// --- Behaviour of single classes -------------------------------------------------------------

class Collections : public TrackFixture {};

TEST_F(Collections, EventCollectionFailsAtAnEventDestroyedSinceItWasMade) {
  NotesAt(*this, {0, 100, 200}, nullptr);
  com::ComPtr<com::IUnknown> c;
  ASSERT_EQ(track_->EnumEvents(-1, -1, c.put()), com::S_OK);
  // Event IDs count up from 0, so 2 is the note at 200, the last of the three.
  ASSERT_EQ(track_->DestroyEvent(2), com::S_OK);
  com::ComPtr<com::IEnumUnknown> events = c.query<com::IEnumUnknown>();
  com::IUnknown* items[3] = {};
  std::uint32_t fetched = 0;
  // The call fails at the third item but still reports and hands over the two before it. The
  // caller owns those two references, which is why they are adopted below even after E_FAIL.
  EXPECT_EQ(events->Next(3, items, &fetched), com::E_FAIL);
  ASSERT_EQ(fetched, 2u);
  EXPECT_EQ(LabelOf(com::ComPtr<com::IUnknown>::adopt(items[0])), 0);
  EXPECT_EQ(LabelOf(com::ComPtr<com::IUnknown>::adopt(items[1])), 100);
  com::ComPtr<IDispCollection> collection = c.query<IDispCollection>();
  com::ComPtr<com::IDispatch> item;
  // The destroyed event keeps its place in the collection: index 2 gives E_FAIL, and no other
  // event moves up into it.
  EXPECT_EQ(collection->Item(2, item.put()), com::E_FAIL);
}

TEST_F(Collections, FetchedEventsShowTheirPresentState) {
  const std::uint32_t id = Insert(mcNoteOn, 0, 100);
  com::ComPtr<com::IUnknown> c;
  ASSERT_EQ(track_->EnumEvents(-1, -1, c.put()), com::S_OK);
  com::ComPtr<IMIDIEvent> event;
  ASSERT_EQ(track_->GetEvent(id, event.put()), com::S_OK);
  // The time changes after the collection was made. Reading 700 and not 100 below shows that the
  // event is looked up when it is fetched.
  ASSERT_EQ(event->put_TimeStamp(700), com::S_OK);
  EXPECT_EQ(testing::Where(Drain(c.query<com::IEnumUnknown>().get())),
            (std::vector<std::string>{"0@700"}));
}

TEST_F(Collections, CollectionsKeepTheirSequenceAlive) {
  // Declared outside the block, so that they outlive the local pointers to the sequence and its
  // track. From the closing brace on, the two collections alone must keep the model alive.
  com::ComPtr<com::IUnknown> events, tracks;
  {
    com::ComPtr<CMIDISequence> sequence = com::make<CMIDISequence>();
    com::ComPtr<IMIDITrack> track;
    ASSERT_EQ(sequence->GetTrack(0, track.put()), com::S_OK);
    Insert(mcNoteOn, 0, 30, 60, 100, track.get());
    ASSERT_EQ(track->EnumEvents(-1, -1, events.put()), com::S_OK);
    ASSERT_EQ(sequence->EnumMIDITracks(0, tracks.put()), com::S_OK);
  }
  EXPECT_EQ(testing::Where(Drain(events.query<com::IEnumUnknown>().get())),
            (std::vector<std::string>{"0@30"}));
  // A new sequence has one track from the start.
  EXPECT_EQ(Drain(tracks.query<com::IEnumUnknown>().get()).size(), 1u);
}

TEST_F(Collections, TrackCollectionReadsTheTableAtEachStep) {
  AddTrack();
  AddTrack();
  com::ComPtr<com::IUnknown> c;
  // The 7, where other calls pass 0, makes no difference to the tracks handed out here.
  ASSERT_EQ(seq_->EnumMIDITracks(7, c.put()), com::S_OK);
  com::ComPtr<com::IEnumVARIANT> tracks = c.query<com::IEnumVARIANT>();
  com::VARIANT items[4];
  std::uint32_t fetched = 0;
  ASSERT_EQ(tracks->Next(1, items, &fetched), com::S_OK);
  ASSERT_EQ(fetched, 1u);
  // Tracks go out as VT_DISPATCH values through IEnumVARIANT.
  ASSERT_EQ(items[0].vt(), com::VT_DISPATCH);
  EXPECT_EQ(LabelOf(*items[0].get_if<com::ComPtr<com::IDispatch>>()), 0);

  ASSERT_EQ(seq_->DestroyTrack(1), com::S_OK);  // ahead of the cursor: missed
  AddTrack();                                   // track 3, ahead of it: seen
  // The cursor stood just after track 0 when the table changed to 0, 2, 3, so tracks 2 and 3 are
  // left. The answer is S_OK although only two of the four requested came.
  ASSERT_EQ(tracks->Next(4, items, &fetched), com::S_OK);
  ASSERT_EQ(fetched, 2u);
  EXPECT_EQ(LabelOf(*items[0].get_if<com::ComPtr<com::IDispatch>>()), 2);
  EXPECT_EQ(LabelOf(*items[1].get_if<com::ComPtr<com::IDispatch>>()), 3);
  // The null array is refused even though the cursor has reached the end and there is nothing to
  // store.
  EXPECT_EQ(tracks->Next(4, nullptr, &fetched), com::E_POINTER);
}

TEST_F(Collections, CollectionsAnswerLateBoundCalls) {
  AddTrack();
  com::ComPtr<com::IDispatch> tracks;
  ASSERT_EQ(seq_->get_Tracks(tracks.put()), com::S_OK);
  const char16_t* names[] = {u"_NewEnum", u"item", u"Count"};
  com::DISPID ids[3] = {};
  // One name per call, because GetIDsOfNames takes the first name as the member and any further
  // ones as names of its parameters.
  for (int i = 0; i < 3; ++i)
    ASSERT_EQ(tracks->GetIDsOfNames(com::GUID_NULL, &names[i], 1, 0, &ids[i]), com::S_OK);
  EXPECT_EQ(ids[0], com::DISPID_NEWENUM);
  EXPECT_EQ(ids[1], com::DISPID_VALUE);
  EXPECT_EQ(ids[2], 1);

  com::DISPPARAMS none;
  com::VARIANT result;
  ASSERT_EQ(tracks->Invoke(1, com::GUID_NULL, 0, com::DISPATCH_PROPERTYGET, &none, &result, nullptr,
                           nullptr),
            com::S_OK);
  // Two tracks: the one the sequence began with and the one added above.
  EXPECT_EQ(result, com::VARIANT(std::int32_t{2}));

  com::VARIANT index(std::int32_t{1});
  // One positional argument and no named ones.
  com::DISPPARAMS one{&index, nullptr, 1, 0};
  // Both flags are set, as late-bound callers do when their syntax does not tell a method call
  // from a property with an argument. The Invoke on the instruments below passes the method flag
  // alone.
  ASSERT_EQ(tracks->Invoke(0, com::GUID_NULL, 0, com::DISPATCH_METHOD | com::DISPATCH_PROPERTYGET,
                           &one, &result, nullptr, nullptr),
            com::S_OK);
  ASSERT_EQ(result.vt(), com::VT_DISPATCH);
  EXPECT_EQ(LabelOf(*result.get_if<com::ComPtr<com::IDispatch>>()), 1);

  ASSERT_EQ(tracks->Invoke(com::DISPID_NEWENUM, com::GUID_NULL, 0, com::DISPATCH_PROPERTYGET, &none,
                           &result, nullptr, nullptr),
            com::S_OK);
  // The enumerator arrives as a plain IUnknown, so the caller has to query it for the enumerator
  // interface it wants.
  ASSERT_EQ(result.vt(), com::VT_UNKNOWN);
  EXPECT_EQ(
      Drain(result.get_if<com::ComPtr<com::IUnknown>>()->query<com::IEnumUnknown>().get()).size(),
      2u);

  // A value collection answers its items as VARIANTs of their own type.
  Insert(mcNoteOn, 6, 0);
  com::ComPtr<com::IUnknown> instruments;
  ASSERT_EQ(track_->get_Instruments(instruments.put()), com::S_OK);
  // Index 0 is the only valid one here, as the track's single note is on channel 6.
  com::VARIANT first(std::int32_t{0});
  com::DISPPARAMS at_zero{&first, nullptr, 1, 0};
  ASSERT_EQ(instruments.query<com::IDispatch>()->Invoke(0, com::GUID_NULL, 0, com::DISPATCH_METHOD,
                                                        &at_zero, &result, nullptr, nullptr),
            com::S_OK);
  EXPECT_EQ(result, com::VARIANT(std::uint32_t{6}));
}

}  // namespace
}  // namespace tonebase
