/*
 * Follows a type library from its definition to its lookup: a sample library of two dispatch
 * interfaces and two enumerations is searched by name and ID, registered under the TypeLib key and
 * loaded back. In these tests a load succeeds only when the exact version is registered, the file
 * at the registered path can be loaded and a publication of that version is alive. The tables and
 * the library are function-local statics, so each has one address and the tests compare pointers
 * to tell which one was found.
 */
#include "platform/com/type_library.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/registry/registry.h"
#include "tests/support/temp_dir.h"

namespace com {
namespace {

// Nothing implements this interface here; the tests need only its ID and its table, never a lamp
// object.
struct ILamp : IDispatch {
  static constexpr IID iid = make_guid("{7D1F9A62-4B1C-4E9F-8F50-6C2B3D4E5F01}");
  using Base = IDispatch;
  static const DispatchTable& dispatch_table();
  virtual HRESULT get_Level(std::int32_t* level) = 0;
};

const DispatchTable& ILamp::dispatch_table() {
  static const DispatchTable table(iid, "ILamp",
                                   {dispatch_property_get<&ILamp::get_Level>(1, "Level")});
  return table;
}

struct ILampEvents : IDispatch {
  static constexpr IID iid = make_guid("{7D1F9A62-4B1C-4E9F-8F50-6C2B3D4E5F02}");
  using Base = IDispatch;
  static const DispatchTable& dispatch_table();
  virtual HRESULT Switched() = 0;
};

// The table's name has a leading underscore that the C++ type lacks. Lookup goes by the table's
// name, so "ILampEvents" finds nothing.
const DispatchTable& ILampEvents::dispatch_table() {
  static const DispatchTable table(iid, "_ILampEvents",
                                   {dispatch_method<&ILampEvents::Switched>(1, "Switched")});
  return table;
}

const EnumTable& ColourTable() {
  static const EnumTable table("COLOUR", {{"clRed", 1}, {"clGreen", 2}});
  return table;
}

const EnumTable& SizeTable() {
  static const EnumTable table("SIZE", {{"szSmall", 1}, {"szLarge", 9}});
  return table;
}

constexpr GUID kLampLibrary = make_guid("{7D1F9A62-4B1C-4E9F-8F50-6C2B3D4E5F00}");

// The library is given the addresses of the tables. Calling their functions in the initialiser
// completes those statics first, so they are also destroyed after the library.
const TypeLibrary& LampLibrary() {
  static const TypeLibrary library(kLampLibrary, 2, 10, "LampLib", "Lamp 2.10 Type Library",
                                   {&ILamp::dispatch_table(), &ILampEvents::dispatch_table()},
                                   {&ColourTable(), &SizeTable()});
  return library;
}

TEST(TypeLibrary, FindsInterfacesEnumerationsAndConstantsByName) {
  const TypeLibrary& library = LampLibrary();
  // Names match without regard to case, for interfaces as well as for enumerations and constants.
  EXPECT_EQ(library.find_interface("ilamp"), &ILamp::dispatch_table());
  EXPECT_EQ(library.find_interface("_ILampEvents"), &ILampEvents::dispatch_table());
  EXPECT_EQ(library.find_interface(ILampEvents::iid), &ILampEvents::dispatch_table());
  EXPECT_EQ(library.find_interface("ILampEvents"), nullptr);
  // IDispatch is only the base of the listed interfaces, so the library does not answer for it.
  EXPECT_EQ(library.find_interface(IDispatch::iid), nullptr);
  EXPECT_EQ(library.find_enumeration("size"), &SizeTable());
  // Enumerations and constants are looked up separately: a constant's name finds no enumeration,
  // and COLOUR below finds no constant.
  EXPECT_EQ(library.find_enumeration("clRed"), nullptr);
  EXPECT_EQ(library.constant("CLGREEN"), 2);
  EXPECT_EQ(library.constant("szLarge"), 9);
  EXPECT_EQ(library.constant("COLOUR"), std::nullopt);
}

TEST(TypeLibraryDeathTest, NamingAConstantInTwoEnumerationsStopsTheProgram) {
  // CLRED differs from clRed only in case, so the two clash although they stand in different
  // enumerations with different values.
  static const EnumTable shades("SHADE", {{"clDark", 0}, {"CLRED", 5}});
  // The constructor runs in a child process of the death test, so its stopping does not end the
  // test run.
  EXPECT_DEATH(TypeLibrary(kLampLibrary, 1, 0, "L", "", {}, {&ColourTable(), &shades}),
               "names the constant CLRED twice");
}

class TypeLibraryRegistry : public testing::Test {
 protected:
  // Runs once the members are built, so the environment variable already names the temporary
  // directory when the registry is loaded again.
  void SetUp() override { registry::reload(); }
  void TearDown() override { registry::reload(); }

  // Answers nullopt when the key cannot be opened, so a missing key shows up as a plain mismatch
  // with the expected text.
  static std::optional<std::string> DefaultOf(const std::string& path) {
    registry::Key key;
    if (failed(registry::Key::open(registry::Root::Classes, path, key))) return std::nullopt;
    return key.query_string("");
  }

