#pragma once
// CMaxVolumeDlg: the choices of Maximize Volume, both on when it opens: set every channel's
// volume controller to full (one value 127 at the start, the others removed), and set every
// note's velocity to 127.

#include <QDialog>
#include <cstdint>

class QCheckBox;

namespace ringsmith::editing {

class CMaxVolumeDlg final : public QDialog {
  Q_OBJECT

 public:
  static constexpr int kResetVolumeBox = 1036;
  static constexpr int kVelocityBox = 1045;

  explicit CMaxVolumeDlg(QWidget* parent = nullptr);

  bool reset_volume() const;
  bool set_velocities() const;
  // The command's option bits: 1 resets the channel volume, 2 sets the velocities.
  std::uint32_t option_bits() const;

 private:
  QCheckBox* reset_volume_ = nullptr;
  QCheckBox* velocities_ = nullptr;
};

}  // namespace ringsmith::editing
