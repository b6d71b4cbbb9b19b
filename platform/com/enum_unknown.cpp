/*
 * Holds the one explicit instantiation of the IUnknown enumerator and builds enumerators from a
 * list.
 */
#include "platform/com/enum_unknown.h"

#include <utility>

namespace com {

template class SnapshotEnumerator<EnumUnknownTraits>;

ComPtr<IEnumUnknown> make_enum_unknown(std::vector<ComPtr<IUnknown>> items) {
  return EnumUnknown::make(std::move(items));
}

}  // namespace com
