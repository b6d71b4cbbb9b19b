#pragma once
// The Tonebase component library as its clients meet it in these tests: loaded from the built
// file by path (never linked), with a classes registry of each test's own. Also a text dump of
// the classes registry, so that a test can state exactly which keys and values are there.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/com/create_instance.h"
#include "platform/com/hresult.h"
#include "platform/registry/registry.h"
#include "tests/support/temp_dir.h"

namespace frame_test {

// The four exports of the library, which is loaded on first use and stays loaded; the
// component runtime, loading the same path, finds this copy. Null entries when loading failed
// (the failure is reported once).
struct LibraryEntries {
  com::DllGetClassObjectFunction get_class_object = nullptr;
  com::DllCanUnloadNowFunction can_unload_now = nullptr;
  com::HRESULT (*register_server)() = nullptr;
  com::HRESULT (*unregister_server)() = nullptr;
  void* handle = nullptr;
};
const LibraryEntries& Library();

// The built library's path, as the build system named it.
inline constexpr const char* kLibraryPath = TONEBASE_LIBRARY_PATH;

// Every key and value of the classes registry, depth first in creation order: a key as its path
// ("CLSID\\{...}"), a value as "path|name=text" with @ for the default value (numbers as
// "dword:N", other data as "bytes:N").
std::vector<std::string> DumpClasses();

class ComponentLibraryTest : public testing::Test {
 protected:
  void SetUp() override {
    registry::reload();
    ASSERT_NE(Library().get_class_object, nullptr) << "cannot load " << kLibraryPath;
  }
  void TearDown() override { registry::reload(); }

  static com::HRESULT Register() { return Library().register_server(); }
  static com::HRESULT Unregister() { return Library().unregister_server(); }
  static com::HRESULT CanUnloadNow() { return Library().can_unload_now(); }

  test_support::TempDir config_;
  test_support::ScopedEnv env_{"RINGSMITH_CONFIG_DIR", config_.path().string()};
};

}  // namespace frame_test
