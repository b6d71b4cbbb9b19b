// Feeds arbitrary bytes to the registry file reader. Besides not crashing, whatever it reads must
// write back, with the unread rest kept as it stands, to a file that reads into the same tree
// and the same rest, and writes back to the same text.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "platform/registry/reg_file.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const std::string_view root_name = registry::root_key_name(registry::Root::CurrentUser);
  const registry::ParsedRegFile first = registry::parse_reg_file(text, root_name);
  if (first.tree == nullptr) std::abort();
  // Not a registry file: never written over.
  if (!first.has_header) return 0;
  const std::string written = registry::format_reg_file(*first.tree, root_name, first.unread);
  const registry::ParsedRegFile second = registry::parse_reg_file(written, root_name);
  if ((second.error_line != 0) != (first.error_line != 0)) std::abort();
  if (second.unread != first.unread) std::abort();
  if (registry::format_reg_file(*second.tree, root_name, second.unread) != written) std::abort();
  return 0;
}
