// The path a component library gives for its own file when it registers itself.

#include <gtest/gtest.h>

#include <filesystem>
#include <stdexcept>
#include <string>

#include "platform/com/library_file.h"

namespace {

// A function's own address identifies the library that contains it. The expected path comes from
// the build and is made absolute and normalized before comparing.
TEST(LibraryFile, NamesTheFileThatHoldsTheAddress) {
  std::string path;
  ASSERT_EQ(com::library_file_path(reinterpret_cast<const void*>(&com::library_file_path), &path),
            com::S_OK);
  EXPECT_EQ(path, std::filesystem::absolute(PLATFORM_COM_PATH).lexically_normal().string());
}

TEST(LibraryFile, RefusesAnAddressOutsideEveryFileAndAMissingOut) {
  std::string path = "kept";
  // A stack address belongs to no loaded file, so the lookup fails and path keeps its text.
  const int on_the_stack = 0;
  EXPECT_EQ(com::library_file_path(&on_the_stack, &path), com::E_FAIL);
  EXPECT_EQ(com::library_file_path(nullptr, &path), com::E_FAIL);
  EXPECT_EQ(path, "kept");
  EXPECT_EQ(com::library_file_path(reinterpret_cast<const void*>(&com::library_file_path), nullptr),
            com::E_POINTER);
}

TEST(LibraryFile, GuardTurnsEscapingExceptionsIntoStatusCodes) {
  EXPECT_EQ(com::call_guarded([] { return com::S_FALSE; }), com::S_FALSE);
  // A lambda that only throws would deduce void, so the return type is spelled out. Running out of
  // memory has its own code; the runtime_error below becomes E_UNEXPECTED.
  EXPECT_EQ(com::call_guarded([]() -> com::HRESULT { throw std::bad_alloc(); }),
            com::E_OUTOFMEMORY);
  EXPECT_EQ(com::call_guarded([]() -> com::HRESULT { throw std::runtime_error("x"); }),
            com::E_UNEXPECTED);
}

}  // namespace
