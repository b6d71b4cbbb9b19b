/*
 * Checks the list of recent documents against the registry values behind it, in both directions:
 * some tests change the list and look at the values, others plant values and then call Read. The
 * fixture gives each test its own sandboxed registry. DocumentCount holds the maximum, and
 * Document1 upward hold the paths, newest first.
 */
#include "ringsmith/shell/recent_document_list.h"

#include <gtest/gtest.h>

#include "platform/registry/registry.h"
#include "ringsmith/shell/app_identity.h"
#include "tests/ringsmith/shell/shell_test_support.h"

namespace ringsmith::shell {
namespace {

registry::Key RecentKey() {
  registry::Key key;
  // ASSERT macros cannot be used in a function that returns a value, so a failure is recorded and
  // the key is still returned.
  EXPECT_TRUE(com::succeeded(registry::Key::create(
      registry::Root::CurrentUser,
      std::string(kApplicationKey) + "\\" + std::string(kRecentDocumentSubkey), key)));
  return key;
}

class RecentDocumentListTest : public ::testing::Test {
 protected:
  shell_test::Sandbox sandbox_;
};

TEST_F(RecentDocumentListTest, TheNewestComesFirstAndTheOldestGoesBeyondTheMaximum) {
  RecentDocumentList list;
  list.Read();
  for (const char* path : {"/a.mid", "/b.mid", "/c.mid", "/d.mid", "/e.mid"})
    list.Add(path);
  EXPECT_EQ(list.entries(), (std::vector<std::string>{"/e.mid", "/d.mid", "/c.mid", "/b.mid"}));
  // A path already listed is moved, not added twice: e, d, c, b becomes c, e, d, b, and nothing
  // drops off the end.
  list.Add("/c.mid");
  EXPECT_EQ(list.entries(), (std::vector<std::string>{"/c.mid", "/e.mid", "/d.mid", "/b.mid"}));
  registry::Key key = RecentKey();
  EXPECT_EQ(key.query_dword("DocumentCount"), 4u);
  EXPECT_EQ(key.query_string("Document1"), "/c.mid");
  EXPECT_EQ(key.query_string("Document4"), "/b.mid");
  EXPECT_FALSE(key.query("Document5").has_value());
}

TEST_F(RecentDocumentListTest, TheStoredCountIsClampedToTwoToSixteen) {
  struct Case {
    std::uint32_t stored;
    int maximum;
  };
  // Read as a signed int before clamping, 0xFFFFFFFF would be -1 and give 2 instead of 16.
  for (const Case& c : {Case{0, 2}, Case{1, 2}, Case{2, 2}, Case{9, 9}, Case{16, 16}, Case{17, 16},
                        Case{0xFFFFFFFF, 16}}) {
    RecentKey().set_dword("DocumentCount", c.stored);
    RecentDocumentList list;
    list.Read();
    EXPECT_EQ(list.maximum(), c.maximum) << "stored " << c.stored;
  }
}

TEST_F(RecentDocumentListTest, ReadKeepsTheStoredOrderAndARemovedEntryStaysRemoved) {
  registry::Key key = RecentKey();
  key.set_dword("DocumentCount", 3);
  key.set_string("Document1", "/x.mid");
  key.set_string("Document2", "/y.ott");
  key.set_string("Document3", "/z.mid");
  key.set_string("Document4", "/beyond-the-count.mid");
  RecentDocumentList list;
  list.Read();
  EXPECT_EQ(list.entries(), (std::vector<std::string>{"/x.mid", "/y.ott", "/z.mid"}));
  list.Remove("/y.ott");
  // A second list sees only what is in the registry, which proves that Remove stored its change
  // without a separate save.
  RecentDocumentList again;
  again.Read();
  EXPECT_EQ(again.entries(), (std::vector<std::string>{"/x.mid", "/z.mid"}));
  EXPECT_FALSE(key.query("Document3").has_value());
}

TEST_F(RecentDocumentListTest, PathsBeyondThePlatformLimitAreNotKept) {
  RecentDocumentList list;
  // The path is refused outright, not shortened to fit.
  list.Add(std::string(300, 'a'));
  EXPECT_TRUE(list.entries().empty());
}

}  // namespace
}  // namespace ringsmith::shell
