#pragma once
// Globally unique identifiers: the names of classes, interfaces and type libraries. Written in
// the registry form "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}"; identifiers fixed at compile time
// are spelled that way in the source through make_guid, which rejects a malformed literal at
// compile time.

#include <compare>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace com {

struct GUID {
  std::uint32_t data1 = 0;
  std::uint16_t data2 = 0;
  std::uint16_t data3 = 0;
  std::uint8_t data4[8] = {};

  friend constexpr bool operator==(const GUID&, const GUID&) = default;
  friend constexpr auto operator<=>(const GUID&, const GUID&) = default;
};

using IID = GUID;
using CLSID = GUID;

inline constexpr GUID GUID_NULL{};

namespace detail {

constexpr int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Parses exactly the 38-character braced form; nullopt for anything else.
constexpr std::optional<GUID> parse_guid(std::string_view text) {
  if (text.size() != 38 || text.front() != '{' || text.back() != '}') return std::nullopt;
  constexpr std::size_t dashes[] = {9, 14, 19, 24};
  for (std::size_t d : dashes) {
    if (text[d] != '-') return std::nullopt;
  }
  std::uint8_t bytes[16] = {};
  std::size_t n = 0;
  for (std::size_t i = 1; i + 1 < text.size();) {
    if (text[i] == '-') {
      ++i;
      continue;
    }
    const int hi = hex_digit(text[i]);
    const int lo = hex_digit(text[i + 1]);
    if (hi < 0 || lo < 0 || n >= 16) return std::nullopt;
    bytes[n++] = static_cast<std::uint8_t>(hi * 16 + lo);
    i += 2;
  }
  if (n != 16) return std::nullopt;
  GUID g;
  g.data1 = (std::uint32_t{bytes[0]} << 24) | (std::uint32_t{bytes[1]} << 16) |
            (std::uint32_t{bytes[2]} << 8) | bytes[3];
  g.data2 = static_cast<std::uint16_t>((bytes[4] << 8) | bytes[5]);
  g.data3 = static_cast<std::uint16_t>((bytes[6] << 8) | bytes[7]);
  for (int i = 0; i < 8; ++i)
    g.data4[i] = bytes[8 + i];
  return g;
}

}  // namespace detail

// make_guid("{D418B830-2264-4AE2-9B15-072F60675716}"); a malformed literal does not compile.
consteval GUID make_guid(const char (&text)[39]) {
  const auto parsed = detail::parse_guid(std::string_view(text, 38));
  if (!parsed) throw "make_guid: not a braced GUID literal";
  return *parsed;
}

// Parses "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}" (hex digits in either case); nullopt otherwise.
std::optional<GUID> parse_guid(std::string_view text);

// The braced form with upper-case hex digits, as the registry stores it.
std::string format_guid(const GUID& guid);

}  // namespace com

template <>
struct std::hash<com::GUID> {
  std::size_t operator()(const com::GUID& g) const noexcept;
};
