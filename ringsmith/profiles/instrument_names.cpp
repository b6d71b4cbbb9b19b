/*
 * Answers each question from the phone profile or from the built-in tables, as UsesProfileNames
 * decides anew on every call. Nothing is remembered between calls, so ProgramForChoice must get
 * the same profile and settings as the GetProgramChoices call that filled the list; otherwise the
 * name is searched in the wrong table.
 */
#include "ringsmith/profiles/instrument_names.h"

#include <algorithm>

#include "ringsmith/profiles/general_midi.h"

namespace ringsmith::profiles {

com::HRESULT GetInstrumentName(const PhoneProfile& profile, NameSettings settings, int program,
                               std::string* name) {
  if (name == nullptr) return com::E_POINTER;
  if (program < 0 || program >= PhoneProfile::kProgramCount) return com::E_INVALIDARG;
  if (UsesProfileNames(settings))
    *name = profile.GetProgramName(program);
  else
    *name = general_midi::ProgramName(program);
  return com::S_OK;
}

std::vector<std::string> GetGridDrumNames(const PhoneProfile& profile, NameSettings settings) {
  std::vector<std::string> names;
  names.reserve(PhoneProfile::kDrumCount);
  // The same index fits both sources, because each starts at note 35.
  for (int index = 0; index < PhoneProfile::kDrumCount; ++index) {
    if (UsesProfileNames(settings))
      names.emplace_back(profile.GetDrumName(index));
    else
      names.emplace_back(general_midi::PercussionNames()[static_cast<std::size_t>(index)]);
  }
  return names;
}

ProgramChoices GetProgramChoices(const PhoneProfile& profile, NameSettings settings,
                                 int current_program) {
  ProgramChoices choices;
  if (UsesProfileNames(settings)) {
    choices.names = profile.GetDistinctProgramNames();
    // The profile's list merges equal names, so this is a position in the list, not a program
    // number. If programs 0 and 1 share a name and 2 has another, program 2 selects entry 1.
    choices.selected = profile.GetDistinctIndex(current_program);
  } else {
    const auto& builtin = general_midi::ProgramNames();
    choices.names.assign(builtin.begin(), builtin.end());
    const bool valid = current_program >= 0 && current_program < general_midi::kProgramCount;
    choices.selected = valid ? current_program : -1;
  }
  return choices;
}

int ProgramForChoice(const PhoneProfile& profile, NameSettings settings, std::string_view name) {
  // When several programs share the name, the lowest of them is returned.
  if (UsesProfileNames(settings)) return profile.FindProgramByName(name);
  const auto& builtin = general_midi::ProgramNames();
  const auto found = std::find(builtin.begin(), builtin.end(), name);
  return found == builtin.end() ? -1 : static_cast<int>(found - builtin.begin());
}

}  // namespace ringsmith::profiles
