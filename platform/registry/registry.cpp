#include "platform/registry/registry.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <span>
#include <utility>

#include "platform/registry/atomic_file.h"
#include "platform/registry/key_tree.h"
#include "platform/registry/reg_file.h"

namespace registry {
namespace {

// Far beyond any real registry; a bigger file is refused rather than read into memory.
constexpr off_t kMaxFileSize = 64 * 1024 * 1024;

// One change as this process made it, kept so that it can be applied again to the file as
// another process left it.
struct Change {
  enum class Kind { CreateKey, SetValue, DeleteValue, DeleteSubtree };
  Kind kind;
  std::vector<std::string> parts;  // the key's path from the root
  std::string name;                // of the value
  Value value;
};

// Tells whether a file is still the one that was read: a replacement has another inode, and a
// rewrite in place another size or time.
struct FileStamp {
  bool exists = false;
  dev_t device = 0;
  ino_t inode = 0;
  off_t size = 0;
  std::int64_t modified = 0;  // nanoseconds
  std::int64_t changed = 0;

  friend bool operator==(const FileStamp&, const FileStamp&) = default;
};

FileStamp stamp_of(const std::filesystem::path& path) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) return {};
  const auto nanoseconds = [](const timespec& t) {
    return static_cast<std::int64_t>(t.tv_sec) * 1000000000 + t.tv_nsec;
  };
  return {true,
          info.st_dev,
          info.st_ino,
          info.st_size,
          nanoseconds(info.st_mtim),
          nanoseconds(info.st_ctim)};
}

struct RootState {
  std::unique_ptr<KeyNode> tree;  // the file as read, with this process's unwritten changes
  bool loaded = false;
  FileStamp stamp;     // of the file the tree was read from
  std::string unread;  // the file's text from its first unreadable line on, kept as it stands
  // Set when the file exists but could not be read: writing would then destroy what it holds.
  com::HRESULT unreadable = com::S_OK;
  int batch_depth = 0;
  bool batch_failed = false;
  std::vector<Change> pending;  // the open batch's changes, applied to `tree` already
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

KeyNode* find_node(KeyNode& tree, std::span<const std::string> parts) {
  KeyNode* node = &tree;
  for (const std::string& part : parts) {
    node = node->find_child(part);
    if (node == nullptr) return nullptr;
  }
  return node;
}

com::HRESULT apply(KeyNode& tree, const Change& change) {
  if (change.kind == Change::Kind::CreateKey) {
    KeyNode* node = &tree;
    for (const std::string& part : change.parts)
      node = &node->child(part);
    return com::S_OK;
  }
  if (change.kind == Change::Kind::DeleteSubtree) {
    if (change.parts.empty()) return com::E_INVALIDARG;
    KeyNode* parent = find_node(tree, std::span(change.parts).first(change.parts.size() - 1));
    if (parent == nullptr || !parent->detach_child(change.parts.back()).second) return kNotFound;
    return com::S_OK;
  }
  KeyNode* node = find_node(tree, change.parts);
  if (node == nullptr) return kNotFound;
  if (change.kind == Change::Kind::SetValue) {
    node->set_value(change.name, change.value);
    return com::S_OK;
  }
  return node->remove_value(change.name).first == KeyNode::npos ? kNotFound : com::S_OK;
}

// Reads the tree from the file; the changes of an open batch are made again on what it holds.
void load(const std::string& folder, Root root, RootState& slot) {
  const std::filesystem::path path = file_path(folder, root);
  slot.loaded = true;
  slot.unreadable = com::S_OK;
  slot.unread.clear();
  slot.stamp = stamp_of(path);
  slot.tree = std::make_unique<KeyNode>();
  std::string text;
  if (const int error = read_file(path, text)) {
    if (error == ENOENT || error == ENOTDIR) {
      slot.stamp = {};
    } else {
      slot.unreadable = hresult_from_system_error(error);
      warn(path,
           std::string("cannot be read (") + std::strerror(error) + "); it is left untouched");
    }
  } else {
    ParsedRegFile parsed = parse_reg_file(text, root_key_name(root));
    if (!parsed.has_header) {
      slot.unreadable = kNotARegistryFile;
      warn(path, "is not a registry file (its first line is not \"" + std::string(kRegFileHeader) +
                     "\"); it is left untouched and changes are not saved");
    } else if (parsed.error_line != 0) {
      // Reported on every reading of the file, until its owner mends the line.
      warn(path, "line " + std::to_string(parsed.error_line) + ": " + parsed.error +
                     "; it and the rest of the file are kept as they are but not read");
    }
    slot.tree = std::move(parsed.tree);
    slot.unread = std::move(parsed.unread);
  }
  for (const Change& change : slot.pending)
    apply(*slot.tree, change);
}

// The tree of `root`, read on first use, when the configured folder changed and when another
// process has replaced the file since. The caller holds the lock.
RootState& root_state(Root root) {
  State& all = state();
  const std::string folder = config_dir();
  if (folder != all.folder) {
    all.folder = folder;
    for (RootState& slot : all.roots)
      slot = RootState{};
  }
  RootState& slot = all.roots[root == Root::Classes ? 1 : 0];
  if (!slot.loaded || stamp_of(file_path(folder, root)) != slot.stamp) load(folder, root, slot);
  return slot;
}

// Holds the advisory lock that every writer of one file takes, on "<file>.lock" beside it:
// the file itself is replaced by each write, so it cannot carry the lock.
class WriterLock {
 public:
  WriterLock() = default;
  ~WriterLock() {
    if (descriptor_ >= 0) ::close(descriptor_);  // which releases the lock
  }
  WriterLock(const WriterLock&) = delete;
  WriterLock& operator=(const WriterLock&) = delete;

