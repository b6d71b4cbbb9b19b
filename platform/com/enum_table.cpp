/*
 * Looks up enumeration constants by name or by value with linear scans over a vector kept in
 * declaration order. The narrow and UTF-16 name lookups share one comparison, and the constructor
 * uses the same one to abort on a duplicate, so a name can match at most one constant.
 */
#include "platform/com/enum_table.h"

#include <cstdio>
#include <cstdlib>
#include <type_traits>

namespace com {
namespace {

char32_t fold(char32_t c) {
  // Only A to Z fold, with no locale involved: 'K' (75) becomes 107, while any other character
  // must match exactly.
  return (c >= U'A' && c <= U'Z') ? c + 32 : c;
}

template <class Char>
bool same_name(std::string_view table_name, std::basic_string_view<Char> query) {
  if (table_name.size() != query.size()) return false;
  for (std::size_t i = 0; i < query.size(); ++i) {
    const char32_t a = static_cast<unsigned char>(table_name[i]);
    // Going through the unsigned type keeps a char above 0x7F from sign-extending into a huge
    // char32_t.
    const char32_t b = static_cast<std::make_unsigned_t<Char>>(query[i]);
    if (fold(a) != fold(b)) return false;
  }
  return true;
}

}  // namespace

EnumTable::EnumTable(std::string_view name, std::initializer_list<EnumConstant> constants)
    : name_(name), constants_(constants) {
  for (std::size_t i = 0; i < constants_.size(); ++i) {
    for (std::size_t k = 0; k < i; ++k) {
      if (same_name(constants_[k].name, std::string_view(constants_[i].name))) {
        // A mistake in the source, found the first time the table is built.
        std::fprintf(stderr, "com: enumeration %s names %s twice\n", name_.c_str(),
                     constants_[i].name.c_str());
        std::abort();
      }
    }
  }
}

std::optional<std::int32_t> EnumTable::value_of(std::string_view name) const noexcept {
  for (const EnumConstant& constant : constants_) {
    if (same_name(constant.name, name)) return constant.value;
  }
  return std::nullopt;
}

std::optional<std::int32_t> EnumTable::value_of(std::u16string_view name) const noexcept {
  for (const EnumConstant& constant : constants_) {
    if (same_name(constant.name, name)) return constant.value;
  }
  return std::nullopt;
}

std::optional<std::string_view> EnumTable::name_of(std::int32_t value) const noexcept {
  for (const EnumConstant& constant : constants_) {
    // The view points into the table's own string, so it must not outlive the table.
    if (constant.value == value) return constant.name;
  }
  return std::nullopt;
}

}  // namespace com
