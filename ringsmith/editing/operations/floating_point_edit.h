#pragma once
// CFloatingPointEditCtrl: a one-line field for a non-negative decimal number. It takes digits
// and at most one decimal point, from the keyboard and from the clipboard alike, and refuses
// everything else; a point typed while the text has one outside the selection is refused too.
// Reading an empty field (or a lone point) fails and leaves the caller's value as it was.

#include <QLineEdit>
#include <optional>

namespace ringsmith::editing {

class CFloatingPointEditCtrl final : public QLineEdit {
  Q_OBJECT

 public:
  explicit CFloatingPointEditCtrl(QWidget* parent = nullptr);

  // The text as a number; nullopt when it holds none.
  std::optional<double> Value() const;
  // Shows value the way printf's "%g" writes it.
  void SetValue(double value);
};

}  // namespace ringsmith::editing
