/*
 * Exercises the registry through keys, values and batches, and checks the files those leave on
 * disk. The RegistryTest fixture points the configuration folder at a temporary one, so a test can
 * plant a damaged file, read the raw text back or list what a write left behind. Most cases follow
 * one path: change something through a Key, compare the answer in this process, call reload() and
 * compare again with what the file holds. Forked children, a lowered file size limit and an
 * inotify watch bring in other writers, failing writes and a count of file replacements. Two tests
 * stand outside the fixture because they need no registry files.
 */
#include "platform/registry/registry.h"

#include <gtest/gtest.h>

#include <sys/inotify.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/registry/utf8_sequence.h"
#include "tests/support/run_without_privileges.h"
#include "tests/support/temp_dir.h"

namespace registry {
namespace {

using namespace std::string_literals;
namespace fs = std::filesystem;

// Three levels below the root, so creating it also makes Software and Software\Fenwright; tests
// that count keys or sections in the file rely on this.
constexpr const char* kStudio = "Software\\Fenwright\\Ringsmith Studio";

// GoogleTest builds a new fixture object for each test, so no test sees files left by another.
class RegistryTest : public ::testing::Test {
 protected:
  // The members are constructed before SetUp runs, so the variable already names the new folder
  // when the registry is told to forget what it held for the previous test.
  void SetUp() override { reload(); }

  // Opens in binary mode so that line endings and zero bytes come back unchanged. A file that does
  // not exist reads as empty text, so a check that some text is absent would pass for a missing
  // file too.
  std::string read_text(const std::string& name) const {
    std::ifstream in(dir_ / name, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }
  // Writes straight into the named file, replacing its content, without the registry's lock or
  // temporary file. The stream is a temporary object, so it is closed, and its data handed over,
  // before the function returns.
  void write_text(const std::string& name, const std::string& text) const {
    std::ofstream(dir_ / name, std::ios::binary) << text;
  }
  std::vector<std::string> files() const {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir_.path())) {
      names.push_back(entry.path().filename().string());
    }
    // A directory iterator gives entries in no set order, so they are sorted to be comparable with
    // a fixed list.
    std::sort(names.begin(), names.end());
    return names;
  }

