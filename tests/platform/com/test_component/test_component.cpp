// A minimal in-process library: the class object of Tally and the unload query.

#include "tests/platform/com/test_component/test_component.h"

#include "platform/com/class_factory.h"
#include "platform/com/create_instance.h"
#include "platform/com/module.h"
#include "platform/com/object.h"

namespace test_component {
namespace {

class Tally : public com::Object<ITally> {
 public:
  int Add() override { return ++count_; }

 private:
  int count_ = 0;
};

}  // namespace
}  // namespace test_component

extern "C" com::HRESULT DllGetClassObject(const com::CLSID& clsid, const com::IID& riid,
                                          void** object) {
  if (clsid != test_component::kTallyClass) {
    if (object) *object = nullptr;
    return com::CLASS_E_CLASSNOTAVAILABLE;
  }
  return com::get_class_object<test_component::Tally>(riid, object);
}

extern "C" com::HRESULT DllCanUnloadNow() {
  return com::this_module().can_unload_now();
}

// The exports must keep the types the runtime calls them through.
static_assert(std::is_same_v<decltype(&DllGetClassObject), com::DllGetClassObjectFunction>);
static_assert(std::is_same_v<decltype(&DllCanUnloadNow), com::DllCanUnloadNowFunction>);
