/*
 * Turns an SVG file into a QIcon whose engine keeps the drawing's bytes and renders them anew for
 * each request. The file is read once, when the icon is made; pixmap() and scaledPixmap() both end
 * in paint(), drawing onto a transparent image. A theme icon asked for by name comes first, with
 * the engine's icon as its fallback.
 */
#include "ringsmith/shell/palette_icon.h"

#include <QApplication>
#include <QFile>
#include <QIconEngine>
#include <QPainter>
#include <QPalette>
#include <QPixmap>
#include <QSvgRenderer>

namespace ringsmith::shell {

namespace {

class PaletteSvgIconEngine final : public QIconEngine {
 public:
  explicit PaletteSvgIconEngine(QByteArray svg) : svg_(std::move(svg)) {}

  void paint(QPainter* painter, const QRect& rect, QIcon::Mode mode, QIcon::State) override {
    QByteArray coloured = svg_;
    // Works on a copy, so that svg_ keeps the placeholder for the next mode or palette.
    coloured.replace("currentColor", Colour(mode).name().toLatin1());
    QSvgRenderer renderer(coloured);
    if (mode == QIcon::Disabled) painter->setOpacity(0.45);
    renderer.render(painter, rect);
  }

  QPixmap pixmap(const QSize& size, QIcon::Mode mode, QIcon::State state) override {
    return scaledPixmap(size, mode, state, 1.0);
  }

  QPixmap scaledPixmap(const QSize& size, QIcon::Mode mode, QIcon::State state,
                       qreal scale) override {
    // A 24 by 24 request at scale 2.0 gives 48 by 48 pixels. The ratio is set only after painting,
    // so paint() can fill the whole pixel size.
    QPixmap pixmap(size * scale);
    pixmap.fill(Qt::transparent);
    {
      QPainter painter(&pixmap);
      painter.setRenderHint(QPainter::Antialiasing);
      paint(&painter, QRect(QPoint(), pixmap.size()), mode, state);
    }
    pixmap.setDevicePixelRatio(scale);
    return pixmap;
  }

  QSize actualSize(const QSize& size, QIcon::Mode, QIcon::State) override { return size; }
  QIconEngine* clone() const override { return new PaletteSvgIconEngine(svg_); }
  QString key() const override { return QStringLiteral("ringsmith-palette-svg"); }

 private:
  static QColor Colour(QIcon::Mode mode) {
    const QPalette palette = QApplication::palette();
    if (mode == QIcon::Selected) return palette.color(QPalette::HighlightedText);
    // Disabled icons take the Active colour too; paint() fades them by opacity instead.
    return palette.color(QPalette::Active, QPalette::WindowText);
  }

  QByteArray svg_;
};

}  // namespace

QIcon MakePaletteSvgIcon(const QString& svg_path) {
  QFile file(svg_path);
  // The null icon returned here also serves MakeCommandIcon() as an empty fallback.
  if (svg_path.isEmpty() || !file.open(QIODevice::ReadOnly)) return {};
  return QIcon(new PaletteSvgIconEngine(file.readAll()));
}

QIcon MakeCommandIcon(const QString& theme_name, const QString& svg_path) {
  const QIcon own = MakePaletteSvgIcon(svg_path);
  if (theme_name.isEmpty()) return own;
  return QIcon::fromTheme(theme_name, own);
}

}  // namespace ringsmith::shell
