#include "platform/text/code_page.h"

#include <iconv.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cerrno>
#include <cstdint>
#include <mutex>
#include <optional>
#include <vector>

namespace text {
namespace {

constexpr char16_t kReplacementCharacter = 0xFFFD;

bool is_high_surrogate(char16_t unit) {
  return unit >= 0xD800 && unit <= 0xDBFF;
}
bool is_low_surrogate(char16_t unit) {
  return unit >= 0xDC00 && unit <= 0xDFFF;
}
bool is_surrogate(char16_t unit) {
  return unit >= 0xD800 && unit <= 0xDFFF;
}

// 0x80-0x9F of Windows-1252; the rest of the code page is Latin-1. The five undefined bytes stand
// for the C1 controls of the same number, which is how the system maps them.
constexpr std::array<char16_t, 32> kWindows1252High = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

// Owns one iconv conversion descriptor.
class IconvHandle {
 public:
  IconvHandle(const std::string& to, const std::string& from)
      : cd_(iconv_open(to.c_str(), from.c_str())) {}
  ~IconvHandle() {
    if (valid()) iconv_close(cd_);
  }
  IconvHandle(const IconvHandle&) = delete;
  IconvHandle& operator=(const IconvHandle&) = delete;

  bool valid() const { return cd_ != reinterpret_cast<iconv_t>(-1); }
  iconv_t get() const { return cd_; }
  void reset() const { iconv(cd_, nullptr, nullptr, nullptr, nullptr); }

 private:
  iconv_t cd_;
};

// What one byte on its own is in a code page.
struct ByteMeaning {
  enum Kind { character, undefined, incomplete, other } kind = other;
  char16_t unit = 0;
};

ByteMeaning decode_single_byte(const IconvHandle& decoder, unsigned char byte) {
  decoder.reset();
  char in[1] = {static_cast<char>(byte)};
  char out[16];
  char* in_pos = in;
  char* out_pos = out;
  std::size_t in_left = 1;
  std::size_t out_left = sizeof out;
  if (iconv(decoder.get(), &in_pos, &in_left, &out_pos, &out_left) ==
      static_cast<std::size_t>(-1)) {
    if (errno == EILSEQ) return {ByteMeaning::undefined, 0};
    if (errno == EINVAL) return {ByteMeaning::incomplete, 0};
    return {};
  }
  iconv(decoder.get(), nullptr, nullptr, &out_pos, &out_left);
  // A byte that decodes to anything but one UTF-16 unit (nothing, a shift, a pair) makes the code
  // page unfit for a table of single bytes.
  if (out_pos - out != 2) return {};
  const auto lo = static_cast<unsigned char>(out[0]);
  const auto hi = static_cast<unsigned char>(out[1]);
  return {ByteMeaning::character, static_cast<char16_t>(lo | (hi << 8))};
}

void append_utf16le_bytes(std::string& bytes, char16_t unit) {
  bytes.push_back(static_cast<char>(unit & 0xFF));
  bytes.push_back(static_cast<char>(unit >> 8));
}

void append_units_from_utf16le(std::u16string& text, const char* bytes, std::size_t count) {
  for (std::size_t i = 0; i + 1 < count; i += 2) {
    const auto lo = static_cast<unsigned char>(bytes[i]);
    const auto hi = static_cast<unsigned char>(bytes[i + 1]);
    text.push_back(static_cast<char16_t>(lo | (hi << 8)));
  }
}

// A single-byte code page as a pair of tables: byte to unit, and unit to byte in pages of 256.
class SingleByteCodePage final : public CodePage {
 public:
  // defined[b] false: byte b has no character of its own and stands for U+00bb; a real
  // character of that number, if the code page has one, keeps the reverse mapping.
  SingleByteCodePage(std::string name, const std::array<char16_t, 256>& to_unicode,
                     const std::array<bool, 256>& defined)
      : name_(std::move(name)), to_unicode_(to_unicode) {
    pages_.emplace_back();
    pages_.front().fill(-1);
    page_of_high_byte_.fill(0);
    for (int pass = 0; pass < 2; ++pass) {
      for (int byte = 0; byte < 256; ++byte) {
        if (defined[byte] != (pass == 0)) continue;
        std::int16_t& slot = reverse_slot(to_unicode_[byte]);
        if (slot < 0) slot = static_cast<std::int16_t>(byte);
      }
    }
  }

  const std::string& name() const override { return name_; }

