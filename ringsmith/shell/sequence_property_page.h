#pragma once
// The sequence property page, shown for "MIDI File" properties: the document sequence's public
// properties (name, copyright notice, file format, ticks per quarter note, time signature and
// the optimised save mode) in one dialog. OK writes only what changed, through the sequence's
// interface, so that every change reaches the sequence's listeners as any other edit does.

#include <QDialog>

#include "platform/com/hresult.h"
#include "tonebase/midi_sequence.h"

class QComboBox;
class QLineEdit;
class QSpinBox;
class QCheckBox;

namespace ringsmith::shell {

class SequencePropertyPage : public QDialog {
 public:
  // Reads the properties; failed() tells whether they could be read.
  SequencePropertyPage(tonebase::IMIDISequence& sequence, QWidget* parent = nullptr);

  bool failed() const { return com::failed(read_result_); }
  // Writes what the user changed; the first failure stops and is answered.
  com::HRESULT Apply();

  QLineEdit* name_edit() const { return name_; }
  QSpinBox* ticks_edit() const { return ticks_; }

 private:
  tonebase::IMIDISequence& sequence_;
  com::HRESULT read_result_ = com::S_OK;
  QLineEdit* name_;
  QLineEdit* copyright_;
  QComboBox* format_;
  QSpinBox* ticks_;
  QSpinBox* numerator_;
  QComboBox* denominator_;
  QCheckBox* optimised_;
  QString old_name_, old_copyright_;
  int old_format_ = 1, old_ticks_ = 480, old_numerator_ = 4, old_denominator_ = 4,
      old_optimised_ = 0;
};

}  // namespace ringsmith::shell
