/*
 * Writes and reads whole files in binary mode, so bytes pass unchanged; a file that cannot be
 * opened throws when writing but gives an empty string when reading.
 */
#include "tests/ringsmith/profiles/profile_test_files.h"

#include <fstream>
#include <iterator>
#include <stdexcept>

namespace profile_test {

void WriteFile(const std::filesystem::path& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!out) throw std::runtime_error("cannot write " + path.string());
}

std::string ReadFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

}  // namespace profile_test
