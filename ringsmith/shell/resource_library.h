#pragma once
// The resource library: the numbered strings, menus, accelerators, toolbar layout, icons and the
// splash page of the editor, in one Qt binary resource file beside the program. The program loads
// it once at start; when it is missing every lookup answers empty, and the program runs on
// without those texts, menus and images. Numbers are the contract; wording lives in the file.

#include <QByteArray>
#include <QHash>
#include <QJsonArray>
#include <QJsonObject>
#include <QString>

namespace ringsmith::shell {

class ResourceLibrary {
 public:
  ResourceLibrary() = default;
  // Unregisters the file when it was loaded.
  ~ResourceLibrary();
  ResourceLibrary(const ResourceLibrary&) = delete;
  ResourceLibrary& operator=(const ResourceLibrary&) = delete;

  // Loads RingsmithResEn.rcc from folder. False (and nothing loaded) when the file is missing
  // or is no resource file of ours (it must hold the string table).
  bool Load(const QString& folder);
  bool IsLoaded() const { return !root_.isEmpty(); }
  // The full path of the loaded file; empty when none is loaded.
  const QString& path() const { return path_; }

  // The string of that number; empty when it (or the library) is missing.
  QString String(int id) const;
  // The menu of that number: an array of top-level menus, each {"title", "items": [...]}; an
  // item is {"id", "text", "shortcut"?}, {"separator": true} or {"recent": true}. Empty when
  // missing.
  QJsonArray Menu(int id) const;
  // The extra accelerators of table `id` (keys without a menu item): [{"key", "id"}].
  QJsonArray Accelerators(int id) const;
  // The toolbar of that number: command ids in order, 0 for a separator.
  QJsonArray Toolbar(int id) const;
  // The icon of a command: its theme name and the file of our own drawing, empty when none.
  QString IconThemeName(unsigned command) const;
  QString IconFile(unsigned command) const;

  // A file of the library by its name inside it ("splash/index.html"), as a resource path that
  // Qt's file classes read (":/..."); empty when missing.
  QString ResourcePath(const QString& name) const;
  QByteArray Data(const QString& name) const;

 private:
  QJsonArray Section(const char* section, int id) const;
  QJsonObject Icon(unsigned command) const;

  QString path_;
  QString root_;  // the resource tree's mount point, e.g. "/RingsmithResEn1"
  QHash<int, QString> strings_;
  QJsonObject layout_;  // menus, accelerators, toolbars and icons
};

// Parses "128", "0xE100" and other numbers of the resource files; -1 when not a number.
long long ParseResourceNumber(const QString& text);

}  // namespace ringsmith::shell
