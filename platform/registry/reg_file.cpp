/*
 * Converts a key tree to registry file text and back. format_reg_file walks the tree depth first
 * and writes a [key] line followed by its value lines; parse_reg_file feeds the text line by line
 * to a Parser, where a key line selects the current key and value lines fill it. Reading stops at
 * the first line it cannot accept and returns the tree built so far together with the text from
 * that line on, which format_reg_file can write back behind the tree. Writer and reader share one
 * set of escapes and hex forms, so a change to one side needs the other.
 */
#include "platform/registry/reg_file.h"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "platform/registry/utf8_sequence.h"

namespace registry {
namespace {

constexpr char kHexDigits[] = "0123456789abcdef";
// Hex lists are wrapped like the export tool does, so that lines stay within 80 columns.
constexpr std::size_t kHexWrapColumn = 76;

// Answers -1 for anything but a hex digit; the readers below test for a negative result before
// they combine digits.
int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

bool equals_ignoring_case(std::string_view a, std::string_view b) {
  // Folding keeps the length, so names of different size cannot match and need no folded copies.
  return a.size() == b.size() && fold_name(a) == fold_name(b);
}

bool starts_with_ignoring_case(std::string_view text, std::string_view prefix) {
  return text.size() >= prefix.size() &&
         equals_ignoring_case(text.substr(0, prefix.size()), prefix);
}

// Strips spaces and tabs but no line breaks, and returns a view into the same text.
std::string_view trim(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t'))
    text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t'))
    text.remove_suffix(1);
  return text;
}

// ---- writing ----

void append_hex_byte(std::string& out, std::uint8_t byte) {
  // The high half goes first: 0xA7 becomes "a7".
  out += kHexDigits[byte >> 4];
  out += kHexDigits[byte & 0x0F];
}

// Writes text so that it stays on one line and read_quoted gives back the same bytes. Line breaks
// must be escaped because the reader splits the file at LF before it looks at quotes.
void append_quoted(std::string& out, std::string_view text) {
  out += '"';
  for (std::size_t at = 0; at < text.size();) {
    const char c = text[at];
    const auto byte = static_cast<unsigned char>(c);
    if (c == '\\' || c == '"') {
      out += '\\';
      out += c;
      ++at;
    } else if (c == '\n') {
      out += "\\n";
      ++at;
    } else if (c == '\r') {
      out += "\\r";
      ++at;
    } else if (byte < 0x20 || byte == 0x7F) {
      // A tab, for instance, is written as \x09.
      out += "\\x";
      append_hex_byte(out, byte);
      ++at;
    } else if (const std::size_t length = utf8_sequence_length(text, at); length > 0) {
      // A well-formed character is copied whole, so non-ASCII text stays readable in the file.
      out.append(text.substr(at, length));
      at += length;
    } else {
      // A byte that starts no valid sequence is escaped alone and the scan resumes at the next
      // one. 0xFF becomes \xff, which keeps the output valid UTF-8 without losing the byte.
      out += "\\x";
      append_hex_byte(out, byte);
      ++at;
    }
  }
  out += '"';
}

// line_start is the offset in `out` where the current line begins, so the value name and the type
// prefix count towards the width.
void append_hex_list(std::string& out, std::size_t line_start,
                     const std::vector<std::uint8_t>& data) {
  for (std::size_t i = 0; i < data.size(); ++i) {
    append_hex_byte(out, data[i]);
    // No comma may follow the last byte, since parse_hex_list would take the empty item behind it
    // for an error.
    if (i + 1 == data.size()) break;
    out += ',';
    // A continuation line starts with two spaces and grows by three characters per byte: 24 bytes
    // reach column 74, the 25th reaches 77 and wraps, and the backslash makes 78.
    if (out.size() - line_start >= kHexWrapColumn) {
      out += "\\\n  ";
      // The new line begins at its two spaces of indent, which are already in `out`.
      line_start = out.size() - 2;
    }
  }
}

// A text that the quoted form can hold: its bytes, then exactly one zero at the end.
bool is_plain_string(const std::vector<std::uint8_t>& data) {
  // The bytes of "ab" plus a zero pass. Empty data, a missing final zero or a zero in the middle
  // fail, and the caller then writes hex(1) to keep the exact bytes.
  if (data.empty() || data.back() != 0) return false;
  for (std::size_t i = 0; i + 1 < data.size(); ++i) {
    if (data[i] == 0) return false;
  }
  return true;
}

void append_value_line(std::string& out, const KeyNode::NamedValue& entry) {
  const std::size_t line_start = out.size();
  // The unnamed value is written as @, which the reader turns back into an empty name.
  if (entry.name.empty())
    out += '@';
  else
    append_quoted(out, entry.name);
  out += '=';
  const Value& value = entry.value;
  switch (value.type) {
    case ValueType::Dword:
      if (value.data.size() == 4) {
        const std::uint32_t number = value.as_dword().value_or(0);
        out += "dword:";
        // Shifts 28 down to 0 give eight digits, highest first and padded with zeros, as
        // parse_dword demands: 255 becomes 000000ff.
        for (int shift = 28; shift >= 0; shift -= 4)
          out += kHexDigits[(number >> shift) & 0x0F];
        break;
      }
      // A DWORD is always four bytes (set_value refuses others); anything else keeps its bytes.
      out += "hex:";
      append_hex_list(out, line_start, value.data);
      break;
    case ValueType::String:
      if (is_plain_string(value.data)) {
        append_quoted(out, std::string_view(reinterpret_cast<const char*>(value.data.data()),
                                            value.data.size() - 1));
      } else {
        out += "hex(1):";
        append_hex_list(out, line_start, value.data);
      }
      break;
    case ValueType::ExpandString:
      // Quoted text reads back as a plain String, so the expandable type has to go through its own
      // hex form even when the text is simple.
      out += "hex(2):";
      append_hex_list(out, line_start, value.data);
      break;
    default:
      out += "hex:";
      append_hex_list(out, line_start, value.data);
      break;
  }
  out += '\n';
}

void append_key_lines(std::string& out, std::string_view path, const KeyNode& node) {
  out += "\n[";
  out += path;
  out += "]\n";
  for (const KeyNode::NamedValue& entry : node.values())
    append_value_line(out, entry);
}

// Depth first without recursion, keeping one path that grows and shrinks with the walk.
void append_tree(std::string& out, const KeyNode& root, std::string_view root_name) {
  // One level of the walk: the node, the child to visit next, and the length of the node's own
  // path, to which the shared path is cut back before a child name is added.
  struct Frame {
    const KeyNode* node;
    std::size_t next_child;
    std::size_t path_length;
  };
  std::string path(root_name);
  // Without values the root needs no line, because each line below it names the root anyway.
  if (!root.values().empty()) append_key_lines(out, path, root);
  std::vector<Frame> stack{{&root, 0, path.size()}};
  while (!stack.empty()) {
    Frame& top = stack.back();
    if (top.next_child == top.node->children().size()) {
      stack.pop_back();
      continue;
    }
    // The index advances before the push below, which may reallocate the stack and leave `top`
    // dangling; `top` must not be used after it.
    const KeyNode& child = *top.node->children()[top.next_child++];
    // Drops what an earlier sibling's subtree left behind: after root\A\B the path is cut to
    // root\A before \C is added.
    path.resize(top.path_length);
    path += '\\';
    path += child.name();
    // A key with subkeys but no values gets no line, since reading a deeper path creates it. An
    // empty leaf must have one or it would be lost. For A\B\C without values, the line of C alone
    // is written.
    if (!child.values().empty() || child.children().empty()) append_key_lines(out, path, child);
    stack.push_back({&child, 0, path.size()});
  }
}

// ---- reading ----

class LineReader {
 public:
  explicit LineReader(std::string_view text) : text_(text) {}

