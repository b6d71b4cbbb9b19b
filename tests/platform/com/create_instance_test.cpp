/*
 * Drives CoCreateInstance and CoGetClassObject against a real component library loaded at run
 * time, through a registry that belongs to the test. A class ID leads to a registry key, the key's
 * default value to a library path, and the library to a factory that makes the object; the failure
 * cases break this chain at different links. The library's own DllCanUnloadNow answer shows
 * whether objects or locks remain in it.
 */
#include "platform/com/create_instance.h"

#include <dlfcn.h>

#include <gtest/gtest.h>

#include <fstream>
#include <optional>
#include <string>

#include "platform/com/class_factory.h"
#include "platform/com/com_ptr.h"
#include "platform/com/module.h"
#include "platform/registry/registry.h"
#include "tests/platform/com/test_component/test_component.h"
#include "tests/support/temp_dir.h"

namespace com {
namespace {

using test_component::ITally;
using test_component::kTallyClass;

// Served by no library here, so a case can register it with a bad path, or with the real
// component, which then refuses the class.
constexpr CLSID kOtherClass = make_guid("{3B9E4C1D-7A20-4F5E-9C61-2D8B0E5A7F99}");

// An interface the tally object does not implement, for a failure that comes after its class has
// been found.
struct IUnserved : IUnknown {
  static constexpr IID iid = make_guid("{3B9E4C1D-7A20-4F5E-9C61-2D8B0E5A7F20}");
};

// A classes registry of our own for each test.
class CreateInstance : public testing::Test {
 protected:
  void SetUp() override { registry::reload(); }
  void TearDown() override { registry::reload(); }

  // Without a library the key is created but gets no values. A failed ASSERT leaves only this
  // helper, and the calling test carries on.
  static void register_class(const CLSID& clsid, const std::optional<std::string>& library) {
    registry::Key key;
    ASSERT_EQ(registry::Key::create(registry::Root::Classes,
                                    "CLSID\\" + format_guid(clsid) + "\\InprocServer32", key),
              S_OK);
    if (library) {
      ASSERT_EQ(key.set_string("", *library), S_OK);
      ASSERT_EQ(key.set_string("ThreadingModel", "Apartment"), S_OK);
    }
  }

  // The component library's own unload answer, from the copy the runtime loaded.
  static HRESULT component_can_unload_now() {
    // RTLD_NOLOAD gives a handle only if the library is already loaded, so the question cannot
    // load it by accident.
    void* handle = ::dlopen(TEST_COMPONENT_PATH, RTLD_NOW | RTLD_NOLOAD);
    EXPECT_NE(handle, nullptr) << "the runtime has not loaded the component";
    if (!handle) return E_FAIL;
    auto can_unload = reinterpret_cast<DllCanUnloadNowFunction>(::dlsym(handle, "DllCanUnloadNow"));
    // A missing export answers E_FAIL, which differs from both S_OK and S_FALSE and so fails the
    // caller's check.
    const HRESULT hr = can_unload ? can_unload() : E_FAIL;
    ::dlclose(handle);  // drops only the reference taken here
    return hr;
  }

