#pragma once
// The numbers of the resource library's strings that the frame itself shows. Every user-visible
// text of the editor, except a few fixed messages, is one of these numbers; the wording lives in
// the resource library and may change, the numbers may not.

namespace ringsmith::shell::ids {

inline constexpr int kAppTitle = 128;  // frame title suffix, save prompt caption
inline constexpr int kSinkDisconnectFailed = 304;
inline constexpr int kCannotStart = 306;
inline constexpr int kSidePaneControlMissing = 309;
inline constexpr int kPropertiesFailed = 322;
inline constexpr int kNoChannelFits1 = 326;  // 326, 327 and 328 make one text
inline constexpr int kNoChannelFits2 = 327;
inline constexpr int kNoChannelFits3 = 328;
inline constexpr int kAskFirstDevice = 329;
inline constexpr int kDeviceUnknown = 330;
inline constexpr int kPlayFailed = 350;
inline constexpr int kNoDevice = 351;
inline constexpr int kOpenFailed = 353;
inline constexpr int kSidePaneFailed = 355;
inline constexpr int kMidiErrorCaption = 371;  // followed by the call's name
inline constexpr int kMidiErrorAdvice = 372;
inline constexpr int kEndOfPlayback = 374;
inline constexpr int kPercussion = 375;
inline constexpr int kVibraAlert = 376;
inline constexpr int kSettingsNotSaved = 377;
inline constexpr int kSidePaneTitle = 378;
inline constexpr int kBeats = 380;  // unit after the position in quarter notes
inline constexpr int kPolyphony = 382;
inline constexpr int kProfile = 383;
inline constexpr int kProfileOff = 384;
inline constexpr int kUnknownWindow = 385;
inline constexpr int kUntitled = 386;
inline constexpr int kSequenceNotCreated = 388;
inline constexpr int kSinkNotConnected = 389;
inline constexpr int kUntitledSave = 392;           // the save prompt's name for no file
inline constexpr int kSaveChanges = 393;            // "Save changes to" name "?"
inline constexpr int kFileNotFound = 408;           // formatted with the path
inline constexpr int kSaveFailed = 409;  // formatted with the path and the reason
inline constexpr int kPhoneComponentMissing = 402;  // formatted with the result code
inline constexpr int kPhoneStartFailed = 403;
inline constexpr int kIdle = 0xE001;  // the status bar's idle text

}  // namespace ringsmith::shell::ids
