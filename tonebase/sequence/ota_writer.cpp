/*
 * Writes ringtones as a bit stream, with the field widths and part order that the parser in
 * ota_import.cpp reads. WriteOtaRingtone puts the command count and leading parts, has
 * WriteOtaSong append each song to the same OtaBitWriter, and closes with a zero count. Parts must
 * end with Align(), because the reader skips to a byte boundary after each one.
 */
#include "tonebase/sequence/ota_writer.h"

namespace tonebase {

void OtaBitWriter::Put(std::uint32_t value, unsigned bits) {
  for (unsigned i = bits; i-- > 0;) {
    // A byte is added only when a bit needs it, so used_ == 8 means that none is open, as at the
    // start. Put(5, 3) on an empty writer gives 0xA0.
    if (used_ == 8) {
      bytes_.push_back(0);
      used_ = 0;
    }
    if ((value >> i) & 1u) bytes_.back() |= static_cast<std::uint8_t>(0x80u >> used_);
    ++used_;
  }
}

void OtaBitWriter::Align() {
  // The open byte already holds zeros in its unused bits, so closing it is enough, and repeated
  // calls add nothing.
  used_ = 8;
}

void WriteOtaSong(OtaBitWriter& out, const OtaSong& song, bool unicode) {
  out.Put(0x1D, 7);
  out.Put(song.basic ? 1 : 2, 3);
  if (song.basic) {
    out.Put(static_cast<std::uint32_t>(song.title.size()), 4);
    for (char16_t c : song.title)
      out.Put(c, unicode ? 16 : 8);
  }
  out.Put(static_cast<std::uint32_t>(song.patterns.size()), 8);
  for (const OtaPattern& pattern : song.patterns) {
    out.Put(0, 3);
    out.Put(pattern.slot, 2);
    out.Put(pattern.loop, 4);
    // A count of 0 makes the reader replay the slot.
    out.Put(static_cast<std::uint32_t>(pattern.instructions.size()), 8);
    for (const OtaInstruction& i : pattern.instructions) {
      out.Put(i.code, 3);
      switch (i.code) {
        case 1:
          out.Put(i.value, 4);
          out.Put(i.duration, 3);
          out.Put(i.specifier, 2);
          break;
        case 2:
        case 3:
          out.Put(i.value, 2);
          break;
        case 4:
          out.Put(i.value, 5);
          break;
        case 5:
          out.Put(i.value, 4);
          break;
        default:
          break;
      }
    }
  }
  out.Align();
}

std::vector<std::uint8_t> WriteOtaRingtone(const std::vector<OtaSong>& songs, bool unicode) {
  OtaBitWriter out;
  // The count covers the programming part, the optional Unicode part and one part per song: two
  // songs with Unicode make 4.
  out.Put(static_cast<std::uint32_t>(1 + (unicode ? 1 : 0) + songs.size()), 8);
  out.Put(0x25, 7);
  out.Align();
  if (unicode) {
    out.Put(0x22, 7);
    out.Align();
  }
  for (const OtaSong& song : songs)
    WriteOtaSong(out, song, unicode);
  out.Put(0, 8);
  return out.bytes();
}

}  // namespace tonebase
