#pragma once
// What the test component library serves: one class, Tally, with one interface. The library
// is built beside the tests and loaded only through the component runtime, never linked.

#include "platform/com/unknown.h"

namespace test_component {

struct ITally : com::IUnknown {
  static constexpr com::IID iid = com::make_guid("{3B9E4C1D-7A20-4F5E-9C61-2D8B0E5A7F10}");
  // Adds one and answers the new count.
  virtual int Add() = 0;
};

inline constexpr com::CLSID kTallyClass = com::make_guid("{3B9E4C1D-7A20-4F5E-9C61-2D8B0E5A7F11}");

}  // namespace test_component
