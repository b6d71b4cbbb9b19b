// model_memory FILE: loads a Standard MIDI File into a sequence and prints the number of events
// and how much the resident set grew by the load, the bytes the model holds. A process of its
// own, so that nothing freed before the load can be counted as free room it reuses.

#include <cstdio>
#include <fstream>
#include <iterator>
#include <vector>

#include "bench/tonebase/support/process_figures.h"
#include "platform/com/memory_stream.h"
#include "tonebase/sequence/midi_sequence.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: model_memory FILE\n");
    return 2;
  }
  std::ifstream in(argv[1], std::ios::binary);
  const std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), {});
  if (bytes.empty()) return 1;
  const auto input = com::CreateMemoryStream(bytes);
  auto sequence = com::make<tonebase::CMIDISequence>();
  const std::size_t before = tonebase::bench::ResidentBytes();
  if (sequence->Load(input.get()) != com::S_OK) return 1;
  const std::size_t after = tonebase::bench::ResidentBytes();
  std::size_t events = 0;
  for (const auto& [id, track] : sequence->tracks())
    events += track->event_count();
  std::printf("%zu %zu\n", events, after - before);
  return 0;
}
