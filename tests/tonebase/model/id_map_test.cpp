#include "tonebase/model/id_map.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <unordered_map>

namespace tonebase {
namespace {

// Keys as tracks hand them out and worse: dense, in steps of a power of two (which a hash that
// keeps low bits would pile into one slot), and near the top of the range, where the markers of
// program-change lists live.
struct KeyPattern {
  const char* name;
  std::uint32_t first;
  std::uint32_t step;
};

class IdMapTest : public ::testing::TestWithParam<KeyPattern> {};

TEST_P(IdMapTest, AgreesWithAStandardMapThroughInsertsAndErases) {
  const KeyPattern pattern = GetParam();
  std::mt19937 random(7);
  IdMap<std::uint32_t> map;
  std::unordered_map<std::uint32_t, std::uint32_t> plain;
  constexpr std::uint32_t kKeys = 3000;
  const auto key = [&](std::uint32_t n) { return pattern.first + n * pattern.step; };
  for (int step = 0; step < 40000; ++step) {
    const std::uint32_t k = key(static_cast<std::uint32_t>(random() % kKeys));
    switch (random() % 3) {
      case 0:
        map[k] = static_cast<std::uint32_t>(step);
        plain[k] = static_cast<std::uint32_t>(step);
        break;
      case 1:
        ASSERT_EQ(map.erase(k), plain.erase(k) == 1) << step;
        break;
      default: {
        const std::uint32_t* found = map.find(k);
        const auto it = plain.find(k);
        ASSERT_EQ(found != nullptr, it != plain.end()) << step;
        if (found) {
          ASSERT_EQ(*found, it->second) << step;
        }
      }
    }
    ASSERT_EQ(map.size(), plain.size());
  }
  // Every key that stayed is still found after the erases moved entries about.
  std::size_t seen = 0;
  map.for_each([&](std::uint32_t k, std::uint32_t v) {
    ASSERT_EQ(plain.at(k), v);
    ++seen;
  });
  EXPECT_EQ(seen, plain.size());
  for (const auto& [k, v] : plain)
    ASSERT_TRUE(map.contains(k));
}

INSTANTIATE_TEST_SUITE_P(Keys, IdMapTest,
                         ::testing::Values(KeyPattern{"Dense", 0, 1},
                                           KeyPattern{"PowerOfTwoSteps", 0, 4096},
                                           KeyPattern{"TopOfTheRange", 0xFFFFFFFFu - 2999, 1}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(IdMap, ClearAndSwapLeaveTwoWorkingMaps) {
  IdMap<int> a, b;
  a[1] = 10;
  a[0xFFFFFFFF] = 20;
  b[5] = 50;
  a.swap(b);
  EXPECT_EQ(a.size(), 1u);
  EXPECT_EQ(*a.find(5), 50);
  EXPECT_EQ(*b.find(0xFFFFFFFF), 20);
  EXPECT_EQ(b.find(5), nullptr);
  b.clear();
  EXPECT_TRUE(b.empty());
  EXPECT_EQ(b.find(1), nullptr);
  EXPECT_FALSE(b.erase(1));
  b[1] = 11;
  EXPECT_EQ(*b.find(1), 11);
}

// Copies own their slots: changing one leaves the other as it was; a moved-from map is empty
// and usable.
TEST(IdMap, CopiesAndMovesKeepTheirOwnSlots) {
  IdMap<std::uint32_t> a;
  for (std::uint32_t key = 0; key < 100; ++key)
    a[key * 7] = key;
  IdMap<std::uint32_t> copy(a);
  a[7] = 1000;
  EXPECT_TRUE(a.erase(14));
  EXPECT_EQ(copy.size(), 100u);
  EXPECT_EQ(*copy.find(7), 1u);
  EXPECT_EQ(*copy.find(14), 2u);
  copy = a;
  EXPECT_EQ(copy.size(), 99u);
  EXPECT_EQ(*copy.find(7), 1000u);
  EXPECT_EQ(copy.find(14), nullptr);

  IdMap<std::uint32_t> moved(std::move(copy));
  EXPECT_EQ(moved.size(), 99u);
  EXPECT_TRUE(copy.empty());  // NOLINT(bugprone-use-after-move): left empty on purpose
  copy[3] = 3;
  EXPECT_EQ(*copy.find(3), 3u);
  moved = IdMap<std::uint32_t>();
  EXPECT_TRUE(moved.empty());
  EXPECT_EQ(moved.find(7), nullptr);
}

}  // namespace
}  // namespace tonebase
