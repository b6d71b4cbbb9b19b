/*
 * Keeps an ordered list of paths in memory and mirrors it to numbered values of one registry key.
 * Read() fills it from Document1 on; Add() and Remove() change the vector and then store it whole
 * through Write(). Read() belongs before the first change, since writing an unread list replaces
 * what was stored. Paths are compared as exact strings, so two spellings of one file make two
 * entries.
 */
#include "ringsmith/shell/recent_document_list.h"

#include <algorithm>

#include "platform/registry/registry.h"
#include "ringsmith/shell/app_identity.h"

namespace ringsmith::shell {

namespace {

constexpr std::string_view kDocumentCount = "DocumentCount";

std::string SubkeyPath() {
  return std::string(kApplicationKey) + "\\" + std::string(kRecentDocumentSubkey);
}

std::string EntryName(int index) {
  return "Document" + std::to_string(index);
}

}  // namespace

void RecentDocumentList::Read() {
  entries_.clear();
  maximum_ = kDefaultMaximum;
  registry::Key key;
  if (com::failed(registry::Key::open(registry::Root::CurrentUser, SubkeyPath(), key))) return;
  if (auto count = key.query_dword(kDocumentCount)) {
    // A stored 0 becomes 2 and a stored 40 becomes 16.
    maximum_ = static_cast<int>(std::clamp<std::uint32_t>(*count, kMinimum, kMaximum));
  }
  for (int i = 1; i <= maximum_; ++i) {
    auto path = key.query_string(EntryName(i));
    // A missing number ends the list, while an empty, overlong or repeated path is only skipped
    // and still uses up its number.
    if (!path) break;
    if (path->empty() || path->size() >= kMaxPath) continue;
    if (std::find(entries_.begin(), entries_.end(), *path) == entries_.end()) {
      entries_.push_back(std::move(*path));
    }
  }
}

bool RecentDocumentList::Write() const {
  registry::Batch batch(registry::Root::CurrentUser);
  registry::Key key;
  if (com::failed(registry::Key::create(registry::Root::CurrentUser, SubkeyPath(), key))) {
    return false;
  }
  bool ok = com::succeeded(key.set_dword(kDocumentCount, static_cast<std::uint32_t>(maximum_)));
  int index = 1;
  for (const std::string& path : entries_) {
    // The write stands before "&& ok", so one failure does not keep the later entries from being
    // written.
    ok = com::succeeded(key.set_string(EntryName(index++), path)) && ok;
  }
  // Every stale value goes, up to the largest count, so that a shrunk list never grows back.
  for (; index <= kMaximum; ++index)
    key.delete_value(EntryName(index));
  return com::succeeded(batch.commit()) && ok;
}

void RecentDocumentList::Add(const std::string& path) {
  if (path.empty() || path.size() >= kMaxPath) return;
  // Erasing first makes a known path move instead of repeat: adding C to A, B, C gives C, A, B,
  // and nothing is dropped.
  entries_.erase(std::remove(entries_.begin(), entries_.end(), path), entries_.end());
  entries_.insert(entries_.begin(), path);
  if (entries_.size() > static_cast<std::size_t>(maximum_)) entries_.resize(maximum_);
  Write();
}

void RecentDocumentList::Remove(const std::string& path) {
  const auto old_size = entries_.size();
  entries_.erase(std::remove(entries_.begin(), entries_.end(), path), entries_.end());
  if (entries_.size() != old_size) Write();
}

}  // namespace ringsmith::shell
