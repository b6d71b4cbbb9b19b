/*
 * Loads a phone's instrument names, drum names and a few general settings from an INI file, then
 * answers lookups from memory. Load registers its keys with IniReader, streams the file through it
 * and replaces the object only after everything has succeeded. Programs with equal names count as
 * one instrument, represented by the lowest number: FindProgramByName finds it, and MapProgram and
 * GetDistinctIndex build on that. References returned by the getters point into the object, so a
 * later successful Load changes what they show.
 */
#include "ringsmith/profiles/phone_profile.h"

#include <algorithm>
#include <new>
#include <utility>

#include "ringsmith/profiles/ini_reader.h"
#include "ringsmith/profiles/read_only_file.h"

namespace ringsmith::profiles {
namespace {

constexpr std::string_view kGeneralSection = "general";
constexpr std::string_view kProgramSection = "program names";
constexpr std::string_view kDrumSection = "drum names";

// The drum keys run one below the note they name: key "34" names note 35.
constexpr int kFirstDrumKey = PhoneProfile::kFirstDrumNote - 1;

constexpr std::size_t kReadChunk = 16 * 1024;

// The getters return references, so an out-of-range request needs a lasting empty string to refer
// to.
const std::string kNoName;

// Names compare exactly, letter case included, and keep the order of their first appearance.
// GetDistinctIndex counts in that same order, so the two must change together.
template <std::size_t N>
std::vector<std::string> DistinctNames(const std::array<std::string, N>& names) {
  std::vector<std::string> distinct;
  for (const std::string& name : names) {
    if (std::find(distinct.begin(), distinct.end(), name) == distinct.end())
      distinct.push_back(name);
  }
  return distinct;
}

}  // namespace

com::HRESULT PhoneProfile::Load(const std::filesystem::path& path) {
  try {
    ReadOnlyFile file;
    const com::HRESULT opened = file.Open(path);
    if (com::failed(opened)) return opened;

    IniReader reader;
    std::array<std::size_t, kProgramCount> program_slots{};
    for (int program = 0; program < kProgramCount; ++program)
      program_slots[program] = reader.Want(kProgramSection, std::to_string(program));
    std::array<std::size_t, kDrumCount> drum_slots{};
    // Index 0 asks for key "34" and index 3 for key "37", which names note 38.
    for (int index = 0; index < kDrumCount; ++index)
      drum_slots[index] = reader.Want(kDrumSection, std::to_string(kFirstDrumKey + index));
    const std::size_t description_slot = reader.Want(kGeneralSection, "description");
    const std::size_t polyphony_slot = reader.Want(kGeneralSection, "mip");
    const std::size_t vibra_slot = reader.Want(kGeneralSection, "vibra");

    std::string chunk(kReadChunk, '\0');
    for (;;) {
      std::size_t count = 0;
      const com::HRESULT read = file.Read(chunk.data(), chunk.size(), &count);
      if (com::failed(read)) return read;
      // A successful read of no bytes is the end of the file. A shorter read than asked for is
      // not, so the loop goes on and feeds just the bytes received.
      if (count == 0) break;
      reader.Feed(std::string_view(chunk.data(), count));
    }
    reader.Finish();

    // Everything is built aside first, so that a failure above leaves this profile untouched.
    PhoneProfile loaded;
    // A missing key gets the placeholder, but a key with an empty value keeps its empty name. All
    // programs without a key thus share one name and map to the first of them.
    for (int program = 0; program < kProgramCount; ++program)
      loaded.program_names_[program] = reader.GetString(program_slots[program], kUnknownInstrument);
    for (int index = 0; index < kDrumCount; ++index)
      loaded.drum_names_[index] = reader.GetString(drum_slots[index], kUnknownDrum);
    loaded.path_ = path;
    loaded.description_ = reader.GetString(description_slot, "");
    // The default covers a missing or empty entry only; text without leading digits gives 0, and
    // no range is enforced here.
    loaded.polyphony_ = reader.GetInt(polyphony_slot, kDefaultPolyphony);
    loaded.vibra_ = reader.GetInt(vibra_slot, kDefaultVibra);
    *this = std::move(loaded);
    return com::S_OK;
  } catch (const std::bad_alloc&) {
    return com::E_OUTOFMEMORY;
  }
}

int PhoneProfile::FindProgramByName(std::string_view name) const {
  for (int program = 0; program < kProgramCount; ++program) {
    if (program_names_[program] == name) return program;
  }
  return -1;
}

int PhoneProfile::MapProgram(int program) const {
  if (program < 0 || program >= kProgramCount) return -1;
  // If programs 4 and 5 share a name, 5 maps to 4. A valid program at least finds itself, so the
  // result is never -1 here and never above the program given.
  return FindProgramByName(program_names_[program]);
}

std::vector<std::string> PhoneProfile::GetDistinctProgramNames() const {
  return DistinctNames(program_names_);
}

std::vector<std::string> PhoneProfile::GetDistinctDrumNames() const {
  return DistinctNames(drum_names_);
}

int PhoneProfile::GetDistinctIndex(int program) const {
  if (program < 0 || program >= kProgramCount) return -1;
  // Counted up to the first program of that name, not up to `program` itself: when a name comes
  // back after other names, counting to `program` would point at one of those others.
  const int first = MapProgram(program);
  // A program is counted only when it is the first of its name. With names A, B, A, C, program 3
  // counts 0, 1 and 3 and returns 2, while program 2 counts only up to 0 and returns 0.
  int distinct = 0;
  for (int earlier = 0; earlier <= first; ++earlier) {
    if (FindProgramByName(program_names_[earlier]) == earlier) ++distinct;
  }
  return distinct - 1;
}

const std::string& PhoneProfile::GetProgramName(int program) const {
  if (program < 0 || program >= kProgramCount) return kNoName;
  return program_names_[program];
}

// Takes a table index, unlike GetDrumNameForNote, which takes the note and subtracts
// kFirstDrumNote: index 3 and note 38 give the same name.
const std::string& PhoneProfile::GetDrumName(int index) const {
  if (index < 0 || index >= kDrumCount) return kNoName;
  return drum_names_[index];
}

const std::string& PhoneProfile::GetDrumNameForNote(int note) const {
  if (note < kFirstDrumNote || note >= kFirstDrumNote + kDrumCount) return kNoName;
  return drum_names_[note - kFirstDrumNote];
}

}  // namespace ringsmith::profiles
