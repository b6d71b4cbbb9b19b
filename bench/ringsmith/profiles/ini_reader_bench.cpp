// How fast a profile's text is read, and whether the cost stays linear when a line grows long:
// the reader keeps at most 1023 bytes of a value but must still walk every byte of the line.

#include <benchmark/benchmark.h>

#include <string>

#include "ringsmith/profiles/ini_reader.h"

namespace {

using ringsmith::profiles::IniReader;

// The keys a phone profile asks for: 3 general values, 128 programs, 47 drums.
void WantProfileKeys(IniReader& reader) {
  reader.Want("general", "description");
  reader.Want("general", "mip");
  reader.Want("general", "vibra");
  for (int program = 0; program < 128; ++program)
    reader.Want("program names", std::to_string(program));
  for (int key = 34; key <= 80; ++key)
    reader.Want("drum names", std::to_string(key));
}

std::string FullProfileText() {
  std::string text = "[general]\r\ndescription=A phone\r\nmip=16\r\nvibra=1\r\n[program names]\r\n";
  for (int program = 0; program < 128; ++program)
    text += std::to_string(program) + "=Instrument number " + std::to_string(program) + "\r\n";
  text += "[drum names]\r\n";
  for (int key = 34; key <= 80; ++key)
    text += std::to_string(key) + "=Drum " + std::to_string(key) + "\r\n";
  return text;
}

// Asking for the keys and reading a complete profile: what one Load costs besides the file.
void BM_ReadFullProfile(benchmark::State& state) {
  const std::string text = FullProfileText();
  for (auto _ : state) {
    IniReader reader;
    WantProfileKeys(reader);
    reader.Feed(text);
    reader.Finish();
    benchmark::DoNotOptimize(reader.Value(0));
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                          static_cast<std::int64_t>(text.size()));
}
BENCHMARK(BM_ReadFullProfile);

// One wanted value of state.range(0) bytes: bytes per second should not fall as it grows.
void BM_ReadLongValue(benchmark::State& state) {
  const std::string text =
      "[general]\ndescription=" + std::string(static_cast<std::size_t>(state.range(0)), 'x') + "\n";
  for (auto _ : state) {
    IniReader reader;
    WantProfileKeys(reader);
    reader.Feed(text);
    reader.Finish();
    benchmark::DoNotOptimize(reader.Value(0));
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                          static_cast<std::int64_t>(text.size()));
}
BENCHMARK(BM_ReadLongValue)->RangeMultiplier(32)->Range(1 << 10, 1 << 25);

}  // namespace
