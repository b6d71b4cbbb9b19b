#pragma once
// How the tool finds the phone profile a user names: by path, or by its display name among the
// shipped and the user's profiles (letter case aside), as `ringtone profiles` lists them. A file
// that is not a profile (no [general], [program names] or [drum names] section, or not text) is
// refused, so that a mistyped path never plays a ringtone through a profile of defaults.

#include <filesystem>
#include <string>
#include <vector>

#include "platform/com/hresult.h"
#include "ringsmith/profiles/phone_profile.h"

namespace ringtone {

// The shipped profiles, then the user's; empty when the folders cannot be found.
std::vector<std::filesystem::path> ListAllProfiles();

// Whether the file reads as a phone profile; *why says what it is instead.
bool IsProfileFile(const std::filesystem::path& path, std::string* why);

// Loads the profile named by name_or_path into *profile. *message, on failure: "no phone profile
// named 'X' (ringtone profiles lists them)", "'x.mid' is not a phone profile (...)".
com::HRESULT LoadNamedProfile(const std::string& name_or_path,
                              ringsmith::profiles::PhoneProfile* profile, std::string* message);

}  // namespace ringtone
