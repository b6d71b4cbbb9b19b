#pragma once
// The recent-document list of the File menu: the most recent file first, at most a maximum of
// entries (4 unless the registry stores another "DocumentCount", clamped to 2-16). It lives under
// the application key's subkey "Recent Document List" as "DocumentCount" and "Document1" ...;
// every change is written back at once.

#include <cstdint>
#include <string>
#include <vector>

namespace ringsmith::shell {

class RecentDocumentList {
 public:
  static constexpr int kDefaultMaximum = 4;
  static constexpr int kMinimum = 2;
  static constexpr int kMaximum = 16;
  static constexpr std::size_t kMaxPath = 260;

  // Reads the list from the registry (replacing what it held); a missing key leaves it empty.
  void Read();
  // Writes the maximum and the entries; values above the count go. False when
  // the key cannot be opened or a write fails.
  bool Write() const;

  // Moves path to the top (adding it when new, dropping the oldest beyond the maximum) and
  // writes the list. Paths longer than the platform's 260 characters are not kept.
  void Add(const std::string& path);
  // Removes the entry (a file that failed to open) and writes the list.
  void Remove(const std::string& path);

  const std::vector<std::string>& entries() const { return entries_; }
  int maximum() const { return maximum_; }

 private:
  std::vector<std::string> entries_;
  int maximum_ = kDefaultMaximum;
};

}  // namespace ringsmith::shell
