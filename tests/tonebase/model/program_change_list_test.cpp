// The program-change list against a plain vector that applies the list's rules directly: entries
// in the order they were added, a sort by (marker first, time, ID), and the present-order check
// over every neighbouring pair.

#include "tonebase/model/program_change_list.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <random>
#include <string>
#include <vector>

namespace tonebase {
namespace {

// Reference model that keeps no state besides the vector, so nothing in it can go stale between
// steps. Marker entries have no time: the methods test IsMarker before they use an entry as an
// index into times.
struct PlainList {
  std::vector<std::int32_t> entries;

  // Strict order for std::sort. Markers come before timed entries and compare among themselves as
  // unsigned values; equal times fall back to the ID. No two different entries tie, so the sorted
  // order is unique and can be compared element by element.
  static bool Less(std::int32_t a, std::int32_t b, const std::vector<std::uint32_t>& times) {
    const bool ma = ProgramChangeList::IsMarker(a), mb = ProgramChangeList::IsMarker(b);
    if (ma || mb)
      return ma && (!mb || static_cast<std::uint32_t>(a) < static_cast<std::uint32_t>(b));
    const std::uint32_t ta = times[static_cast<std::size_t>(a)];
    const std::uint32_t tb = times[static_cast<std::size_t>(b)];
    return ta != tb ? ta < tb : a < b;
  }
  // An entry already present keeps its old place; adding it again does not move it to the end.
  void append(std::int32_t e) {
    if (std::find(entries.begin(), entries.end(), e) == entries.end()) entries.push_back(e);
  }
  bool remove(std::int32_t e) {
    const auto it = std::find(entries.begin(), entries.end(), e);
    if (it == entries.end()) return false;
    entries.erase(it);
    return true;
  }
  // Only a time that goes down counts, so equal times with descending IDs pass here although sort
  // would swap them. A marker anywhere but at index 0 counts as broken, even behind another
  // marker: a list with two markers stays broken after a sort.
  bool broken(const std::vector<std::uint32_t>& times) const {
    for (std::size_t i = 1; i < entries.size(); ++i) {
      if (ProgramChangeList::IsMarker(entries[i])) return true;
      if (ProgramChangeList::IsMarker(entries[i - 1])) continue;
      if (times[static_cast<std::size_t>(entries[i])] <
          times[static_cast<std::size_t>(entries[i - 1])])
        return true;
    }
    return false;
  }
  void sort(const std::vector<std::uint32_t>& times) {
    std::sort(entries.begin(), entries.end(),
              [&](std::int32_t a, std::int32_t b) { return Less(a, b, times); });
  }
  // Last entry at or before t and first entry after it, skipping markers and the refused entry.
  // The walk stops at the first later time, so the answer holds only for sorted entries. A side
  // with no candidate stays nullopt.
  std::pair<std::optional<std::int32_t>, std::optional<std::int32_t>> around(
      std::uint32_t t, const std::vector<std::uint32_t>& times, std::int32_t refused) const {
    std::pair<std::optional<std::int32_t>, std::optional<std::int32_t>> out;
    for (const std::int32_t e : entries) {
      if (ProgramChangeList::IsMarker(e) || e == refused) continue;
      if (times[static_cast<std::size_t>(e)] > t) {
        out.second = e;
        break;
      }
      out.first = e;
    }
    return out;
  }
};

// How a run draws its steps: `kinds` above the nine named ones are appends, so that long
// tails build up between sorts, as a file read leaves one.
struct Mix {
  const char* name;
  std::int32_t ids;
  std::uint32_t kinds;
  std::uint32_t seeds;
  int steps;
};

class ProgramChangeListMix : public ::testing::TestWithParam<Mix> {};

TEST_P(ProgramChangeListMix, AgreesWithAPlainListAfterEveryStep) {
  const std::int32_t kIds = GetParam().ids;
  for (std::uint32_t seed = 1; seed <= GetParam().seeds; ++seed) {
    SCOPED_TRACE(seed);
    std::mt19937 random(seed);
    // The steps follow from the seed and the order of these calls alone, so the traced seed and
    // step reproduce a failure. An added or moved call changes what later steps draw. n must not
    // be 0.
    const auto next = [&](std::uint32_t n) { return static_cast<std::uint32_t>(random() % n); };
    std::vector<std::uint32_t> times(kIds);
    for (auto& t : times)
      t = next(50);
    // Holds times by reference, so it sees the later edits and the element pushed for the copy.
    const ProgramChangeList::TimeOf time_of = [&](std::uint32_t id) { return times.at(id); };
    ProgramChangeList list;
    PlainList plain;
    for (int step = 0; step < GetParam().steps; ++step) {
      SCOPED_TRACE(step);
      const auto id = static_cast<std::int32_t>(next(static_cast<std::uint32_t>(kIds)));
      std::uint32_t kind = next(GetParam().kinds);
      // With 200 kinds, the draws 9 to 199 fold onto 0 and 1, which makes 193 of 200 draws appends
      // and 2 of 200 sorts.
      if (kind >= 9) kind %= 2;
      switch (kind) {
        case 0:
          list.append(id);
          plain.append(id);
          break;
        case 1:
          // With the time its event has now, which the list keeps until the entry moves.
          list.append(id, times[static_cast<std::size_t>(id)]);
          plain.append(id);
          break;
        case 2: {
          const std::int32_t marker = ProgramChangeList::MarkerFor(static_cast<int>(next(2)));
          list.append(marker);
          plain.append(marker);
          break;
        }
        case 3: {
          // Drawn from the present entries so that removals hit; on an empty list both sides must
          // report false.
          const std::int32_t any =
              plain.entries.empty()
                  ? id
                  : plain.entries[next(static_cast<std::uint32_t>(plain.entries.size()))];
          EXPECT_EQ(list.remove(any), plain.remove(any));
          break;
        }
        case 4:
          // Told before the change, as a single time put does it.
          list.entry_moved(id);
          times[static_cast<std::size_t>(id)] = next(50);
          break;
        case 5:
          times[static_cast<std::size_t>(id)] = next(50);
          list.entry_moved(id);
          break;
        case 6: {
          // A batch edit: several times at once, told afterwards as a whole.
          for (int k = 0; k < 4; ++k)
            times[next(kIds)] = next(50);
          list.times_changed(time_of);
          break;
        }
        default: {
          // Asked before the sort, which would repair the order. The sort must then come before
          // around, whose model needs sorted entries.
          ASSERT_EQ(list.present_order_broken(time_of), plain.broken(times));
          list.sort(time_of);
          plain.sort(times);
          // Times stay below 50, so a t of 50 to 54 has no later entry.
          const std::uint32_t t = next(55);
          const std::int32_t refused = static_cast<std::int32_t>(next(kIds));
          EXPECT_EQ(list.around(t, [&](std::int32_t e) { return e != refused; }),
                    plain.around(t, times, refused));
          break;
        }
      }
      ASSERT_EQ(list.entries(), plain.entries);
      ASSERT_EQ(list.size(), plain.entries.size());
      ASSERT_EQ(list.has_marker(), std::any_of(plain.entries.begin(), plain.entries.end(),
                                               ProgramChangeList::IsMarker));
      if (!plain.entries.empty()) {
        ASSERT_EQ(list.front(), plain.entries.front());
      }
      ASSERT_EQ(list.present_order_broken(time_of), plain.broken(times));
    }
    // A copy is a list of its own.
    ProgramChangeList copy = list;
    copy.append(kIds);
    // The drawn IDs end at kIds - 1. Without this element, time_of would throw from at() when the
    // copy sorts the new ID.
    times.push_back(0);
    copy.sort(time_of);
    EXPECT_EQ(list.entries(), plain.entries);
    EXPECT_TRUE(copy.contains(kIds));
    EXPECT_FALSE(list.contains(kIds));
  }
}

TEST(ProgramChangeList, EntriesAddedInTimeOrderAreFoundWithoutASort) {
  const std::vector<std::uint32_t> times = {0, 10, 10, 20, 5};
  const ProgramChangeList::TimeOf time_of = [&](std::uint32_t id) { return times.at(id); };
  const auto all = [](std::int32_t) { return true; };
  ProgramChangeList list;
  list.append(ProgramChangeList::MarkerFor(3));
  for (std::int32_t id = 0; id < 4; ++id)
    list.append(id, times[static_cast<std::size_t>(id)]);
  EXPECT_FALSE(list.present_order_broken(time_of));
  // IDs 1 and 2 both stand at 10; the later of the two is the one at or before 10, and ID 3 at 20
  // follows.
  EXPECT_EQ(list.around(10, all),
            (std::pair<std::optional<std::int32_t>, std::optional<std::int32_t>>{2, 3}));
  // One out of order waits in the tail: it is found once sorted, and the order is broken.
  list.append(4, times[4]);
  EXPECT_EQ(list.entries(),
            (std::vector<std::int32_t>{ProgramChangeList::MarkerFor(3), 0, 1, 2, 3, 4}));
  EXPECT_TRUE(list.present_order_broken(time_of));
  // ID 4 has time 5 and moves between ID 0 at 0 and ID 1 at 10, so it is the last entry before 7.
  list.sort(time_of);
  EXPECT_EQ(list.entries(),
            (std::vector<std::int32_t>{ProgramChangeList::MarkerFor(3), 0, 4, 1, 2, 3}));
  EXPECT_EQ(list.around(7, all).first, 4);
}

// The names become part of the test names, so they must be unique and free of spaces.
INSTANTIATE_TEST_SUITE_P(Steps, ProgramChangeListMix,
                         ::testing::Values(Mix{"Even", 60, 9, 60, 400},
                                           Mix{"LongTails", 1000, 200, 12, 1500}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace tonebase
