#include "ringsmith/editing/operations/floating_point_edit.h"

#include <QRegularExpression>
#include <QRegularExpressionValidator>

namespace ringsmith::editing {

CFloatingPointEditCtrl::CFloatingPointEditCtrl(QWidget* parent) : QLineEdit(parent) {
  // The validator sees every change, typed or pasted: an edit that would leave anything but
  // digits with one point is not made.
  setValidator(new QRegularExpressionValidator(
      QRegularExpression(QStringLiteral("[0-9]*\\.?[0-9]*")), this));
  setMaxLength(32);
}

std::optional<double> CFloatingPointEditCtrl::Value() const {
  bool ok = false;
  const double value = text().toDouble(&ok);
  if (!ok) return std::nullopt;
  return value;
}

void CFloatingPointEditCtrl::SetValue(double value) {
  setText(QString::asprintf("%g", value));
}

}  // namespace ringsmith::editing
