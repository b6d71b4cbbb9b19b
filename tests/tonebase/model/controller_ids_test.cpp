/*
 * Applies one seeded stream of random edits to the controller ID list and to a plain vector model,
 * and stops at the first step where they disagree. Return values and membership are compared as
 * the edits run, the full order at intervals and again at the end. The list is then copied and
 * emptied, to show that the copy keeps its own entries.
 */
#include "tonebase/model/controller_list.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <utility>
#include <vector>

namespace tonebase {
namespace {

// The list as its rule states it: an entry goes before the first one not earlier than its time,
// and a moved entry keeps its place.
class Model {
 public:
  void insert(std::uint32_t id, std::uint32_t t) {
    if (find(id) != entries_.end()) return;
    // Among equal times the newer entry comes first: with times 5, 5, 9, inserting 5 lands at the
    // front. The scan is linear because moved() can leave the times unsorted, which would rule out
    // a binary search.
    const auto at = std::find_if(entries_.begin(), entries_.end(),
                                 [t](const Entry& e) { return e.second >= t; });
    entries_.insert(at, {id, t});
  }
  bool remove(std::uint32_t id) {
    const auto at = find(id);
    if (at == entries_.end()) return false;
    entries_.erase(at);
    return true;
  }
  // The new time is stored even when the result is false, which for a known ID means the entry now
  // stands out of order. With times 3, 6, 9, moving the middle one to 9 gives true and to 10 gives
  // false.
  bool moved(std::uint32_t id, std::uint32_t t) {
    const auto at = find(id);
    if (at == entries_.end()) return false;
    at->second = t;
    const bool after_previous = at == entries_.begin() || std::prev(at)->second <= t;
    const bool before_next = std::next(at) == entries_.end() || t <= std::next(at)->second;
    return after_previous && before_next;
  }
  template <class Doomed>
  void remove_if(Doomed doomed) {
    std::erase_if(entries_, [&](const Entry& e) { return doomed(e.first); });
  }
  std::vector<std::uint32_t> ids() const {
    std::vector<std::uint32_t> out;
    for (const Entry& e : entries_)
      out.push_back(e.first);
    return out;
  }
  bool contains(std::uint32_t id) const {
    return std::any_of(entries_.begin(), entries_.end(),
                       [id](const Entry& e) { return e.first == id; });
  }

 private:
  using Entry = std::pair<std::uint32_t, std::uint32_t>;
  std::vector<Entry>::iterator find(std::uint32_t id) {
    return std::find_if(entries_.begin(), entries_.end(),
                        [id](const Entry& e) { return e.first == id; });
  }
  std::vector<Entry> entries_;
};

// Sizes on both sides of a block's split (512 entries), so that a list is checked both while its
// one block is searched and after it has more blocks and its map.
class ControllerIdsTest : public ::testing::TestWithParam<std::uint32_t> {};

TEST_P(ControllerIdsTest, AgreesWithTheRuleThroughEveryKindOfEdit) {
  const std::uint32_t ids = GetParam();
  std::mt19937 random(ids);
  ControllerIds list;
  Model model;
  const auto time = [&] { return static_cast<std::uint32_t>(random() % (ids * 2 + 1)); };
  for (int step = 0; step < 6000; ++step) {
    const std::uint32_t id = random() % ids;
    // Five of the eight values insert, so the list grows despite the removals.
    switch (random() % 8) {
      case 0:
        ASSERT_EQ(list.remove(id), model.remove(id)) << step;
        break;
      case 1: {
        const std::uint32_t t = time();
        ASSERT_EQ(list.moved(id, t), model.moved(id, t)) << step;
        break;
      }
      case 2:
        // Bulk removal is kept rare so the list can fill up between two of them. ID 0 is always
        // doomed, since 0 is divisible by any step.
        if (step % 500 == 2) {
          const std::uint32_t every = 2 + random() % 5;
          const auto doomed = [every](std::uint32_t x) { return x % every == 0; };
          list.remove_if(doomed);
          model.remove_if(doomed);
        }
        break;
      default: {
        // A second insert of an ID changes nothing, in both.
        const std::uint32_t t = time();
        list.insert(id, t);
        model.insert(id, t);
        break;
      }
    }
    ASSERT_EQ(list.contains(id), model.contains(id)) << step;
    if (step % 97 == 0) {
      ASSERT_EQ(list.to_vector(), model.ids()) << step;
    }
  }
  EXPECT_EQ(list.to_vector(), model.ids());
  EXPECT_EQ(list.size(), model.ids().size());
  EXPECT_TRUE(list == model.ids());

  const ControllerIds copy = list;
  list.remove_if([](std::uint32_t) { return true; });
  EXPECT_TRUE(list.empty());
  // The model was not emptied, so its first ID is one the list held until just now.
  EXPECT_FALSE(list.contains(model.ids().empty() ? 0 : model.ids().front()));
  EXPECT_EQ(copy.to_vector(), model.ids());
}

INSTANTIATE_TEST_SUITE_P(Sizes, ControllerIdsTest, ::testing::Values(40u, 700u, 3000u),
                         [](const auto& info) { return std::to_string(info.param) + "Ids"; });

}  // namespace
}  // namespace tonebase
