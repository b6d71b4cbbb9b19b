#pragma once
// The MIME type of a phone file, from its first bytes when they are known and else from its
// name: phones and gammu report none that a ringtone editor can rely on.

#include <cstdint>
#include <span>
#include <string_view>

namespace handsetlink {

inline constexpr char16_t kMimeDirectory[] = u"inode/directory";
inline constexpr char16_t kMimeOther[] = u"application/octet-stream";

// How many leading bytes MimeTypeOfContent looks at.
inline constexpr std::size_t kMimeSniffLength = 16;

// "audio/midi" for a Standard MIDI File ("MThd" header of length 6), the OTA ringtone type for a
// Smart Messaging ringing tone (a command count, then the ringing-tone programming command),
// kMimeOther for anything else. head: the file's first bytes (fewer for a short file).
std::u16string_view MimeTypeOfContent(std::span<const std::uint8_t> head);

// From the extension, case-insensitive: ".mid", ".midi", ".smf", ".kar" give "audio/midi";
// ".ott", ".ota", ".rng" the OTA ringtone type; anything else kMimeOther.
std::u16string_view MimeTypeOfName(std::u16string_view name);

}  // namespace handsetlink
