#pragma once
// CProgramChangeDlg: chooses the instrument of one program change. The combo offers the names
// the editor shows (the phone profile's distinct names, or the 128 General MIDI names) with the
// current program's entry selected; OK answers the program of the chosen name, looked up in the
// table the names came from, and stays open (after the refusal callback) when the choice names
// no program 0 to 127.

#include <QDialog>
#include <functional>

#include "ringsmith/profiles/instrument_names.h"
#include "ringsmith/profiles/phone_profile.h"

class QComboBox;

namespace ringsmith::editing {

class CProgramChangeDlg final : public QDialog {
  Q_OBJECT

 public:
  static constexpr int kProgramCombo = 201;

  // profile: read while the dialog lives; program: the current program 0 to 127 (another number
  // selects nothing); refused: shows why OK was not taken (the dialog stays open).
  CProgramChangeDlg(const profiles::PhoneProfile& profile, profiles::NameSettings names,
                    int program, std::function<void()> refused, QWidget* parent = nullptr);

  // The chosen program 0 to 127 once the dialog was accepted; the current one before.
  int program() const { return program_; }
  QComboBox& combo() { return *combo_; }

  void accept() override;

 private:
  const profiles::PhoneProfile& profile_;
  profiles::NameSettings names_;
  std::function<void()> refused_;
  int program_;
  QComboBox* combo_ = nullptr;
};

}  // namespace ringsmith::editing