  com::HRESULT acquire(const std::filesystem::path& file) {
    std::error_code error;
    std::filesystem::create_directories(file.parent_path(), error);
    if (error) return hresult_from_system_error(error.value());
    const std::filesystem::path lock = file.string() + ".lock";
    descriptor_ = ::open(lock.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (descriptor_ < 0) return hresult_from_system_error(errno);
    while (::flock(descriptor_, LOCK_EX) != 0) {
      if (errno != EINTR) return hresult_from_system_error(errno);
    }
    return com::S_OK;
  }

 private:
  int descriptor_ = -1;
};

// Under the writers' lock: reads the file as it is now, makes `changes` on it and writes it
// back. The answer is the first change's refusal (nothing is then written) or the write's
// result; `strict` false lets the changes of a batch that no longer fit (their key was deleted
// meanwhile) fall away. After a failure the tree is read again on next use.
com::HRESULT write_changes(Root root, RootState& slot, std::span<const Change> changes,
                           bool strict) {
  const std::string& folder = state().folder;
  const std::filesystem::path path = file_path(folder, root);
  WriterLock lock;
  com::HRESULT hr = lock.acquire(path);
  if (com::succeeded(hr)) {
    slot.pending.clear();
    load(folder, root, slot);
    hr = slot.unreadable;
  }
  for (const Change& change : changes) {
    if (com::failed(hr)) break;
    const com::HRESULT applied = apply(*slot.tree, change);
    if (strict) hr = applied;
  }
  if (com::succeeded(hr)) {
    hr = write_file_atomically(path, format_reg_file(*slot.tree, root_key_name(root), slot.unread));
  }
  if (com::succeeded(hr)) {
    slot.stamp = stamp_of(path);
  } else {
    slot.loaded = false;
  }
  return hr;
}

// Makes one change: at once, or within the open batch.
com::HRESULT change(Root root, RootState& slot, Change change) {
  if (slot.batch_depth == 0) return write_changes(root, slot, std::span(&change, 1), true);
  const com::HRESULT hr = apply(*slot.tree, change);
  if (com::succeeded(hr)) slot.pending.push_back(std::move(change));
  return hr;
}

com::HRESULT split_path(std::string_view path, std::vector<std::string>& parts) {
  if (path.empty()) return com::S_OK;
  while (true) {
    const std::size_t separator = path.find('\\');
    const std::string_view part = path.substr(0, separator);
    if (!is_valid_key_name(part)) return com::E_INVALIDARG;
    parts.emplace_back(part);
    if (parts.size() > kMaxKeyDepth) return kKeyTooDeep;
    if (separator == std::string_view::npos) return com::S_OK;
    path.remove_prefix(separator + 1);
  }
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
  std::vector<std::string> parts = base;
  if (const com::HRESULT hr = split_path(relative, parts); com::failed(hr)) return hr;
  std::lock_guard lock(state().mutex);
  RootState& slot = root_state(root);
  if (find_node(*slot.tree, base) == nullptr) return kNotFound;
  if (find_node(*slot.tree, parts) == nullptr) {
    if (!create) return kNotFound;
    if (const com::HRESULT hr = change(root, slot, {Change::Kind::CreateKey, parts, {}, {}});
        com::failed(hr))
      return hr;
  }
  // The spelling the keys have in the tree, which may be another process's.
  out.clear();
  KeyNode* node = slot.tree.get();
  for (const std::string& part : parts) {
    node = node == nullptr ? nullptr : node->find_child(part);
    out.push_back(node == nullptr ? part : node->name());
  }
  return com::S_OK;
}

// The node of the handle's key in a fresh view of its tree, or null; the caller holds the lock.
KeyNode* node_of(Root root, const std::vector<std::string>& parts) {
  return find_node(*root_state(root).tree, parts);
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
  return change(handle_->root, slot,
                {Change::Kind::SetValue, handle_->parts, std::string(name), value});
}

std::optional<Value> Key::query(std::string_view name) const {
  if (!handle_) return std::nullopt;
  std::lock_guard lock(state().mutex);
  const KeyNode* node = node_of(handle_->root, handle_->parts);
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
  return change(handle_->root, slot,
                {Change::Kind::DeleteValue, handle_->parts, std::string(name), {}});
}

com::HRESULT Key::delete_subtree(std::string_view path) const {
  if (!handle_) return com::E_HANDLE;
  if (path.empty()) return com::E_INVALIDARG;
  std::vector<std::string> parts = handle_->parts;
  if (const com::HRESULT hr = split_path(path, parts); com::failed(hr)) return hr;
  std::lock_guard lock(state().mutex);
  RootState& slot = root_state(handle_->root);
  if (find_node(*slot.tree, handle_->parts) == nullptr) return kNotFound;
  return change(handle_->root, slot, {Change::Kind::DeleteSubtree, std::move(parts), {}, {}});
}

std::vector<std::string> Key::value_names() const {
  std::vector<std::string> names;
  if (!handle_) return names;
  std::lock_guard lock(state().mutex);
  const KeyNode* node = node_of(handle_->root, handle_->parts);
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
  const KeyNode* node = node_of(handle_->root, handle_->parts);
  if (node == nullptr) return names;
  names.reserve(node->children().size());
  for (const auto& child : node->children())
    names.push_back(child->name());
  return names;
}

// ---- Batch ----

Batch::Batch(Root root) : root_(root) {
  std::lock_guard lock(state().mutex);
  RootState& slot = root_state(root_);
  if (slot.batch_depth++ == 0) slot.batch_failed = false;
}

Batch::~Batch() {
  if (!open_) return;
  std::lock_guard lock(state().mutex);
  RootState& slot = root_state(root_);
  if (--slot.batch_depth > 0) {
    slot.batch_failed = true;
    return;
  }
  // Dropped: the next use reads the file as it is.
  slot.pending.clear();
  slot.loaded = false;
}

com::HRESULT Batch::commit() {
  if (!open_) return com::E_UNEXPECTED;
  open_ = false;
  std::lock_guard lock(state().mutex);
  RootState& slot = root_state(root_);
  if (--slot.batch_depth > 0) return com::S_OK;
  if (slot.batch_failed) {
    slot.pending.clear();
    slot.loaded = false;
    return com::E_ABORT;
  }
  if (slot.pending.empty()) return com::S_OK;
  const std::vector<Change> changes = std::move(slot.pending);
  return write_changes(root_, slot, changes, false);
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
