/*
 * Serves an item view it doesn't own: it turns the table colours into palette, header, font and
 * row height, and passes keys and deselection to the data-source controller. The controller comes
 * through setDataSourceController, either from outside or during findController, and is looked up
 * again whenever it is needed and still null. A redraw notification runs the whole of applyTheme
 * again.
 */
#include "framework/toolkit/ThemedList.h"

#include "framework/datasource/ControlSelectionInterface.h"
#include "framework/datasource/DSInputNaming.h"
#include "framework/datasource/DataSourceController.h"
#include "framework/toolkit/ControllerFinder.h"
#include "framework/toolkit/ThemeDict.h"
#include "platform/foundation/Log.h"
#include "framework/toolkit/ThemeNotifications.h"

#include <QAbstractItemView>
#include <QFontMetricsF>
#include <QHeaderView>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPalette>

const QString ThemedList::kRowHeightSample = QStringLiteral("Tpqyg");

// The theme is not applied here: ThemedItemView's callback calls its pure virtual applyRowHeight,
// which a derived view can answer only once it is constructed. applyTheme has to be called after
// that.
ThemedList::ThemedList(QAbstractItemView* view, std::function<void(double)> applyRowHeight)
    : view_(view), applyRowHeight_(std::move(applyRowHeight)) {
  findController();
  observers_.observe(QString::fromLatin1(ThemeNotifications::RedrawTables), nullptr,
                     [this](const Notification&) { applyTheme(); });
}

ThemedList::~ThemedList() = default;

// A missing or mistyped entry keeps the view's own value.
void ThemedList::applyTheme() {
  const QVariantMap colors = ThemeDict::tableColors();
  QPalette palette = view_->palette();
  const QColor fill = ThemeDict::color(colors, QStringLiteral("fill"));
  const QColor text = ThemeDict::color(colors, QStringLiteral("textColor"));
  const QColor highlight = ThemeDict::color(colors, QStringLiteral("highlight"));
  for (QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
    if (fill.isValid()) {
      palette.setColor(group, QPalette::Base, fill);
      // Alternate rows get the same fill, so striping doesn't show once the theme has one.
      palette.setColor(group, QPalette::AlternateBase, fill);
      palette.setColor(group, QPalette::Window, fill);
    }
    if (text.isValid()) {
      palette.setColor(group, QPalette::Text, text);
      // Selected text keeps the normal text colour; only the background marks the selection.
      palette.setColor(group, QPalette::HighlightedText, text);
    }
    if (highlight.isValid()) palette.setColor(group, QPalette::Highlight, highlight);
  }
  view_->setPalette(palette);
  view_->viewport()->setAutoFillBackground(true);
  applyHeaderTheme(fill, text);
  const QFont font = ThemeDict::font(colors, QStringLiteral("font"), view_->font());
  view_->setFont(font);
  // The height is measured in the very font just set, so rows follow a change of theme font.
  applyRowHeight_(QFontMetricsF(font).size(0, kRowHeightSample).height());
  view_->viewport()->update();
}

// Each channel moves a quarter of the way: fill 0.2 with text 1.0 gives 0.4, fill 1.0 with text
// 0.0 gives 0.75. Alpha stays that of the fill.
QColor ThemedList::headerFill(const QColor& fill, const QColor& text) {
  constexpr double kTowardsText = 0.25;
  const auto mix = [](double from, double to) { return from + (to - from) * kTowardsText; };
  return QColor::fromRgbF(mix(fill.redF(), text.redF()), mix(fill.greenF(), text.greenF()),
                          mix(fill.blueF(), text.blueF()), fill.alphaF());
}

// The headers are the view's own children (a table's two, an outline's one).
void ThemedList::applyHeaderTheme(const QColor& fill, const QColor& text) {
  // The mix needs both colours; if either is missing the headers keep their present palette.
  if (!fill.isValid() || !text.isValid()) return;
  const QColor header = headerFill(fill, text);
  for (QHeaderView* view : view_->findChildren<QHeaderView*>(Qt::FindDirectChildrenOnly)) {
    QPalette palette = view->palette();
    for (QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
      palette.setColor(group, QPalette::Button, header);
      palette.setColor(group, QPalette::Window, header);
      palette.setColor(group, QPalette::ButtonText, text);
      palette.setColor(group, QPalette::WindowText, text);
    }
    view->setPalette(palette);
    view->viewport()->update();
  }
}

bool ThemedList::forwardKey(QKeyEvent* event) {
  if (!controller_) {
    Log::line("\t\terror: dataSourceController is NIL");
    findController();
    // The lookup sets controller_ through the setter, so a second test tells whether anyone
    // answered.
    if (!controller_) return false;
  }
  controller_->inputNaming().keyDown(event);
  return true;
}

void ThemedList::deselectEverything() {
  if (!controller_) findController();
  // The pointer may still be null after the lookup and is passed on as it is.
  ControlSelectionInterface::deselectEverythingIn(controller_);
}

void ThemedList::mouseDown(const QMouseEvent* event) {
  // ThemedItemView calls this before the view's own press handling, so code run by the resulting
  // selection change already reads this click's modifiers.
  modifiersOnClick_ = static_cast<int>(event->modifiers());
  deselectEverything();
}

void ThemedList::findController() { findDataSourceController(this); }