  // The next line without its LF and a CR before it; false at the end of the text.
  bool next(std::string_view& line) {
    // Text that ends in LF yields no extra empty line: "a\nb\n" gives "a" and "b", and then the
    // position equals the size.
    if (position_ >= text_.size()) return false;
    line_start_ = position_;
    const std::size_t end = text_.find('\n', position_);
    // The last line may lack its LF and then runs to the end of the text.
    const std::size_t stop = end == std::string_view::npos ? text_.size() : end;
    line = text_.substr(position_, stop - position_);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    position_ = end == std::string_view::npos ? text_.size() : end + 1;
    ++number_;
    return true;
  }
  std::size_t number() const { return number_; }
  // Where the line that next() gave last starts in the text.
  std::size_t line_start() const { return line_start_; }
  std::string_view text() const { return text_; }

 private:
  std::string_view text_;
  std::size_t position_ = 0;
  std::size_t line_start_ = 0;
  std::size_t number_ = 0;
};

// Carries the reason for a refusal out of the nested readers. Whoever returns false or nullopt
// sets the message, and callers pass it up unchanged.
struct Failure {
  std::string message;
};

// Reads the quoted text that starts at line[at] == '"'; `at` ends after the closing quote.
std::optional<std::string> read_quoted(std::string_view line, std::size_t& at, Failure& failure) {
  std::string text;
  ++at;
  while (at < line.size()) {
    const char c = line[at++];
    // `at` is already past the quote, so the caller can go on with what follows it.
    if (c == '"') return text;
    if (c != '\\') {
      text += c;
      continue;
    }
    // A lone backslash at the end of the line escapes nothing, and the text counts as unclosed.
    if (at >= line.size()) break;
    const char escaped = line[at++];
    switch (escaped) {
      case '\\':
      case '"':
        text += escaped;
        break;
      case 'n':
        text += '\n';
        break;
      case 'r':
        text += '\r';
        break;
      case 'x': {
        // Each index is checked before it is read; a missing digit counts as invalid, so "\x1" at
        // the end of a line is refused.
        const int high = at < line.size() ? hex_value(line[at]) : -1;
        const int low = at + 1 < line.size() ? hex_value(line[at + 1]) : -1;
        if (high < 0 || low < 0) {
          failure.message = "\\x must be followed by two hex digits";
          return std::nullopt;
        }
        // "\x1f" gives 1 * 16 + 15 = 31.
        text += static_cast<char>(high * 16 + low);
        at += 2;
        break;
      }
      default:
        failure.message = std::string("unknown escape \\") + escaped;
        return std::nullopt;
    }
  }
  failure.message = "text without its closing quote";
  return std::nullopt;
}

std::optional<std::vector<std::uint8_t>> parse_hex_list(std::string_view list, Failure& failure) {
  std::vector<std::uint8_t> bytes;
  list = trim(list);
  // An empty list is valid and means a value with no bytes.
  if (list.empty()) return bytes;
  // Each byte takes two digits and a comma, except the last: "01,02,03" has 8 characters, and 8 /
  // 3 + 1 reserves 3.
  bytes.reserve(list.size() / 3 + 1);
  while (true) {
    const std::size_t comma = list.find(',');
    // Without a further comma substr takes the whole rest, which makes it the last item. Spaces
    // around an item are allowed, but one or three digits are not.
    const std::string_view item = trim(list.substr(0, comma));
    const int high = item.size() == 2 ? hex_value(item[0]) : -1;
    const int low = item.size() == 2 ? hex_value(item[1]) : -1;
    if (high < 0 || low < 0) {
      failure.message = "a hex byte must be two hex digits";
      return std::nullopt;
    }
    bytes.push_back(static_cast<std::uint8_t>(high * 16 + low));
    if (comma == std::string_view::npos) return bytes;
    list.remove_prefix(comma + 1);
  }
}

std::optional<std::uint32_t> parse_dword(std::string_view digits, Failure& failure) {
  digits = trim(digits);
  // Exactly eight digits, so that a cut-off number is noticed rather than read short.
  if (digits.size() != 8) {
    failure.message = "a dword needs eight hex digits";
    return std::nullopt;
  }
  std::uint32_t number = 0;
  for (const char c : digits) {
    const int digit = hex_value(c);
    if (digit < 0) {
      failure.message = "a dword needs eight hex digits";
      return std::nullopt;
    }
    // Eight digits of four bits fill the 32 bits exactly, so this cannot overflow.
    number = number * 16 + static_cast<std::uint32_t>(digit);
  }
  return number;
}

// Reads one text into one tree; run() moves the tree out, so a Parser serves for a single run. It
// keeps views of the text and the root name, and both must outlive it.
class Parser {
 public:
  Parser(std::string_view text, std::string_view root_name)
      : lines_(text), root_name_(root_name), tree_(std::make_unique<KeyNode>()) {}

