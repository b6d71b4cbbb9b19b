// ringsmith: Ringsmith Studio, the editor for polyphonic mobile-phone ringtones.

#include "ringsmith/shell/program.h"

int main(int argc, char** argv) {
  return ringsmith::shell::RunProgram(argc, argv);
}
