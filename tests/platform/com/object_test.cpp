/*
 * Checks the base class for reference-counted objects and the smart pointer that holds them. Dog
 * implements two interface chains, and its counter of living instances shows when the last
 * reference has gone. The first test asks for interfaces, the second follows one reference count
 * through each way of handing a pointer over.
 */
#include "platform/com/object.h"

#include <gtest/gtest.h>

namespace com {
namespace {

struct IAnimal : IUnknown {
  static constexpr IID iid = make_guid("{11111111-0000-0000-0000-000000000001}");
  virtual int Legs() = 0;
};
// Base names the parent interface, so Dog answers for IAnimal although its own list names just
// IDog and IPet.
struct IDog : IAnimal {
  using Base = IAnimal;
  static constexpr IID iid = make_guid("{11111111-0000-0000-0000-000000000002}");
  virtual int Barks() = 0;
};
struct IPet : IUnknown {
  static constexpr IID iid = make_guid("{11111111-0000-0000-0000-000000000003}");
  virtual int Owner() = 0;
};
struct IUnrelated : IUnknown {
  static constexpr IID iid = make_guid("{11111111-0000-0000-0000-000000000004}");
};

class Dog final : public Object<IDog, IPet> {
 public:
  explicit Dog(int* alive) : alive_(alive) { ++*alive_; }
  ~Dog() override { --*alive_; }
  int Legs() override { return 4; }
  int Barks() override { return 2; }
  int Owner() override { return 7; }

 private:
  int* alive_;
};

TEST(Object, AnswersEveryInterfaceOfItsChainsWithOneIdentity) {
  int alive = 0;
  {
    ComPtr<Dog> dog = make<Dog>(&alive);
    EXPECT_EQ(alive, 1);
    ComPtr<IAnimal> animal = dog.query<IAnimal>();
    ComPtr<IPet> pet = dog.query<IPet>();
    ASSERT_TRUE(animal && pet);
    EXPECT_EQ(animal->Legs(), 4);
    EXPECT_EQ(pet->Owner(), 7);
    // Dog holds an IUnknown in each chain, but COM identity demands the same pointer from both
    // queries.
    EXPECT_EQ(animal.query<IUnknown>().get(), pet.query<IUnknown>().get());
    EXPECT_TRUE(same_object(animal, pet));
    EXPECT_FALSE(dog.query<IUnrelated>());

    // Starts non-null to show that a refused query stores null.
    void* out = reinterpret_cast<void*>(1);
    EXPECT_EQ(dog->QueryInterface(IUnrelated::iid, &out), E_NOINTERFACE);
    EXPECT_EQ(out, nullptr);
    EXPECT_EQ(dog->QueryInterface(IUnknown::iid, nullptr), E_POINTER);
  }
  EXPECT_EQ(alive, 0);
}

TEST(ComPtr, AdoptSharesAndMovesReferences) {
  int alive = 0;
  Dog* raw = make<Dog>(&alive).detach();
  ComPtr<IDog> adopted = ComPtr<IDog>::adopt(raw);  // takes the one reference
  {
    ComPtr<IDog> shared = ComPtr<IDog>::share(raw);
    // The count is 3: adopted, shared and this call.
    EXPECT_EQ(raw->AddRef(), 3u);
    raw->Release();
    ComPtr<IDog> moved = std::move(shared);
    EXPECT_FALSE(shared);
  }
  EXPECT_EQ(raw->AddRef(), 2u);
  raw->Release();
  IDog* out = nullptr;
  EXPECT_EQ(adopted.copy_to(&out), S_OK);
  // copy_to added a reference for the caller, and adopt takes it over. The object therefore
  // outlives the reset of adopted.
  ComPtr<IDog> second = ComPtr<IDog>::adopt(out);
  adopted.reset();
  EXPECT_EQ(alive, 1);
  second = nullptr;
  EXPECT_EQ(alive, 0);
}

}  // namespace
}  // namespace com
