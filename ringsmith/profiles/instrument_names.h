#pragma once
// The instrument and drum names the editor shows, and the program numbers it sends: the phone
// profile's, or the built-in General MIDI ones. The built-in tables serve when Enable Profile is
// off and Use GM Mapping is on; the profile serves otherwise, and then playback also sends every
// program change through the profile's mapping. These functions keep that rule in one place for
// the main frame, the document windows, the channel dialogs and the player.

#include <string>
#include <string_view>
#include <vector>

#include "platform/com/hresult.h"
#include "ringsmith/profiles/phone_profile.h"

namespace ringsmith::profiles {

// The two settings that choose where names come from.
struct NameSettings {
  bool enable_profile = true;
  bool use_gm_mapping = true;
};

// True when the profile's names are shown and its program mapping applies to playback; false
// when the built-in General MIDI names are shown and programs are sent as they are.
constexpr bool UsesProfileNames(NameSettings settings) {
  return settings.enable_profile || !settings.use_gm_mapping;
}

// The instrument name of `program` from the chosen table. E_INVALIDARG for a program outside 0
// to 127, E_POINTER without `name`.
com::HRESULT GetInstrumentName(const PhoneProfile& profile, NameSettings settings, int program,
                               std::string* name);

// The drum names of notes 35 to 81 from the chosen table, in note order (47 names): what the
// editing grid of every document window is given.
std::vector<std::string> GetGridDrumNames(const PhoneProfile& profile, NameSettings settings);

// What a program-change dialog offers.
struct ProgramChoices {
  std::vector<std::string> names;  // the profile's distinct names, or the 128 built-in names
  int selected = -1;               // the entry of the current program; -1 when it has none
};

// The choices, with the entry of `current_program` selected.
ProgramChoices GetProgramChoices(const PhoneProfile& profile, NameSettings settings,
                                 int current_program);

// The program number for a name chosen from GetProgramChoices(), looked up in the table the
// choices came from; -1 when no program has that name (the dialog refuses it).
int ProgramForChoice(const PhoneProfile& profile, NameSettings settings, std::string_view name);

}  // namespace ringsmith::profiles
