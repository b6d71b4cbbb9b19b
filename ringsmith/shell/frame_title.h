#pragma once
// The main window's title: the document's file name (or the untitled text when it has none),
// "*" when it has unsaved changes, " - " and the application title.

#include <QString>

namespace ringsmith::shell {

// path: the document's file path, empty when it has none.
QString MakeFrameTitle(const QString& path, bool modified, const QString& untitled,
                       const QString& app_title);

}  // namespace ringsmith::shell
