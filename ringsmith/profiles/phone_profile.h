#pragma once
// What one phone model can play, read from its profile file: maximum polyphony, whether it has a
// vibra alert, its instrument name for each of the 128 program numbers and its drum name for each
// percussion note 35 to 81. The main frame holds one current profile; the settings page loads
// others into temporary instances. Programs that share one sound on the phone share a name, and
// the mapping and distinct-name operations rest on that. Texts are bytes in the system's ANSI
// code page, as the file holds them.

#include <array>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "platform/com/hresult.h"

namespace ringsmith::profiles {

class PhoneProfile {
 public:
  static constexpr int kProgramCount = 128;
  static constexpr int kDrumCount = 47;
  static constexpr int kFirstDrumNote = 35;
  static constexpr std::int32_t kDefaultPolyphony = -1;
  static constexpr std::int32_t kDefaultVibra = 1;
  static constexpr std::string_view kUnknownInstrument = "Unknown Instrument";
  static constexpr std::string_view kUnknownDrum = "Unknown Drum";

  // A profile that was never loaded: empty path, description and names, polyphony -1, vibra 1.
  PhoneProfile() = default;

  // Reads the profile file at `path`. Every value the file lacks takes its default ("Unknown
  // Instrument", "Unknown Drum", empty description, polyphony -1, vibra 1); values are read as
  // at most 1023 bytes. On failure nothing changes: STG_E_FILENOTFOUND when no file is there,
  // STG_E_ACCESSDENIED when it may not be read, E_INVALIDARG when it is a folder or another
  // kind of non-regular file, STG_E_READFAULT when reading fails part way, E_OUTOFMEMORY.
  com::HRESULT Load(const std::filesystem::path& path);

  // The lowest program whose name equals `name` byte for byte (letter case counts); -1 when none.
  int FindProgramByName(std::string_view name) const;

  // The lowest program that shares the name of `program`, so never more than `program`; the
  // number that playback sends for a program change. -1 for a program outside 0 to 127.
  int MapProgram(int program) const;

  // The 128 program names in program order, each name only at its first occurrence.
  std::vector<std::string> GetDistinctProgramNames() const;

  // The 47 drum names in note order, each name only at its first occurrence.
  std::vector<std::string> GetDistinctDrumNames() const;

  // Where the name of `program` stands in GetDistinctProgramNames(): the entry to pre-select
  // for it. -1 for a program outside 0 to 127.
  int GetDistinctIndex(int program) const;

  // The "mip" value: how many notes the phone sounds at once; -1 when the file does not say.
  std::int32_t GetPolyphony() const { return polyphony_; }

  // The "vibra" value: non-zero when a ringtone channel may drive the phone's vibra alert.
  std::int32_t GetVibra() const { return vibra_; }

  // The file last loaded; empty before the first successful Load.
  const std::filesystem::path& GetPath() const { return path_; }

  const std::string& GetDescription() const { return description_; }

  // The name of a program 0 to 127; empty for any other number.
  const std::string& GetProgramName(int program) const;

  // The drum name by index 0 to 46, which is note 35 to 81; empty for any other index.
  const std::string& GetDrumName(int index) const;

  // The drum name of a percussion note 35 to 81; empty for any other note.
  const std::string& GetDrumNameForNote(int note) const;

 private:
  std::int32_t polyphony_ = kDefaultPolyphony;
  std::int32_t vibra_ = kDefaultVibra;
  std::filesystem::path path_;
  std::string description_;
  std::array<std::string, kProgramCount> program_names_;
  std::array<std::string, kDrumCount> drum_names_;
};

}  // namespace ringsmith::profiles
