/*
 * Moves the frame's settings between the registry and FrameSettings. Loading treats each value on
 * its own, so a missing one falls back without affecting the others. Saving attempts every write
 * even after a failure, gathers the results in one flag and commits them as a batch at the end.
 * Both directions share the value names below, so renaming one loses what users have stored under
 * it.
 */
#include "ringsmith/shell/frame_settings.h"

#include <system_error>

#include "platform/registry/registry.h"
#include "ringsmith/shell/app_identity.h"

namespace ringsmith::shell {

namespace {

constexpr std::string_view kProfilePath = "Phone Profile Path";
constexpr std::string_view kUndoHistorySize = "Undo History Size";
constexpr std::string_view kLastDockWidth = "Last Dock Width";
constexpr std::string_view kAlreadyRun = "Already Run";
constexpr std::string_view kPolyMode = "Poly Mode";
constexpr std::string_view kMaxPoly = "Max Poly";
constexpr std::string_view kEnableProfile = "Enable Profile";
constexpr std::string_view kUseGmMapping = "Use GM Mapping";
constexpr std::string_view kPreviewNote = "Preview Note";
constexpr std::string_view kLimitPolyphony = "Limit Polyphony";
constexpr std::string_view kSplitterDepth = "Splitter Depth";
constexpr std::string_view kDeviceNumber = "Selected MIDI Device Number";
constexpr std::string_view kDeviceLabel = "Selected MIDI Device Label";
constexpr std::string_view kInitialDocumentPath = "Initial Document Path";

constexpr std::size_t kMaxProfilePath = 260;
constexpr std::size_t kMaxDeviceLabel = 1024;

// The registry holds unsigned numbers; a width of -1 is stored as 0xFFFFFFFF and comes back here
// as -1.
std::int32_t Signed(std::uint32_t value) {
  return static_cast<std::int32_t>(value);
}

bool IsFile(const std::filesystem::path& path) {
  std::error_code error;
  return !path.empty() && std::filesystem::is_regular_file(path, error);
}

}  // namespace

bool LoadFrameSettings(FrameSettings* settings, const std::filesystem::path& default_profile) {
  registry::Key key;
  if (com::failed(registry::Key::create(registry::Root::CurrentUser, kApplicationKey, key))) {
    return false;
  }
  std::filesystem::path profile;
  // A path of 260 characters or more counts as missing; 259 is the longest accepted.
  if (auto stored = key.query_string(kProfilePath); stored && stored->size() < kMaxProfilePath) {
    profile = *stored;
  }
  // The stored path must name an existing file, while the default is taken without that check.
  settings->profile_path = IsFile(profile) ? profile : default_profile;

  if (auto v = key.query_dword(kUndoHistorySize)) settings->undo_history_size = *v;
  if (auto v = key.query_dword(kLastDockWidth)) settings->last_dock_width = Signed(*v);
  // Only the presence of the number counts, so a stored 0 also means that the program has run
  // before.
  settings->first_run = !key.query_dword(kAlreadyRun).has_value();

  const std::uint32_t poly_mode = key.query_dword(kPolyMode).value_or(1);
  if (auto v = key.query_dword(kMaxPoly)) settings->max_poly = Signed(*v);
  // "Poly Mode" matters only while "Enable Profile" is missing: a mode of 1, or none stored, turns
  // the profile on and any other mode turns it off. Once "Enable Profile" is stored, it decides
  // alone.
  settings->enable_profile = key.query_dword(kEnableProfile).value_or(poly_mode == 1 ? 1 : 0) != 0;
  if (auto v = key.query_dword(kUseGmMapping)) settings->use_gm_mapping = *v != 0;
  if (auto v = key.query_dword(kPreviewNote)) settings->preview_note = *v != 0;
  if (auto v = key.query_dword(kLimitPolyphony)) settings->limit_polyphony = *v != 0;
  if (auto v = key.query_dword(kSplitterDepth)) settings->splitter_depth = Signed(*v);

  // Kept unsigned and optional, so "nothing stored" differs from a stored "none", which
  // SaveFrameSettings writes as 0xFFFFFFFF.
  settings->stored_device_number = key.query_dword(kDeviceNumber);
  std::string label = key.query_string(kDeviceLabel).value_or(std::string());
  // An overlong label is dropped whole, not cut: 1024 characters are kept, 1025 give an empty
  // label.
  if (label.size() > kMaxDeviceLabel) label.clear();
  settings->stored_device_label = std::move(label);
  return true;
}

bool SaveFrameSettings(const FrameSettings& settings, const SettingsAtExit& at_exit) {
  // Written as one: another program reading the settings sees them all or none of them.
  registry::Batch batch(registry::Root::CurrentUser);
  registry::Key key;
  if (com::failed(registry::Key::create(registry::Root::CurrentUser, kApplicationKey, key))) {
    return false;
  }
  bool ok = true;
  // The flag can only go from true to false. The write is the argument and has already run when
  // the flag is tested, so a failure does not skip later writes.
  auto count = [&ok](com::HRESULT hr) { ok = ok && com::succeeded(hr); };
  // Without a document the path stored by an earlier save stays as it is.
  if (!at_exit.document_path.empty()) {
    count(key.set_string(kInitialDocumentPath, at_exit.document_path));
  }
  // The profile path's write does not decide whether the save succeeded.
  key.set_string(kProfilePath, settings.profile_path.string());
  // A negative device number forces an empty label, so no name is left beside a number that means
  // none.
  count(key.set_string(kDeviceLabel, at_exit.device_number < 0 ? "" : at_exit.device_label));
  count(key.set_dword(kDeviceNumber, static_cast<std::uint32_t>(at_exit.device_number)));
  count(key.set_dword(kPreviewNote, settings.preview_note ? 1 : 0));
  count(key.set_dword(kUndoHistorySize, settings.undo_history_size));
  count(key.set_dword(kLastDockWidth, static_cast<std::uint32_t>(settings.last_dock_width)));
  // Makes first_run false at the next load.
  count(key.set_dword(kAlreadyRun, 1));
  count(key.set_dword(kMaxPoly, static_cast<std::uint32_t>(settings.max_poly)));
  count(key.set_dword(kSplitterDepth, static_cast<std::uint32_t>(settings.splitter_depth)));
  count(key.set_dword(kEnableProfile, settings.enable_profile ? 1 : 0));
  count(key.set_dword(kUseGmMapping, settings.use_gm_mapping ? 1 : 0));
  count(key.set_dword(kLimitPolyphony, settings.limit_polyphony ? 1 : 0));
  // Runs even when a write before it failed, and its own failure also makes the answer false.
  count(batch.commit());
  return ok;
}

}  // namespace ringsmith::shell
