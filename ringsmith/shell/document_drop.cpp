/*
 * Pulls the first path out of a drop and judges a path by its ending, without opening files.
 */
#include "ringsmith/shell/document_drop.h"

#include <QMimeData>
#include <QUrl>

namespace ringsmith::shell {

bool IsDocumentFileName(const QString& path) {
  if (path.size() < 4) return false;
  const QString end = path.right(4).toLower();
  return end == QLatin1String(".mid") || end == QLatin1String(".ott") ||
         end == QLatin1String(".ota");
}

QString FirstDroppedFile(const QMimeData& data) {
  if (!data.hasUrls()) return {};
  const QList<QUrl> urls = data.urls();
  // This tests the URL's scheme, not the disk.
  if (urls.isEmpty() || !urls.front().isLocalFile()) return {};
  return urls.front().toLocalFile();
}

}  // namespace ringsmith::shell
