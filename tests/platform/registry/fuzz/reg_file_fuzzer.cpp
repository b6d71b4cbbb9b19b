// Feeds arbitrary bytes to the registry file reader. Besides not crashing, whatever it reads must
// write back to a file that reads without error into the same tree.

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
  const std::string written = registry::format_reg_file(*first.tree, root_name);
  const registry::ParsedRegFile second = registry::parse_reg_file(written, root_name);
  if (second.error_line != 0) std::abort();
  if (registry::format_reg_file(*second.tree, root_name) != written) std::abort();
  return 0;
}
