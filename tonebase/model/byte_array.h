#pragma once
// Event data as it crosses the interfaces: a VARIANT holding a one-dimensional array of bytes
// (VT_ARRAY | VT_UI1).

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "platform/com/variant.h"

namespace tonebase {

inline constexpr com::VARTYPE kByteArrayType = com::VT_ARRAY | com::VT_UI1;

// The bytes of a VT_ARRAY | VT_UI1 value; nullopt for a value of any other type.
inline std::optional<std::vector<std::uint8_t>> BytesOf(const com::VARIANT& value) {
  if (value.vt() != kByteArrayType) return std::nullopt;
  const std::span<const std::uint8_t> bytes =
      value.get_if<com::SafeArray>()->elements<std::uint8_t>();
  return std::vector<std::uint8_t>(bytes.begin(), bytes.end());
}

// A new VT_ARRAY | VT_UI1 value holding a copy of bytes, lower bound 0; empty when the array
// cannot be made.
inline com::VARIANT ByteArrayVariant(std::span<const std::uint8_t> bytes) {
  return com::VARIANT(com::SafeArray::of(bytes));
}

}  // namespace tonebase