  // Must be declared before env_, whose initializer reads its path. Destruction runs the other way
  // round, so env_ goes first and the variable stops naming the folder before the folder object
  // ends.
  test_support::TempDir dir_;
  test_support::ScopedEnv env_{"RINGSMITH_CONFIG_DIR", dir_.path().string()};
};

// Everything under `key`, as the public interface shows it, for comparing whole trees.
std::string snapshot(const Key& key) {
  std::string out = "[" + key.path() + "]\n";
  // Names are taken in the order the key lists them, not sorted, so an undo that put a value back
  // in a different place would show up as a different snapshot.
  for (const std::string& name : key.value_names()) {
    const std::optional<Value> value = key.query(name);
    out += name + "=" + std::to_string(static_cast<int>(value->type)) + ":";
    // The raw bytes are appended, including any closing zero, so two texts that look alike but
    // differ in their stored data still compare as different.
    out.append(value->data.begin(), value->data.end());
    out += "\n";
  }
  for (const std::string& name : key.subkey_names()) {
    Key child;
    // An ASSERT macro returns without a value and so cannot be used in a function that returns a
    // string; a failure is recorded here and the walk goes on.
    EXPECT_EQ(key.open_subkey(name, child), com::S_OK);
    out += snapshot(child);
  }
  return out;
}

struct AwkwardRow {
  std::string name;
  Value value;
};

// Stores the same awkward rows under both roots, reloads, and expects names, types, data and order
// to come back exactly, from files that are themselves valid UTF-8.
TEST_F(RegistryTest, AwkwardNamesAndValuesSurviveAReload) {
  // Rows built with Value{...} bypass Value::string and hold data it would not make, such as text
  // with no closing zero; these must come back byte for byte, not tidied into proper text. The s
  // suffix on the name with a zero inside keeps the literal from being cut off at that zero.
  const std::vector<AwkwardRow> rows = {
      {"", Value::string("the default value")},
      {"@", Value::string("a value named @")},
      {"quote \" and backslash \\", Value::string("C:\\Profiles\\\"GM\".ini\\")},
      {"line\nbreaks\r\n", Value::string("first\nsecond\r\nthird\r")},
      {"caf\xC3\xA9 \xE6\x97\xA5\xE6\x9C\xAC \xF0\x9F\x8E\xB5",
       Value::string("\xE2\x99\xAA na\xC3\xAFve")},
      {"not UTF-8 \xFF\xC0\x80", Value::string("\xED\xA0\x80 \xF4\x90\x80\x80 \xC3")},
      {"controls \x01\t\x1F\x7F", Value::string("\x01\t\x1B[0m")},
      {"zero\0inside"s, Value::dword(0)},
      {" spaces = and ] [ ", Value::dword(0xFFFFFFFF)},
      {";not a comment", Value::string("", ValueType::String)},
      {"expand", Value::string("%HOME%\\x", ValueType::ExpandString)},
      {"binary", Value::binary({0x00, 0x0A, 0x0D, 0x22, 0x5C, 0xFF})},
      {"long binary", Value::binary(std::vector<std::uint8_t>(5000, 0xC3))},
      {"empty binary", Value::binary({})},
      {"text without its zero", Value{ValueType::String, {'a', 'b'}}},
      {"text with two zeros", Value{ValueType::String, {'a', 0, 'b', 0}}},
      {"empty text data", Value{ValueType::ExpandString, {}}},
  };
  for (const Root root : {Root::CurrentUser, Root::Classes}) {
    Key key;
    // The path has quotes, brackets and non-ASCII letters of its own, since a key name is written
    // between brackets in the file and must not be cut at an inner one.
    ASSERT_EQ(Key::create(root, "Awkward \"key\" [1]\\caf\xC3\xA9", key), com::S_OK);
    for (const AwkwardRow& row : rows)
      ASSERT_EQ(key.set_value(row.name, row.value), com::S_OK);
  }
  reload();

  for (const Root root : {Root::CurrentUser, Root::Classes}) {
    Key key;
    ASSERT_EQ(Key::open(root, "Awkward \"key\" [1]\\caf\xC3\xA9", key), com::S_OK);
    std::vector<std::string> expected_names;
    for (const AwkwardRow& row : rows) {
      expected_names.push_back(row.name);
      EXPECT_EQ(key.query(row.name), row.value) << row.name;
    }
    // Compares whole lists, so the order in which the values were first set has to survive the
    // file as well.
    EXPECT_EQ(key.value_names(), expected_names);
  }
  for (const char* file : {"user.reg", "classes.reg"}) {
    const std::string text = read_text(file);
    // Steps through the file one UTF-8 sequence at a time. A length of 0 marks a byte that starts
    // no valid sequence, and the ASSERT leaves the loop there; carrying on would add 0 to the
    // position for ever. Names and data that are not UTF-8 must therefore have been written in
    // some escaped form.
    for (std::size_t at = 0; at < text.size(); at += utf8_sequence_length(text, at)) {
      ASSERT_NE(utf8_sequence_length(text, at), 0u) << file << " is not UTF-8 at byte " << at;
    }
  }
  EXPECT_NE(read_text("classes.reg").find("[HKEY_CLASSES_ROOT\\Awkward"), std::string::npos);
  EXPECT_NE(read_text("user.reg").find("[HKEY_CURRENT_USER\\Awkward"), std::string::npos);
}

TEST_F(RegistryTest, KeysAndValuesMatchWithoutRegardToCaseAndKeepTheirSpelling) {
  Key first, second;
  ASSERT_EQ(Key::create(Root::CurrentUser, kStudio, first), com::S_OK);
  // Finds the key made one line earlier despite the different case, so both handles refer to one
  // key and the path keeps the spelling of whoever created it first.
  ASSERT_EQ(Key::create(Root::CurrentUser, "SOFTWARE\\fenwright\\RINGSMITH studio", second),
            com::S_OK);
  EXPECT_EQ(second.path(), kStudio);
  ASSERT_EQ(first.set_dword("Max Poly", 24), com::S_OK);
  ASSERT_EQ(second.set_dword("MAX POLY", 16), com::S_OK);
  EXPECT_EQ(first.query_dword("max poly"), 16u);
  // The second set_dword replaced 24 by 16 under the existing name instead of adding a second
  // value, and the name kept its first spelling.
  EXPECT_EQ(first.value_names(), std::vector<std::string>{"Max Poly"});

  Key software;
  ASSERT_EQ(Key::open(Root::CurrentUser, "software", software), com::S_OK);
  EXPECT_EQ(software.subkey_names(), std::vector<std::string>{"Fenwright"});
  reload();
  Key again;
  ASSERT_EQ(Key::open(Root::CurrentUser, "software\\FENWRIGHT\\ringsmith STUDIO", again),
            com::S_OK);
  EXPECT_EQ(again.path(), kStudio);
  EXPECT_EQ(again.query_dword("Max Poly"), 16u);
  // Only ASCII letters fold: these are two keys.
  Key upper, lower;
  // C3 89 is the capital and C3 A9 the small form of the same accented letter; a full Unicode fold
  // would make the open below succeed.
  ASSERT_EQ(Key::create(Root::CurrentUser, "\xC3\x89", upper), com::S_OK);
  EXPECT_EQ(Key::open(Root::CurrentUser, "\xC3\xA9", lower), kNotFound);
}

TEST_F(RegistryTest, RefusesBadPathsTypesAndClosedKeys) {
  Key key;
  ASSERT_EQ(Key::create(Root::CurrentUser, kStudio, key), com::S_OK);
  // A handle that was never opened. Calls that return a result answer E_HANDLE on it, while query,
  // which has no error code to give, answers with no value.
  const Key closed;
  struct Row {
    const char* what;
    std::function<com::HRESULT()> call;
    com::HRESULT expected;
  };
  // Each row holds its call as a function, so nothing runs until the loop below and a failure is
  // reported under the row's own description.
  const std::vector<Row> rows = {
      {"open a missing key",
       [] {
         Key k;
         return Key::open(Root::CurrentUser, "Software\\Nobody", k);
       },
       kNotFound},
      {"open below a missing key",
       [&] {
         Key k;
         return key.open_subkey("a\\b", k);
       },
       kNotFound},
      {"empty part",
       [] {
         Key k;
         return Key::create(Root::CurrentUser, "a\\\\b", k);
       },
       com::E_INVALIDARG},
      {"leading backslash",
       [] {
         Key k;
         return Key::create(Root::CurrentUser, "\\a", k);
       },
       com::E_INVALIDARG},
      {"trailing backslash",
       [] {
         Key k;
         return Key::create(Root::CurrentUser, "a\\", k);
       },
       com::E_INVALIDARG},
      {"line break in a key name",
       [] {
         Key k;
         return Key::create(Root::Classes, "a\nb", k);
       },
       com::E_INVALIDARG},
      {"key name not UTF-8",
       [] {
         Key k;
         return Key::create(Root::Classes, "a\xFF", k);
       },
       com::E_INVALIDARG},
      {"unknown value type",
       [&] {
         return key.set_value("v", Value{ValueType{7}, {}});
       },
       com::E_INVALIDARG},
      {"dword of three bytes",
       [&] {
         return key.set_value("v", Value{ValueType::Dword, {1, 2, 3}});
       },
       com::E_INVALIDARG},
      {"text of binary type", [&] { return key.set_string("v", "x", ValueType::Binary); },
       com::E_INVALIDARG},
      {"delete a missing value", [&] { return key.delete_value("missing"); }, kNotFound},
      {"delete a missing subtree", [&] { return key.delete_subtree("missing\\deeper"); },
       kNotFound},
      {"delete the key itself", [&] { return key.delete_subtree(""); }, com::E_INVALIDARG},
      {"closed key set", [&] { return closed.set_dword("v", 1); }, com::E_HANDLE},
      {"closed key open",
       [&] {
         Key k;
         return closed.open_subkey("a", k);
       },
       com::E_HANDLE},
      {"closed key delete", [&] { return closed.delete_subtree("a"); }, com::E_HANDLE},
  };
  for (const Row& row : rows)
    EXPECT_EQ(row.call(), row.expected) << row.what;
  // Pins the numeric value: 0x80070002 is the HRESULT form of the Win32 error for a file that was
  // not found.
  EXPECT_EQ(kNotFound, com::make_hresult(0x80070002));
  // The refused calls made through key must not have left half their work behind, such as a value
  // named v with an unknown type or a missing parent created by a failed open.
  EXPECT_EQ(key.value_names(), std::vector<std::string>{});
  EXPECT_EQ(key.subkey_names(), std::vector<std::string>{});
  EXPECT_FALSE(closed.query("v").has_value());
}

TEST_F(RegistryTest, DeleteSubtreeRemovesTheKeyAndEverythingBelowItOnly) {
  const std::string sequence = "CLSID\\{CB2E5100-B76B-4523-8E03-1C44680A896A}";
  Key server, other, classes;
  ASSERT_EQ(Key::create(Root::Classes, sequence + "\\InprocServer32", server), com::S_OK);
  ASSERT_EQ(server.set_string("", "/usr/lib/libtonebase.so"), com::S_OK);
  ASSERT_EQ(server.set_string("ThreadingModel", "Apartment"), com::S_OK);
  ASSERT_EQ(Key::create(Root::Classes, "CLSID\\{E4ADEA77-E4E4-48B8-81DB-8321A2B917C2}", other),
            com::S_OK);
  ASSERT_EQ(Key::open(Root::Classes, "", classes), com::S_OK);

  // The path is given in lower case on purpose: deletion has to match names the same way as
  // opening does.
  ASSERT_EQ(classes.delete_subtree("clsid\\{cb2e5100-b76b-4523-8e03-1c44680a896a}"), com::S_OK);

  // Run once on the tree in memory and once after a reload, so that the deletion is shown to have
  // reached the file. A failing ASSERT inside it leaves only the lambda, not the test.
  const auto check = [&] {
    Key clsid, gone;
    ASSERT_EQ(Key::open(Root::Classes, "CLSID", clsid), com::S_OK);
    EXPECT_EQ(clsid.subkey_names(),
              std::vector<std::string>{"{E4ADEA77-E4E4-48B8-81DB-8321A2B917C2}"});
    EXPECT_EQ(Key::open(Root::Classes, sequence, gone), kNotFound);
  };
  check();
  // A handle to a removed key sees nothing and cannot bring it back.
  EXPECT_FALSE(server.query("ThreadingModel").has_value());
  EXPECT_EQ(server.set_dword("x", 1), kNotFound);
  Key below;
  EXPECT_EQ(server.create_subkey("x", below), kNotFound);
  EXPECT_EQ(classes.delete_subtree(sequence), kNotFound);
  reload();
  check();
  // Looks at the raw text, since a leftover section or value line would matter even if the reader
  // happened to ignore it.
  EXPECT_EQ(read_text("classes.reg").find("CB2E5100"), std::string::npos);

  // Removing the last class leaves the CLSID root in place, also in the file.
  ASSERT_EQ(classes.delete_subtree("CLSID\\{E4ADEA77-E4E4-48B8-81DB-8321A2B917C2}"), com::S_OK);
  reload();
  Key clsid;
  // CLSID now has neither values nor subkeys, so it can only be found here if an empty key gets a
  // line of its own in the file.
  ASSERT_EQ(Key::open(Root::Classes, "CLSID", clsid), com::S_OK);
  EXPECT_EQ(clsid.subkey_names(), std::vector<std::string>{});
}

TEST_F(RegistryTest, GarbledFileIsReadUpToTheBadLineWithOneWarning) {
  write_text("user.reg",
             "Windows Registry Editor Version 5.00\r\n\r\n"
             "[HKEY_CURRENT_USER\\Software\\Fenwright\\Ringsmith Studio]\r\n"
             "\"Max Poly\"=dword:00000010\r\n"
             "\"Phone Profile Path\"=\"/p/Nokia.ini\r\n"
             "\"Undo History Size\"=dword:00000009\r\n"
             "\x89PNG\x00\x1A garbage\r\n"s);
  ::testing::internal::CaptureStderr();
  // The planted file is first read when a key is opened, not when SetUp reloads, which is why the
  // capture of stderr starts just before this.
  Key key;
  ASSERT_EQ(Key::open(Root::CurrentUser, kStudio, key), com::S_OK);
  EXPECT_EQ(key.value_names(), std::vector<std::string>{"Max Poly"});
  const std::string warnings = ::testing::internal::GetCapturedStderr();
  EXPECT_NE(warnings.find((dir_ / "user.reg").string() + ": line 5:"), std::string::npos)
      << warnings;
  // One line break means one warning in total, even though several lines after the bad one went
  // unread.
  EXPECT_EQ(std::count(warnings.begin(), warnings.end(), '\n'), 1) << warnings;

  // Values set afterwards go in beside what was read; the unread rest stays as it was, for its
  // owner to mend, and is reported again.
  ASSERT_EQ(key.set_string("Phone Profile Path", "/p/Nokia.ini"), com::S_OK);
  const std::string rest =
      "\"Phone Profile Path\"=\"/p/Nokia.ini\r\n"
      "\"Undo History Size\"=dword:00000009\r\n"
      "\x89PNG\x00\x1A garbage\r\n"s;
  const std::string text = read_text("user.reg");
  // The unread part must still be the end of the file, byte for byte, with its CRLF endings and
  // its zero byte.
  EXPECT_EQ(text.substr(text.size() - rest.size()), rest);
  reload();
  ::testing::internal::CaptureStderr();
  Key again;
  ASSERT_EQ(Key::open(Root::CurrentUser, kStudio, again), com::S_OK);
  EXPECT_EQ(again.query_dword("Max Poly"), 16u);
  // The new value is found although the unread rest still holds a broken line of the same name, so
  // it must have been written ahead of that line, where the reader gets to it.
  EXPECT_EQ(again.query_string("Phone Profile Path"), "/p/Nokia.ini");
  EXPECT_NE(::testing::internal::GetCapturedStderr().find("kept as they are"), std::string::npos);
}

TEST_F(RegistryTest, WritesNeverLoseWhatFollowsAnUnreadableLine) {
  // Starts with a hex value that breaks off in the middle of a byte. What follows is well formed,
  // and would be lost if a write put out only the tree that was read.
  const std::string rest =
      "\"Half\"=hex:01,0\n"
      "\n"
      "[HKEY_CURRENT_USER\\Software\\Fenwright\\Ringsmith Studio\\Recent Document List]\n"
      "\"File1\"=\"/home/ann/tune.mid\"\n";
  write_text("user.reg",
             "Windows Registry Editor Version 5.00\n\n"
             "[HKEY_CURRENT_USER\\Software\\Fenwright\\Ringsmith Studio]\n"
             "\"Max Poly\"=dword:00000010\n\n"
             "[HKEY_CURRENT_USER\\Software\\Broken]\n" +
                 rest);
  ::testing::internal::CaptureStderr();
  Key key, created;
  ASSERT_EQ(Key::open(Root::CurrentUser, kStudio, key), com::S_OK);
  // Every kind of write, each followed by a fresh reading of the file.
  ASSERT_EQ(key.set_dword("Max Poly", 20), com::S_OK);
  ASSERT_EQ(key.create_subkey("Dock Status", created), com::S_OK);
  ASSERT_EQ(key.delete_value("Max Poly"), com::S_OK);
  ASSERT_EQ(key.delete_subtree("Dock Status"), com::S_OK);
  ::testing::internal::GetCapturedStderr();
  const std::string text = read_text("user.reg");
  ASSERT_GE(text.size(), rest.size());
  EXPECT_EQ(text.substr(text.size() - rest.size()), rest);
  // The three are the studio key, the Broken key and the section inside the unread rest. A fourth
  // would mean that the rest had been appended again by one of the four writes, that Dock Status
  // had outlived its deletion, or that a mere parent such as Software had been given a line.
  EXPECT_EQ(std::count(text.begin(), text.end(), '['), 3) << text;
}

TEST_F(RegistryTest, AFileWithoutTheHeaderIsNeverWrittenOver) {
  // Without its header the file may be anything; its lines written after a header would read
  // as keys and override the changes written before them.
  const std::string text =
      "[HKEY_CURRENT_USER\\Software\\Fenwright\\Ringsmith Studio]\n\"Max Poly\"=dword:00000010\n";
  write_text("user.reg", text);
  ::testing::internal::CaptureStderr();
  Key key;
  // The refusal comes from create itself, so a caller learns about it before having a key to write
  // through.
  EXPECT_EQ(Key::create(Root::CurrentUser, kStudio, key), kNotARegistryFile);
  EXPECT_NE(::testing::internal::GetCapturedStderr().find("is not a registry file"),
            std::string::npos);
  EXPECT_EQ(read_text("user.reg"), text);
}

TEST_F(RegistryTest, DeepNestingIsRefusedWithAClearErrorAndTheFileUntouched) {
  Key key;
  ASSERT_EQ(Key::create(Root::CurrentUser, kStudio, key), com::S_OK);
  ASSERT_EQ(key.set_dword("Max Poly", 24), com::S_OK);
  const std::string old_file = read_text("user.reg");
  // One part here and kMaxKeyDepth more from the loop make a path one level too deep. Dropping the
  // first two characters later, the k and its backslash, gives a path of exactly kMaxKeyDepth
  // parts.
  std::string deep = "k";
  for (std::size_t i = 1; i <= kMaxKeyDepth; ++i)
    deep += "\\k";
  Key refused;
  EXPECT_EQ(Key::create(Root::CurrentUser, deep, refused), kKeyTooDeep);
  EXPECT_EQ(key.create_subkey(deep, refused), kKeyTooDeep);
  // Opening answers that the path is too deep rather than that it was not found, so the depth is
  // judged before the search.
  EXPECT_EQ(Key::open(Root::CurrentUser, deep, refused), kKeyTooDeep);
  EXPECT_EQ(read_text("user.reg"), old_file);
  EXPECT_EQ(key.subkey_names(), std::vector<std::string>{});

  // At the bound, a key is made and read back.
  const std::string at_bound = deep.substr(2);
  ASSERT_EQ(Key::create(Root::CurrentUser, at_bound, key), com::S_OK);
  ASSERT_EQ(key.set_dword("deep", 1), com::S_OK);
  reload();
  ASSERT_EQ(Key::open(Root::CurrentUser, at_bound, key), com::S_OK);
  EXPECT_EQ(key.query_dword("deep"), 1u);
}

TEST_F(RegistryTest, AFileNestedAMillionLevelsIsReadAndWrittenWithoutGrowing) {
  // 2 MB on one line: a stack overflow when the tree was taken apart, and a file squared in
  // size by the next write, before.
  std::string line = "[HKEY_CURRENT_USER";
  // Each round adds two characters, which makes about 2,000,000 bytes in a single key line.
  for (int i = 0; i < 1000000; ++i)
    line += "\\a";
  line += "]\n";
  write_text("user.reg", "Windows Registry Editor Version 5.00\n\n" + line);
  ::testing::internal::CaptureStderr();
  Key key;
  ASSERT_EQ(Key::create(Root::CurrentUser, kStudio, key), com::S_OK);
  ASSERT_EQ(key.set_dword("Max Poly", 24), com::S_OK);
  EXPECT_NE(::testing::internal::GetCapturedStderr().find("deeper than 512 levels"),
            std::string::npos);
  const std::string text = read_text("user.reg");
  // The 200 spare bytes cover the header, the studio key and its one value. Anything larger would
  // mean the long line was stored twice or its parent keys were written out separately.
  EXPECT_LT(text.size(), line.size() + 200);
  EXPECT_EQ(text.substr(text.size() - line.size()), line);
  reload();
}

// Both processes rewrite the same file for each value. If reading, changing and replacing it were
// not one step against the other process, one would overwrite values the other had just added and
// the total would fall short of 400.
TEST_F(RegistryTest, TwoProcessesSettingValuesTogetherKeepEveryValue) {
  constexpr int kValues = 200;
  Key key;
  ASSERT_EQ(Key::create(Root::CurrentUser, kStudio, key), com::S_OK);
  std::vector<pid_t> children;
  for (const char* prefix : {"a", "b"}) {
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    // The child counts its failures instead of asserting, because an ASSERT would return from the
    // test body and let the child run on through the test program. It leaves by _exit, which skips
    // destructors, among them that of the temporary folder the parent still uses.
    if (child == 0) {
      int failures = 0;
      for (int i = 0; i < kValues; ++i) {
        failures +=
            com::failed(key.set_dword(prefix + std::to_string(i), static_cast<std::uint32_t>(i)));
      }
      ::_exit(failures == 0 ? 0 : 1);
    }
    children.push_back(child);
  }
  for (const pid_t child : children) {
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  // Seen without a reload: the file was replaced since this process read it.
  EXPECT_EQ(key.value_names().size(), 2u * kValues);
  reload();
  EXPECT_EQ(key.value_names().size(), 2u * kValues);
  EXPECT_EQ(key.query_dword("b199"), 199u);
}

// Counts the times the file of `name` in `folder` is replaced, the versions other processes
// can see, while the object lives.
class ReplacementCounter {
 public:
  ReplacementCounter(const fs::path& folder, std::string name) : name_(std::move(name)) {
    // Non-blocking, so that count() can read until the queue is empty and then get an error
    // instead of waiting for an event that may never come.
    descriptor_ = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    ::inotify_add_watch(descriptor_, folder.c_str(), IN_MOVED_TO | IN_CLOSE_WRITE);
  }
  ~ReplacementCounter() { ::close(descriptor_); }
  // Gives the total since construction, not since the last call: each call drains the waiting
  // events and adds them to count_.
  int count() {
    // The events are read in place as inotify_event structures, so the buffer needs their
    // alignment.
    alignas(inotify_event) char buffer[64 * 1024];
    while (true) {
      const ssize_t got = ::read(descriptor_, buffer, sizeof buffer);
      if (got <= 0) return count_;
      for (ssize_t at = 0; at < got;) {
        const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
        // Only a rename onto the watched name counts. Closing a written file is also reported, but
        // is passed over here, as are renames to other names, such as those of another root's
        // file.
        if ((event->mask & IN_MOVED_TO) && event->len > 0 && name_ == event->name) ++count_;
        // One read can return several events, and each is followed by a name field of len bytes,
        // so the step to the next differs from event to event.
        at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
      }
    }
  }

 private:
  std::string name_;
  int descriptor_ = -1;
  int count_ = 0;
};

TEST_F(RegistryTest, ABatchWritesItsChangesOnceWhenItCommits) {
  Key studio;
  ASSERT_EQ(Key::create(Root::CurrentUser, kStudio, studio), com::S_OK);
  const std::string old_file = read_text("user.reg");
  // Created after the first write, so that making the studio key does not count towards the
  // replacements expected below.
  ReplacementCounter replacements(dir_.path(), "user.reg");
  {
    Batch batch(Root::CurrentUser);
    Key dock;
    ASSERT_EQ(studio.create_subkey("Dock Status", dock), com::S_OK);
    for (int i = 0; i < 20; ++i)
      ASSERT_EQ(studio.set_dword("Value " + std::to_string(i), static_cast<std::uint32_t>(i)),
                com::S_OK);
    ASSERT_EQ(dock.set_string("Pane", "left"), com::S_OK);
    ASSERT_EQ(studio.delete_value("Value 0"), com::S_OK);
    {
      Batch nested(Root::CurrentUser);
      ASSERT_EQ(studio.set_dword("Nested", 1), com::S_OK);
      // An inner commit succeeds without touching the file; the checks below still find the old
      // text and no replacement, because only the outer batch writes.
      EXPECT_EQ(nested.commit(), com::S_OK);
    }
    // Seen at once in this process, in the file only after the commit.
    EXPECT_EQ(studio.query_dword("Value 19"), 19u);
    EXPECT_EQ(read_text("user.reg"), old_file);
    EXPECT_EQ(replacements.count(), 0);
    EXPECT_EQ(batch.commit(), com::S_OK);
    // A batch can be committed once; the second call is refused and, as the count below shows,
    // writes nothing more.
    EXPECT_EQ(batch.commit(), com::E_UNEXPECTED);
  }
  EXPECT_EQ(replacements.count(), 1);
  reload();
  // Twenty numbered values, less the deleted Value 0, plus Nested, make 20 again.
  EXPECT_EQ(studio.value_names().size(), 20u);
  EXPECT_EQ(studio.query_dword("Nested"), 1u);
  Key dock;
  ASSERT_EQ(studio.open_subkey("Dock Status", dock), com::S_OK);
  EXPECT_EQ(dock.query_string("Pane"), "left");
}

TEST_F(RegistryTest, ABatchThatEndsWithoutCommitLeavesNothing) {
  Key studio;
  ASSERT_EQ(Key::create(Root::CurrentUser, kStudio, studio), com::S_OK);
  ASSERT_EQ(studio.set_dword("Kept", 1), com::S_OK);
  const std::string old_file = read_text("user.reg");
  {
    // Goes out of scope without a commit, which must take the change back in memory as well as
    // keep it out of the file.
    Batch batch(Root::CurrentUser);
    ASSERT_EQ(studio.set_dword("Dropped", 2), com::S_OK);
  }
  EXPECT_EQ(studio.query_dword("Dropped"), std::nullopt);
  {
    // A nested batch that gives up makes the whole batch give up.
    Batch batch(Root::CurrentUser);
    ASSERT_EQ(studio.set_dword("Dropped", 2), com::S_OK);
    { Batch nested(Root::CurrentUser); }
    // The inner batch ended uncommitted, so the outer one can no longer succeed, even though its
    // own change was accepted.
    EXPECT_EQ(batch.commit(), com::E_ABORT);
  }
  EXPECT_EQ(studio.query_dword("Dropped"), std::nullopt);
  EXPECT_EQ(studio.query_dword("Kept"), 1u);
  // The whole text is compared, so a rewrite that kept the values but changed the layout would
  // fail too.
  EXPECT_EQ(read_text("user.reg"), old_file);
}

TEST_F(RegistryTest, ABatchAppliesItsChangesToWhatAnotherProcessWroteMeanwhile) {
  Key studio;
  ASSERT_EQ(Key::create(Root::CurrentUser, kStudio, studio), com::S_OK);
  Batch batch(Root::CurrentUser);
  ASSERT_EQ(studio.set_dword("Mine", 1), com::S_OK);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // The child inherits the parent's memory, open batch included. It reloads before writing, and
    // its change has to reach the file at once, since the parent expects to see Theirs before
    // committing its own batch.
    reload();
    Key other;
    const bool ok = com::succeeded(Key::create(Root::CurrentUser, kStudio, other)) &&
                    com::succeeded(other.set_dword("Theirs", 2));
    ::_exit(ok ? 0 : 1);
  }
  int status = 0;
  // The child has to finish its write while the parent's batch is still open, so an open batch
  // must not keep other writers out until it commits.
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  // Before the commit this process sees its own pending change laid over the file as the child
  // left it. Writing the tree as it stood when the batch began would lose Theirs.
  EXPECT_EQ(studio.query_dword("Mine"), 1u);
  EXPECT_EQ(studio.query_dword("Theirs"), 2u);
  ASSERT_EQ(batch.commit(), com::S_OK);
  reload();
  EXPECT_EQ(studio.query_dword("Mine"), 1u);
  EXPECT_EQ(studio.query_dword("Theirs"), 2u);
}

// A process that has ended, so that its number names no running process.
pid_t DeadProcess() {
  const pid_t child = ::fork();
  if (child == 0) ::_exit(0);
  // Waiting matters beyond tidiness: until it is collected, an ended child still occupies its
  // process number and would look alive to a check by number.
  int status = 0;
  ::waitpid(child, &status, 0);
  return child;
}

TEST_F(RegistryTest, TheNextWriterRemovesTheTemporaryFilesOfDeadWriters) {
  Key key;
  ASSERT_EQ(Key::create(Root::Classes, "CLSID", key), com::S_OK);
  // The temporary name carries the writer's process number right after the name of the file it is
  // for, which is how a leftover can be told from a file still being written.
  const std::string dead = ".classes.reg." + std::to_string(DeadProcess()) + "-0-1.tmp";
  // The parent of the test program stands in for another writer, being a process that is running
  // but is not this one.
  const std::string alive = ".classes.reg." + std::to_string(::getppid()) + "-0-2.tmp";
  write_text(dead, "Windows Registry Editor Version 5.00\n");
  write_text(alive, "a writer at work");
  write_text("classes.reg.backup", "the user's own copy");
  ASSERT_EQ(key.set_string("", "classes"), com::S_OK);
  // The dead writer's file is gone, while the running one's, the user's backup and the lock file
  // stay. A dot sorts before letters, so the temporary name comes first.
  EXPECT_EQ(files(), (std::vector<std::string>{alive, "classes.reg", "classes.reg.backup",
                                               "classes.reg.lock"}));
}

// Keeps the size of files this process writes below `limit` bytes while it lives, so that every
// registry write fails half-way, as on a full disk.
class FileSizeLimit {
 public:
  explicit FileSizeLimit(rlim_t limit) {
    // Going over the limit raises SIGXFSZ, which ends the process by default. With the signal
    // ignored, the write fails with EFBIG instead, and the registry has to deal with that.
    old_handler_ = std::signal(SIGXFSZ, SIG_IGN);
    ::getrlimit(RLIMIT_FSIZE, &old_);
    rlimit lowered = old_;
    // Only the soft limit is lowered. An ordinary process may raise that again up to the hard
    // limit, which the destructor relies on.
    lowered.rlim_cur = limit;
    ::setrlimit(RLIMIT_FSIZE, &lowered);
  }
  // Lifts the limit before restoring the signal handler, so that there is no moment when a write
  // could run into the limit with the default action back in place.
  ~FileSizeLimit() {
    ::setrlimit(RLIMIT_FSIZE, &old_);
    std::signal(SIGXFSZ, old_handler_);
  }