  ParsedRegFile run() {
    Failure failure;
    if (!read_all(failure)) {
      // The keys and values read before the failure are kept. For a continued hex list the number
      // is that of the last line joined, while the unread text starts at the list's first line.
      return {std::move(tree_), lines_.number() == 0 ? 1 : lines_.number(), failure.message,
              std::string(lines_.text().substr(unread_from_)), has_header_};
    }
    return {std::move(tree_), 0, {}, {}, true};
  }

 private:
  bool read_all(Failure& failure) {
    std::string_view line;
    // An empty file is an empty tree; blank lines may come before the header.
    do {
      // Text of nothing but blank lines ends here as a success, without a header.
      if (!lines_.next(line)) return true;
    } while (trim(line).empty());
    if (trim(line) != kRegFileHeader) {
      // Parsing has not begun, so the whole text from this line on counts as unread.
      unread_from_ = lines_.line_start();
      has_header_ = false;
      failure.message = "the header line is missing";
      return false;
    }
    while (lines_.next(line)) {
      // Noted before the line is parsed, because a continued hex list reads further lines and
      // moves line_start() on. A failure inside it must hand back the entry from its first line.
      unread_from_ = lines_.line_start();
      line = trim(line);
      // Comment lines are skipped without a trace in the tree, so writing the tree does not bring
      // them back.
      if (line.empty() || line.front() == ';') continue;
      // The first character decides the kind of line; the blank check above guarantees that there
      // is one.
      const bool ok = line.front() == '[' ? read_key_line(line, failure)
                      : (line.front() == '"' || line.front() == '@')
                          ? read_value_line(line, failure)
                          : unexpected(failure);
      if (!ok) return false;
    }
    return true;
  }

