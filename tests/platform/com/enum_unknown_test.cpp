/*
 * Checks the enumerator from make_enum_unknown, and the for_each_item walk over it, against lists
 * of small named objects. Each object raises a counter owned by the test when it is built and
 * lowers it when it is destroyed, so a leaked or early released reference shows up as a wrong
 * count. Names are single characters, so a list is written as a string such as "abc" and what Next
 * hands out reads back as one. The counter must outlive the objects, so each test declares it
 * before the pointers that hold them.
 */
#include "platform/com/enum_unknown.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/com/object.h"

namespace com {
namespace {

struct INamed : IUnknown {
  static constexpr IID iid = make_guid("{5E0F3A10-0000-4000-8000-000000000001}");
  virtual char Name() = 0;
};

class Named final : public Object<INamed> {
 public:
  Named(char name, int* alive) : name_(name), alive_(alive) { ++*alive_; }
  ~Named() override { --*alive_; }
  char Name() override { return name_; }

 private:
  char name_;
  int* alive_;
};

// The pointer from make is a temporary that ends with its statement, so afterwards the vector
// holds the only reference to each object.
std::vector<ComPtr<IUnknown>> named_items(const std::string& names, int* alive) {
  std::vector<ComPtr<IUnknown>> items;
  for (char name : names)
    items.push_back(make<Named>(name, alive).query<IUnknown>());
  return items;
}

// Next(count), answering the names of what it handed out; the references are released here.
std::string next_names(IEnumUnknown& e, std::uint32_t count, HRESULT* hr) {
  // For a count of 0 the vector is empty and data() may be null; the zero-count step expects S_OK
  // all the same.
  std::vector<IUnknown*> out(count, nullptr);
  std::uint32_t fetched = 99;
  *hr = e.Next(count, out.data(), &fetched);
  std::string names;
  for (std::uint32_t i = 0; i < fetched; ++i) {
    // adopt takes over the reference that Next handed out without adding another, so the
    // temporaries give it back at the end of the statement.
    names += ComPtr<IUnknown>::adopt(out[i]).query<INamed>()->Name();
  }
  return names;
}

TEST(EnumUnknown, NextSkipAndResetMoveOneCursor) {
  enum class Op { kNext, kSkip, kReset };
  struct Step {
    Op op;
    std::uint32_t count;
    HRESULT expected;
    const char* names;  // handed out by a Next
  };
  struct Case {
    const char* name;
    std::vector<Step> steps;
  };
  // In the first case the cursor goes from 0 to 2 to 3: the second Next asks for two, finds only c
  // and answers S_FALSE, and the third finds nothing.
  const Case cases[] = {
      {"next in pieces, short at the end",
       {{Op::kNext, 2, S_OK, "ab"}, {Op::kNext, 2, S_FALSE, "c"}, {Op::kNext, 1, S_FALSE, ""}}},
      {"skip then next",
       {{Op::kSkip, 2, S_OK, ""}, {Op::kNext, 3, S_FALSE, "c"}, {Op::kSkip, 1, S_FALSE, ""}}},
      {"skip past the end stops at the end, reset starts again",
       {{Op::kSkip, 5, S_FALSE, ""},
        {Op::kNext, 1, S_FALSE, ""},
        {Op::kReset, 0, S_OK, ""},
        {Op::kNext, 3, S_OK, "abc"}}},
      {"zero counts change nothing",
       {{Op::kNext, 0, S_OK, ""}, {Op::kSkip, 0, S_OK, ""}, {Op::kNext, 1, S_OK, "a"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    int alive = 0;
    ComPtr<IEnumUnknown> e = make_enum_unknown(named_items("abc", &alive));
    for (const Step& step : c.steps) {
      // Skip and Reset leave names empty, so their rows must hold an empty string too.
      HRESULT hr = E_FAIL;
      std::string names;
      switch (step.op) {
        case Op::kNext:
          names = next_names(*e, step.count, &hr);
          break;
        case Op::kSkip:
          hr = e->Skip(step.count);
          break;
        case Op::kReset:
          hr = e->Reset();
          break;
      }
      EXPECT_EQ(hr, step.expected);
      EXPECT_EQ(names, step.names);
    }
    e = nullptr;
    EXPECT_EQ(alive, 0);
  }
}

TEST(EnumUnknown, CloneStartsAtTheCursorAndMovesOnItsOwn) {
  int alive = 0;
  ComPtr<IEnumUnknown> original = make_enum_unknown(named_items("abc", &alive));
  HRESULT hr = E_FAIL;
  EXPECT_EQ(next_names(*original, 1, &hr), "a");

  ComPtr<IEnumUnknown> clone;
  ASSERT_EQ(original->Clone(clone.put()), S_OK);
  ASSERT_TRUE(clone);
  EXPECT_FALSE(same_object(original, clone));
  EXPECT_EQ(next_names(*clone, 1, &hr), "b");
  EXPECT_EQ(next_names(*original, 1, &hr), "b");
  // The clone goes back to 0 while the original stays at 2, which is why the original still
  // answers c next.
  ASSERT_EQ(clone->Reset(), S_OK);
  EXPECT_EQ(next_names(*original, 1, &hr), "c");

  // The list stays with the clone after the original is gone; a handed-out reference keeps its
  // item alive after both.
  original = nullptr;
  EXPECT_EQ(alive, 3);
  IUnknown* first = nullptr;
  // For a single item the fetched count may be null, because S_OK alone says that one reference
  // was handed out.
  ASSERT_EQ(clone->Next(1, &first, nullptr), S_OK);
  clone = nullptr;
  // Only a is still held, through the raw pointer; b and c went with the last list.
  EXPECT_EQ(alive, 1);
  EXPECT_EQ(ComPtr<IUnknown>::adopt(first).query<INamed>()->Name(), 'a');
  EXPECT_EQ(alive, 0);
}

TEST(EnumUnknown, RefusesMissingOutArgumentsWithoutMoving) {
  int alive = 0;
  ComPtr<IEnumUnknown> e = make_enum_unknown(named_items("ab", &alive));
  IUnknown* out[2] = {};
  std::uint32_t fetched = 99;
  EXPECT_EQ(e->Next(1, nullptr, &fetched), E_POINTER);
  EXPECT_EQ(fetched, 0u);
  // Without a fetched count the caller could not tell how many references it owns.
  EXPECT_EQ(e->Next(2, out, nullptr), E_POINTER);
  EXPECT_EQ(out[0], nullptr);
  EXPECT_EQ(e->Clone(nullptr), E_POINTER);

  HRESULT hr = E_FAIL;
  EXPECT_EQ(next_names(*e, 2, &hr), "ab");
  EXPECT_EQ(hr, S_OK);
  EXPECT_TRUE(e.query<IEnumUnknown>());
}

TEST(EnumUnknown, ForEachItemVisitsAcrossBatchesAndStopsWhenAsked) {
  // More than one batch of 256, so that the walk goes on past a full batch.
  const std::string names = std::string(300, 'x') + "yz";
  struct Case {
    char stop_at;  // the visit answers false here; 0 for never
    std::size_t visited;
  };
  // The 302 names fill one batch and 46 items of a second. Stopping at y, the 301st, cuts the
  // second batch short; stopping at the first x leaves the other 255 fetched references to be
  // released unvisited. The item that stops the walk counts as visited, and the walk still answers
  // S_OK.
  for (const Case c : {Case{0, names.size()}, Case{'y', 301}, Case{'x', 1}}) {
    int alive = 0;
    ComPtr<IEnumUnknown> e = make_enum_unknown(named_items(names, &alive));
    std::string seen;
    EXPECT_EQ(for_each_item(*e,
                            [&](const ComPtr<IUnknown>& item) {
                              const char name = item.query<INamed>()->Name();
                              seen += name;
                              return name != c.stop_at;
                            }),
              S_OK);
    EXPECT_EQ(seen, names.substr(0, c.visited)) << c.stop_at;
    e = nullptr;
    EXPECT_EQ(alive, 0) << "every reference of a batch is released, also when cut short";
  }
}

}  // namespace
}  // namespace com