 private:
  rlimit old_{};
  void (*old_handler_)(int) = nullptr;
};

TEST_F(RegistryTest, FailedWriteKeepsTheOldFileAndUndoesTheChange) {
  Key key, sub;
  ASSERT_EQ(Key::create(Root::CurrentUser, kStudio, key), com::S_OK);
  ASSERT_EQ(key.set_dword("Max Poly", 24), com::S_OK);
  ASSERT_EQ(key.set_string("Label", "Synth"), com::S_OK);
  ASSERT_EQ(key.create_subkey("Recent Document List", sub), com::S_OK);
  ASSERT_EQ(sub.set_string("File1", "/a.mid"), com::S_OK);
  Key root;
  ASSERT_EQ(Key::open(Root::CurrentUser, "", root), com::S_OK);
  const std::string old_file = read_text("user.reg");
  const std::string old_tree = snapshot(root);

  struct Row {
    const char* what;
    std::function<com::HRESULT()> change;
  };
  const std::vector<Row> rows = {
      {"replace a value", [&] { return key.set_dword("max poly", 8); }},
      {"add a value", [&] { return key.set_binary("New", std::vector<std::uint8_t>(100, 1)); }},
      {"delete a value", [&] { return key.delete_value("Label"); }},
      {"create a key",
       [&] {
         Key k;
         return key.create_subkey("Dock Status\\Pane", k);
       }},
      {"delete a subtree", [&] { return key.delete_subtree("Recent Document List"); }},
  };
  // The changes run one after another on the same tree, so each must be undone completely or the
  // rows after it would fail as well.
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    com::HRESULT result = com::S_OK;
    {
      // Sixteen bytes do not even hold the header line, so every row fails while writing. The
      // limit ends with this block, before the checks, because it would also apply to test output
      // sent to a file.
      FileSizeLimit limit(16);
      result = row.change();
    }
    EXPECT_EQ(result, com::hresult_from_errno(EFBIG));
    EXPECT_EQ(read_text("user.reg"), old_file);
    // No temporary file may remain from the failed write; the lock file is expected to.
    EXPECT_EQ(files(), (std::vector<std::string>{"user.reg", "user.reg.lock"}));
    EXPECT_EQ(snapshot(root), old_tree);
  }
}

