#pragma once
// The rules for files dropped on the frame or on a grid: only the first file of the dropped list
// counts, and it opens as the document only when its name ends in ".mid", ".ott" or ".ota",
// whatever the case (so "TUNE.MID" opens and "tune.midi" does not).

#include <QString>

class QMimeData;

namespace ringsmith::shell {

// True when the last four characters of path, lower-cased, are ".mid", ".ott" or ".ota".
bool IsDocumentFileName(const QString& path);
// The local path of the first entry of the dropped file list (text/uri-list); empty when the
// list is empty or its first entry is not a local file.
QString FirstDroppedFile(const QMimeData& data);

}  // namespace ringsmith::shell
