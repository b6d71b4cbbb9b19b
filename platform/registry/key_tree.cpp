/*
 * Keeps values and subkeys in vectors, in listing order, with a hash index beside each that maps
 * the folded name to its position. Lookups go through the index; an append adds one entry to it,
 * while removing or inserting shifts later positions and so rebuilds it. The position that a
 * removal returns can be handed to the matching insert to put the entry back where it was.
 */
#include "platform/registry/key_tree.h"

#include "platform/registry/utf8_sequence.h"

namespace registry {

std::string fold_name(std::string_view name) {
  std::string folded(name);
  for (char& c : folded) {
    // The bytes of multi-byte UTF-8 characters fall outside this range, so accented capitals and
    // small letters stay different names and the length does not change.
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return folded;
}

bool is_valid_key_name(std::string_view name) {
  if (name.empty()) return false;
  for (std::size_t at = 0; at < name.size();) {
    const auto c = static_cast<unsigned char>(name[at]);
    // A backslash separates path parts; control characters could not be written on a key line.
    if (c < 0x20 || c == 0x7F || c == '\\') return false;
    // Steps over a whole character at a time; length 0 marks a malformed sequence.
    const std::size_t length = utf8_sequence_length(name, at);
    if (length == 0) return false;
    at += length;
  }
  return true;
}

KeyNode::~KeyNode() {
  std::vector<std::unique_ptr<KeyNode>> pending = std::move(children_);
  while (!pending.empty()) {
    std::unique_ptr<KeyNode> node = std::move(pending.back());
    pending.pop_back();
    for (std::unique_ptr<KeyNode>& child : node->children_)
      pending.push_back(std::move(child));
    // The moved-from slots remain as null pointers. Left in place, the node's own destructor would
    // queue them and dereference null.
    node->children_.clear();
  }
}

// The pointer leads into values_, so a later append, insert or removal can invalidate it.
const Value* KeyNode::find_value(std::string_view name) const {
  const auto found = value_index_.find(fold_name(name));
  return found == value_index_.end() ? nullptr : &values_[found->second].value;
}

void KeyNode::set_value(std::string_view name, Value value) {
  std::string folded = fold_name(name);
  const auto found = value_index_.find(folded);
  if (found != value_index_.end()) {
    values_[found->second].value = std::move(value);
    return;
  }
  // The size before the append is the new entry's position: with two values present it is 2.
  value_index_.emplace(std::move(folded), values_.size());
  values_.push_back({std::string(name), std::move(value)});
}

std::pair<std::size_t, KeyNode::NamedValue> KeyNode::remove_value(std::string_view name) {
  const auto found = value_index_.find(fold_name(name));
  if (found == value_index_.end()) return {npos, {}};
  const std::size_t position = found->second;
  NamedValue entry = std::move(values_[position]);
  values_.erase(values_.begin() + static_cast<std::ptrdiff_t>(position));
  reindex_values();
  return {position, std::move(entry)};
}

// The name must not be present yet: the rebuilt index keeps the first of two names that fold
// alike, so the later one would be listed but not found.
void KeyNode::insert_value(std::size_t position, NamedValue entry) {
  // A place past the end, npos included, becomes an append.
  if (position > values_.size()) position = values_.size();
  values_.insert(values_.begin() + static_cast<std::ptrdiff_t>(position), std::move(entry));
  reindex_values();
}

KeyNode* KeyNode::find_child(std::string_view name) const {
  const auto found = child_index_.find(fold_name(name));
  return found == child_index_.end() ? nullptr : children_[found->second].get();
}

// Takes the name unchecked, so validate it first. The reference survives growth of children_,
// because the vector moves the owning pointers and not the nodes.
KeyNode& KeyNode::child(std::string_view name) {
  std::string folded = fold_name(name);
  const auto found = child_index_.find(folded);
  if (found != child_index_.end()) return *children_[found->second];
  child_index_.emplace(std::move(folded), children_.size());
  children_.push_back(std::make_unique<KeyNode>(std::string(name)));
  return *children_.back();
}

std::pair<std::size_t, std::unique_ptr<KeyNode>> KeyNode::detach_child(std::string_view name) {
  const auto found = child_index_.find(fold_name(name));
  if (found == child_index_.end()) return {npos, nullptr};
  const std::size_t position = found->second;
  std::unique_ptr<KeyNode> node = std::move(children_[position]);
  children_.erase(children_.begin() + static_cast<std::ptrdiff_t>(position));
  reindex_children();
  return {position, std::move(node)};
}

void KeyNode::insert_child(std::size_t position, std::unique_ptr<KeyNode> node) {
  if (position > children_.size()) position = children_.size();
  children_.insert(children_.begin() + static_cast<std::ptrdiff_t>(position), std::move(node));
  reindex_children();
}

void KeyNode::reindex_values() {
  value_index_.clear();
  for (std::size_t i = 0; i < values_.size(); ++i)
    value_index_.emplace(fold_name(values_[i].name), i);
}

void KeyNode::reindex_children() {
  child_index_.clear();
  for (std::size_t i = 0; i < children_.size(); ++i) {
    child_index_.emplace(fold_name(children_[i]->name()), i);
  }
}

}  // namespace registry
