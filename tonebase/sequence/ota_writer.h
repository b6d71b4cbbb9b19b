#pragma once
// Building OTA ringtone bit streams from songs of patterns: the counterpart of ota_import.h.
// The project makes its sample ringtones, its test inputs and its fuzzing seeds with it, so
// that no ringtone from elsewhere is needed. It writes what it is given without judging it:
// a caller may build malformed streams on purpose with OtaBitWriter.

#include <cstdint>
#include <string>
#include <vector>

namespace tonebase {

// Bits into bytes, most significant bit first; the last byte is padded with zeros.
class OtaBitWriter {
 public:
  // Appends the low `bits` bits of value (1 to 32), most significant first.
  void Put(std::uint32_t value, unsigned bits);
  // Pads with zeros to the next byte boundary.
  void Align();
  std::vector<std::uint8_t> bytes() const { return bytes_; }

 private:
  std::vector<std::uint8_t> bytes_;
  unsigned used_ = 8;  // bits used in the last byte
};

struct OtaInstruction {
  std::uint8_t code = 0;
  std::uint8_t value = 0;      // note value, scale, style, tempo or volume
  std::uint8_t duration = 0;   // notes: 0 whole to 7 128th
  std::uint8_t specifier = 0;  // notes: 0 none, 1 dotted, 2 double dotted, 3 two thirds

  static OtaInstruction Note(std::uint8_t value, std::uint8_t duration,
                             std::uint8_t specifier = 0) {
    return {1, value, duration, specifier};
  }
  static OtaInstruction Pause(std::uint8_t duration, std::uint8_t specifier = 0) {
    return Note(0, duration, specifier);
  }
  static OtaInstruction Scale(std::uint8_t value) { return {2, value, 0, 0}; }
  static OtaInstruction Style(std::uint8_t value) { return {3, value, 0, 0}; }
  static OtaInstruction Tempo(std::uint8_t value) { return {4, value, 0, 0}; }
  static OtaInstruction Volume(std::uint8_t value) { return {5, value, 0, 0}; }
};

// A pattern with no instructions repeats what its slot received before.
struct OtaPattern {
  std::uint8_t slot = 0;                     // 0 to 3 (A to D)
  std::uint8_t loop = 0;                     // 0 to 15: played loop + 1 times
  std::vector<OtaInstruction> instructions;  // at most 255
};

struct OtaSong {
  bool basic = true;                 // a basic song has a title; a temporary song has none
  std::u16string title;              // at most 15 characters
  std::vector<OtaPattern> patterns;  // at most 255
};

// One command block (ringing-tone programming, Unicode when asked, a sound part per song),
// then the closing zero count. Title characters take 16 bits with unicode, else their low 8.
std::vector<std::uint8_t> WriteOtaRingtone(const std::vector<OtaSong>& songs, bool unicode = false);
// The song's parts without the command block around them (the Smart Messaging sound part).
void WriteOtaSong(OtaBitWriter& out, const OtaSong& song, bool unicode);

}  // namespace tonebase