  static bool unexpected(Failure& failure) {
    failure.message = "expected a [key] line or a value line";
    return false;
  }

  bool read_key_line(std::string_view line, Failure& failure) {
    // The last ']' closes the line: key names may contain ']' but never a line break.
    if (line.back() != ']' || line.size() < 2) {
      failure.message = "key line without its closing ']'";
      return false;
    }
    // Cuts off the two brackets.
    std::string_view path = line.substr(1, line.size() - 2);
    if (!path.empty() && path.front() == '-') {
      failure.message = "removing keys from a file is not supported";
      return false;
    }
    const std::size_t first_separator = path.find('\\');
    // Without a backslash substr takes the whole path, so a line with the root name alone selects
    // the root itself.
    if (!equals_ignoring_case(path.substr(0, first_separator), root_name_)) {
      failure.message = "key line does not start with " + std::string(root_name_);
      return false;
    }
    // Counted before any key is made, so that a refused line adds nothing to the tree.
    const auto depth = static_cast<std::size_t>(std::count(path.begin(), path.end(), '\\'));
    if (depth > kMaxKeyDepth) {
      failure.message = "keys nested deeper than " + std::to_string(kMaxKeyDepth) + " levels";
      return false;
    }
    KeyNode* node = tree_.get();
    if (first_separator != std::string_view::npos) {
      std::string_view rest = path.substr(first_separator + 1);
      while (true) {
        const std::size_t separator = rest.find('\\');
        const std::string_view part = rest.substr(0, separator);
        // A doubled or trailing backslash yields an empty part, which is refused here.
        if (!is_valid_key_name(part)) {
          failure.message = "key line with an empty or invalid key name";
          return false;
        }
        // An existing key is reused whatever its ASCII case, so two lines for one key add to the
        // same node.
        node = &node->child(part);
        if (separator == std::string_view::npos) break;
        rest.remove_prefix(separator + 1);
      }
    }
    // Set once the whole path is accepted. The pointer stays good while more keys are added,
    // because nodes do not move and parsing detaches none.
    current_ = node;
    return true;
  }

  bool read_value_line(std::string_view line, Failure& failure) {
    if (current_ == nullptr) {
      failure.message = "value line before any [key] line";
      return false;
    }
    std::string name;
    std::size_t at = 0;
    if (line.front() == '@') {
      at = 1;
    } else {
      // The line starts with the quote that read_quoted expects at `at`, and `at` then marks where
      // the search for '=' begins.
      std::optional<std::string> quoted = read_quoted(line, at, failure);
      if (!quoted) return false;
      name = std::move(*quoted);
    }
    std::string_view rest = trim(line.substr(at));
    if (rest.empty() || rest.front() != '=') {
      failure.message = "value name without '='";
      return false;
    }
    rest = trim(rest.substr(1));
    std::optional<Value> value = read_data(rest, failure);
    if (!value) return false;
    // A name that occurs twice in a key keeps its first place and spelling and takes the later
    // data.
    current_->set_value(name, std::move(*value));
    return true;
  }

