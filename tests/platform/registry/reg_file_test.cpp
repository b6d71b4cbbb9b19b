/*
 * Checks the text form of a key tree in both directions: format_reg_file turns a KeyNode tree into
 * text, and parse_reg_file turns text back into a tree, an error line and the unread rest. Several
 * tests compare trees by formatting them again, so that equal text stands for equal trees. Tests
 * with bad input pin down where reading stops: what stood before the bad line is in the tree, and
 * unread holds the text from that line on, byte for byte. An error_line of 0 means that the text
 * was read to its end. A change to the format has to be made in the reader and the writer
 * together.
 */
#include "platform/registry/reg_file.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace registry {
namespace {

using namespace std::string_literals;

constexpr std::string_view kUser = "HKEY_CURRENT_USER";

// Walks down one child per part and gives up with null at the first part that is not there; no
// parts give the tree itself. The result points into the tree, so it must not outlive it.
const KeyNode* find_path(const KeyNode& tree, const std::vector<std::string>& parts) {
  const KeyNode* node = &tree;
  for (const std::string& part : parts) {
    node = node->find_child(part);
    if (node == nullptr) return nullptr;
  }
  return node;
}

TEST(RegFile, WritesTheExportFormat) {
  KeyNode tree;
  // child() makes the keys that are not there yet and finds those that are, which is why the later
  // walk to "Fenwright" adds to the same key.
  KeyNode& studio = tree.child("Software").child("Fenwright").child("Ringsmith Studio");
  studio.set_value("Max Poly", Value::dword(30));
  studio.set_value("Phone Profile Path", Value::string(R"(C:\Profiles\"GM".ini)"));
  studio.set_value("", Value::string("default"));
  // Quoted text has short escapes for line feed and carriage return; the other control bytes
  // become \x with two lower-case digits, so 0x7F is written as \x7f.
  studio.set_value("Lines", Value::string("one\ntwo\r\x01\x7F"));
  studio.set_value("Mark", Value::binary({0x00, 0xFF}));
  studio.set_value("Path", Value::string("%H%", ValueType::ExpandString));
  // These two bytes have no closing zero, and the quoted form implies one. The writer falls back
  // to hex(1) so that reading does not add a byte.
  studio.set_value("Raw", Value{ValueType::String, {'a', 'b'}});
  // Valid UTF-8 stays readable, while stray bytes are escaped one by one: the lone 0xC3 at the end
  // becomes \xc3, but the same byte inside "é" is left alone.
  studio.set_value("caf\xC3\xA9 \xFF", Value::string("\xE2\x99\xAA \xC3"));
  studio.child("Recent Document List");
  tree.child("Software")
      .child("Fenwright")
      .set_value("Wide", Value::binary(std::vector<std::uint8_t>(30, 0xAB)));

  // "Software" has no line of its own because it holds no values and the keys below it imply it.
  // "Recent Document List" is just as empty but has nothing below it, so without a line it would
  // be lost. The 30 bytes of "Wide" break after 22, with a backslash and an indented second line
  // holding the other 8.
  const std::string expected =
      "Windows Registry Editor Version 5.00\n"
      "\n"
      "[HKEY_CURRENT_USER\\Software\\Fenwright]\n"
      "\"Wide\"=hex:ab,ab,ab,ab,ab,ab,ab,ab,ab,ab,ab,ab,ab,ab,ab,ab,ab,ab,ab,ab,ab,ab,\\\n"
      "  ab,ab,ab,ab,ab,ab,ab,ab\n"
      "\n"
      "[HKEY_CURRENT_USER\\Software\\Fenwright\\Ringsmith Studio]\n"
      "\"Max Poly\"=dword:0000001e\n"
      "\"Phone Profile Path\"=\"C:\\\\Profiles\\\\\\\"GM\\\".ini\"\n"
      "@=\"default\"\n"
      "\"Lines\"=\"one\\ntwo\\r\\x01\\x7f\"\n"
      "\"Mark\"=hex:00,ff\n"
      "\"Path\"=hex(2):25,48,25,00\n"
      "\"Raw\"=hex(1):61,62\n"
      "\"caf\xC3\xA9 \\xff\"=\"\xE2\x99\xAA \\xc3\"\n"
      "\n"
      "[HKEY_CURRENT_USER\\Software\\Fenwright\\Ringsmith Studio\\Recent Document List]\n";
  EXPECT_EQ(format_reg_file(tree, kUser), expected);
}

TEST(RegFile, DeepTreesAreWrittenAndDestroyedWithoutRecursionAndEachPathOnce) {
  // Far deeper than a file may nest: the writer and the destructor must not recurse.
  constexpr int kLevels = 200000;
  auto tree = std::make_unique<KeyNode>();
  KeyNode* node = tree.get();
  for (int i = 0; i < kLevels; ++i)
    node = &node->child("k");
  node->set_value("v", Value::dword(1));
  const std::string text = format_reg_file(*tree, kUser);
  // One key line holding the whole path: the text grows with the depth, not its square.
  EXPECT_EQ(std::count(text.begin(), text.end(), '['), 1);
  // A level adds the two characters of "\k", so 200000 levels make 400000; the 200 more leave room
  // for the header, the root name and the value line.
  EXPECT_LT(text.size(), 2u * kLevels + 200);
  // Destroys the tree inside the test, where a destructor that recursed per level would run out of
  // stack.
  tree.reset();
}

TEST(RegFile, KeyLinesDeeperThanTheBoundEndTheReading) {
  std::string deep = "[HKEY_CURRENT_USER";
  // Counts up to and including the bound, so this line has one part too many: 513 for a bound of
  // 512. The next key line has exactly 512.
  for (std::size_t i = 0; i <= kMaxKeyDepth; ++i)
    deep += "\\k";
  deep += "]\n";
  std::string at_bound = "[HKEY_CURRENT_USER";
  for (std::size_t i = 0; i < kMaxKeyDepth; ++i)
    at_bound += "\\k";
  at_bound += "]\n\"v\"=dword:00000001\n";
  // The key "After" is well formed but comes after the refused line, so it belongs to the rest as
  // well: reading does not pick up again further down.
  const std::string rest = deep + "\n[HKEY_CURRENT_USER\\After]\n\"x\"=\"y\"\n";
  const std::string text = std::string(kRegFileHeader) + "\n\n" + at_bound + "\n" + rest;
  const ParsedRegFile parsed = parse_reg_file(text, kUser);
  EXPECT_NE(parsed.error.find("deeper than 512"), std::string::npos) << parsed.error;
  EXPECT_EQ(parsed.unread, rest);
  // The key at the bound is read; nothing of the refused line is made.
  const KeyNode* node = parsed.tree.get();
  for (std::size_t i = 0; i < kMaxKeyDepth && node != nullptr; ++i)
    node = node->find_child("k");
  ASSERT_NE(node, nullptr);
  EXPECT_NE(node->find_value("v"), nullptr);
  // The refused line shares its first 512 parts with this key. A reader that made keys before it
  // had counted the parts would leave a child here.
  EXPECT_TRUE(node->children().empty());
}

TEST(RegFile, TheUnreadRestIsKeptAsItStandsAfterWhatWasRead) {
  const struct {
    const char* what;
    std::string bad;
  } cases[] = {
      {"a broken text", "\"b\"=\"no closing quote\n"},
      {"a hex list cut short", "\"b\"=hex:01,02,\\\n  0x\n"},
      {"an unknown line", "garbage \x89PNG\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Line ends are mixed on purpose, so a reader or writer that normalised them would fail the
    // comparison. For the hex list, the rest starts at the line with the name, not at the
    // continuation line where the bad digits are.
    const std::string rest = c.bad + "\n[HKEY_CURRENT_USER\\Later]\r\n\"c\"=dword:00000003\r\n";
    const std::string text = std::string(kRegFileHeader) +
                             "\n\n[HKEY_CURRENT_USER\\First]\n\"a\"=dword:00000001\n" + rest;
    const ParsedRegFile parsed = parse_reg_file(text, kUser);
    ASSERT_NE(parsed.error_line, 0u);
    EXPECT_EQ(parsed.unread, rest);
    const std::string written = format_reg_file(*parsed.tree, kUser, parsed.unread);
    EXPECT_EQ(written.substr(written.size() - rest.size()), rest);
    // Read again, the file gives the same tree and the same rest.
    const ParsedRegFile again = parse_reg_file(written, kUser);
    EXPECT_EQ(again.unread, rest);
    // Formatted without the unread rest, so that this compares the trees alone.
    EXPECT_EQ(format_reg_file(*again.tree, kUser), format_reg_file(*parsed.tree, kUser));
  }
}

TEST(RegFile, FormatThenParseGivesTheSameTree) {
  KeyNode tree;
  tree.set_value("at the root", Value::dword(0xFFFFFFFF));
  KeyNode& key = tree.child("Key ] with [ brackets \"and\" quotes").child("caf\xC3\xA9");
  // The s suffix keeps the zero byte inside the name; a plain literal would end at "zero".
  const std::vector<std::string> names = {
      "",         "@",       "=", "a\"b\\c", "\n", "\r\n", "\t lead", "trail ", "zero\0inside"s,
      "\xFF\xFE", ";comment"};
  for (std::size_t i = 0; i < names.size(); ++i) {
    // Pairs the names with the same list backwards, so that each awkward text is tried both as a
    // name and as a value: the default value gets ";comment", and ";comment" gets the empty text.
    key.set_value(names[i], Value::string(names[names.size() - 1 - i]));
  }
  // No bytes at all differs from the empty text, which has its closing zero. The two must not
  // become one on the way through the file.
  key.set_value("empty text", Value{ValueType::String, {}});
  key.set_value("two zeros", Value{ValueType::String, {'a', 0, 'b', 0}});
  key.set_value("long", Value::binary(std::vector<std::uint8_t>(1000, 7)));
  key.set_value("no bytes", Value::binary({}));
  tree.child("empty");

  const std::string text = format_reg_file(tree, kUser);
  const ParsedRegFile parsed = parse_reg_file(text, kUser);
  ASSERT_EQ(parsed.error_line, 0u) << parsed.error;
  EXPECT_EQ(format_reg_file(*parsed.tree, kUser), text);
  const KeyNode* read = find_path(*parsed.tree, {"Key ] with [ brackets \"and\" quotes", "café"});
  ASSERT_NE(read, nullptr);
  ASSERT_EQ(read->values().size(), key.values().size());
  // Values are compared by position, so the file has to keep their order as well as their content.
  for (std::size_t i = 0; i < key.values().size(); ++i) {
    EXPECT_EQ(read->values()[i].name, key.values()[i].name) << i;
    EXPECT_EQ(read->values()[i].value, key.values()[i].value) << key.values()[i].name;
  }
  EXPECT_NE(parsed.tree->find_child("EMPTY"), nullptr);
}

TEST(RegFile, ReadsWhatOtherEditorsWrite) {
  const std::string text =
      "\xEF\xBB\xBFWindows Registry Editor Version 5.00\r\n"
      "\r\n"
      "; written by hand\r\n"
      "[hkey_current_user\\Software]\r\n"
      "  \"Number\" = DWORD:0000ABcd  \r\n"
      "\"Bytes\"=HEX:01, 02 ,\\\r\n"
      "    03,\\\r\n"
      "  04\r\n"
      "\"Later\"=\"wins\"\r\n"
      "\"LATER\"=\"really\"\r\n"
      "[HKEY_CURRENT_USER\\Software\\Sub]\r\n"
      "[HKEY_CURRENT_USER\\software]\r\n"
      "@=\"again\"";  // no final line break
  const ParsedRegFile parsed = parse_reg_file(text, kUser);
  ASSERT_EQ(parsed.error_line, 0u) << parsed.error;
  const KeyNode* software = find_path(*parsed.tree, {"software"});
  ASSERT_NE(software, nullptr);
  // Covers the looser spelling accepted on input: a byte order mark, CRLF, a comment line, other
  // case in the root name and type words, and spaces around the equals sign and the commas.
  EXPECT_EQ(software->find_value("number")->as_dword(), 0xABCDu);
  EXPECT_EQ(software->find_value("Bytes")->data, (std::vector<std::uint8_t>{1, 2, 3, 4}));
  EXPECT_EQ(software->find_value("Later")->as_string(), "really");
  EXPECT_EQ(software->find_value("")->as_string(), "again");
  // Number, Bytes, Later and the default value. "LATER" replaced the data of "Later" instead of
  // adding a fifth, and the second "software" section went on with the first key.
  EXPECT_EQ(software->values().size(), 4u);
  EXPECT_EQ(parsed.tree->children().size(), 1u);
  EXPECT_NE(software->find_child("SUB"), nullptr);
}

struct MalformedRow {
  const char* what;
  std::string body;  // lines after "[HKEY_CURRENT_USER\\K]" and "\"kept\"=dword:00000001"
  std::size_t line;  // where reading stops
};

TEST(RegFile, StopsAtTheFirstMalformedLineAndKeepsWhatCameBefore) {
  const std::vector<MalformedRow> rows = {
      {"garbage bytes", "\x01\x02\xFF\xFE\n\"after\"=dword:00000002\n", 4},
      {"NUL bytes", "\0\0\0\n\"after\"=dword:00000002\n"s, 4},
      {"text without its closing quote", "\"after\"=\"abc\n", 4},
      {"name without its closing quote", "\"after=dword:00000002\n", 4},
      {"dword cut short", "\"after\"=dword:0000001\n", 4},
      {"dword with nine digits", "\"after\"=dword:000000011\n", 4},
      {"dword with a non-hex digit", "\"after\"=dword:0000001g\n", 4},
      {"hex byte of one digit", "\"after\"=hex:01,2\n", 4},
      {"hex list ending in a comma", "\"after\"=hex:01,\n", 4},
      {"hex list continued into a key line", "\"after\"=hex:01,\\\n  02,\\\n", 6},
      {"unknown value type", "\"after\"=qword:00\n", 4},
      {"unknown escape", "\"after\"=\"a\\qb\"\n", 4},
      {"\\x with one digit", "\"after\"=\"\\x4\"\n", 4},
      {"text after the closing quote", "\"after\"=\"a\" b\n", 4},
      {"no equals sign", "\"after\" \"a\"\n", 4},
      {"key line without ']'", "[HKEY_CURRENT_USER\\L\n\"after\"=dword:00000002\n", 4},
      {"key line of another root", "[HKEY_LOCAL_MACHINE\\L]\n", 4},
      {"key line with an empty part", "[HKEY_CURRENT_USER\\a\\\\b]\n", 4},
      {"key removal line", "[-HKEY_CURRENT_USER\\K]\n", 4},
      {"a line of a megabyte", std::string(1 << 20, 'x') + "\n", 4},
  };
  for (const MalformedRow& row : rows) {
    SCOPED_TRACE(row.what);
    // The well-formed key line at the end shows that reading does not resume after the bad line.
    const std::string text = std::string(kRegFileHeader) +
                             "\n[HKEY_CURRENT_USER\\K]\n\"kept\"=dword:00000001\n" + row.body +
                             "[HKEY_CURRENT_USER\\Never]\n";
    const ParsedRegFile parsed = parse_reg_file(text, kUser);
    EXPECT_EQ(parsed.error_line, row.line);
    EXPECT_FALSE(parsed.error.empty());
    const KeyNode* key = parsed.tree->find_child("K");
    ASSERT_NE(key, nullptr);
    // Exactly one value: a malformed "after" must not be left behind half read or with a default.
    ASSERT_EQ(key->values().size(), 1u);
    EXPECT_EQ(key->find_value("kept")->as_dword(), 1u);
    EXPECT_EQ(parsed.tree->find_child("Never"), nullptr);
  }
}

TEST(RegFile, RefusesFilesWithoutTheHeaderOrValuesWithoutAKey) {
  const std::vector<std::pair<const char*, std::string>> rows = {
      {"no header", "[HKEY_CURRENT_USER\\K]\n"},
      {"older header", "REGEDIT4\n[HKEY_CURRENT_USER\\K]\n"},
      {"header cut short", "Windows Registry Ed"},
      {"value before any key", std::string(kRegFileHeader) + "\n@=\"x\"\n[HKEY_CURRENT_USER\\K]\n"},
  };
  for (const auto& [what, text] : rows) {
    SCOPED_TRACE(what);
    const ParsedRegFile parsed = parse_reg_file(text, kUser);
    EXPECT_NE(parsed.error_line, 0u);
    EXPECT_TRUE(parsed.tree->children().empty());
  }
  // An empty text is not an error, unlike a header that is cut short.
  EXPECT_EQ(parse_reg_file("", kUser).error_line, 0u);
}

// Where the line of the value `name` ends (its last line when the hex list goes on).
std::size_t value_line_end(const std::string& text, const std::string& name) {
  // The line feed in front ties the match to the start of a line, and the 1 added to the position
  // steps over it. The name is used unescaped, so this works for names that need no escapes and
  // that the text contains.
  const std::string marker = name.empty() ? "\n@=" : "\n\"" + name + "\"=";
  std::size_t at = text.find(marker) + 1;
  std::size_t end = 0;
  do {
    end = text.find('\n', at);
    at = end + 1;
  } while (text[end - 1] == '\\');
  return end;
}

// A file cut at any byte reads every value whose line was complete and invents nothing: a cut
// value is either dropped or reads as a shorter hex list.
TEST(RegFile, TruncatedFileKeepsEveryCompleteLine) {
  KeyNode tree;
  KeyNode& key = tree.child("Software").child("Key");
  key.set_value("number", Value::dword(0x1234));
  key.set_value("text", Value::string("a \"quoted\"\nline"));
  // Long enough for the hex list to wrap, so that some cuts fall between its lines.
  key.set_value("bytes", Value::binary(std::vector<std::uint8_t>(60, 0x5A)));
  key.set_value("", Value::string("%x%", ValueType::ExpandString));
  KeyNode& other = tree.child("Other");
  other.set_value("last", Value::string("end"));
  const std::string text = format_reg_file(tree, kUser);
  const std::vector<std::pair<std::vector<std::string>, const KeyNode*>> keys = {
      {{"Software", "Key"}, &key}, {{"Other"}, &other}};

  for (std::size_t cut = 0; cut <= text.size(); ++cut) {
    SCOPED_TRACE("cut at " + std::to_string(cut));
    const ParsedRegFile parsed = parse_reg_file(std::string_view(text).substr(0, cut), kUser);
    for (const auto& [path, original] : keys) {
      const KeyNode* read = find_path(*parsed.tree, path);
      if (read == nullptr) {
        // A key may be absent only when the cut comes at or before its closing bracket. The sum is
        // the offset of that bracket, and a text cut at that offset ends just before it. One byte
        // later the key must be there, even without a line break.
        EXPECT_GE(text.find(original->name() + "]") + original->name().size(), cut);
        continue;
      }
      for (const KeyNode::NamedValue& entry : read->values()) {
        const Value* expected = original->find_value(entry.name);
        ASSERT_NE(expected, nullptr) << entry.name;
        EXPECT_EQ(entry.value.type, expected->type);
        // Has to hold before the comparison below, which reads as many bytes from the original as
        // were parsed.
        ASSERT_LE(entry.value.data.size(), expected->data.size());
        EXPECT_TRUE(
            std::equal(entry.value.data.begin(), entry.value.data.end(), expected->data.begin()));
      }
      for (const KeyNode::NamedValue& entry : original->values()) {
        // The line break itself must lie within the cut for the value to count as complete, so the
        // check starts with a cut one byte after it.
        if (value_line_end(text, entry.name) >= cut) continue;
        const Value* value = read->find_value(entry.name);
        ASSERT_NE(value, nullptr) << entry.name;
        EXPECT_EQ(*value, entry.value) << entry.name;
      }
    }
  }
}

}  // namespace
}  // namespace registry
