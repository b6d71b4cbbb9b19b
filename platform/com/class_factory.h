#pragma once
// Class objects: the objects that create instances of one class for the component runtime
// (CoCreateInstance) and for a library's DllGetClassObject. ClassObject<T> serves any
// default-constructible Object<...> class T, alone or, when T is not final, as the inner part of
// an aggregate; get_class_object<T> hands out the one class object a library keeps for T.

#include <new>
#include <type_traits>

#include "platform/com/aggregation.h"
#include "platform/com/com_ptr.h"
#include "platform/com/module.h"
#include "platform/com/object.h"
#include "platform/com/unknown.h"

namespace com {

struct IClassFactory : IUnknown {
  static constexpr IID iid = make_guid("{00000001-0000-0000-C000-000000000046}");

  // Makes a new instance and answers its interface riid in *object (null on failure). With an
  // outer object the instance is made as its inner part: riid must then be IUnknown, and the
  // answer is the non-delegating IUnknown for the outer object to keep; anything else answers
  // CLASS_E_NOAGGREGATION, as does any outer object for a class that cannot be aggregated. When
  // the instance does not answer riid it is destroyed again and the query's failure answered.
  virtual HRESULT CreateInstance(IUnknown* outer, const IID& riid, void** object) = 0;
  // Locks the library in memory (true) or releases one such lock (false); E_UNEXPECTED when
  // releasing without a lock.
  virtual HRESULT LockServer(bool lock) = 0;
};

// Answers for T in the library whose code instantiates it: the instances count in that
// library's module, the class object itself does not (a library keeps its class objects for its
// whole life), and LockServer locks that module.
template <class T>
class ClassObject final : public Object<IClassFactory> {
 public:
  ClassObject() noexcept : Object(Uncounted{}) {}

  HRESULT CreateInstance(IUnknown* outer, const IID& riid, void** object) override {
    if (!object) return E_POINTER;
    *object = nullptr;
    try {
      if (outer) {
        if constexpr (std::is_final_v<T>) {
          return CLASS_E_NOAGGREGATION;
        } else {
          if (riid != IUnknown::iid) return CLASS_E_NOAGGREGATION;
          *object = make_aggregated<T>(outer).detach();
          return S_OK;
        }
      }
      // The creation reference goes with `instance`: when the query fails, the instance dies
      // here.
      ComPtr<T> instance = make<T>();
      return instance->QueryInterface(riid, object);
    } catch (const std::bad_alloc&) {
      return E_OUTOFMEMORY;
    } catch (...) {
      return E_FAIL;
    }
  }

  HRESULT LockServer(bool lock) override {
    if (!lock) return this_module().unlock();
    this_module().lock();
    return S_OK;
  }
};

// For DllGetClassObject: the library's class object of T (made on first use and kept until the
// library goes) queried for riid. E_POINTER for a null object, E_OUTOFMEMORY when the class
// object cannot be made. Safe to call from several threads.
template <class T>
HRESULT get_class_object(const IID& riid, void** object) {
  if (!object) return E_POINTER;
  *object = nullptr;
  static const ComPtr<ClassObject<T>> cached = []() noexcept -> ComPtr<ClassObject<T>> {
    try {
      return make<ClassObject<T>>();
    } catch (...) {
      return nullptr;
    }
  }();
  if (!cached) return E_OUTOFMEMORY;
  return cached->QueryInterface(riid, object);
}

}  // namespace com