  std::optional<Value> read_data(std::string_view data, Failure& failure) {
    if (!data.empty() && data.front() == '"') {
      std::size_t at = 0;
      std::optional<std::string> text = read_quoted(data, at, failure);
      if (!text) return std::nullopt;
      // Anything but blanks behind the text is refused, a trailing comment included.
      if (!trim(data.substr(at)).empty()) {
        failure.message = "text after the closing quote";
        return std::nullopt;
      }
      return Value::string(*text);
    }
    if (starts_with_ignoring_case(data, "dword:")) {
      std::optional<std::uint32_t> number = parse_dword(data.substr(6), failure);
      if (!number) return std::nullopt;
      return Value::dword(*number);
    }
    struct HexForm {
      std::string_view prefix;
      ValueType type;
    };
    // The character after "hex" tells the forms apart, so no prefix is the start of another and
    // their order does not matter.
    static constexpr HexForm kHexForms[] = {{"hex:", ValueType::Binary},
                                            {"hex(1):", ValueType::String},
                                            {"hex(2):", ValueType::ExpandString}};
    for (const HexForm& form : kHexForms) {
      if (!starts_with_ignoring_case(data, form.prefix)) continue;
      // May read further lines from lines_, so the main loop goes on after the end of the list.
      std::optional<std::string> list = join_continued(data.substr(form.prefix.size()), failure);
      if (!list) return std::nullopt;
      std::optional<std::vector<std::uint8_t>> bytes = parse_hex_list(*list, failure);
      if (!bytes) return std::nullopt;
      return Value{form.type, std::move(*bytes)};
    }
    failure.message = "unknown value type";
    return std::nullopt;
  }

  // A hex list may go on over lines that end with a backslash.
  std::optional<std::string> join_continued(std::string_view first, Failure& failure) {
    // The comma stays in front of the backslash, so the pieces join with nothing between them:
    // "01,\" and then "  02" give "01,02".
    std::string joined;
    std::string_view piece = trim(first);
    while (!piece.empty() && piece.back() == '\\') {
      piece.remove_suffix(1);
      joined.append(piece);
      std::string_view next;
      // A backslash on the last line promises more bytes, so the list is refused rather than
      // stored short.
      if (!lines_.next(next)) {
        failure.message = "hex list cut off at the end of the file";
        return std::nullopt;
      }
      piece = trim(next);
    }
    joined.append(piece);
    return joined;
  }

  LineReader lines_;
  std::string_view root_name_;
  std::unique_ptr<KeyNode> tree_;
  // The key that value lines go to; null until the first key line is accepted. The tree owns the
  // node.
  KeyNode* current_ = nullptr;
  // Offset in the text of the entry being read, where the unread part begins on failure.
  std::size_t unread_from_ = 0;
  bool has_header_ = true;
};

}  // namespace

std::string_view root_key_name(Root root) {
  return root == Root::Classes ? "HKEY_CLASSES_ROOT" : "HKEY_CURRENT_USER";
}

ParsedRegFile parse_reg_file(std::string_view text, std::string_view root_name) {
  constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";
  // The mark would make the header comparison fail. substr copes with a text shorter than three
  // bytes, and the unread part is later cut from the text without the mark.
  if (text.substr(0, kByteOrderMark.size()) == kByteOrderMark)
    text.remove_prefix(kByteOrderMark.size());
  return Parser(text, root_name).run();
}

std::string format_reg_file(const KeyNode& tree, std::string_view root_name,
                            std::string_view unread) {
  std::string out(kRegFileHeader);
  out += '\n';
  append_tree(out, tree, root_name);
  // Goes in unchanged behind the tree, so that rewriting a file keeps the part the parser did not
  // take in.
  if (!unread.empty()) {
    out += '\n';
    out += unread;
  }
  return out;
}

}  // namespace registry
