// How long the registry takes to load a large file, to parse it in memory, and to write it back
// after one change (every change rewrites the whole file and waits for the disk).

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "platform/registry/reg_file.h"
#include "platform/registry/registry.h"

namespace {

constexpr int kKeys = 100;
constexpr int kValuesPerKey = 100;  // 10,000 values in all

// Builds the tree in memory and formats it once. Setting the values through registry::Key would
// rewrite the file for each of the 10,000.
std::string make_file_text() {
  registry::KeyNode tree;
  registry::KeyNode& studio = tree.child("Software").child("Fenwright").child("Ringsmith Studio");
  for (int k = 0; k < kKeys; ++k) {
    registry::KeyNode& key = studio.child("Key " + std::to_string(k));
    for (int v = 0; v < kValuesPerKey; ++v) {
      const std::string name = "Value " + std::to_string(v);
      // Mixes the value types almost evenly: of 100 values per key, 34 are numbers, 33 strings and
      // 33 binary blocks of 16 bytes. Value 99 falls in the first case (99 % 3 is 0), and the load
      // benchmark relies on that when it asks for a dword.
      switch (v % 3) {
        case 0:
          key.set_value(name, registry::Value::dword(static_cast<std::uint32_t>(k * v)));
          break;
        case 1:
          // The quotes inside the string make the writer and the parser handle escaped characters
          // too.
          key.set_value(name, registry::Value::string("/home/user/Ringtones/tune \"" +
                                                      std::to_string(v) + "\".mid"));
          break;
        default:
          key.set_value(name, registry::Value::binary(std::vector<std::uint8_t>(16, 0x5A)));
          break;
      }
    }
  }
  return registry::format_reg_file(tree, registry::root_key_name(registry::Root::CurrentUser));
}

// A folder of its own holding user.reg with the 10,000 values; removed at exit.
class Fixture {
 public:
  // The file is written and closed before the environment variable points the registry at its
  // folder, so a reload after construction finds it complete.
  Fixture() {
    std::string pattern =
        (std::filesystem::temp_directory_path() / "ringsmith-bench-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) std::abort();
    folder_ = pattern;
    text_ = make_file_text();
    std::ofstream(folder_ / "user.reg", std::ios::binary) << text_;
    ::setenv("RINGSMITH_CONFIG_DIR", folder_.c_str(), 1);
  }
  ~Fixture() {
    std::error_code ignored;
    std::filesystem::remove_all(folder_, ignored);
  }
  const std::string& text() const { return text_; }

 private:
  std::filesystem::path folder_;
  std::string text_;
};

// Built on first use and shared by the benchmarks that call it, so the text is generated and
// written once per process.
Fixture& fixture() {
  static Fixture instance;
  return instance;
}

void BM_LoadRegistryOf10000Values(benchmark::State& state) {
  // Called for its side effects: the file and the environment variable must be in place before the
  // first reload.
  fixture();
  for (auto _ : state) {
    registry::reload();
    registry::Key key;
    // Opens the last key and reads its last value, 99 * 99 = 9,801. Having a lookup inside the
    // timed loop means the load is measured even if it is put off until the first access.
    registry::Key::open(registry::Root::CurrentUser,
                        "Software\\Fenwright\\Ringsmith Studio\\Key 99", key);
    benchmark::DoNotOptimize(key.query_dword("Value 99"));
  }
  state.SetItemsProcessed(state.iterations() * kKeys * kValuesPerKey);
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(fixture().text().size()));
}
BENCHMARK(BM_LoadRegistryOf10000Values)->Unit(benchmark::kMillisecond);

void BM_ParseFileOf10000Values(benchmark::State& state) {
  const std::string& text = fixture().text();
  for (auto _ : state) {
    benchmark::DoNotOptimize(
        registry::parse_reg_file(text, registry::root_key_name(registry::Root::CurrentUser)));
  }
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(text.size()));
}
BENCHMARK(BM_ParseFileOf10000Values)->Unit(benchmark::kMillisecond);

void BM_SetValueInRegistryOf10000Values(benchmark::State& state) {
  fixture();
  // Drops whatever was loaded earlier, so the writes below start from the file in the fixture's
  // folder.
  registry::reload();
  registry::Key key;
  registry::Key::open(registry::Root::CurrentUser, "Software\\Fenwright\\Ringsmith Studio", key);
  std::uint32_t number = 0;
  for (auto _ : state) {
    // The number goes up on each pass, so each write changes the stored value and cannot be
    // skipped as a repeat. The first pass adds the value and later ones replace it, which keeps
    // the file at nearly the same size.
    if (com::failed(key.set_dword("Splitter Depth", ++number))) {
      state.SkipWithError("write failed");
      break;
    }
  }
}
BENCHMARK(BM_SetValueInRegistryOf10000Values)->Unit(benchmark::kMillisecond);

}  // namespace