  test_support::TempDir config_;
  test_support::ScopedEnv env_{"RINGSMITH_CONFIG_DIR", config_.path().string()};
};

TEST_F(CreateInstance, CreatesAnObjectOfARegisteredLibraryThatCountsItsOwnObjects) {
  register_class(kTallyClass, TEST_COMPONENT_PATH);
  ComPtr<ITally> tally;
  ASSERT_EQ(
      CoCreateInstance(kTallyClass, nullptr, CLSCTX_INPROC_SERVER, ITally::iid, tally.put_void()),
      S_OK)
      << last_error_text();
  EXPECT_EQ(last_error_text(), "");
  EXPECT_EQ(tally->Add(), 1);
  EXPECT_EQ(tally->Add(), 2);

  // The object counts in the component library, not in this program.
  EXPECT_EQ(component_can_unload_now(), S_FALSE);
  EXPECT_EQ(this_module().objects(), 0u);
  tally = nullptr;
  EXPECT_EQ(component_can_unload_now(), S_OK);

  ComPtr<IClassFactory> factory;
  ASSERT_EQ(CoGetClassObject(kTallyClass, CLSCTX_ALL, IClassFactory::iid, factory.put_void()),
            S_OK);
  ASSERT_EQ(factory->LockServer(true), S_OK);
  EXPECT_EQ(component_can_unload_now(), S_FALSE);
  ASSERT_EQ(factory->LockServer(false), S_OK);
  // The factory is still held here, so a reference to it alone does not keep the library busy; the
  // lock did.
  EXPECT_EQ(component_can_unload_now(), S_OK);
}

TEST_F(CreateInstance, FailuresAnswerTheirCodeAndATextNamingTheCause) {
  const std::string not_a_library = (config_ / "garbage.so").string();
  // The temporary stream closes at the end of this statement, so the text is on disk before the
  // loader opens the file.
  std::ofstream(not_a_library) << "not an ELF file";
  const std::string missing = (config_ / "missing.so").string();

  struct Case {
    const char* what;
    std::optional<std::string> library;  // nullopt: the class is not registered at all
    bool key_only;                       // registered key without a library path
    std::uint32_t context;
    HRESULT result;
    // Text that the error message must contain, such as the class ID or the library path.
    std::string text_names;
  };
  const Case cases[] = {
      {"not registered", std::nullopt, false, CLSCTX_ALL, REGDB_E_CLASSNOTREG,
       format_guid(kOtherClass)},
      {"no library path", std::nullopt, true, CLSCTX_ALL, REGDB_E_CLASSNOTREG, "names no library"},
      {"out-of-process only", TEST_COMPONENT_PATH, false, CLSCTX_LOCAL_SERVER, REGDB_E_CLASSNOTREG,
       "in-process"},
      {"missing library", missing, false, CLSCTX_ALL, CO_E_DLLNOTFOUND, missing},
      {"not a library", not_a_library, false, CLSCTX_ALL, CO_E_DLLNOTFOUND, not_a_library},
      {"no export", PLATFORM_COM_PATH, false, CLSCTX_ALL, CO_E_ERRORINDLL, PLATFORM_COM_PATH},
      {"class not served", TEST_COMPONENT_PATH, false, CLSCTX_ALL, CLASS_E_CLASSNOTAVAILABLE,
       TEST_COMPONENT_PATH},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The cases share one registry, so whatever the previous one registered is removed first;
    // otherwise the case without a path would find an old one. The result of the deletion is
    // ignored because the first case has nothing to delete.
    registry::Key root;
    ASSERT_EQ(registry::Key::create(registry::Root::Classes, "CLSID", root), S_OK);
    root.delete_subtree(format_guid(kOtherClass));
    if (c.library || c.key_only) register_class(kOtherClass, c.library);

    // A nonnull marker that is not dereferenced; it proves that failure clears the caller's
    // pointer. It is set again below because the first call has already cleared it.
    void* object = reinterpret_cast<void*>(1);
    EXPECT_EQ(CoCreateInstance(kOtherClass, nullptr, c.context, ITally::iid, &object), c.result);
    EXPECT_EQ(object, nullptr);
    EXPECT_NE(last_error_text().find(c.text_names), std::string::npos) << last_error_text();

    object = reinterpret_cast<void*>(1);
    EXPECT_EQ(CoGetClassObject(kOtherClass, c.context, IClassFactory::iid, &object), c.result);
    EXPECT_EQ(object, nullptr);
  }
}

TEST_F(CreateInstance, InstanceFailureIsPassedOnWithTheLibraryPath) {
  register_class(kTallyClass, TEST_COMPONENT_PATH);
  void* object = reinterpret_cast<void*>(1);
  // Here the library loads and serves the class, and only the requested interface is missing.
  EXPECT_EQ(CoCreateInstance(kTallyClass, nullptr, CLSCTX_INPROC_SERVER, IUnserved::iid, &object),
            E_NOINTERFACE);
  EXPECT_EQ(object, nullptr);
  EXPECT_NE(last_error_text().find(TEST_COMPONENT_PATH), std::string::npos) << last_error_text();
  EXPECT_EQ(component_can_unload_now(), S_OK);  // the refused instance is gone
  EXPECT_EQ(CoCreateInstance(kTallyClass, nullptr, CLSCTX_INPROC_SERVER, IUnserved::iid, nullptr),
            E_POINTER);
}

}  // namespace
}  // namespace com
