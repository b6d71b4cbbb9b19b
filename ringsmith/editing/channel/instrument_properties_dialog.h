#pragma once
// CInstrumentPropertiesDlg: the kind, instrument, channel and SP-MIDI priority of one channel,
// for a new channel or for an existing document window. The instrument is chosen in a list of
// the names the editor shows (the phone profile's or General MIDI's) or in the General MIDI
// program combo, which follow each other; the channel among those without a window; the
// priority among 1 to (channels with a window) + 1. The controls that do not apply to the chosen
// kind are disabled as the choices change. OK stores the choices in properties(); Cancel leaves
// them as they came.

#include <QDialog>
#include <QIcon>
#include <QString>
#include <functional>

#include "ringsmith/editing/channel/instrument_properties.h"
#include "ringsmith/profiles/instrument_names.h"
#include "ringsmith/profiles/phone_profile.h"

class QAbstractButton;
class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QTreeWidget;

namespace ringsmith::editing {

// Where the dialog's instrument names come from, and the way to the phone profile settings.
struct InstrumentNameSource {
  // The frame's current profile: read again after the profile settings closed.
  const profiles::PhoneProfile* profile = nullptr;
  std::function<profiles::NameSettings()> settings;
  QString list_header;  // the list's column title
  QIcon row_icon;
  // Opens the settings at the phone profile page and returns when they closed; unset disables
  // the profile button.
  std::function<void()> open_profile_settings;
};

class CInstrumentPropertiesDlg final : public QDialog {
  Q_OBJECT

 public:
  static constexpr int kProgramCombo = 201;
  static constexpr int kChannelCombo = 218;
  static constexpr int kPriorityCombo = 224;
  static constexpr int kSpMidiCheck = 225;
  static constexpr int kInstrumentList = 1009;
  static constexpr int kProfileButton = 1014;
  static constexpr int kMipField = 1017;
  static constexpr int kMelodicButton = 1025;
  static constexpr int kPercussionButton = 1026;
  static constexpr int kVibraButton = 1027;

  CInstrumentPropertiesDlg(const InstrumentProperties& properties, InstrumentNameSource names,
                           QWidget* parent = nullptr);

  // The choices once accepted; as given before.
  const InstrumentProperties& properties() const { return properties_; }

  void accept() override;

 private:
  QWidget* BuildKindBox();
  QWidget* BuildInstrumentBox();
  QWidget* BuildChannelBox();
  void FillList(int program);
  void FillChannels();
  void FillPriorities();
  void UpdateEnabling();
  void OnProgramChosen(int program);
  void OnRowChosen();
  void OpenProfileSettings();
  profiles::NameSettings NameSettings() const;
  const profiles::PhoneProfile& Profile() const;

  InstrumentProperties properties_;
  InstrumentNameSource names_;
  // While set, selection changes come from the dialog itself, not from the user.
  bool syncing_ = false;
  bool priority_chosen_ = false;

  QRadioButton* melodic_ = nullptr;
  QRadioButton* percussion_ = nullptr;
  QRadioButton* vibra_ = nullptr;
  QLabel* list_label_ = nullptr;
  QTreeWidget* list_ = nullptr;
  QLabel* program_label_ = nullptr;
  QComboBox* program_ = nullptr;
  QPushButton* profile_button_ = nullptr;
  QComboBox* channel_ = nullptr;
  QCheckBox* sp_midi_ = nullptr;
  QComboBox* priority_ = nullptr;
  QLineEdit* mip_ = nullptr;
};

}  // namespace ringsmith::editing
