/*
 * Draws a cell from scratch each time, keeping nothing between draws but one built-in set of
 * colours. The cell's state picks a dictionary leaf, the leaf becomes typed values with gaps
 * filled from the built-in set, and the pressed state or the value then picks one of its three
 * looks. Body, image tile and text are painted in that order, so each lies over the one before.
 */
#include "framework/controls/QKButtonCellPainter.h"

#include "framework/controls/ControlAppearance.h"
#include "framework/controls/QKButtonCell.h"
#include "framework/controls/QKButtonManager.h"
#include "framework/datasource/KeyPath.h"
#include "framework/render/InterfaceColorScheme.h"
#include "framework/toolkit/BezierPathAdditions.h"
#include "framework/toolkit/ThemeDict.h"

#include <QPainter>
#include <QPainterPath>

namespace {

using S = InterfaceColorScheme;

// Decides by stored type, because converting a missing or textual entry could give 0 instead of
// the fallback. A stored 0 is a number and is kept.
double number(const QVariantMap& dict, const QString& key, double fallback) {
  const QVariant value = dict.value(key);
  switch (value.typeId()) {
    case QMetaType::Int:
    case QMetaType::LongLong:
    case QMetaType::Double:
    case QMetaType::Float:
      return value.toDouble();
    default:
      return fallback;
  }
}

// Keys are the state plus a suffix, as in "on" + "FillColor". Font and text colour sit one map
// deeper, and each of the four entries falls back by itself.
QKButtonCellPainter::Look lookOf(const QVariantMap& leaf, const QString& state,
                                 const QKButtonCellPainter::Look& fallback) {
  const QVariantMap text = ThemeDict::map(leaf, state + QStringLiteral("FontAttribs"));
  return {ThemeDict::color(leaf, state + QStringLiteral("FillColor"), fallback.fill),
          ThemeDict::color(leaf, state + QStringLiteral("StrokeColor"), fallback.stroke),
          ThemeDict::font(text, S::kFontAttribute, fallback.font),
          ThemeDict::color(text, S::kForegroundColorAttribute, fallback.text)};
}

}  // namespace

const QKButtonCellPainter::Leaf& QKButtonCellPainter::builtInLeaf() {
  // Built on the first call and kept, so the interface font is read once. Stroke width and radius
  // keep the defaults of Leaf.
  static const Leaf leaf = [] {
    const QFont font = S::font(S::interfaceFontFamily(), 9);
    const QColor grey = QColor::fromRgbF(0.5f, 0.5f, 0.5f);
    Leaf built;
    built.on = {Qt::red, Qt::black, font, Qt::black};
    built.off = {Qt::white, Qt::black, font, Qt::black};
    built.transition = {grey, grey, font, Qt::black};
    return built;
  }();
  return leaf;
}

QVariantMap QKButtonCellPainter::relevantColorDict(const QKButtonCell& cell) {
  const QKButtonManager* manager = cell.knownButtonManager();
  // The empty map makes leaf() return the built-in values.
  if (!manager) return {};
  return ControlAppearance::leaf(manager->appearanceDict(), cell.selected(), cell.syncFlag(),
                                 cell.hardwareLearnMode());
}

QKButtonCellPainter::Leaf QKButtonCellPainter::leaf(const QVariantMap& colorDict) {
  const Leaf& builtIn = builtInLeaf();
  if (colorDict.isEmpty()) return builtIn;
  Leaf leaf;
  leaf.strokeWidth = number(colorDict, QStringLiteral("strokeWidth"), builtIn.strokeWidth);
  leaf.radius = number(colorDict, QStringLiteral("radius"), builtIn.radius);
  leaf.on = lookOf(colorDict, QStringLiteral("on"), builtIn.on);
  leaf.off = lookOf(colorDict, QStringLiteral("off"), builtIn.off);
  leaf.transition = lookOf(colorDict, QStringLiteral("transition"), builtIn.transition);
  return leaf;
}

// Pressed wins over the value, and a mixed value looks off. The result points into `leaf`, which
// must outlive it.
const QKButtonCellPainter::Look& QKButtonCellPainter::lookFor(const QKButtonCell& cell,
                                                              const Leaf& leaf) {
  if (cell.isDown()) return leaf.transition;
  return cell.intValue() == 1 ? leaf.on : leaf.off;
}

QRectF QKButtonCellPainter::bodyRect(const QKButtonCell& cell, const QRectF& frame,
                                     double strokeWidth) {
  // A stroke straddles its path, so the inset keeps its outer half inside the frame. A 60 by 20
  // frame with stroke 1 gives a 59 by 19 body at 0.5, 0.5; the toggle then moves the left edge to
  // 10 and leaves the right edge at 59.5.
  QRectF body(frame.x() + strokeWidth / 2, frame.y() + strokeWidth / 2, frame.width() - strokeWidth,
              frame.height() - strokeWidth);
  if (cell.syncToggle()) body.setLeft(body.left() + body.height() / 2);
  return body;
}

QString QKButtonCellPainter::text(const QKButtonCell& cell, double bodyWidth) {
  if (cell.showShortcut() && cell.syncFlag()) {
    const KeyPath path = cell.syncArray();
    // A bound cell without a path shows nothing, not its title.
    if (path.isEmpty()) return {};
    return bodyWidth <= 30 ? path.last() : KeyPathAdditions::joined(path);
  }
  switch (cell.intValue()) {
    case 1:
      return cell.title2();
    case 0:
      return cell.title();
    default:
      return cell.mixedString();
  }
}

void QKButtonCellPainter::draw(QPainter& painter, const QKButtonCell& cell, const QRectF& frame) {
  const Leaf colors = leaf(relevantColorDict(cell));
  const Look& look = lookFor(cell, colors);
  const double sw = colors.strokeWidth;
  const QRectF body = bodyRect(cell, frame, sw);

  painter.save();
  painter.setRenderHint(QPainter::Antialiasing, true);
  QPainterPath path = BezierPathAdditions::roundRectPath(body, colors.radius);
  path.closeSubpath();
  painter.fillPath(path, look.fill);
  // Width 0 must be skipped, since Qt draws a zero-width pen as a one-pixel line.
  if (sw > 0) painter.strokePath(path, QPen(look.stroke, sw));

  const QImage tiles = cell.imgTiles();
  if (!tiles.isNull()) {
    const QSizeF tile = cell.imgTileSize();
    // The tiles lie side by side as off, pressed, on: with 16-wide tiles they start at 0, 16 and
    // 32.
    double tileX = 0;
    if (cell.isDown())
      tileX = tile.width();
    else if (cell.intValue() == 1)
      tileX = 2 * tile.width();
    // Centred in the frame, not the body, so the "S" toggle doesn't shift it.
    const QRectF target(frame.x() + (frame.width() - tile.width()) / 2,
                        frame.y() + (frame.height() - tile.height()) / 2, tile.width(),
                        tile.height());
    // Paints only where something is already painted; the text needs the normal mode back.
    painter.setCompositionMode(QPainter::CompositionMode_SourceAtop);
    painter.drawImage(target, tiles, QRectF(QPointF(tileX, 0), tile));
    painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
  }

  const QString shown = text(cell, body.width());
  if (!shown.isEmpty()) {
    painter.setFont(look.font);
    painter.setPen(look.text);
    // Centred in the body, one point lower.
    painter.drawText(body.translated(0, 1), Qt::AlignCenter, shown);
  }
  painter.restore();
}
