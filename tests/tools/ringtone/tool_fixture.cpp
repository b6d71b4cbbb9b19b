#include "tests/tools/ringtone/tool_fixture.h"

#include <sys/wait.h>

#include <cstdlib>
#include <fstream>
#include <iterator>

namespace ringtone_test {

namespace {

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
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()),
             static_cast<std::streamsize>(bytes.size()));
  return path;
}

}  // namespace ringtone_test
