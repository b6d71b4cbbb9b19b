#pragma once
// What the phone dialog and commands need from the editor around them: the phone component
// (null when it could not be created), the message boxes, the numbered strings, a way to make a
// scratch sequence and the way to the connection-settings command. The main frame fills one of
// these; tests fill it with scripted prompts.

#include <QString>
#include <functional>

#include "platform/com/com_ptr.h"
#include "platform/com/hresult.h"

class QWidget;

namespace handsetlink {
struct IHandsetLink;
}
namespace tonebase {
struct IMIDISequence;
}

namespace ringsmith::phone {

enum class PhoneAnswer { yes, no, cancel };

// Boxes captioned "Ringsmith Studio" unless a caption is given, owned by parent.
class PhonePrompts {
 public:
  virtual ~PhonePrompts() = default;
  virtual void Warning(QWidget* parent, const QString& text) = 0;
  virtual void Information(QWidget* parent, const QString& text) = 0;
  // Question icon; Yes or No.
  virtual PhoneAnswer AskYesNo(QWidget* parent, const QString& text) = 0;
  // Question icon; Yes, No or Cancel.
  virtual PhoneAnswer AskYesNoCancel(QWidget* parent, const QString& text,
                                     const QString& caption) = 0;
};

// The real message boxes.
class DialogPhonePrompts final : public PhonePrompts {
 public:
  void Warning(QWidget* parent, const QString& text) override;
  void Information(QWidget* parent, const QString& text) override;
  PhoneAnswer AskYesNo(QWidget* parent, const QString& text) override;
  PhoneAnswer AskYesNoCancel(QWidget* parent, const QString& text, const QString& caption) override;
};

// The texts of the numbered strings these commands use, for a host without a resource library.
QString DefaultPhoneString(int id);

struct PhoneServices {
  handsetlink::IHandsetLink* link = nullptr;
  PhonePrompts* prompts = nullptr;
  // The text of string resource id; DefaultPhoneString when empty.
  std::function<QString(int id)> text;
  // Asks the main frame for the connection-settings command (posted, not run at once).
  std::function<void()> request_connection_settings;
  // A new MIDISequence; by class identifier through the component runtime when empty.
  std::function<com::HRESULT(com::ComPtr<tonebase::IMIDISequence>*)> create_sequence;

  QString String(int id) const { return text ? text(id) : DefaultPhoneString(id); }
};

}  // namespace ringsmith::phone
