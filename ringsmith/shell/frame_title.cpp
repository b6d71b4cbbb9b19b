/*
 * Builds the window title without the folder: "/a/tune.mid", modified, with the title "App" gives
 * "tune.mid* - App".
 */
#include "ringsmith/shell/frame_title.h"

#include <QFileInfo>

namespace ringsmith::shell {

QString MakeFrameTitle(const QString& path, bool modified, const QString& untitled,
                       const QString& app_title) {
  QString title = path.isEmpty() ? untitled : QFileInfo(path).fileName();
  if (modified) title += QLatin1Char('*');
  return title + QStringLiteral(" - ") + app_title;
}

}  // namespace ringsmith::shell
