#pragma once
// Texts across the component boundary: the UTF-16 of a BSTR as a QString and back, without a
// detour through UTF-8 (both are UTF-16).

#include <QString>
#include <string_view>

#include "platform/com/bstr.h"

namespace ringsmith::phone {

inline QString ToQString(std::u16string_view text) {
  return QString::fromUtf16(text.data(), static_cast<qsizetype>(text.size()));
}

inline QString ToQString(const com::Bstr& text) {
  return ToQString(text.view());
}

inline com::Bstr ToBstr(const QString& text) {
  return com::Bstr(std::u16string_view(reinterpret_cast<const char16_t*>(text.utf16()),
                                       static_cast<std::size_t>(text.size())));
}

}  // namespace ringsmith::phone
