// A track's event order under random edits, against a sorted vector that applies the ordering
// rule as it reads: random inserts of every kind by time and before a given position, moves to
// new times, repositions, removals, and changes of pitch and status in place (which later
// inserts must see), on tracks of up to 100,000 events, many of them sharing one time, compared
// after every step. The controller lists likewise, against plain vectors that place a new entry
// before the first one not earlier and never re-sort.

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <random>
#include <vector>

#include "tonebase/model/local_track.h"

namespace tonebase {
namespace {

class OrderModel {
 public:
  explicit OrderModel(std::uint32_t seed) : rng_(seed), track_(0, nullptr) {}

  std::size_t size() const { return expected_.size(); }

  // An event of a random kind at a random time, placed by the ordering rule.
  void InsertByTime() {
    const std::uint32_t time = RandomTime();
    const int kind = static_cast<int>(rng_() % 10);
    std::uint32_t id = kNoEvent;
    if (kind == 0) {
      ASSERT_EQ(track_.InsertMetaEvent(0x01, time, nullptr, 0, false, false, &id), com::S_OK);
    } else if (kind == 1) {
      ASSERT_EQ(track_.InsertSystemEvent(0xF0, time, nullptr, 0, false, &id), com::S_OK);
    } else {
      static constexpr std::int32_t kStatuses[] = {0x80, 0x90, 0xA0, 0xB0, 0xC0, 0xD0, 0xE0};
      ASSERT_EQ(
          track_.InsertChannelEvent(kStatuses[rng_() % 7], static_cast<std::uint8_t>(rng_() % 3),
                                    time, RandomPitch(), 64, false, &id),
          com::S_OK);
    }
    last_index_ = Place(id);
  }

  // A control change put directly before a random element, at that element's time: an exact
  // insert by position that keeps the time order.
  void InsertBeforePosition() {
    if (expected_.empty()) return InsertByTime();
    const std::size_t at = rng_() % expected_.size();
    DetachedEvent event{CLocalMIDIEvent::Channel(Time(expected_[at]), 0xB0), 0, {}};
    event.record.set_channel(1);
    event.record.set_data1(7);
    event.record.set_data2(0);
    std::uint32_t id = kNoEvent;
    ASSERT_EQ(track_.AddEvent(event, expected_[at], true, false, &id), com::S_OK);
    expected_.insert(expected_.begin() + static_cast<std::ptrdiff_t>(at), id);
  }

  void MoveToTime() {
    if (expected_.empty()) return;
    const std::uint32_t id = RandomElement();
    ASSERT_EQ(track_.SetEventTime(id, RandomTime(), false), com::S_OK);
    Forget(id);
    Place(id);
  }

  void Reposition() {
    if (expected_.empty()) return;
    const std::uint32_t id = RandomElement();
    ASSERT_EQ(track_.RepositionEvent(id, false), com::S_OK);
    Forget(id);
    Place(id);
  }

  void RemoveLast() {
    ASSERT_EQ(track_.RemoveEvent(expected_.back(), false), com::S_OK);
    expected_.pop_back();
  }

  void Remove() {
    if (expected_.empty()) return;
    const std::uint32_t id = RandomElement();
    ASSERT_EQ(track_.RemoveEvent(id, false), com::S_OK);
    Forget(id);
  }

  // A new pitch or a new status for a random channel event, in place: the event keeps its
  // position, and the inserts after it place themselves by what it is now.
  void ChangeInPlace() {
    if (expected_.empty()) return;
    const std::uint32_t id = RandomElement();
    if (!track_.Find(id)->is_channel()) return;
    if (rng_() % 2) {
      const std::uint8_t pitch = RandomPitch();
      ASSERT_EQ(track_.ChangeEventProperty(
                    id, [pitch](CLocalMIDIEvent& r) { r.set_data1(pitch); }, false),
                com::S_OK);
    } else {
      static constexpr std::int32_t kStatuses[] = {0x80, 0x90, 0xB0, 0xC0};
      ASSERT_EQ(track_.PutChannelStatus(id, kStatuses[rng_() % 4]), com::S_OK);
    }
  }