TEST_F(RegistryTest, ReadOnlyFolderKeepsTheOldFile) {
  Key key;
  ASSERT_EQ(Key::create(Root::CurrentUser, kStudio, key), com::S_OK);
  ASSERT_EQ(key.set_dword("Max Poly", 24), com::S_OK);
  const std::string old_file = read_text("user.reg");
  // The user's own files in a folder that has become read-only: the failure is the folder's.
  fs::permissions(dir_ / "user.reg", fs::perms::all);
  fs::permissions(dir_ / "user.reg.lock", fs::perms::all);
  fs::permissions(dir_.path(), fs::perms::owner_read | fs::perms::owner_exec |
                                   fs::perms::group_read | fs::perms::group_exec |
                                   fs::perms::others_read | fs::perms::others_exec);
  // Permission bits do not hold back root, so the write is tried as an ordinary user. The function
  // answers with a number instead of using EXPECT: 1 for the wrong error, 2 if the failed change
  // was still visible in memory.
  const auto code = test_support::RunWithoutPrivileges(dir_.path(), [&] {
    const com::HRESULT hr = key.set_dword("Max Poly", 8);
    if (hr != com::E_ACCESSDENIED) {
      std::fprintf(stderr, "set_dword answered 0x%08X\n", static_cast<unsigned>(hr));
      return 1;
    }
    return key.query_dword("Max Poly") == 24u ? 0 : 2;
  });
  // Made writable again before the skip below can leave the test, since the folder's content could
  // not be removed otherwise.
  fs::permissions(dir_.path(), fs::perms::owner_all);
  if (!code) GTEST_SKIP() << "cannot run as an ordinary user here";
  EXPECT_EQ(*code, 0);
  EXPECT_EQ(read_text("user.reg"), old_file);
}

