// A C++ program that starts, writes one line through the C++ library and ends: the least that any
// of our programs costs to start, against which ringtone_process_bench sets the tool's start.

#include <iostream>
#include <string>

int main(int argc, char** argv) {
  const std::string name = argc > 0 ? argv[0] : "";
  std::cout << name.size() << '\n';
  return 0;
}
