// The entry of every test program. ctest names the build tree's sandbox in RINGSMITH_TEST_HOME;
// the registry, the user's settings and data folders and the Qt platform are set from it here,
// before any test runs, so that no test reaches the user's own files or needs a display, and the
// programs the tests start inherit the same.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#ifdef RINGSMITH_TSAN_OPTIONS
// The sanitizer reads its options before main; the programs the tests start get them below.
extern "C" const char* __tsan_default_options() {
  return RINGSMITH_TSAN_OPTIONS;
}
#endif

#ifdef __SANITIZE_ADDRESS__
// This toolchain's sanitizer runtime guesses the layout of a thread's dynamic thread-local
// blocks (those of the libraries loaded at run time: the library and the components) from
// their addresses, and some layouts make it take them for an old C library's: the leak check
// at exit then scans a range that is no memory and dies ("Tracer caught signal 11") after every
// test passed. Not following those blocks can only add reports of leaks, never hide one.
extern "C" const char* __asan_default_options() {
  return "intercept_tls_get_addr=0";
}
#endif

int main(int argc, char** argv) {
#ifdef RINGSMITH_TSAN_OPTIONS
  setenv("TSAN_OPTIONS", RINGSMITH_TSAN_OPTIONS, 0);
#endif
  if (const char* home = std::getenv("RINGSMITH_TEST_HOME"); home && *home) {
    const std::string sandbox = home;
    setenv("RINGSMITH_CONFIG_DIR", (sandbox + "/config").c_str(), 1);
    setenv("XDG_CONFIG_HOME", (sandbox + "/config").c_str(), 1);
    setenv("XDG_DATA_HOME", (sandbox + "/data").c_str(), 1);
    // A test that wants a real X server names its platform itself.
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
  }
  testing::InitGoogleMock(&argc, argv);
  return RUN_ALL_TESTS();
}
