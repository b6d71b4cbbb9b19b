#pragma once
// Toolbar and menu icons: the desktop's icon theme where it has the icon, else our own SVG
// drawing, rendered at the size and device pixel ratio asked for (so it is sharp everywhere) and
// coloured from the palette at paint time (so it reads in light and dark themes). In the SVG,
// "currentColor" becomes the palette's text colour (greyed when disabled); other colours are
// accents that stay as drawn.

#include <QIcon>
#include <QString>

namespace ringsmith::shell {

// theme_name may be empty; svg_path is a file or ":/..." resource, empty for no fallback.
QIcon MakeCommandIcon(const QString& theme_name, const QString& svg_path);

// Our own drawing alone, for tests and for icons that have no theme counterpart.
QIcon MakePaletteSvgIcon(const QString& svg_path);

}  // namespace ringsmith::shell