  std::u16string to_utf16(std::string_view bytes) const override {
    std::u16string text(bytes.size(), u'\0');
    std::transform(bytes.begin(), bytes.end(), text.begin(),
                   [this](char byte) { return to_unicode_[static_cast<unsigned char>(byte)]; });
    return text;
  }

  std::string from_utf16(std::u16string_view text) const override {
    std::string bytes;
    bytes.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
      const char16_t unit = text[i];
      if (is_surrogate(unit)) {
        // No single-byte code page has a character beyond the first plane.
        if (is_high_surrogate(unit) && i + 1 < text.size() && is_low_surrogate(text[i + 1])) ++i;
        bytes.push_back('?');
        continue;
      }
      const std::int16_t byte = pages_[page_of_high_byte_[unit >> 8]][unit & 0xFF];
      bytes.push_back(byte < 0 ? '?' : static_cast<char>(byte));
    }
    return bytes;
  }

 private:
  std::int16_t& reverse_slot(char16_t unit) {
    std::uint16_t& page = page_of_high_byte_[unit >> 8];
    if (page == 0) {
      page = static_cast<std::uint16_t>(pages_.size());
      pages_.emplace_back();
      pages_.back().fill(-1);
    }
    return pages_[page][unit & 0xFF];
  }

  std::string name_;
  std::array<char16_t, 256> to_unicode_;
  // pages_[0] is all -1, the page of every high byte without a character.
  std::array<std::uint16_t, 256> page_of_high_byte_;
  std::vector<std::array<std::int16_t, 256>> pages_;
};

// A multi-byte (or stateful) code page, converted by iconv on every call. One descriptor per
// direction, each behind its own lock, since a descriptor carries conversion state.
class IconvCodePage final : public CodePage {
 public:
  IconvCodePage(std::string name, std::unique_ptr<IconvHandle> decoder,
                std::unique_ptr<IconvHandle> encoder)
      : name_(std::move(name)), decoder_(std::move(decoder)), encoder_(std::move(encoder)) {}

  const std::string& name() const override { return name_; }

  std::u16string to_utf16(std::string_view bytes) const override {
    std::lock_guard lock(decoder_mutex_);
    decoder_->reset();
    std::u16string text;
    text.reserve(bytes.size());
    std::vector<char> buffer(4096);
    char* in = const_cast<char*>(bytes.data());  // iconv never writes through its input
    std::size_t in_left = bytes.size();
    while (in_left > 0) {
      char* out = buffer.data();
      std::size_t out_left = buffer.size();
      const std::size_t result = iconv(decoder_->get(), &in, &in_left, &out, &out_left);
      append_units_from_utf16le(text, buffer.data(), static_cast<std::size_t>(out - buffer.data()));
      if (result != static_cast<std::size_t>(-1) || errno == E2BIG) continue;
      // An invalid sequence, or one cut off by the end of the text: one replacement for its first
      // byte, then go on with the next byte, which may start a valid sequence.
      text.push_back(kReplacementCharacter);
      ++in;
      --in_left;
    }
    char* out = buffer.data();
    std::size_t out_left = buffer.size();
    iconv(decoder_->get(), nullptr, nullptr, &out, &out_left);
    append_units_from_utf16le(text, buffer.data(), static_cast<std::size_t>(out - buffer.data()));
    return text;
  }

  std::string from_utf16(std::u16string_view text) const override {
    // Lone surrogates become '?' before iconv sees them, so what iconv refuses is always a whole
    // character that the code page lacks.
    std::string units;
    units.reserve(text.size() * 2);
    for (std::size_t i = 0; i < text.size(); ++i) {
      const char16_t unit = text[i];
      if (is_high_surrogate(unit) && i + 1 < text.size() && is_low_surrogate(text[i + 1])) {
        append_utf16le_bytes(units, unit);
        append_utf16le_bytes(units, text[++i]);
      } else {
        append_utf16le_bytes(units, is_surrogate(unit) ? u'?' : unit);
      }
    }

    std::lock_guard lock(encoder_mutex_);
    encoder_->reset();
    std::string bytes;
    bytes.reserve(text.size());
    std::vector<char> buffer(4096);
    auto convert = [&](char** in, std::size_t* in_left) {
      char* out = buffer.data();
      std::size_t out_left = buffer.size();
      const std::size_t result = iconv(encoder_->get(), in, in_left, &out, &out_left);
      bytes.append(buffer.data(), static_cast<std::size_t>(out - buffer.data()));
      return result != static_cast<std::size_t>(-1) || errno == E2BIG;
    };
    char* in = units.data();
    std::size_t in_left = units.size();
    while (in_left > 0) {
      if (convert(&in, &in_left)) continue;
      const auto first = static_cast<char16_t>(static_cast<unsigned char>(in[0]) |
                                               (static_cast<unsigned char>(in[1]) << 8));
      const std::size_t skip = is_high_surrogate(first) ? 4 : 2;
      in += skip;
      in_left -= skip;
      // The '?' goes through the same descriptor, so a stateful encoding shifts back first.
      char question[2] = {'?', 0};
      char* question_pos = question;
      std::size_t question_left = sizeof question;
      convert(&question_pos, &question_left);
    }
    char* out = buffer.data();
    std::size_t out_left = buffer.size();
    iconv(encoder_->get(), nullptr, nullptr, &out, &out_left);
    bytes.append(buffer.data(), static_cast<std::size_t>(out - buffer.data()));
    return bytes;
  }