  void RandomStep() {
    switch (rng_() % 6) {
      case 0:
        return InsertByTime();
      case 1:
        return InsertBeforePosition();
      case 2:
        return MoveToTime();
      case 3:
        return Reposition();
      case 4:
        return ChangeInPlace();
      default:
        return Remove();
    }
  }

  // The whole list, both ends, walks in both directions from a random element, and the first
  // element of a random time from the head and from a random element.
  void ExpectSame(const char* when) {
    ASSERT_EQ(track_.list().ids(), expected_) << when;
    ASSERT_EQ(track_.event_count(), expected_.size()) << when;
    if (expected_.empty()) {
      ASSERT_TRUE(track_.list().begin().at_end()) << when;
      return;
    }
    ASSERT_EQ(track_.list().front(), expected_.front()) << when;
    ASSERT_EQ(track_.list().back(), expected_.back()) << when;
    const std::size_t at = rng_() % expected_.size();
    auto it = track_.list().find(expected_[at]);
    auto back = it;
    for (std::size_t i = at; i < std::min(expected_.size(), at + 300); ++i, ++it)
      ASSERT_EQ(*it, expected_[i]) << when;
    for (std::size_t i = at; i-- > (at > 300 ? at - 300 : 0);)
      ASSERT_EQ(*--back, expected_[i]) << when;
    const std::uint32_t t = RandomTime();
    const auto from = track_.list().find(expected_[at]);
    ASSERT_EQ(track_.list().lower_bound(track_.list().begin(), t).position(), LowerBound(0, t))
        << when;
    ASSERT_EQ(track_.list().upper_bound(from, t).position(), UpperBound(at, t)) << when;
  }

  // After an insert by time: the new element stands between the neighbours the rule gives.
  void ExpectNeighboursOfLastInsert(const char* when) {
    const std::size_t at = last_index_;
    auto it = track_.list().find(expected_[at]);
    ASSERT_FALSE(it.at_end()) << when;
    auto next = it;
    ++next;
    ASSERT_EQ(next.position(), at + 1 < expected_.size() ? expected_[at + 1] : EventList::kEnd)
        << when;
    if (at > 0) {
      ASSERT_EQ(*--it, expected_[at - 1]) << when;
    }
  }
  void set_span(std::uint32_t span) { span_ = span; }
  void set_pitches(std::uint32_t pitches) { pitches_ = pitches; }

 private:
  std::uint32_t RandomTime() { return static_cast<std::uint32_t>(rng_() % span_); }
  std::uint32_t RandomElement() { return expected_[rng_() % expected_.size()]; }
  std::uint8_t RandomPitch() {
    return static_cast<std::uint8_t>(60 - pitches_ / 2 + rng_() % pitches_);
  }
  std::uint32_t Time(std::uint32_t id) const { return track_.Find(id)->time_stamp(); }

  void Forget(std::uint32_t id) {
    expected_.erase(std::find(expected_.begin(), expected_.end(), id));
  }

  // The ordering rule over the vector: events of smaller times are passed (the vector is in time
  // order, so a binary search passes them at once), then the walk through the events of the
  // same time as the rule reads.
  // Answers the index it took.
  std::size_t Place(std::uint32_t id) {
    const CLocalMIDIEvent& n = *track_.Find(id);
    auto it = std::lower_bound(expected_.begin(), expected_.end(), n.time_stamp(),
                               [&](std::uint32_t x, std::uint32_t t) { return Time(x) < t; });
    for (; it != expected_.end(); ++it) {
      const CLocalMIDIEvent& x = *track_.Find(*it);
      if (x.time_stamp() > n.time_stamp()) break;
      if (!n.is_channel()) continue;
      const std::int32_t xs = x.is_channel() ? x.status() : -1;
      if (n.status() == 0xC0 && xs == 0x90) break;
      if (n.status() == 0xB0 && xs == 0xC0) break;
      if (n.status() != 0x90 && n.status() != 0x80) continue;
      if (xs == n.status()) {
        const auto xp = static_cast<const CLocalChannelEvent&>(x).data1();
        const auto np = static_cast<const CLocalChannelEvent&>(n).data1();
        if (xp > np) break;
        if (xp < np) continue;
      }
      if (n.status() == 0x80) break;
    }
    const auto at = static_cast<std::size_t>(it - expected_.begin());
    expected_.insert(it, id);
    return at;
  }

