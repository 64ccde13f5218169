/*
 * Measures what each visible control would draw against the room it has and words a line for each
 * one that falls short. cutIn walks the window's descendants and picks a measure by widget type:
 * the cell painter's own geometry, a label's font metrics or the style's size hints. An empty
 * string from a measure means the text fits, and then the control's place inside its parents is
 * checked. inkIn stands apart and looks at drawn pixels.
 */
#include "tests/support/WholeTitles.h"

#include "framework/controls/QKButton.h"
#include "framework/controls/QKButtonCell.h"
#include "framework/controls/QKButtonCellPainter.h"

#include <QAbstractButton>
#include <QFontMetricsF>
#include <QLabel>
#include <QWidget>

#include <cmath>

namespace {

QString titleOf(QWidget* control) {
  if (auto* button = qobject_cast<QKButton*>(control); button && button->cell())
    return button->cell()->title();
  return control->property("text").toString();
}

QString cut(const QWidget* control, const QString& title, const QString& why) {
  return QStringLiteral("%1 \"%2\": %3")
      .arg(QString::fromLatin1(control->metaObject()->className()), title, why);
}

// A button cell's text against its body, at the font its look draws with.
QString buttonCut(const QKButton* button) {
  const QKButtonCell& cell = *button->cell();
  const auto leaf = QKButtonCellPainter::leaf(QKButtonCellPainter::relevantColorDict(cell));
  const QRectF body = QKButtonCellPainter::bodyRect(cell, QRectF(button->rect()), leaf.strokeWidth);
  const QString text = QKButtonCellPainter::text(cell, body.width());
  const QFontMetricsF metrics(QKButtonCellPainter::lookFor(cell, leaf).font);
  const double width = metrics.horizontalAdvance(text);
  // The rounded ends are taken off both sides: a body 100 wide with a radius of 8 leaves 84 for
  // the text. The message gives the full body width, so the text it reports may be narrower than
  // that figure.
  if (width > body.width() - 2 * leaf.radius)
    return cut(button, text,
               QStringLiteral("%1 wide in a body of %2").arg(width).arg(body.width()));
  // One unit of overshoot is let pass, as the line height includes room above and below the
  // letters.
  if (metrics.height() > body.height() + 1)
    return cut(button, text,
               QStringLiteral("%1 tall in a body of %2").arg(metrics.height()).arg(body.height()));
  return {};
}

QString labelCut(const QLabel* label) {
  const QString text = label->text();
  // Rich text is left out because plain font metrics would measure its markup as letters.
  if (text.isEmpty() || label->textFormat() == Qt::RichText) return {};
  const QRect inside = label->contentsRect().adjusted(label->margin(), label->margin(),
                                                      -label->margin(), -label->margin());
  const QFontMetrics metrics(label->font());
  const int flags = label->wordWrap() ? Qt::TextWordWrap : 0;
  // The height of 100000 keeps the box from limiting the text, so only the width makes it wrap.
  // Without word wrap a long line runs past that width and shows up in needed.width().
  const QRect needed = metrics.boundingRect(QRect(0, 0, inside.width(), 100000),
                                            int(label->alignment()) | flags, text);
  if (needed.width() > inside.width() || needed.height() > inside.height())
    return cut(label, text,
               QStringLiteral("needs %1 x %2 in %3 x %4")
                   .arg(needed.width())
                   .arg(needed.height())
                   .arg(inside.width())
                   .arg(inside.height()));
  return {};
}

// Check boxes and push buttons: the style's size for the title.
QString abstractButtonCut(const QAbstractButton* button) {
  if (button->text().isEmpty()) return {};
  // Takes the larger of the two hinted widths: a minimum of 60 and a preferred 84 give 84, so a
  // button 80 wide is reported. Only the width is compared.
  const QSize needed = button->minimumSizeHint().expandedTo(
      QSize(button->sizeHint().width(), button->minimumSizeHint().height()));
  if (needed.width() > button->width())
    return cut(button, button->text(),
               QStringLiteral("needs %1 wide in %2").arg(needed.width()).arg(button->width()));
  return {};
}

}  // namespace

QRect WholeTitles::shownRect(QWidget* widget, QWidget* window) {
  QRect shown(widget->mapTo(window, QPoint(0, 0)), widget->size());
  // Starts from the whole widget and cuts it down by each parent in turn. The window itself is
  // left to the last line, and a widget wholly outside some parent ends as an empty rectangle.
  for (QWidget* around = widget->parentWidget(); around && around != window;
       around = around->parentWidget())
    shown &= QRect(around->mapTo(window, QPoint(0, 0)), around->size());
  return shown & window->rect();
}

QStringList WholeTitles::cutIn(QWidget* window) {
  QStringList cuts;
  for (QWidget* control : window->findChildren<QWidget*>()) {
    // Asks about visibility relative to the window, so a window not yet shown can be checked too.
    if (!control->isVisibleTo(window)) continue;
    QString problem;
    if (auto* button = qobject_cast<QKButton*>(control); button && button->cell())
      problem = buttonCut(button);
    else if (auto* label = qobject_cast<QLabel*>(control))
      problem = labelCut(label);
    else if (auto* other = qobject_cast<QAbstractButton*>(control))
      problem = abstractButtonCut(other);
    else
      continue;
    const QRect whole(control->mapTo(window, QPoint(0, 0)), control->size());
    // Runs only when the text fits, so a control adds one line at most. Rich text labels, which
    // labelCut passes over, are still held to this.
    if (problem.isEmpty() && shownRect(control, window) != whole)
      problem =
          cut(control, titleOf(control), QStringLiteral("reaches out of the widget around it"));
    if (!problem.isEmpty()) cuts << problem;
  }
  return cuts;
}

QRect WholeTitles::inkIn(const QImage& picture, const QRect& area, const QColor& colour) {
  // Clipping to the picture keeps pixelColor within bounds; an area wholly outside leaves nothing
  // to scan and the box stays empty.
  const QRect inside = area & picture.rect();
  QRect ink;
  for (int y = inside.top(); y <= inside.bottom(); ++y)
    for (int x = inside.left(); x <= inside.right(); ++x) {
      const QColor pixel = picture.pixelColor(x, y);
      // The three channel differences are added up: 20 off in each makes 60 and counts, 21 in each
      // makes 63 and does not. Alpha is ignored.
      if (std::abs(pixel.red() - colour.red()) + std::abs(pixel.green() - colour.green()) +
              std::abs(pixel.blue() - colour.blue()) <=
          60)
        ink |= QRect(x, y, 1, 1);
    }
  return ink;
}
