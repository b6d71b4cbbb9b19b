#include "tonebase/model/program_change_list.h"

#include <iterator>

namespace tonebase {

ProgramChangeList::ProgramChangeList(const ProgramChangeList& other)
    : sorted_(other.sorted_),
      tail_(other.tail_),
      moved_(other.moved_),
      markers_(other.markers_),
      lone_marker_(other.lone_marker_) {
  rebuild_slots();
}

ProgramChangeList& ProgramChangeList::operator=(const ProgramChangeList& other) {
  if (this != &other) {
    ProgramChangeList copy(other);
    swap(copy);
  }
  return *this;
}

void ProgramChangeList::rebuild_slots() {
  // The slots point into this list's own tree, which a copy must not share.
  slots_.clear();
  for (auto it = sorted_.begin(); it != sorted_.end(); ++it)
    slots_[it->value] = Slot{false, false, it, 0};
  for (std::size_t i = 0; i < tail_.size(); ++i)
    if (tail_[i].live) slots_[Key32(tail_[i].entry)] = Slot{true, false, sorted_.end(), i};
  for (const std::int32_t entry : moved_)
    if (Slot* slot = slots_.find(Key32(entry))) slot->moved = true;
}

ProgramChangeList::Key ProgramChangeList::KeyOf(std::int32_t entry, const TimeOf& time_of) {
  const auto value = static_cast<std::uint32_t>(entry);
  if (IsMarker(entry)) return Key{false, 0, value};
  return Key{true, time_of(value), value};
}

ProgramChangeList::Key ProgramChangeList::KeyOf(const TailEntry& t, const TimeOf& time_of) {
  if (t.timed) return Key{true, t.time, static_cast<std::uint32_t>(t.entry)};
  return KeyOf(t.entry, time_of);
}

std::vector<std::int32_t> ProgramChangeList::entries() const {
  if (lone_marker_ != 0) return {lone_marker_};
  std::vector<std::int32_t> out;
  out.reserve(slots_.size());
  for (const Key& key : sorted_)
    out.push_back(EntryOf(key));
  for (const TailEntry& t : tail_)
    if (t.live) out.push_back(t.entry);
  return out;
}

std::int32_t ProgramChangeList::front() const {
  if (lone_marker_ != 0) return lone_marker_;
  if (!sorted_.empty()) return EntryOf(*sorted_.begin());
  for (const TailEntry& t : tail_)
    if (t.live) return t.entry;
  return 0;
}

void ProgramChangeList::append(std::int32_t entry) {
  add(entry, false, 0);
}

void ProgramChangeList::append(std::int32_t entry, std::uint32_t time) {
  add(entry, !IsMarker(entry), time);
}

void ProgramChangeList::join_lone_marker() {
  const std::int32_t marker = lone_marker_;
  lone_marker_ = 0;
  slots_[Key32(marker)] =
      Slot{false, false, sorted_.emplace(Key{false, 0, Key32(marker)}).first, 0};
}

void ProgramChangeList::add(std::int32_t entry, bool timed, std::uint32_t time) {
  if (contains(entry)) return;
  if (IsMarker(entry)) ++markers_;
  if (lone_marker_ != 0) {
    join_lone_marker();
  } else if (IsMarker(entry) && slots_.empty()) {
    lone_marker_ = entry;
    return;
  }
  // An entry whose key comes after every key of the tree, with nothing waiting in the tail (a
  // file's program changes as they are read, in time order), goes into the tree at once, at
  // its end: it stands last in the present order either way, and the sort at the first edit
  // after a read then finds nothing to place.
  if (tail_.empty() && (timed || IsMarker(entry))) {
    const Key key{timed, timed ? time : 0, Key32(entry)};
    if (sorted_.empty() || *std::prev(sorted_.end()) < key) {
      slots_[Key32(entry)] = Slot{false, false, sorted_.emplace_hint(sorted_.end(), key), 0};
      return;
    }
  }
  slots_[Key32(entry)] = Slot{true, false, sorted_.end(), tail_.size()};
  tail_.push_back(TailEntry{entry, true, timed, time});
}

bool ProgramChangeList::remove(std::int32_t entry) {
  if (lone_marker_ != 0) {
    if (entry != lone_marker_) return false;
    lone_marker_ = 0;
    --markers_;
    return true;
  }
  const Slot* found = slots_.find(Key32(entry));
  if (!found) return false;
  const Slot slot = *found;
  slots_.erase(Key32(entry));
  if (IsMarker(entry)) --markers_;
  if (!slot.in_tail) {
    sorted_.erase(slot.at);
    // A moved entry that is gone has nothing left to sort; its stale record is skipped there.
    return true;
  }
  tail_[slot.tail_index].live = false;
  // Dead tail entries are dropped once they are the majority, so that a tail that is never
  // sorted does not grow with removals: amortised O(1) per removal.
  const std::size_t dead = tail_.size() - (slots_.size() - sorted_.size());
  if (tail_.size() >= 32 && 2 * dead > tail_.size()) {
    std::size_t kept = 0;
    for (const TailEntry& t : tail_) {
      if (!t.live) continue;
      slots_.find(Key32(t.entry))->tail_index = kept;
      tail_[kept++] = t;
    }
    tail_.resize(kept);
  }
  return true;
}

void ProgramChangeList::entry_moved(std::int32_t entry) {
  Slot* found = slots_.find(Key32(entry));
  if (!found) return;
  // Entries of the tail take their place by their time when sorted anyway; the time they came
  // with is no longer theirs.
  if (found->in_tail) {
    tail_[found->tail_index].timed = false;
    return;
  }
  if (found->moved) return;
  if (IsMarker(entry)) return;
  found->moved = true;
  moved_.push_back(entry);
}

void ProgramChangeList::times_changed(const TimeOf& time_of) {
  for (const Key& key : sorted_) {
    if (key.event && time_of(key.value) != key.time) entry_moved(EntryOf(key));
  }
  for (TailEntry& t : tail_) {
    if (t.timed && time_of(static_cast<std::uint32_t>(t.entry)) != t.time) t.timed = false;
  }
}

bool ProgramChangeList::present_order_broken(const TimeOf& time_of) const {
  // Whether the pair (a, b), a just before b in the present order, breaks the order.
  const auto breaks = [&](std::int32_t a, std::int32_t b) {
    if (IsMarker(b)) return true;
    if (IsMarker(a)) return false;
    return time_of(static_cast<std::uint32_t>(b)) < time_of(static_cast<std::uint32_t>(a));
  };
  // The same for keys whose times are known.
  const auto key_breaks = [](const Key& a, const Key& b) {
    if (!b.event) return true;
    if (!a.event) return false;
    return b.time < a.time;
  };
  // In the tree, markers come first, so a second marker stands second; the times of entries
  // that did not move are as they were sorted, so only pairs with a moved entry can break.
  if (sorted_.size() >= 2 && !std::next(sorted_.begin())->event) return true;
  for (const std::int32_t entry : moved_) {
    const Slot* found = slots_.find(Key32(entry));
    if (!found || found->in_tail) continue;
    const auto at = found->at;
    if (at != sorted_.begin() && breaks(EntryOf(*std::prev(at)), entry)) return true;
    if (const auto after = std::next(at); after != sorted_.end() && breaks(entry, EntryOf(*after)))
      return true;
  }
  bool has_before = !sorted_.empty();
  Key before;
  if (has_before) {
    const std::int32_t last = EntryOf(*std::prev(sorted_.end()));
    before = KeyOf(last, time_of);
  }
  for (const TailEntry& t : tail_) {
    if (!t.live) continue;
    const Key key = KeyOf(t, time_of);
    if (has_before && key_breaks(before, key)) return true;
    before = key;
    has_before = true;
  }
  return false;
}

void ProgramChangeList::sort(const TimeOf& time_of) {
  for (const std::int32_t entry : moved_) {
    Slot* found = slots_.find(Key32(entry));
    if (!found || found->in_tail || !found->moved) continue;
    sorted_.erase(found->at);
    found->at = sorted_.insert(KeyOf(entry, time_of)).first;
    found->moved = false;
  }
  moved_.clear();
  // A long tail (a file's program changes, at the first edit after reading it) tells its slots
  // where they now stand in one pass over the slots in their own order, instead of looking each
  // up at random: the places go into a table by tail index first.
  const bool by_table = tail_.size() >= 64 && tail_.size() * 4 >= slots_.size();
  std::vector<Tree::iterator> placed(by_table ? tail_.size() : 0);
  for (std::size_t i = 0; i < tail_.size(); ++i) {
    const TailEntry& t = tail_[i];
    if (!t.live) continue;
    const Key key = KeyOf(t, time_of);
    // Entries added in time order after every sorted one (a file's, as it was read) go in at
    // the end of the tree without a search.
    const Tree::iterator at = sorted_.empty() || *std::prev(sorted_.end()) < key
                                  ? sorted_.emplace_hint(sorted_.end(), key)
                                  : sorted_.insert(key).first;
    if (by_table) {
      placed[i] = at;
      continue;
    }
    Slot& slot = *slots_.find(Key32(t.entry));
    slot.at = at;
    slot.in_tail = false;
  }
  if (by_table) {
    slots_.for_each([&placed](std::uint32_t, Slot& slot) {
      if (!slot.in_tail) return;
      slot.at = placed[slot.tail_index];
      slot.in_tail = false;
    });
  }
  tail_.clear();
}

std::pair<std::optional<std::int32_t>, std::optional<std::int32_t>> ProgramChangeList::around(
    std::uint32_t time, const std::function<bool(std::int32_t)>& counts) const {
  std::pair<std::optional<std::int32_t>, std::optional<std::int32_t>> out;
  const auto after = sorted_.upper_bound(Key{true, time, 0xFFFFFFFFu});
  for (auto it = after; it != sorted_.end(); ++it) {
    if (it->event && counts(EntryOf(*it))) {
      out.second = EntryOf(*it);
      break;
    }
  }
  for (auto it = after; it != sorted_.begin();) {
    --it;
    if (it->event && counts(EntryOf(*it))) {
      out.first = EntryOf(*it);
      break;
    }
  }
  return out;
}

void ProgramChangeList::swap(ProgramChangeList& other) noexcept {
  // Swapping the trees keeps every slot's iterator valid, now in the other list.
  sorted_.swap(other.sorted_);
  tail_.swap(other.tail_);
  slots_.swap(other.slots_);
  moved_.swap(other.moved_);
  std::swap(markers_, other.markers_);
  std::swap(lone_marker_, other.lone_marker_);
}

void ProgramChangeList::clear() {
  sorted_.clear();
  tail_.clear();
  slots_.clear();
  moved_.clear();
  markers_ = 0;
  lone_marker_ = 0;
}

}  // namespace tonebase