TEST_F(RegistryTest, FileThatCannotBeReadIsNeverReplaced) {
  // A directory under the file's name exists but cannot be read as a file, which gives EISDIR.
  // This must not be taken for a missing file, which would be a reason to start a new one.
  fs::create_directory(dir_ / "user.reg");
  write_text("user.reg/keep", "x");
  ::testing::internal::CaptureStderr();
  Key key;
  EXPECT_EQ(Key::create(Root::CurrentUser, kStudio, key), com::hresult_from_errno(EISDIR));
  EXPECT_NE(::testing::internal::GetCapturedStderr().find("cannot be read"), std::string::npos);
  EXPECT_TRUE(fs::exists(dir_ / "user.reg" / "keep"));
  // The other root has its own file and works on.
  EXPECT_EQ(Key::create(Root::Classes, "CLSID", key), com::S_OK);
}

TEST_F(RegistryTest, FollowsTheConfiguredFolderAndCreatesItOnFirstWrite) {
  Key key;
  ASSERT_EQ(Key::create(Root::CurrentUser, kStudio, key), com::S_OK);
  ASSERT_EQ(key.set_string("Where", "first"), com::S_OK);

  // Two levels that do not exist yet, so the first write has to create the parent as well.
  const fs::path second = dir_ / "second" / "nested";
  {
    test_support::ScopedEnv moved("RINGSMITH_CONFIG_DIR", second.string());
    EXPECT_EQ(config_dir(), second.string());
    Key elsewhere;
    // No reload comes before this: the registry must notice by itself that the variable has
    // changed, and not answer from the folder it read last.
    EXPECT_EQ(Key::open(Root::CurrentUser, kStudio, elsewhere), kNotFound);
    EXPECT_FALSE(fs::exists(second)) << "reading must not create the folder";
    ASSERT_EQ(Key::create(Root::CurrentUser, kStudio, elsewhere), com::S_OK);
    EXPECT_TRUE(fs::exists(second / "user.reg"));
    EXPECT_FALSE(fs::exists(second / "classes.reg"));
  }
  // The variable is back to its old value, and the handle opened before the move reads from the
  // first folder again.
  EXPECT_EQ(key.query_string("Where"), "first");

  // Replaced by another writer: seen at the next query.
  std::string text = read_text("user.reg");
  // Both words have five letters, so the file keeps its size, and a check that compared sizes
  // alone would miss the change.
  text.replace(text.find("first"), 5, "other");
  write_text("user.reg.new", text);
  fs::rename(dir_ / "user.reg.new", dir_ / "user.reg");
  EXPECT_EQ(key.query_string("Where"), "other");
}

