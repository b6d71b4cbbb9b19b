/*
 * Checks two separate ways of finding a MIME type: from the first bytes of the content, and from
 * the extension of a file name. Both answer kMimeOther when nothing matches.
 */
#include "handsetlink/mime_type.h"

#include <gtest/gtest.h>

#include <vector>

#include "handsetlink/handset_link.h"

namespace handsetlink {
namespace {

TEST(MimeType, ContentNamesTheType) {
  struct Case {
    const char* what;
    std::vector<std::uint8_t> head;
    std::u16string_view type;
  };
  // The tag alone is not enough for MIDI: the length field must be there and be 6, so 7 or a
  // header cut after four bytes gives kMimeOther. For the ringing tone, 0x4A and 0x4B both pass,
  // but not after a count of 0.
  const Case cases[] = {
      {"MIDI header", {'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 1}, kMimeMidi},
      {"MIDI header of a wrong length", {'M', 'T', 'h', 'd', 0, 0, 0, 7}, kMimeOther},
      {"short MIDI header", {'M', 'T', 'h', 'd'}, kMimeOther},
      {"OTA ringing tone", {0x02, 0x4A, 0x3A}, kMimeOtaRingtone},
      {"OTA with the low bit set", {0x01, 0x4B}, kMimeOtaRingtone},
      {"OTA count 0", {0x00, 0x4A}, kMimeOther},
      {"another Smart Messaging command", {0x02, 0x0A}, kMimeOther},
      {"JPEG", {0xFF, 0xD8, 0xFF, 0xE0}, kMimeOther},
      {"empty", {}, kMimeOther},
  };
  for (const Case& c : cases)
    EXPECT_EQ(MimeTypeOfContent(c.head), c.type) << c.what;
}

TEST(MimeType, ExtensionNamesTheTypeWhenContentIsUnknown) {
  EXPECT_EQ(MimeTypeOfName(u"Ring.MID"), kMimeMidi);
  EXPECT_EQ(MimeTypeOfName(u"a.midi"), kMimeMidi);
  EXPECT_EQ(MimeTypeOfName(u"tone.ott"), kMimeOtaRingtone);
  EXPECT_EQ(MimeTypeOfName(u"tone.OTA"), kMimeOtaRingtone);
  EXPECT_EQ(MimeTypeOfName(u"picture.jpg"), kMimeOther);
  // A name needs something before the dot, and a dot at all.
  EXPECT_EQ(MimeTypeOfName(u".mid"), kMimeOther);
  EXPECT_EQ(MimeTypeOfName(u"mid"), kMimeOther);
}

}  // namespace
}  // namespace handsetlink
