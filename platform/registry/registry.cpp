#include "platform/registry/registry.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <utility>

#include "platform/registry/atomic_file.h"
#include "platform/registry/key_tree.h"
#include "platform/registry/reg_file.h"

namespace registry {
namespace {

// Far beyond any real registry; a bigger file is refused rather than read into memory.
constexpr off_t kMaxFileSize = 64 * 1024 * 1024;

struct RootState {
  std::unique_ptr<KeyNode> tree;
  bool loaded = false;
  // Set when the file exists but could not be read: writing would then destroy what it holds.
  com::HRESULT unreadable = com::S_OK;
};

struct State {
  std::mutex mutex;
  std::string folder;  // the folder the trees were read from
  RootState roots[2];
};

State& state() {
  static State instance;
  return instance;
}

std::filesystem::path file_path(const std::string& folder, Root root) {
  return std::filesystem::path(folder) / (root == Root::Classes ? "classes.reg" : "user.reg");
}

void warn(const std::filesystem::path& path, const std::string& message) {
  std::fprintf(stderr, "ringsmith: registry file %s: %s\n", path.c_str(), message.c_str());
}

// Reads the file into `text`; ENOENT and other errors as system error numbers, 0 when read.
int read_file(const std::filesystem::path& path, std::string& text) {
  const int descriptor = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (descriptor < 0) return errno;
  struct stat info {};
  int error = 0;
  if (::fstat(descriptor, &info) != 0) {
    error = errno;
  } else if (!S_ISREG(info.st_mode)) {
    error = EISDIR;
  } else if (info.st_size > kMaxFileSize) {
    error = EFBIG;
  } else {
    text.resize(static_cast<std::size_t>(info.st_size));
    std::size_t filled = 0;
    while (filled < text.size()) {
      const ssize_t got = ::read(descriptor, text.data() + filled, text.size() - filled);
      if (got < 0 && errno == EINTR) continue;
      if (got < 0) {
        error = errno;
        break;
      }
      if (got == 0) break;  // the file shrank meanwhile: read what there is
      filled += static_cast<std::size_t>(got);
    }
    text.resize(filled);
  }
  ::close(descriptor);
  return error;
}

void load(const std::string& folder, Root root, RootState& slot) {
  const std::filesystem::path path = file_path(folder, root);
  slot.loaded = true;
  slot.unreadable = com::S_OK;
  std::string text;
  if (const int error = read_file(path, text)) {
    slot.tree = std::make_unique<KeyNode>();
    if (error == ENOENT || error == ENOTDIR) return;  // nothing stored yet
    slot.unreadable = hresult_from_system_error(error);
    warn(path, std::string("cannot be read (") + std::strerror(error) + "); it is left untouched");
    return;
  }
  ParsedRegFile parsed = parse_reg_file(text, root_key_name(root));
  if (parsed.error_line != 0) {
    warn(path, "line " + std::to_string(parsed.error_line) + ": " + parsed.error +
                   "; the rest of the file is ignored");
  }
  slot.tree = std::move(parsed.tree);
}

// The tree of `root`, read on first use and read again when the configured folder changed.
// The caller holds the lock.
RootState& root_state(Root root) {
  State& all = state();
  const std::string folder = config_dir();
  if (folder != all.folder) {
    all.folder = folder;
    for (RootState& slot : all.roots)
      slot = RootState{};
  }
  RootState& slot = all.roots[root == Root::Classes ? 1 : 0];
  if (!slot.loaded) load(folder, root, slot);
  return slot;
}

com::HRESULT save(Root root, const RootState& slot) {
  if (com::failed(slot.unreadable)) return slot.unreadable;
  return write_file_atomically(file_path(state().folder, root),
                               format_reg_file(*slot.tree, root_key_name(root)));
}

com::HRESULT split_path(std::string_view path, std::vector<std::string>& parts) {
  if (path.empty()) return com::S_OK;
  while (true) {
    const std::size_t separator = path.find('\\');
    const std::string_view part = path.substr(0, separator);
    if (!is_valid_key_name(part)) return com::E_INVALIDARG;
    parts.emplace_back(part);
    if (separator == std::string_view::npos) return com::S_OK;
    path.remove_prefix(separator + 1);
  }
}

KeyNode* find_node(KeyNode& tree, const std::vector<std::string>& parts) {
  KeyNode* node = &tree;
  for (const std::string& part : parts) {
    node = node->find_child(part);
    if (node == nullptr) return nullptr;
  }
  return node;
}

bool is_valid_type(ValueType type) {
  switch (type) {
    case ValueType::String:
    case ValueType::ExpandString:
    case ValueType::Binary:
    case ValueType::Dword:
      return true;
  }
  return false;
}

}  // namespace

// ---- Value ----

Value Value::dword(std::uint32_t number) {
  return {ValueType::Dword,
          {static_cast<std::uint8_t>(number), static_cast<std::uint8_t>(number >> 8),
           static_cast<std::uint8_t>(number >> 16), static_cast<std::uint8_t>(number >> 24)}};
}

Value Value::string(std::string_view text, ValueType type) {
  Value value{type == ValueType::ExpandString ? type : ValueType::String, {}};
  value.data.reserve(text.size() + 1);
  value.data.assign(text.begin(), text.end());
  value.data.push_back(0);
  return value;
}

Value Value::binary(std::vector<std::uint8_t> bytes) {
  return {ValueType::Binary, std::move(bytes)};
}

std::optional<std::uint32_t> Value::as_dword() const {
  if (type != ValueType::Dword || data.size() != 4) return std::nullopt;
  return static_cast<std::uint32_t>(data[0]) | static_cast<std::uint32_t>(data[1]) << 8 |
         static_cast<std::uint32_t>(data[2]) << 16 | static_cast<std::uint32_t>(data[3]) << 24;
}

std::optional<std::string> Value::as_string() const {
  if (type != ValueType::String && type != ValueType::ExpandString) return std::nullopt;
  if (data.empty()) return std::string();
  if (data.back() != 0) return std::nullopt;
  std::string text(data.begin(), data.end() - 1);
  // Readers of the platform see a C string: it ends at the first zero.
  text.resize(std::strlen(text.c_str()));
  return text;
}

// ---- Key ----

struct Key::Handle {
  Root root;
  std::vector<std::string> parts;  // spelled as stored when the key was opened
};

Key::Key() = default;
Key::~Key() = default;
Key::Key(const Key&) = default;
Key& Key::operator=(const Key&) = default;
Key::Key(Key&&) noexcept = default;
Key& Key::operator=(Key&&) noexcept = default;
Key::Key(std::shared_ptr<Handle> handle) : handle_(std::move(handle)) {}

namespace {

// Opens or creates `relative` below the key at `base` (which must exist) in `root`.
com::HRESULT open_or_create(Root root, const std::vector<std::string>& base,
                            std::string_view relative, bool create, std::vector<std::string>& out) {
  std::vector<std::string> added;
  if (const com::HRESULT hr = split_path(relative, added); com::failed(hr)) return hr;
  std::lock_guard lock(state().mutex);
  RootState& slot = root_state(root);
  KeyNode* node = find_node(*slot.tree, base);
  if (node == nullptr) return kNotFound;
  out = base;
  KeyNode* first_new_parent = nullptr;
  std::string first_new_name;
  for (const std::string& part : added) {
    KeyNode* next = node->find_child(part);
    if (next == nullptr) {
      if (!create) return kNotFound;
      if (first_new_parent == nullptr) {
        first_new_parent = node;
        first_new_name = part;
      }
      next = &node->child(part);
    }
    out.push_back(next->name());
    node = next;
  }
  if (first_new_parent != nullptr) {
    if (const com::HRESULT hr = save(root, slot); com::failed(hr)) {
      first_new_parent->detach_child(first_new_name);
      return hr;
    }
  }
  return com::S_OK;
}

}  // namespace

com::HRESULT Key::open(Root root, std::string_view path, Key& key) {
  std::vector<std::string> parts;
  const com::HRESULT hr = open_or_create(root, {}, path, false, parts);
  if (com::succeeded(hr)) key = Key(std::make_shared<Handle>(Handle{root, std::move(parts)}));
  return hr;
}

com::HRESULT Key::create(Root root, std::string_view path, Key& key) {
  std::vector<std::string> parts;
  const com::HRESULT hr = open_or_create(root, {}, path, true, parts);
  if (com::succeeded(hr)) key = Key(std::make_shared<Handle>(Handle{root, std::move(parts)}));
  return hr;
}

com::HRESULT Key::open_subkey(std::string_view path, Key& key) const {
  if (!handle_) return com::E_HANDLE;
  std::vector<std::string> parts;
  const com::HRESULT hr = open_or_create(handle_->root, handle_->parts, path, false, parts);
  if (com::succeeded(hr))
    key = Key(std::make_shared<Handle>(Handle{handle_->root, std::move(parts)}));
  return hr;
}

com::HRESULT Key::create_subkey(std::string_view path, Key& key) const {
  if (!handle_) return com::E_HANDLE;
  std::vector<std::string> parts;
  const com::HRESULT hr = open_or_create(handle_->root, handle_->parts, path, true, parts);
  if (com::succeeded(hr))
    key = Key(std::make_shared<Handle>(Handle{handle_->root, std::move(parts)}));
  return hr;
}

bool Key::is_open() const {
  return handle_ != nullptr;
}

Root Key::root() const {
  return handle_ ? handle_->root : Root::CurrentUser;
}

std::string Key::path() const {
  std::string joined;
  if (!handle_) return joined;
  for (const std::string& part : handle_->parts) {
    if (!joined.empty()) joined += '\\';
    joined += part;
  }
  return joined;
}

com::HRESULT Key::set_dword(std::string_view name, std::uint32_t number) const {
  return set_value(name, Value::dword(number));
}

com::HRESULT Key::set_string(std::string_view name, std::string_view text, ValueType type) const {
  if (type != ValueType::String && type != ValueType::ExpandString) return com::E_INVALIDARG;
  return set_value(name, Value::string(text, type));
}

com::HRESULT Key::set_binary(std::string_view name, std::vector<std::uint8_t> bytes) const {
  return set_value(name, Value::binary(std::move(bytes)));
}

com::HRESULT Key::set_value(std::string_view name, const Value& value) const {
  if (!handle_) return com::E_HANDLE;
  if (!is_valid_type(value.type)) return com::E_INVALIDARG;
  if (value.type == ValueType::Dword && value.data.size() != 4) return com::E_INVALIDARG;
  std::lock_guard lock(state().mutex);
  RootState& slot = root_state(handle_->root);
  KeyNode* node = find_node(*slot.tree, handle_->parts);
  if (node == nullptr) return kNotFound;
  std::optional<Value> old;
  if (const Value* existing = node->find_value(name)) old = *existing;
  node->set_value(name, value);
  const com::HRESULT hr = save(handle_->root, slot);
  if (com::failed(hr)) {
    if (old)
      node->set_value(name, std::move(*old));
    else
      node->remove_value(name);
  }
  return hr;
}

std::optional<Value> Key::query(std::string_view name) const {
  if (!handle_) return std::nullopt;
  std::lock_guard lock(state().mutex);
  RootState& slot = root_state(handle_->root);
  const KeyNode* node = find_node(*slot.tree, handle_->parts);
  if (node == nullptr) return std::nullopt;
  const Value* value = node->find_value(name);
  if (value == nullptr) return std::nullopt;
  return *value;
}

std::optional<std::uint32_t> Key::query_dword(std::string_view name) const {
  const std::optional<Value> value = query(name);
  return value ? value->as_dword() : std::nullopt;
}

std::optional<std::string> Key::query_string(std::string_view name) const {
  const std::optional<Value> value = query(name);
  return value ? value->as_string() : std::nullopt;
}

com::HRESULT Key::delete_value(std::string_view name) const {
  if (!handle_) return com::E_HANDLE;
  std::lock_guard lock(state().mutex);
  RootState& slot = root_state(handle_->root);
  KeyNode* node = find_node(*slot.tree, handle_->parts);
  if (node == nullptr) return kNotFound;
  auto [position, entry] = node->remove_value(name);
  if (position == KeyNode::npos) return kNotFound;
  const com::HRESULT hr = save(handle_->root, slot);
  if (com::failed(hr)) node->insert_value(position, std::move(entry));
  return hr;
}

com::HRESULT Key::delete_subtree(std::string_view path) const {
  if (!handle_) return com::E_HANDLE;
  if (path.empty()) return com::E_INVALIDARG;
  std::vector<std::string> parts;
  if (const com::HRESULT hr = split_path(path, parts); com::failed(hr)) return hr;
  const std::string name = parts.back();
  parts.pop_back();
  std::lock_guard lock(state().mutex);
  RootState& slot = root_state(handle_->root);
  KeyNode* node = find_node(*slot.tree, handle_->parts);
  if (node == nullptr) return kNotFound;
  KeyNode* parent = find_node(*node, parts);
  if (parent == nullptr) return kNotFound;
  auto [position, detached] = parent->detach_child(name);
  if (!detached) return kNotFound;
  const com::HRESULT hr = save(handle_->root, slot);
  if (com::failed(hr)) parent->insert_child(position, std::move(detached));
  return hr;
}

std::vector<std::string> Key::value_names() const {
  std::vector<std::string> names;
  if (!handle_) return names;
  std::lock_guard lock(state().mutex);
  RootState& slot = root_state(handle_->root);
  const KeyNode* node = find_node(*slot.tree, handle_->parts);
  if (node == nullptr) return names;
  names.reserve(node->values().size());
  for (const KeyNode::NamedValue& entry : node->values())
    names.push_back(entry.name);
  return names;
}

std::vector<std::string> Key::subkey_names() const {
  std::vector<std::string> names;
  if (!handle_) return names;
  std::lock_guard lock(state().mutex);
  RootState& slot = root_state(handle_->root);
  const KeyNode* node = find_node(*slot.tree, handle_->parts);
  if (node == nullptr) return names;
  names.reserve(node->children().size());
  for (const auto& child : node->children())
    names.push_back(child->name());
  return names;
}

// ---- process-wide ----

void reload() {
  State& all = state();
  std::lock_guard lock(all.mutex);
  all.folder.clear();
  for (RootState& slot : all.roots)
    slot = RootState{};
}

std::string config_dir() {
  if (const char* own = std::getenv("RINGSMITH_CONFIG_DIR"); own != nullptr && *own != '\0') {
    return own;
  }
  // Relative XDG paths are to be ignored, as the base-directory rules say.
  if (const char* xdg = std::getenv("XDG_CONFIG_HOME"); xdg != nullptr && *xdg == '/') {
    return (std::filesystem::path(xdg) / "ringsmith").string();
  }
  std::string home;
  if (const char* env = std::getenv("HOME"); env != nullptr && *env != '\0') {
    home = env;
  } else {
    passwd entry{};
    passwd* found = nullptr;
    std::vector<char> buffer(16384);
    if (::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 &&
        found != nullptr && entry.pw_dir != nullptr) {
      home = entry.pw_dir;
    }
  }
  return (std::filesystem::path(home) / ".config" / "ringsmith").string();
}

}  // namespace registry
