#pragma once
// The settings pages name each control after its number in the page templates, so that tests
// and the keyboard-navigation checks find it by that number.

#include <QString>

namespace ringsmith::settings {

template <class Widget>
Widget* Numbered(Widget* widget, int number) {
  widget->setObjectName(QString::number(number));
  return widget;
}

}  // namespace ringsmith::settings
