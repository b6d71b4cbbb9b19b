#include "tonebase/model/event_list.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

#include "tonebase/model/event_table.h"

namespace tonebase {
namespace {

// A table and list pair with a plain vector beside it that says what the list must hold.
class EventListModel {
 public:
  EventListModel() : list_(table_) {}

  std::uint32_t add(std::uint32_t time, std::int32_t status = 0xB0, std::uint8_t channel = 0) {
    const std::uint32_t id = next_++;
    CLocalMIDIEvent record = CLocalMIDIEvent::Channel(time, status);
    record.set_channel(channel);
    table_.insert(id, record);
    return id;
  }
  // Inserts id before the first element of a later time: keeps the list in time order.
  void insert_in_order(std::uint32_t id) {
    const std::uint32_t t = table_.find(id)->time_stamp();
    auto at = std::find_if(expected_.begin(), expected_.end(),
                           [&](std::uint32_t x) { return table_.find(x)->time_stamp() > t; });
    const EventList::Position before = at == expected_.end() ? EventList::kEnd : *at;
    expected_.insert(at, id);
    list_.insert_before(before, id);
  }
  void erase(std::uint32_t id) {
    expected_.erase(std::find(expected_.begin(), expected_.end(), id));
    ASSERT_TRUE(list_.erase(id));
    table_.erase(id);
  }