TEST(RegistryConfigDir, PrefersItsOwnVariableThenXdgThenHome) {
  struct Row {
    const char* own;
    const char* xdg;
    const char* home;
    const char* expected;
  };
  // The program's own variable is used as it stands, XDG_CONFIG_HOME has /ringsmith added and HOME
  // has /.config/ringsmith. A relative XDG path is passed over, as the XDG specification asks.
  const std::vector<Row> rows = {
      {"/own", "/xdg", "/home/u", "/own"},
      {"", "/xdg", "/home/u", "/xdg/ringsmith"},
      {"", "relative/xdg", "/home/u", "/home/u/.config/ringsmith"},
      {"", "", "/home/u", "/home/u/.config/ringsmith"},
  };
  for (const Row& row : rows) {
    test_support::ScopedEnv own("RINGSMITH_CONFIG_DIR", row.own);
    test_support::ScopedEnv xdg("XDG_CONFIG_HOME", row.xdg);
    test_support::ScopedEnv home("HOME", row.home);
    EXPECT_EQ(config_dir(), row.expected);
  }
}

TEST(RegistryValue, AccessorsAnswerOnlyForTheRightTypeAndShape) {
  struct Row {
    const char* what;
    Value value;
    std::optional<std::uint32_t> dword;
    std::optional<std::string> text;
  };
  // A dword needs both the type and exactly four bytes, so four bytes of binary do not count. Text
  // needs a text type and a closing zero, unless it has no data at all, and is cut at its first
  // zero: the bytes a, 0, b, 0 read as "a".
  const std::vector<Row> rows = {
      {"dword", Value::dword(0x0A0B0C0D), 0x0A0B0C0D, std::nullopt},
      {"dword of three bytes", Value{ValueType::Dword, {1, 2, 3}}, std::nullopt, std::nullopt},
      {"four bytes of binary", Value::binary({1, 2, 3, 4}), std::nullopt, std::nullopt},
      {"text", Value::string("abc"), std::nullopt, "abc"},
      {"expandable text", Value::string("%A%", ValueType::ExpandString), std::nullopt, "%A%"},
      {"text without its zero", Value{ValueType::String, {'a', 'b'}}, std::nullopt, std::nullopt},
      {"empty text data", Value{ValueType::String, {}}, std::nullopt, ""},
      {"text ends at its first zero", Value{ValueType::String, {'a', 0, 'b', 0}}, std::nullopt,
       "a"},
      {"binary that ends with zero", Value::binary({'a', 0}), std::nullopt, std::nullopt},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(row.value.as_dword(), row.dword) << row.what;
    EXPECT_EQ(row.value.as_string(), row.text) << row.what;
  }
  // The data is stored lowest byte first, whatever the byte order of the machine.
  EXPECT_EQ(Value::dword(0x0A0B0C0D).data, (std::vector<std::uint8_t>{0x0D, 0x0C, 0x0B, 0x0A}));
}

