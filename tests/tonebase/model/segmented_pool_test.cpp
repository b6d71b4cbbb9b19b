#include "tonebase/model/segmented_pool.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace tonebase {
namespace {

struct Item {
  std::uint32_t value;
  std::uint32_t padding[255];  // a kilobyte, as a list leaf is: segments reach huge-page size
};

TEST(SegmentedPool, ElementsKeepTheirPlaceAndNumberAsThePoolGrows) {
  SegmentedPool<Item> pool;
  std::vector<const Item*> places;
  // Far enough for a segment of 16 MiB, which takes huge-page memory.
  for (std::uint32_t i = 0; i < 20000; ++i) {
    Item& item = pool.emplace_back();
    item.value = i * 3;
    places.push_back(&item);
  }
  ASSERT_EQ(pool.size(), 20000u);
  for (std::uint32_t i = 0; i < 20000; ++i) {
    ASSERT_EQ(&pool[i], places[i]) << i;
    ASSERT_EQ(pool[i].value, i * 3) << i;
  }
  EXPECT_GE(pool.memory_bytes(), 20000 * sizeof(Item));
  EXPECT_LT(pool.memory_bytes(), 2 * 20000 * sizeof(Item) + 4 * kHugePageBytes);
  pool.clear();
  EXPECT_EQ(pool.size(), 0u);
  EXPECT_EQ(pool.memory_bytes(), 0u);
  pool.emplace_back().value = 9;
  EXPECT_EQ(pool[0].value, 9u);
}

}  // namespace
}  // namespace tonebase
