// portsmf_convert IN OUT: reads a Standard MIDI File with portSMF and writes it again, the
// generic library that the tool's convert command is measured against.

// The library's header uses memcpy and assert without including their headers.
#include <cassert>
#include <cstring>

#include <allegro.h>

#include <cstdio>
#include <fstream>

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: portsmf_convert IN OUT\n");
    return 2;
  }
  std::ifstream in(argv[1], std::ios::binary);
  if (!in) return 1;
  Alg_seq sequence(in, true);
  if (sequence.get_read_error() != alg_no_error) return 1;
  std::ofstream out(argv[2], std::ios::binary | std::ios::trunc);
  sequence.smf_write(out);
  out.close();
  return out ? 0 : 1;
}