// Settings are read from the MIDI and command threads while the main thread writes.
TEST_F(RegistryTest, ReadersOnOtherThreadsSeeWholeValues) {
  Key key;
  ASSERT_EQ(Key::create(Root::CurrentUser, kStudio, key), com::S_OK);
  ASSERT_EQ(key.set_string("Selected MIDI Device Label", "alpha"), com::S_OK);
  std::atomic<bool> done{false};
  std::atomic<int> bad{0};
  std::vector<std::thread> readers;
  for (int i = 0; i < 4; ++i) {
    // Readers only count what goes wrong, in an atomic, because an ASSERT on another thread would
    // end that function and not the test.
    readers.emplace_back([&] {
      Key mine;
      if (Key::open(Root::CurrentUser, kStudio, mine) != com::S_OK) ++bad;
      while (!done) {
        const std::optional<std::string> label = mine.query_string("Selected MIDI Device Label");
        // The two texts differ in length and content, so a mixture of an old and a new value would
        // match neither.
        if (label != "alpha" && label != "beta-longer") ++bad;
      }
    });
  }
  for (int i = 0; i < 40; ++i) {
    // An EXPECT, since an ASSERT would return while the readers still run, and destroying a thread
    // that has not been joined ends the program.
    EXPECT_EQ(key.set_string("Selected MIDI Device Label", i % 2 ? "alpha" : "beta-longer"),
              com::S_OK);
  }
  done = true;
  for (std::thread& reader : readers)
    reader.join();
  EXPECT_EQ(bad, 0);
}

}  // namespace
}  // namespace registry