  EventList::Position LowerBound(std::size_t from, std::uint32_t t) const {
    for (std::size_t i = from; i < expected_.size(); ++i)
      if (Time(expected_[i]) >= t) return expected_[i];
    return EventList::kEnd;
  }
  EventList::Position UpperBound(std::size_t from, std::uint32_t t) const {
    for (std::size_t i = from; i < expected_.size(); ++i)
      if (Time(expected_[i]) > t) return expected_[i];
    return EventList::kEnd;
  }

  std::mt19937 rng_;
  CLocalMIDITrack track_;
  std::vector<std::uint32_t> expected_;
  std::uint32_t span_ = 1000;
  std::uint32_t pitches_ = 6;
  std::size_t last_index_ = 0;
};

struct OrderCase {
  std::size_t fill;       // events inserted first, each checked against its neighbours
  std::uint32_t span;     // distinct times: few give many ties
  int steps;              // random edits then, each checked against the whole list
  std::uint32_t pitches;  // distinct pitches: few give ties of pitch too
};

class TrackOrderTest : public ::testing::TestWithParam<OrderCase> {};

TEST_P(TrackOrderTest, AgreesWithASortedVectorAfterEveryStep) {
  const OrderCase c = GetParam();
  OrderModel model(static_cast<std::uint32_t>(c.fill + c.span));
  model.set_span(c.span);
  model.set_pitches(c.pitches);
  for (std::size_t i = 0; i < c.fill; ++i) {
    model.InsertByTime();
    model.ExpectNeighboursOfLastInsert("filling");
    if (::testing::Test::HasFatalFailure()) return;
  }
  model.ExpectSame("filled");
  for (int step = 0; step < c.steps; ++step) {
    model.RandomStep();
    model.ExpectSame("editing");
    if (::testing::Test::HasFatalFailure()) return;
  }
  // Emptied to nothing and filled again, the list starts over cleanly.
  while (model.size() > 0)
    model.RemoveLast();
  model.ExpectSame("emptied");
  for (int step = 0; step < 500; ++step) {
    model.InsertByTime();
    model.ExpectSame("refilled");
    if (::testing::Test::HasFatalFailure()) return;
  }
}

INSTANTIATE_TEST_SUITE_P(Tracks, TrackOrderTest,
                         ::testing::Values(OrderCase{0, 50, 3000, 6}, OrderCase{2'000, 40, 2000, 6},
                                           OrderCase{20'000, 100'000, 1000, 6},
                                           OrderCase{100'000, 1'000'000, 200, 6},
                                           OrderCase{100'000, 5'000, 200, 6},
                                           // Everything at one time or two, over many leaves.
                                           OrderCase{8'000, 1, 1500, 100},
                                           OrderCase{8'000, 2, 1500, 3}));

// Plain vectors for the controller lists of a track: a new entry goes before the first one whose
// event is not earlier (by the events' present times), and nothing is ever re-sorted.
class PlainControllerLists {
 public:
  // (controller, channel) pairs: lists that grow past several blocks, and one beside them.
  static constexpr std::uint8_t kControllers[] = {7, 10};

  PlainControllerLists(std::uint32_t seed, unsigned lists) : rng_(seed), lists_(lists) {}

  std::size_t size() const { return live_.size(); }

  void Insert(std::uint32_t span) {
    const unsigned list = rng_() % lists_;
    const std::uint32_t t = rng_() % span;
    std::uint32_t id = kNoEvent;
    ASSERT_EQ(track_.InsertChannelEvent(0xB0, static_cast<std::uint8_t>(list / 2), t,
                                        kControllers[list % 2], 0, false, &id),
              com::S_OK);
    auto& entries = expected_[list];
    entries.insert(std::find_if(entries.begin(), entries.end(),
                                [&](std::uint32_t x) { return TimeOf(x) >= t; }),
                   id);
    live_.push_back(id);
  }
  // A time change: the entry stays where it stands.
  void Move(std::uint32_t span) {
    ASSERT_EQ(track_.SetEventTime(live_[rng_() % live_.size()], rng_() % span, false), com::S_OK);
  }
  void Remove() {
    const std::size_t k = rng_() % live_.size();
    const std::uint32_t id = live_[k];
    const auto* e = AsChannel(track_.Find(id));
    auto& entries = expected_[e->channel() * 2 + (e->data1() == kControllers[0] ? 0 : 1)];
    entries.erase(std::find(entries.begin(), entries.end(), id));
    ASSERT_EQ(track_.RemoveEvent(id, false), com::S_OK);
    live_[k] = live_.back();
    live_.pop_back();
  }
  void ExpectSame(const char* phase, int step) const {
    for (unsigned list = 0; list < lists_; ++list)
      ASSERT_EQ(track_.controllers(kControllers[list % 2], list / 2).ids.to_vector(),
                expected_[list])
          << phase << " step " << step << " list " << list;
  }

 private:
  std::uint32_t TimeOf(std::uint32_t id) const { return track_.Find(id)->time_stamp(); }

  std::mt19937 rng_;
  unsigned lists_;
  CLocalMIDITrack track_{0, nullptr};
  std::vector<std::uint32_t> expected_[4];
  std::vector<std::uint32_t> live_;
};

struct ControllerCase {
  unsigned lists;      // 1 to 4
  int fill;            // inserts first, in time order or not
  std::uint32_t span;  // times fall in 0 .. span - 1: few distinct ones give many ties
  int steps;           // random edits then
  unsigned moves;      // of every 10 edits, how many are time changes
};

class ControllerListOrder : public ::testing::TestWithParam<ControllerCase> {};

TEST_P(ControllerListOrder, AgreesWithPlainListsAfterEveryStep) {
  const ControllerCase c = GetParam();
  PlainControllerLists model(static_cast<std::uint32_t>(c.fill) + c.span, c.lists);
  for (int step = 0; step < c.fill; ++step) {
    model.Insert(c.span);
    model.ExpectSame("filling", step);
    if (::testing::Test::HasFatalFailure()) return;
  }
  std::mt19937 rng(c.span);
  for (int step = 0; step < c.steps; ++step) {
    const unsigned action = rng() % 10;
    if (model.size() < 2 || action >= c.moves + (10 - c.moves) / 2)
      model.Insert(c.span);
    else if (action < c.moves)
      model.Move(c.span);
    else
      model.Remove();
    model.ExpectSame("editing", step);
    if (::testing::Test::HasFatalFailure()) return;
  }
  // Emptied to nothing and filled again, the lists start over cleanly.
  while (model.size() > 0)
    model.Remove();
  model.ExpectSame("emptied", 0);
  for (int step = 0; step < 600; ++step) {
    model.Insert(c.span);
    model.ExpectSame("refilled", step);
    if (::testing::Test::HasFatalFailure()) return;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Lists, ControllerListOrder,
    ::testing::Values(
        // Four lists in time order until the moves start, ties and long runs both.
        ControllerCase{4, 3000, 300, 8000, 2},
        // One list of many blocks, driven out of time order by moves from the start.
        ControllerCase{1, 6000, 100'000, 6000, 4},
        // Out of order with few distinct times: many entries of one time in many blocks.
        ControllerCase{1, 5000, 40, 4000, 5},
        // No moves: the list stays in time order.
        ControllerCase{2, 4000, 1'000'000, 3000, 0}));

}  // namespace
}  // namespace tonebase
