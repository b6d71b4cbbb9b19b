#pragma once
// Reads and writes one registry tree as text in the registry export format: a header line, a
// "[ROOT\path]" line per key followed by its values ("name"="text", "name"=dword:0000001e,
// "name"=hex:..., hex(2): for expandable texts, hex(1): for texts that are not a plain string,
// @ for the default value). In quoted names and texts \\ and \" stand for themselves, \n and \r
// for the line breaks and \xHH for any other control byte or a byte that is not UTF-8; anything
// else is written as it is, so files are UTF-8 and every name and value reads back exactly.
// hex(1): and hex(2): lists hold the stored bytes, that is UTF-8 with its terminating zero.

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

#include "platform/registry/key_tree.h"

namespace registry {

inline constexpr std::string_view kRegFileHeader = "Windows Registry Editor Version 5.00";

// The name on the key lines of a root's file: "HKEY_CURRENT_USER" or "HKEY_CLASSES_ROOT".
std::string_view root_key_name(Root root);

struct ParsedRegFile {
  std::unique_ptr<KeyNode> tree;  // never null: everything read before any error
  std::size_t error_line = 0;     // 1-based line where reading stopped; 0 when all was read
  std::string error;              // what was wrong on that line
  // The text from the start of that line (of the value it continues) to the end, as it stands;
  // empty when all was read.
  std::string unread;
  // False when the text lacks the header line: it is not a registry file, and what it holds
  // might read as keys if written after one.
  bool has_header = true;
};

// Reads `text` up to its first malformed line. Accepts a UTF-8 byte order mark, CR/LF line
// ends, a missing final newline, blank lines, ";" comments and hex lists continued with a
// trailing backslash. Key lines must name `root_name` (in any case) as their first part and
// nest at most kMaxKeyDepth keys below it.
ParsedRegFile parse_reg_file(std::string_view text, std::string_view root_name);

// The whole tree as file text, LF line ends, then `unread` as it stands: a file's rest that
// could not be read is kept for its owner to mend, after everything that was read. A key gets
// a line when it holds values or has no subkeys; the lines of its subkeys make it otherwise,
// so each path is written once and the text grows in step with the tree.
std::string format_reg_file(const KeyNode& tree, std::string_view root_name,
                            std::string_view unread = {});

}  // namespace registry
