/*
 * Shows the phone functions' messages in Qt message boxes and holds the built-in texts of their
 * numbered strings. Each box is modal, so a call returns only once the user has answered, and the
 * question boxes turn the button pressed into a PhoneAnswer. PhoneServices::String falls back on
 * the texts here when the host sets no text function.
 */
#include "ringsmith/phone/phone_services.h"

#include <QMessageBox>

namespace ringsmith::phone {

namespace {
// Captions the boxes here except AskYesNoCancel's, whose caller passes its own.
const QString kProduct = QStringLiteral("Ringsmith Studio");
}

void DialogPhonePrompts::Warning(QWidget* parent, const QString& text) {
  QMessageBox::warning(parent, kProduct, text);
}

void DialogPhonePrompts::Information(QWidget* parent, const QString& text) {
  QMessageBox::information(parent, kProduct, text);
}

PhoneAnswer DialogPhonePrompts::AskYesNo(QWidget* parent, const QString& text) {
  // Any result other than Yes becomes no, so an upload question that is not clearly accepted does
  // not go ahead.
  return QMessageBox::question(parent, kProduct, text, QMessageBox::Yes | QMessageBox::No) ==
                 QMessageBox::Yes
             ? PhoneAnswer::yes
             : PhoneAnswer::no;
}

PhoneAnswer DialogPhonePrompts::AskYesNoCancel(QWidget* parent, const QString& text,
                                               const QString& caption) {
  switch (QMessageBox::question(parent, caption, text,
                                QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel)) {
    case QMessageBox::Yes:
      return PhoneAnswer::yes;
    case QMessageBox::No:
      return PhoneAnswer::no;
    // Takes Cancel and also closing the box with Escape, which Qt reports as the Cancel button.
    default:
      return PhoneAnswer::cancel;
  }
}

QString DefaultPhoneString(int id) {
  switch (id) {
    case 297:
      return QStringLiteral(
          "No phone was found. Check that the phone is connected and switched on.\r\n\r\n"
          "Would you like to change the phone connection settings?");
    case 317:
      return QStringLiteral("The ringtone could not be read from the phone.");
    case 319:
      return QStringLiteral("Not enough memory to prepare the upload.");
    case 320:
      return QStringLiteral("The ringtone could not be prepared for the upload.");
    case 321:
      return QStringLiteral("This document cannot be saved for the upload.");
    case 325:
      return QStringLiteral("A file of this name is already on the phone. Replace it?");
    case 347:
      return QStringLiteral("The size of the ringtone could not be measured.");
    case 348:
      // The 14 KB named here repeats the limit in NeedsSizeQuestion; the two must change together.
      return QStringLiteral(
          "This ringtone is larger than 14 KB; many phones cannot play files that large. "
          "Upload it anyway?");
    case 349:
      return QStringLiteral("The ringtone is now on the phone.");
    case 357:
      return QStringLiteral("The phone connection settings could not be shown.");
    case 397:
      return QStringLiteral("Import from Phone");
    case 398:
      return QStringLiteral("Upload to Phone");
    case 399:
      return QStringLiteral("ringtone.mid");
    case 402:
      return QStringLiteral(
          "The phone connection component could not be created; phone functions are not "
          "available.");
    case 403:
      return QStringLiteral("The phone connection component could not be started.");
    default:
      // An id without a case gives a visible placeholder instead of an empty text: 500 becomes
      // "(string 500)".
      return QStringLiteral("(string %1)").arg(id);
  }
}

}  // namespace ringsmith::phone
