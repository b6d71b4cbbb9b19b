#pragma once
// Figures of whole processes for the benchmarks: a program run to its end with its wall time
// and the peak of its resident set, and the resident set of the calling process. Resident
// memory counts every page a process holds (pool slabs, tables the allocator maps on its own,
// allocator overhead), so a figure built on it cannot leave any of them out.

#include <cstddef>
#include <string>
#include <vector>

namespace tonebase::bench {

struct ProcessRun {
  bool ok = false;  // started, and ended by exit status 0
  double seconds = 0;
  std::size_t peak_resident_bytes = 0;
  std::string output;  // what it wrote to its standard output
};

// Runs argv[0] (a path) with the arguments and the environment of this process plus `extra_env`
// entries ("NAME=value"), its standard output captured.
ProcessRun RunProcess(const std::vector<std::string>& argv,
                      const std::vector<std::string>& extra_env = {});

// The resident set of this process now, from /proc/self/statm.
std::size_t ResidentBytes();

// A fresh folder in the temporary folder for the files of one benchmark run, removed with all it
// holds when the object goes; path() is empty when it could not be made.
class RunFolder {
 public:
  explicit RunFolder(const std::string& prefix);
  ~RunFolder();
  RunFolder(const RunFolder&) = delete;
  RunFolder& operator=(const RunFolder&) = delete;
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

}  // namespace tonebase::bench
