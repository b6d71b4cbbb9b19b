#pragma once
// The message boxes and the splash of the editor behind one small interface, so that every
// warning, question and the About page go through one place: the program shows real dialogs
// owned by the active window, captioned with the product name; tests install prompts of their
// own that record what would have been shown and answer questions as scripted.

#include <QString>

class QWidget;

namespace ringsmith::shell {

class ResourceLibrary;

enum class Answer { ok, cancel, yes, no };

class UserPrompts {
 public:
  virtual ~UserPrompts() = default;

  // Returns when the user has closed the box; caption "Ringsmith Studio" unless given.
  virtual void Warning(const QString& text, const QString& caption = {}) = 0;
  virtual void Information(const QString& text, const QString& caption = {}) = 0;
  // Yes or No (question icon).
  virtual Answer AskYesNo(const QString& text) = 0;
  // Yes, No or Cancel (warning icon), captioned as given.
  virtual Answer AskYesNoCancel(const QString& text, const QString& caption) = 0;
  // Shows the splash page; modal to the program, but does not block the caller.
  virtual void ShowSplash(QWidget* parent, const ResourceLibrary& resources) = 0;
  // The desktop's save dialog starting at path with the file-type filter; the chosen path, or
  // empty when the user cancelled.
  virtual QString AskSavePath(QWidget* parent, const QString& title, const QString& path,
                              const QString& filter) = 0;
};

// The real dialogs.
class DialogPrompts final : public UserPrompts {
 public:
  void Warning(const QString& text, const QString& caption) override;
  void Information(const QString& text, const QString& caption) override;
  Answer AskYesNo(const QString& text) override;
  Answer AskYesNoCancel(const QString& text, const QString& caption) override;
  void ShowSplash(QWidget* parent, const ResourceLibrary& resources) override;
  QString AskSavePath(QWidget* parent, const QString& title, const QString& path,
                      const QString& filter) override;
};

// Routes the platform's message boxes (those the library and the players raise) to prompts
// while the object lives.
class ScopedMessagePresenter {
 public:
  explicit ScopedMessagePresenter(UserPrompts& prompts);
  ~ScopedMessagePresenter();
  ScopedMessagePresenter(const ScopedMessagePresenter&) = delete;
  ScopedMessagePresenter& operator=(const ScopedMessagePresenter&) = delete;
};

}  // namespace ringsmith::shell
