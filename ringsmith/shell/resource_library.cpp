/*
 * Mounts a Qt resource file and serves its texts, menu, accelerator and toolbar descriptions,
 * icons and raw files by number or name. Load() comes first: it copies the strings into a table
 * and keeps the layout as JSON, which Section() and Icon() search on each call. An unknown number
 * or name gives an empty value, not an error.
 */
#include "ringsmith/shell/resource_library.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QResource>

#include <atomic>

#include "ringsmith/shell/app_identity.h"

namespace ringsmith::shell {

namespace {

constexpr const char* kStringsFile = "strings.json";
constexpr const char* kLayoutFile = "layout.json";

// Each load mounts its file under a root of its own, so that a second library (tests) never
// shadows the first.
QString NextRoot() {
  static std::atomic<int> counter{0};
  return QStringLiteral("/RingsmithResEn%1").arg(++counter);
}

}  // namespace

long long ParseResourceNumber(const QString& text) {
  bool ok = false;
  // Base 0 goes by the prefix: "128" and "0x80" both give 128, while "010" is octal and gives 8.
  // Negative numbers are refused, which leaves -1 free to mean failure.
  const long long value = text.trimmed().toLongLong(&ok, 0);
  return ok && value >= 0 ? value : -1;
}

ResourceLibrary::~ResourceLibrary() {
  if (IsLoaded()) QResource::unregisterResource(path_, root_);
}

bool ResourceLibrary::Load(const QString& folder) {
  // A second call keeps the first library, even when it names another folder.
  if (IsLoaded()) return true;
  const QString file = QDir(folder).absoluteFilePath(
      QString::fromUtf8(kResourceLibraryFileName.data(), kResourceLibraryFileName.size()));
  if (!QFileInfo(file).isFile()) return false;
  const QString root = NextRoot();
  if (!QResource::registerResource(file, root)) return false;
  QFile strings(QStringLiteral(":%1/%2").arg(root, kStringsFile));
  QJsonParseError error{};
  const QJsonDocument document = strings.open(QIODevice::ReadOnly)
                                     ? QJsonDocument::fromJson(strings.readAll(), &error)
                                     : QJsonDocument();
  // An unopened file and malformed JSON both end up here. The mount is undone at once because
  // path_ and root_, which the destructor needs for it, are not set yet.
  if (!document.isObject()) {
    QResource::unregisterResource(file, root);
    return false;
  }
  const QJsonObject table = document.object();
  for (auto it = table.begin(); it != table.end(); ++it) {
    const long long id = ParseResourceNumber(it.key());
    // The range is checked before the cast to int, so a huge key cannot wrap into a valid id:
    // 65535 is kept, 65536 skipped.
    if (id >= 0 && id <= 0xFFFF && it.value().isString()) strings_.insert(int(id), it->toString());
  }
  path_ = file;
  root_ = root;
  QFile layout(QStringLiteral(":%1/%2").arg(root, kLayoutFile));
  // The layout is optional: without a readable one the load still succeeds, and menus, toolbars
  // and icons come out empty.
  if (layout.open(QIODevice::ReadOnly))
    layout_ = QJsonDocument::fromJson(layout.readAll()).object();
  return true;
}

QString ResourceLibrary::String(int id) const {
  return strings_.value(id);
}

QJsonArray ResourceLibrary::Section(const char* section, int id) const {
  // Keys must be plain decimal here: id 128 finds "128" but not "0x80". A missing level yields an
  // empty object, so the chain ends in an empty array.
  return layout_.value(QLatin1String(section)).toObject().value(QString::number(id)).toArray();
}

QJsonArray ResourceLibrary::Menu(int id) const {
  return Section("menus", id);
}
QJsonArray ResourceLibrary::Accelerators(int id) const {
  return Section("accelerators", id);
}
QJsonArray ResourceLibrary::Toolbar(int id) const {
  return Section("toolbars", id);
}

QJsonObject ResourceLibrary::Icon(unsigned command) const {
  const QJsonObject icons = layout_.value(QLatin1String("icons")).toObject();
  for (auto it = icons.begin(); it != icons.end(); ++it) {
    // Keys are parsed, so hexadecimal ones match too. The comparison is made in long long, where
    // the -1 of an unreadable key equals no unsigned command.
    if (ParseResourceNumber(it.key()) == command) return it->toObject();
  }
  return {};
}

QString ResourceLibrary::IconThemeName(unsigned command) const {
  return Icon(command).value(QLatin1String("theme")).toString();
}

QString ResourceLibrary::IconFile(unsigned command) const {
  return ResourcePath(Icon(command).value(QLatin1String("file")).toString());
}

QString ResourceLibrary::ResourcePath(const QString& name) const {
  if (!IsLoaded() || name.isEmpty()) return {};
  const QString path = QStringLiteral(":%1/%2").arg(root_, name);
  return QFileInfo::exists(path) ? path : QString();
}

QByteArray ResourceLibrary::Data(const QString& name) const {
  QFile file(ResourcePath(name));
  // An unknown name has already become an empty path, so it ends here as empty data.
  if (file.fileName().isEmpty() || !file.open(QIODevice::ReadOnly)) return {};
  return file.readAll();
}

}  // namespace ringsmith::shell