 private:
  std::string name_;
  std::unique_ptr<IconvHandle> decoder_;
  std::unique_ptr<IconvHandle> encoder_;
  mutable std::mutex decoder_mutex_;
  mutable std::mutex encoder_mutex_;
};

std::string upper_ascii(std::string_view name) {
  std::string upper(name);
  for (char& c : upper)
    c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return upper;
}

std::string_view trim(std::string_view name) {
  const auto space = [](char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; };
  while (!name.empty() && space(name.front()))
    name.remove_prefix(1);
  while (!name.empty() && space(name.back()))
    name.remove_suffix(1);
  return name;
}

// The iconv name for a setting, or nothing when it names the built-in Windows-1252.
std::optional<std::string> iconv_name_for(std::string_view setting) {
  const bool number =
      std::all_of(setting.begin(), setting.end(), [](char c) { return c >= '0' && c <= '9'; });
  if (number) {
    if (setting == "1252") return std::nullopt;
    if (setting == "65001") return "UTF-8";
    return "CP" + std::string(setting);
  }
  const std::string upper = upper_ascii(setting);
  if (upper == "CP1252" || upper == "WINDOWS-1252") return std::nullopt;
  return std::string(setting);
}

std::unique_ptr<CodePage> open_through_iconv(const std::string& name) {
  auto decoder = std::make_unique<IconvHandle>("UTF-16LE", name);
  auto encoder = std::make_unique<IconvHandle>(name, "UTF-16LE");
  if (!decoder->valid() || !encoder->valid()) return nullptr;

  std::array<char16_t, 256> to_unicode{};
  std::array<bool, 256> defined{};
  bool single_byte = true;
  for (int byte = 0; byte < 256; ++byte) {
    const ByteMeaning meaning = decode_single_byte(*decoder, static_cast<unsigned char>(byte));
    if (meaning.kind == ByteMeaning::character) {
      to_unicode[byte] = meaning.unit;
      defined[byte] = true;
    } else if (meaning.kind == ByteMeaning::undefined) {
      to_unicode[byte] = static_cast<char16_t>(byte);
    } else {
      single_byte = false;
    }
  }

  std::unique_ptr<CodePage> page;
  if (single_byte) {
    page = std::make_unique<SingleByteCodePage>(name, to_unicode, defined);
  } else {
    page = std::make_unique<IconvCodePage>(name, std::move(decoder), std::move(encoder));
  }
  // Texts are terminated by NUL and unmappable characters written as '?': a code page that
  // writes either differently cannot hold the system's texts.
  using namespace std::string_view_literals;
  const bool fits = page->to_utf16("?\0"sv) == u"?\0"sv && page->from_utf16(u"?\0"sv) == "?\0"sv;
  return fits ? std::move(page) : nullptr;
}

}  // namespace

std::unique_ptr<CodePage> CodePage::windows_1252() {
  std::array<char16_t, 256> to_unicode{};
  std::array<bool, 256> defined{};
  for (int byte = 0; byte < 256; ++byte) {
    const bool high = byte >= 0x80 && byte < 0xA0;
    to_unicode[byte] = high ? kWindows1252High[byte - 0x80] : static_cast<char16_t>(byte);
    defined[byte] = !high || to_unicode[byte] != byte;
  }
  return std::make_unique<SingleByteCodePage>("windows-1252", to_unicode, defined);
}

std::unique_ptr<CodePage> CodePage::open(std::string_view name) {
  name = trim(name);
  if (name.empty()) return nullptr;
  const std::optional<std::string> iconv_name = iconv_name_for(name);
  if (!iconv_name) return windows_1252();
  return open_through_iconv(*iconv_name);
}

}  // namespace text
