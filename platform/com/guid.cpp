/*
 * Gives GUIDs their run-time text conversions and a hash; parsing shares the constexpr routine
 * behind make_guid, so both accept the same spellings.
 */
#include "platform/com/guid.h"

#include <cstdio>
#include <cstring>

namespace com {

std::optional<GUID> parse_guid(std::string_view text) {
  return detail::parse_guid(text);
}

std::string format_guid(const GUID& g) {
  // 38 characters and the terminating null.
  char out[39];
  std::snprintf(out, sizeof out, "{%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}",
                static_cast<unsigned>(g.data1), unsigned{g.data2}, unsigned{g.data3},
                unsigned{g.data4[0]}, unsigned{g.data4[1]}, unsigned{g.data4[2]},
                unsigned{g.data4[3]}, unsigned{g.data4[4]}, unsigned{g.data4[5]},
                unsigned{g.data4[6]}, unsigned{g.data4[7]});
  return out;
}

}  // namespace com

std::size_t std::hash<com::GUID>::operator()(const com::GUID& g) const noexcept {
  std::uint64_t halves[2];
  // The copy below must fill both halves exactly, so a GUID of other than 16 bytes stops the
  // build.
  static_assert(sizeof halves == sizeof g);
  std::memcpy(halves, &g, sizeof halves);
  // Identifiers are random already; mixing the halves is enough for a hash table.
  return static_cast<std::size_t>(halves[0] ^ (halves[1] * 0x9E3779B97F4A7C15ull));
}
