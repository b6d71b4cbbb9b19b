// A libFuzzer target with one planted fault: a signed overflow when the input starts with "UB"
// and its third byte is not 0. The fuzzing build must stop at it and keep the input, as it does
// at a crash; the undefined-behaviour checks would otherwise print their report and go on.

#include <cstddef>
#include <cstdint>
#include <limits>

namespace {
volatile int sink;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 3 || data[0] != 'U' || data[1] != 'B') return 0;
  int n = std::numeric_limits<int>::max() - sink;
  n += data[2];
  sink = n;
  return 0;
}
