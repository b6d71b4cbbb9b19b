/*
 * Reports a fired event whose member has no table row, then ends the program.
 */
#include "platform/com/dispatch_fire.h"

namespace com::detail {

void event_not_in_table(const DispatchTable& table) {
  std::fprintf(stderr, "com: dispatch table %s: an event fired has no row in it\n",
               table.name().c_str());
  std::abort();
}

}  // namespace com::detail
