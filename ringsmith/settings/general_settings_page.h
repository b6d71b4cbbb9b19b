#pragma once
// CGeneralSettings: the general page of the settings sheet. It shows a copy of the frame's
// playback and editing settings (output device, note preview, undo size, the polyphony options
// that apply while the phone profile is off), keeps its controls' enabling rules, and reads the
// controls back when the user confirms. The page never touches the frame itself.

#include <QWidget>
#include <cstdint>
#include <string>
#include <vector>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;

namespace ringsmith::settings {

// What the page edits, in the frame's terms.
struct GeneralSettingsValues {
  std::vector<std::string> device_names;  // every output device, in device-number order
  int device = -1;                        // the chosen device number; -1 for none
  bool use_device = false;
  bool preview_note = true;
  std::int32_t max_poly = 24;
  bool enable_profile = true;
  bool limit_polyphony = false;
  bool use_gm_mapping = true;
  std::int32_t undo_history_size = 5;
};

class CGeneralSettings final : public QWidget {
  Q_OBJECT

 public:
  // The controls' numbers, as their object names.
  static constexpr int kUseDevice = 1038;
  static constexpr int kDevice = 1004;
  static constexpr int kDeviceLabel = 1039;
  static constexpr int kDeviceNote = 1040;
  static constexpr int kPreviewNote = 1044;
  static constexpr int kUndoHistorySize = 1024;
  static constexpr int kProfileOff = 1035;
  static constexpr int kUseGmMapping = 1036;
  static constexpr int kLimitPolyphony = 1037;
  static constexpr int kMaxPoly = 1022;
  static constexpr int kMaxPolyLabel = 1023;

  CGeneralSettings(const GeneralSettingsValues& values, QWidget* parent = nullptr);

  // The controls as they stand: the device is the list's selection (-1 when the list is empty),
  // the numbers are the edits' texts as signed integers (0 for a text that is no number).
  GeneralSettingsValues Read() const;

 signals:
  void changed();

 private:
  // Use GM Mapping and Limit Polyphony count only while the profile is off, Max Poly only while
  // the polyphony is limited as well, the device list only while a device is used.
  void ApplyEnablingRules();

  std::vector<std::string> device_names_;
  QCheckBox* use_device_ = nullptr;
  QComboBox* device_ = nullptr;
  QLabel* device_label_ = nullptr;
  QLabel* device_note_ = nullptr;
  QCheckBox* preview_note_ = nullptr;
  QLineEdit* undo_size_ = nullptr;
  QCheckBox* profile_off_ = nullptr;
  QCheckBox* gm_mapping_ = nullptr;
  QCheckBox* limit_polyphony_ = nullptr;
  QLineEdit* max_poly_ = nullptr;
  QLabel* max_poly_label_ = nullptr;
};

}  // namespace ringsmith::settings
