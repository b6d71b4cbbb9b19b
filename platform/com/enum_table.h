#pragma once
// The named constants of a type library enumeration, so that a late-bound client can find a
// value by its name ("mcNoteOn" -> 144) and a log can name a value. One table per enumeration,
// built once beside the enumeration it describes:
//
//   inline const com::EnumTable& midi_types_table() {
//     static const com::EnumTable table("MIDITYPES", {{"mtZero", 0}, {"mtOne", 1}});
//     return table;
//   }

#include <cstdint>
#include <initializer_list>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace com {

struct EnumConstant {
  std::string name;
  std::int32_t value;
};

class EnumTable {
 public:
  // Names are ASCII and unique within the table (case-insensitively); values may repeat.
  EnumTable(std::string_view name, std::initializer_list<EnumConstant> constants);

  const std::string& name() const noexcept { return name_; }
  std::span<const EnumConstant> constants() const noexcept { return constants_; }

  // The value of the constant called name, compared case-insensitively as the type library's
  // names are; nullopt when none is.
  std::optional<std::int32_t> value_of(std::string_view name) const noexcept;
  std::optional<std::int32_t> value_of(std::u16string_view name) const noexcept;
  // The first constant with this value, or nullopt.
  std::optional<std::string_view> name_of(std::int32_t value) const noexcept;

 private:
  std::string name_;
  std::vector<EnumConstant> constants_;
};

}  // namespace com
