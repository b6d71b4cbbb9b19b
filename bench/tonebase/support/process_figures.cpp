/*
 * Runs a child process with its output piped back and measures it, reads this process's own
 * resident set, and manages a temporary folder. RunProcess spawns, drains the pipe, then reaps the
 * child, and that order matters. Failures come back as ok = false, an empty path or 0, not as
 * exceptions of their own.
 */
#include "bench/tonebase/support/process_figures.h"

#include <spawn.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>

extern char** environ;

namespace tonebase::bench {

ProcessRun RunProcess(const std::vector<std::string>& argv,
                      const std::vector<std::string>& extra_env) {
  ProcessRun run;
  std::vector<std::string> env_text(extra_env);
  for (char** e = environ; *e; ++e)
    env_text.emplace_back(*e);
  std::vector<char*> env, args;
  // Pointers are taken only once env_text is complete, because growing it could move the strings.
  for (std::string& e : env_text)
    env.push_back(e.data());
  env.push_back(nullptr);
  std::vector<std::string> arg_text(argv);
  for (std::string& a : arg_text)
    args.push_back(a.data());
  args.push_back(nullptr);

  int out[2];
  if (pipe(out) != 0) return run;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
  posix_spawn_file_actions_addclose(&actions, out[0]);
  posix_spawn_file_actions_addclose(&actions, out[1]);

  const auto start = std::chrono::steady_clock::now();
  pid_t pid = 0;
  const int spawned = posix_spawn(&pid, args[0], &actions, nullptr, args.data(), env.data());
  posix_spawn_file_actions_destroy(&actions);
  // While the parent holds a write end, the read loop below would never see end of file.
  close(out[1]);
  if (spawned != 0) {
    close(out[0]);
    return run;
  }
  char buffer[4096];
  // Drained before waiting: a child that filled the pipe would block and never exit.
  for (ssize_t n; (n = read(out[0], buffer, sizeof buffer)) > 0;)
    run.output.append(buffer, static_cast<std::size_t>(n));
  close(out[0]);
  int status = 0;
  rusage usage{};
  // wait4 reports the usage of this one child, whereas RUSAGE_CHILDREN would give the largest peak
  // of all children reaped so far.
  if (wait4(pid, &status, 0, &usage) != pid) return run;
  run.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  // Linux gives ru_maxrss in KiB.
  run.peak_resident_bytes = static_cast<std::size_t>(usage.ru_maxrss) * 1024;
  run.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
  return run;
}

RunFolder::RunFolder(const std::string& prefix) {
  std::string pattern = (std::filesystem::temp_directory_path() / (prefix + "-XXXXXX")).string();
  // mkdtemp replaces the X characters in place, so pattern then holds the real path.
  if (mkdtemp(pattern.data())) path_ = pattern;
}

RunFolder::~RunFolder() {
  std::error_code ignored;
  if (!path_.empty()) std::filesystem::remove_all(path_, ignored);
}

std::size_t ResidentBytes() {
  std::FILE* f = std::fopen("/proc/self/statm", "r");
  if (!f) return 0;
  unsigned long size = 0, resident = 0;
  const int read = std::fscanf(f, "%lu %lu", &size, &resident);
  std::fclose(f);
  return read == 2 ? resident * static_cast<std::size_t>(sysconf(_SC_PAGESIZE)) : 0;
}

}  // namespace tonebase::bench