  // Must stay declared before env_, whose initialiser uses its path.
  test_support::TempDir config_;
  test_support::ScopedEnv env_{"RINGSMITH_CONFIG_DIR", config_.path().string()};
};

TEST_F(TypeLibraryRegistry, RegistersTheVersionKeyAndRemovesOnlyIt) {
  const std::string version = type_library_key(kLampLibrary, 2, 10);
  // The minor version is written in hexadecimal: 2 and 10 give "2.a".
  EXPECT_EQ(version, "TypeLib\\{7D1F9A62-4B1C-4E9F-8F50-6C2B3D4E5F00}\\2.a");
  registry::Key other;
  ASSERT_EQ(
      registry::Key::create(registry::Root::Classes, type_library_key(kLampLibrary, 1, 0), other),
      S_OK);
  // Placed under the version key beforehand to show that registering replaces the whole key: the
  // subkey must be gone afterwards.
  registry::Key stale;
  ASSERT_EQ(registry::Key::create(registry::Root::Classes, version + "\\Stale", stale), S_OK);

  ASSERT_EQ(RegisterTypeLib(LampLibrary(), "/opt/lamp/liblamp.so", "/opt/lamp"), S_OK);
  EXPECT_EQ(DefaultOf(version), "Lamp 2.10 Type Library");
  EXPECT_EQ(DefaultOf(version + "\\0\\linux"), "/opt/lamp/liblamp.so");
  EXPECT_EQ(DefaultOf(version + "\\FLAGS"), "0");
  EXPECT_EQ(DefaultOf(version + "\\HELPDIR"), "/opt/lamp");
  registry::Key key;
  EXPECT_EQ(registry::Key::open(registry::Root::Classes, version + "\\Stale", key),
            registry::kNotFound);

  ASSERT_EQ(UnRegisterTypeLib(kLampLibrary, 2, 10), S_OK);
  EXPECT_EQ(registry::Key::open(registry::Root::Classes, version, key), registry::kNotFound);
  EXPECT_EQ(registry::Key::open(registry::Root::Classes, type_library_key(kLampLibrary, 1, 0), key),
            S_OK)
      << "another version stays";
  // With its last version gone the library's own ID key must go too, since TypeLib is then
  // expected to have no subkeys.
  ASSERT_EQ(UnRegisterTypeLib(kLampLibrary, 1, 0), S_OK);
  ASSERT_EQ(registry::Key::open(registry::Root::Classes, "TypeLib", key), S_OK);
  EXPECT_EQ(key.subkey_names(), std::vector<std::string>{}) << "the root stays, empty";
  EXPECT_EQ(UnRegisterTypeLib(kLampLibrary, 1, 0), S_OK) << "nothing left to remove";
}

TEST_F(TypeLibraryRegistry, LoadsOnlyARegisteredPublishedLibrary) {
  const TypeLibrary* found = nullptr;
  EXPECT_EQ(LoadRegTypeLib(kLampLibrary, 2, 10, nullptr), E_POINTER);
  EXPECT_EQ(LoadRegTypeLib(kLampLibrary, 2, 10, &found), TYPE_E_LIBNOTREGISTERED);

  // No such file is put into the temporary directory, so the version is registered but its path
  // cannot be loaded.
  const std::string missing = (config_.path() / "liblamp.so").string();
  ASSERT_EQ(RegisterTypeLib(LampLibrary(), missing, ""), S_OK);
  EXPECT_EQ(LoadRegTypeLib(kLampLibrary, 2, 10, &found), TYPE_E_CANTLOADLIBRARY);

  // A library that loads but publishes nothing of that ID; then the same library while this
  // program publishes the type library.
  ASSERT_EQ(RegisterTypeLib(LampLibrary(), TEST_COMPONENT_PATH, ""), S_OK);
  EXPECT_EQ(LoadRegTypeLib(kLampLibrary, 2, 10, &found), TYPE_E_CANTLOADLIBRARY);
  {
    // The publication lasts as long as this object; after the closing brace the same lookup fails
    // again.
    const TypeLibraryPublication published(LampLibrary());
    EXPECT_EQ(LoadRegTypeLib(kLampLibrary, 2, 10, &found), S_OK);
    EXPECT_EQ(found, &LampLibrary());
    // Version 2.0 is not served by the registered 2.10, and the failed call resets found, which
    // still pointed at the library.
    EXPECT_EQ(LoadRegTypeLib(kLampLibrary, 2, 0, &found), TYPE_E_LIBNOTREGISTERED);
    EXPECT_EQ(found, nullptr);
  }
  EXPECT_EQ(LoadRegTypeLib(kLampLibrary, 2, 10, &found), TYPE_E_CANTLOADLIBRARY);
}

// A global, because the builder is passed as a plain function pointer and cannot carry a counter.
// It is set to 0 in the test before use.
int lamp_library_builds = 0;
// Counts calls, not constructions, as LampLibrary answers the same static each time.
const TypeLibrary& CountedLampLibrary() {
  ++lamp_library_builds;
  return LampLibrary();
}

TEST_F(TypeLibraryRegistry, APublishedBuilderIsCalledOnlyByALookupOfItsVersion) {
  ASSERT_EQ(RegisterTypeLib(LampLibrary(), TEST_COMPONENT_PATH, ""), S_OK);
  lamp_library_builds = 0;
  const TypeLibrary* found = nullptr;
  {
    const TypeLibraryPublication published(kLampLibrary, 2, 10, &CountedLampLibrary);
    // Shares the builder, so a count of 1 after the lookup shows that only the publication of 2.10
    // was asked.
    const TypeLibraryPublication other_version(kLampLibrary, 1, 0, &CountedLampLibrary);
    EXPECT_EQ(lamp_library_builds, 0) << "publishing builds nothing";
    EXPECT_EQ(LoadRegTypeLib(kLampLibrary, 2, 10, &found), S_OK);
    EXPECT_EQ(found, &LampLibrary());
    EXPECT_EQ(lamp_library_builds, 1);
  }
  EXPECT_EQ(LoadRegTypeLib(kLampLibrary, 2, 10, &found), TYPE_E_CANTLOADLIBRARY);
  EXPECT_EQ(lamp_library_builds, 1) << "a publication that ended is not asked";
}

}  // namespace
}  // namespace com
