/*
 * Runs the tool as a child process in two ways and gathers what it leaves behind into an Outcome.
 * Ringtone builds a shell command line and blocks until it ends, with no time limit. Start spawns
 * the binary without a shell, and Finish polls that process until it exits or the limit passes.
 * Both ways write to the same out.txt and err.txt in dir_, so a run has to be finished and read
 * before the next one starts.
 */
#include "tests/tools/ringtone/tool_fixture.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <thread>

extern char** environ;

namespace ringtone_test {

namespace {

// Makes one shell word of arg. A single quote cannot be escaped inside single quotes, so it closes
// them, adds an escaped quote and reopens: it's becomes 'it'\''s'.
std::string Quote(const std::string& arg) {
  std::string out = "'";
  for (char c : arg)
    out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

}  // namespace

std::string Slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// registry_ is built from dir_, so dir_ has to stay declared before it in the class.
ToolFixture::ToolFixture() : registry_("RINGSMITH_CONFIG_DIR", (dir_ / "config").string()) {}

Outcome ToolFixture::Ringtone(const std::vector<std::string>& args) {
  std::string command = Quote(RINGTONE_BINARY);
  for (const std::string& a : args)
    command += " " + Quote(a);
  const std::string out = (dir_ / "out.txt").string(), err = (dir_ / "err.txt").string();
  command += " >" + Quote(out) + " 2>" + Quote(err);
  Outcome run;
  const int raw = std::system(command.c_str());
  run.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
  run.out = Slurp(out);
  run.err = Slurp(err);
  return run;
}

std::string ToolFixture::Write(const std::string& name, const std::vector<unsigned char>& bytes) {
  const std::string path = (dir_ / name).string();
  // The temporary stream closes at the end of this statement, so the bytes are flushed before a
  // caller passes the path on.
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()),
             static_cast<std::streamsize>(bytes.size()));
  return path;
}

}  // namespace ringtone_test

namespace ringtone_test {

pid_t ToolFixture::Start(const std::vector<std::string>& args, const std::string& stdin_path) {
  const std::string out = (dir_ / "out.txt").string(), err = (dir_ / "err.txt").string();
  const std::string in = stdin_path.empty() ? "/dev/null" : stdin_path;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, in.c_str(), O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, out.c_str(),
                                   O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, err.c_str(),
                                   O_WRONLY | O_CREAT | O_TRUNC, 0644);
  std::vector<std::string> all = {RINGTONE_BINARY};
  all.insert(all.end(), args.begin(), args.end());
  std::vector<char*> argv;
  // argv points into the strings of all, which must not change or go away before posix_spawn
  // returns.
  for (std::string& a : all)
    argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = -1;
  if (posix_spawn(&pid, RINGTONE_BINARY, &actions, nullptr, argv.data(), environ) != 0) pid = -1;
  posix_spawn_file_actions_destroy(&actions);
  return pid;
}

Outcome ToolFixture::Finish(pid_t pid, std::chrono::milliseconds limit) {
  Outcome run;
  // Start answers -1 on failure. Going on would make waitpid and kill address groups of processes
  // instead of one child.
  if (pid <= 0) return run;
  const auto give_up = std::chrono::steady_clock::now() + limit;
  int raw = 0;
  pid_t done = 0;
  while ((done = waitpid(pid, &raw, WNOHANG)) == 0 && std::chrono::steady_clock::now() < give_up)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  if (done == 0) {
    run.timed_out = true;
    kill(pid, SIGKILL);
    // Reaps the killed child. If it exited just before the signal, its own exit status is kept
    // beside timed_out.
    waitpid(pid, &raw, 0);
  }
  run.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
  run.out = Slurp((dir_ / "out.txt").string());
  run.err = Slurp((dir_ / "err.txt").string());
  return run;
}

Outcome ToolFixture::RingtoneWithin(const std::vector<std::string>& args,
                                    std::chrono::milliseconds limit,
                                    const std::string& stdin_path) {
  return Finish(Start(args, stdin_path), limit);
}

}  // namespace ringtone_test