  // Declared ahead of list_, whose constructor takes it.
  EventTable table_;
  EventList list_;
  std::vector<std::uint32_t> expected_;
  std::uint32_t next_ = 0;
};

TEST(EventList, KeepsOrderThroughSplitsAndRemovals) {
  EventListModel m;
  std::mt19937 rng(7);
  // About six events share each time, which exercises ties; the three loops leave 3000 - 1500 +
  // 1000 = 2500 events.
  for (int i = 0; i < 3000; ++i)
    m.insert_in_order(m.add(rng() % 500));
  for (int i = 0; i < 1500; ++i)
    m.erase(m.expected_[rng() % m.expected_.size()]);
  for (int i = 0; i < 1000; ++i)
    m.insert_in_order(m.add(rng() % 500));

  EXPECT_EQ(m.list_.ids(), m.expected_);
  EXPECT_EQ(m.list_.size(), m.expected_.size());
  // Walking forward and backward through the iterators meets every element in order.
  std::vector<std::uint32_t> forward;
  for (auto it = m.list_.begin(); !it.at_end(); ++it)
    forward.push_back(*it);
  EXPECT_EQ(forward, m.expected_);
  std::vector<std::uint32_t> backward;
  for (auto it = m.list_.end(); it != m.list_.begin();)
    backward.push_back(*--it);
  std::reverse(backward.begin(), backward.end());
  EXPECT_EQ(backward, m.expected_);
  EXPECT_EQ(m.list_.front(), m.expected_.front());
  EXPECT_EQ(m.list_.back(), m.expected_.back());
}

TEST(EventList, BoundsAgreeWithALinearSearchFromAnyStart) {
  EventListModel m;
  std::mt19937 rng(11);
  for (int i = 0; i < 2000; ++i)
    m.insert_in_order(m.add(rng() % 300));
  const auto time = [&](std::uint32_t id) { return m.table_.find(id)->time_stamp(); };
  for (int round = 0; round < 500; ++round) {
    const std::size_t start = rng() % m.expected_.size();
    // Event times end at 299, so a t of 300 to 319 puts both bounds at the end.
    const std::uint32_t t = rng() % 320;
    // If the event at start is already later than t, neither search moves and both bounds are
    // start itself.
    auto lower = m.expected_.begin() + static_cast<std::ptrdiff_t>(start);
    while (lower != m.expected_.end() && time(*lower) < t)
      ++lower;
    auto upper = lower;
    while (upper != m.expected_.end() && time(*upper) <= t)
      ++upper;
    const auto from = m.list_.find(m.expected_[start]);
    EXPECT_EQ(m.list_.lower_bound(from, t).position(),
              lower == m.expected_.end() ? EventList::kEnd : *lower);
    EXPECT_EQ(m.list_.upper_bound(from, t).position(),
              upper == m.expected_.end() ? EventList::kEnd : *upper);
  }
}

TEST(EventList, FindsTheFirstInstrumentEventOfAChannelAfterChanges) {
  EventListModel m;
  for (std::uint32_t t = 0; t < 400; ++t)
    m.insert_in_order(m.add(t, 0xB0, 3));  // controllers
  const std::uint32_t late_note = m.add(390, 0x90, 3);
  m.insert_in_order(late_note);
  EXPECT_EQ(m.list_.first_instrument_event(3).position(), late_note);
  EXPECT_TRUE(m.list_.first_instrument_event(4).at_end());
  EXPECT_EQ(m.list_.first_channel_event().position(), m.expected_.front());

  // A controller that becomes a program change (its status put) is found once the list hears
  // of the change.
  const std::uint32_t early = m.expected_[10];
  m.table_.find(early)->set_status(0xC0);
  m.list_.refresh(early);
  EXPECT_EQ(m.list_.first_instrument_event(3).position(), early);

  // With the program change and the note both gone only controllers are left, so an answer found
  // earlier must not survive.
  m.erase(early);
  m.erase(late_note);
  EXPECT_TRUE(m.list_.first_instrument_event(3).at_end());
}

// Long runs of appends (as a file read makes) grow the tree by many leaves and node splits
// between the searches, edits and channel queries that read the nodes; each answer is checked
// against the plain vector.
TEST(EventList, AnswersFromTheNodesBetweenRunsOfAppends) {
  EventListModel m;
  std::mt19937 rng(23);
  std::uint32_t last_time = 0;
  const auto time = [&](std::uint32_t id) { return m.table_.find(id)->time_stamp(); };
  const auto first_where = [&](auto&& match) {
    const auto it = std::find_if(m.expected_.begin(), m.expected_.end(), match);
    return it == m.expected_.end() ? EventList::kEnd : *it;
  };
  for (int round = 0; round < 60; ++round) {
    // Mostly controllers, with a note-on now and then on a channel of its own round.
    const int run = static_cast<int>(rng() % 1500);
    for (int i = 0; i < run; ++i) {
      last_time += rng() % 3;
      const bool note = rng() % 400 == 0;
      const std::uint32_t id =
          m.add(last_time, note ? 0x90 : 0xB0, static_cast<std::uint8_t>(note ? round % 16 : 0));
      m.expected_.push_back(id);
      m.list_.insert_before(EventList::kEnd, id);
    }
    ASSERT_EQ(m.list_.size(), m.expected_.size());
    switch (round % 4) {
      case 0: {
        const std::uint32_t t = last_time ? static_cast<std::uint32_t>(rng() % (last_time + 2)) : 0;
        EXPECT_EQ(m.list_.lower_bound(m.list_.begin(), t).position(),
                  first_where([&](std::uint32_t id) { return time(id) >= t; }));
        EXPECT_EQ(m.list_.upper_bound(m.list_.begin(), t).position(),
                  first_where([&](std::uint32_t id) { return time(id) > t; }));
        break;
      }
      case 1:
        for (unsigned channel = 0; channel < 16; ++channel) {
          EXPECT_EQ(m.list_.first_instrument_event(channel).position(),
                    first_where([&](std::uint32_t id) {
                      const CLocalMIDIEvent& r = *m.table_.find(id);
                      return r.channel() == channel && r.status() == 0x90;
                    }))
              << "channel " << channel;
        }
        break;
      case 2:
        if (!m.expected_.empty()) m.erase(m.expected_[rng() % m.expected_.size()]);
        break;
      case 3:
        if (last_time > 0) m.insert_in_order(m.add(static_cast<std::uint32_t>(rng() % last_time)));
        break;
    }
  }
  EXPECT_EQ(m.list_.ids(), m.expected_);
  EXPECT_EQ(m.list_.back_time(), time(m.expected_.back()));
  EXPECT_EQ(m.list_.lower_bound(m.list_.begin(), last_time).position(),
            first_where([&](std::uint32_t id) { return time(id) >= last_time; }));
}

TEST(EventTable, KeepsRecordsInPlaceAndGivesBackEmptiedPages) {
  EventTable table;
  const CLocalMIDIEvent* first = table.insert(0, CLocalMIDIEvent::Channel(0, 0x90));
  for (std::uint32_t id = 1; id < 20000; ++id)
    table.insert(id, CLocalMIDIEvent::Channel(id, 0x90));
  EXPECT_EQ(table.find(0), first) << "a record stays where it is while the table grows";
  const std::size_t full = table.memory_bytes();
  EXPECT_GE(full, 20000 * sizeof(CLocalMIDIEvent));
  for (std::uint32_t id = 0; id < 16000; ++id)
    EXPECT_TRUE(table.erase(id));
  EXPECT_FALSE(table.erase(17));
  EXPECT_EQ(table.size(), 4000u);
  EXPECT_EQ(table.find(18000)->time_stamp(), 18000u);
  EXPECT_EQ(table.find(15999), nullptr);
  EXPECT_LT(table.memory_bytes(), full / 2) << "emptied pages are given back";

  // IDs out of order and below the first: the slots between stay empty.
  table.insert(30000, CLocalMIDIEvent::Meta(7, 3));
  table.insert(100, CLocalMIDIEvent::System(8, 0xF8));
  EXPECT_EQ(table.find(29999), nullptr);
  EXPECT_EQ(table.find(99), nullptr);
  EXPECT_TRUE(table.find(30000)->is_meta());
  EXPECT_TRUE(table.find(100)->is_system());
  std::vector<std::uint32_t> ids;
  table.for_each([&](std::uint32_t id, const CLocalMIDIEvent&) { ids.push_back(id); });
  EXPECT_EQ(ids.size(), 4002u);
  EXPECT_TRUE(std::is_sorted(ids.begin(), ids.end()));

  table.clear();
  EXPECT_TRUE(table.empty());
  EXPECT_EQ(table.find(18000), nullptr);
}

// A table of a million records takes its later pages in blocks of a huge page; pages of blocks
// come and go like the others, and a copy holds records of its own.
TEST(EventTable, BigTablesKeepRecordsInPlaceAcrossBlocksAndGiveEmptiedBlocksBack) {
  constexpr std::uint32_t kRecords = 4096 * 300;
  EventTable table;
  std::vector<const CLocalMIDIEvent*> places;
  for (std::uint32_t id = 0; id < kRecords; ++id) {
    const CLocalMIDIEvent* r = table.append(id, CLocalMIDIEvent::Channel(id, 0x90));
    if (id % 4096 == 0) places.push_back(r);
  }
  for (std::uint32_t page = 0; page < places.size(); ++page)
    ASSERT_EQ(table.find(page * 4096), places[page]) << page;
  const std::size_t full = table.memory_bytes();

  EventTable copy;
  copy.copy_from(table);
  // Every page but the last 20 is emptied, oldest first, as a long session leaves a table.
  for (std::uint32_t id = 0; id < kRecords - 4096 * 20; ++id)
    ASSERT_TRUE(table.erase(id));
  EXPECT_LT(table.memory_bytes(), full / 4) << "emptied blocks are given back";
  EXPECT_EQ(table.find(kRecords - 1)->time_stamp(), kRecords - 1);
  EXPECT_EQ(table.find(77), nullptr);
  // New pages take the room that is left before more is asked for.
  for (std::uint32_t id = kRecords; id < kRecords + 4096 * 30; ++id)
    table.insert(id, CLocalMIDIEvent::Channel(id, 0x80));
  EXPECT_EQ(table.size(), 4096u * 50);
  EXPECT_EQ(table.find(kRecords + 5)->status(), 0x80);
  EXPECT_EQ(table.find(kRecords - 1)->status(), 0x90);

  EXPECT_EQ(copy.size(), kRecords);
  EXPECT_EQ(copy.find(77)->time_stamp(), 77u);
  EXPECT_NE(copy.find(kRecords - 1), table.find(kRecords - 1));
}

}  // namespace
}  // namespace tonebase
