#pragma once
// The registry: a tree of keys holding typed values, one tree for the current user (settings,
// recent files, window layout) and one for classes (component registration). Each tree is kept
// in a text file in the registry export format, read on first use and again whenever another
// process has replaced it. Several processes share the files: every write takes an advisory
// lock (flock on "<file>.lock" beside it), reads the file again, applies this process's
// changes to what it holds now and replaces it atomically, so that no process undoes another's
// changes. Changes made together go into one write through a Batch. All functions may be
// called from any thread.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/com/hresult.h"

namespace registry {

// The two trees. Their files are "user.reg" and "classes.reg" in the configuration folder.
enum class Root { CurrentUser, Classes };

// The stored type of a value; the numbers are the platform's type codes.
enum class ValueType : std::uint32_t { String = 1, ExpandString = 2, Binary = 3, Dword = 4 };

// A missing key or value: the platform's "file not found" (0x80070002).
inline constexpr com::HRESULT kNotFound = com::hresult_from_errno(2);

// Keys nest at most this many levels below their root. A deeper path is refused with
// kKeyTooDeep, the platform's "the configuration registry key is invalid" (0x800703F2), and a
// deeper key line in a file ends its reading there (see the file format in reg_file.h).
inline constexpr std::size_t kMaxKeyDepth = 512;
inline constexpr com::HRESULT kKeyTooDeep = com::make_hresult(0x800703F2);

// A file without the registry header line: it is read as empty, left untouched, and changes
// to its root are refused with the platform's "registry data is corrupt" (0x800703F7).
inline constexpr com::HRESULT kNotARegistryFile = com::make_hresult(0x800703F7);

// A value as stored: its type and its raw bytes. Strings are UTF-8 bytes that end with one zero
// byte; a DWORD is four bytes, little-endian.
struct Value {
  ValueType type = ValueType::Binary;
  std::vector<std::uint8_t> data;

  static Value dword(std::uint32_t number);
  // The text with its terminating zero appended; a `type` other than ExpandString gives String.
  static Value string(std::string_view text, ValueType type = ValueType::String);
  static Value binary(std::vector<std::uint8_t> bytes);

  // nullopt unless the type is Dword and there are exactly four bytes.
  std::optional<std::uint32_t> as_dword() const;
  // The text up to its first zero byte; nullopt unless the type is String or ExpandString and
  // the data is empty or ends with a zero (data without its zero counts as missing).
  std::optional<std::string> as_string() const;

  friend bool operator==(const Value&, const Value&) = default;
};

// A handle naming one key by its path; copies name the same key. Every operation finds the key
// anew, so after the key has been deleted a handle reads nothing and its changes answer
// kNotFound, until a key of that path is created again.
class Key {
 public:
  // An unopened key; every operation on it answers E_HANDLE.
  Key();
  ~Key();
  Key(const Key&);
  Key& operator=(const Key&);
  Key(Key&&) noexcept;
  Key& operator=(Key&&) noexcept;

  // Opens an existing key; `path` is relative to the root, parts separated by backslashes,
  // matched without regard to case. The empty path is the root itself. kNotFound when a part
  // is missing, E_INVALIDARG for an empty part ("a\\\\b"), kKeyTooDeep beyond kMaxKeyDepth.
  static com::HRESULT open(Root root, std::string_view path, Key& key);
  // Opens the key, creating it and any missing parents (keeping the spelling given here).
  static com::HRESULT create(Root root, std::string_view path, Key& key);

  // The same, relative to this key.
  com::HRESULT open_subkey(std::string_view path, Key& key) const;
  com::HRESULT create_subkey(std::string_view path, Key& key) const;

  bool is_open() const;
  Root root() const;
  // The key's path from its root with the spelling it was created with.
  std::string path() const;

  // Setting a value replaces any value of that name (matched without regard to case) and is
  // written to disk before the call returns (or when the open Batch commits); when writing
  // fails the change is undone and the failure returned (E_ACCESSDENIED, or the system error
  // as 0x8007xxxx). The empty name is
  // the key's default value. Value names may hold any bytes.
  com::HRESULT set_dword(std::string_view name, std::uint32_t number) const;
  com::HRESULT set_string(std::string_view name, std::string_view text,
                          ValueType type = ValueType::String) const;
  com::HRESULT set_binary(std::string_view name, std::vector<std::uint8_t> bytes) const;
  // E_INVALIDARG for a type other than the four above or a DWORD that is not four bytes.
  com::HRESULT set_value(std::string_view name, const Value& value) const;

  // nullopt when there is no such value (or the key was deleted meanwhile).
  std::optional<Value> query(std::string_view name) const;
  // Convenience over query(): nullopt also when the stored type is wrong.
  std::optional<std::uint32_t> query_dword(std::string_view name) const;
  std::optional<std::string> query_string(std::string_view name) const;

  // kNotFound when there is no such value.
  com::HRESULT delete_value(std::string_view name) const;
  // Removes the subkey at `path` (relative to this key) with everything under it; kNotFound when
  // it does not exist, E_INVALIDARG for the empty path (a key cannot delete itself).
  com::HRESULT delete_subtree(std::string_view path) const;

  // Names as spelled when created, in creation order.
  std::vector<std::string> value_names() const;
  std::vector<std::string> subkey_names() const;

 private:
  struct Handle;
  explicit Key(std::shared_ptr<Handle> handle);
  std::shared_ptr<Handle> handle_;
};

// Changes to one root made while a batch of it is open, from any thread, are kept in memory
// (reads see them at once) and written together, under one lock and in one write, when the
// outermost batch commits. A batch that ends without commit drops them all; a nested batch
// that does so makes the outermost commit drop them too and answer E_ABORT.
class Batch {
 public:
  explicit Batch(Root root);
  ~Batch();
  Batch(const Batch&) = delete;
  Batch& operator=(const Batch&) = delete;

  // Writes the changes made since the outermost batch opened; a nested batch leaves that to
  // the outermost and answers S_OK. On a failed write nothing of the batch is kept, in the
  // file or in memory. A batch commits once; later calls answer E_UNEXPECTED.
  com::HRESULT commit();

 private:
  Root root_;
  bool open_ = true;
};

// Drops both trees from memory; the next use reads the files again. The trees are also re-read
// by themselves when the configuration folder (the environment) has changed since they were read.
void reload();

// The folder holding the files: $RINGSMITH_CONFIG_DIR if set and not empty, else
// $XDG_CONFIG_HOME/ringsmith, else ~/.config/ringsmith.
std::string config_dir();

}  // namespace registry
