#pragma once
// One registry tree in memory: keys with named values and named subkeys. Names keep the spelling
// they were created with and are found without regard to ASCII case; values and subkeys are
// listed in creation order. Not thread-safe by itself: the registry guards every tree with its
// lock.

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "platform/registry/registry.h"

namespace registry {

// The name as it is matched: ASCII letters in lower case, every other byte unchanged.
std::string fold_name(std::string_view name);

// Whether `name` may name a key: not empty, valid UTF-8, no control character and no backslash.
bool is_valid_key_name(std::string_view name);

class KeyNode {
 public:
  explicit KeyNode(std::string name = {}) : name_(std::move(name)) {}
  // Takes the subtree apart level by level: a tree may nest deeper than the stack would allow
  // recursion to.
  ~KeyNode();
  KeyNode(const KeyNode&) = delete;
  KeyNode& operator=(const KeyNode&) = delete;

  const std::string& name() const { return name_; }

  struct NamedValue {
    std::string name;
    Value value;
  };
  const std::vector<NamedValue>& values() const { return values_; }
  const Value* find_value(std::string_view name) const;
  // Replaces the value of that name (keeping its place and first spelling) or appends it.
  void set_value(std::string_view name, Value value);
  // The removed entry and its former place, for undoing; position npos when there was none.
  std::pair<std::size_t, NamedValue> remove_value(std::string_view name);
  void insert_value(std::size_t position, NamedValue entry);

  const std::vector<std::unique_ptr<KeyNode>>& children() const { return children_; }
  KeyNode* find_child(std::string_view name) const;
  // The child of that name, created at the end when missing.
  KeyNode& child(std::string_view name);
  // The detached child and its former place; position npos and null when there was none.
  std::pair<std::size_t, std::unique_ptr<KeyNode>> detach_child(std::string_view name);
  void insert_child(std::size_t position, std::unique_ptr<KeyNode> node);

  static constexpr std::size_t npos = static_cast<std::size_t>(-1);

 private:
  void reindex_values();
  void reindex_children();

  std::string name_;
  std::vector<NamedValue> values_;
  std::unordered_map<std::string, std::size_t> value_index_;
  std::vector<std::unique_ptr<KeyNode>> children_;
  std::unordered_map<std::string, std::size_t> child_index_;
};

}  // namespace registry
