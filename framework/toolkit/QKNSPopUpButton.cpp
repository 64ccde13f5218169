/*
 * Holds a menu and a selected item, and routes every change of selection, from code or from the
 * user, through selectItem, which checks that the item belongs to the menu. Lookups by title, tag
 * or identity share one recursive search. A click only opens the menu; the choice arrives later
 * through chosen, the one place that emits activated. Both pointers are guarded, so a deleted
 * action reads as no selection.
 */
#include "framework/toolkit/QKNSPopUpButton.h"

#include "framework/toolkit/ThemeDict.h"
#include "framework/toolkit/ThemeNotifications.h"

#include <QAction>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>

#include <functional>

namespace {

const char kTagProperty[] = "qkTag";

// Depth first through the submenus; only items without a submenu count.
QAction* findIn(const QMenu* menu, const std::function<bool(QAction*)>& matches) {
  if (!menu) return nullptr;
  for (QAction* action : menu->actions()) {
    if (action->isSeparator()) continue;
    if (action->menu()) {
      if (QAction* found = findIn(action->menu(), matches)) return found;
    } else if (matches(action)) {
      return action;
    }
  }
  return nullptr;
}

}  // namespace

QKNSPopUpButton::QKNSPopUpButton(QWidget* parent) : QWidget(parent) {
  // Creates the empty menu, so the other methods can use menu_ without a null check.
  setMenu(nullptr);
  observers_.observe(QString::fromLatin1(ThemeNotifications::RedrawPopUps), nullptr,
                     [this](const Notification&) { update(); });
}

QKNSPopUpButton::~QKNSPopUpButton() = default;

void QKNSPopUpButton::setMenu(QMenu* menu) {
  // Deleted later rather than at once, so a menu can be replaced while it is still delivering its
  // own signal.
  if (menu_ && menu_ != menu) menu_->deleteLater();
  menu_ = menu ? menu : new QMenu(this);
  // Passing the flags keeps the menu a pop-up window; a plain setParent would reset them and embed
  // it in the button.
  menu_->setParent(this, menu_->windowFlags());
  // Unique, so that setting the same menu again does not call chosen twice per choice.
  connect(menu_, &QMenu::triggered, this, &QKNSPopUpButton::chosen, Qt::UniqueConnection);
  selected_ = nullptr;
  update();
}

QAction* QKNSPopUpButton::addItemWithTitle(const QString& title) {
  QAction* item = menu_->addAction(title);
  // The first item added to a button without a selection becomes the selected one.
  if (!selected_) selectItem(item);
  return item;
}

void QKNSPopUpButton::removeAllItems() {
  menu_->clear();
  selected_ = nullptr;
  update();
}

void QKNSPopUpButton::selectItemAtIndex(int index) {
  const QList<QAction*> items = menu_->actions();
  selectItem(index >= 0 && index < items.size() ? items.at(index) : nullptr);
}

void QKNSPopUpButton::selectItemWithTitle(const QString& title) {
  // No match yields null, which clears the selection.
  selectItem(findItem([&](QAction* item) { return item->text() == title; }));
}

void QKNSPopUpButton::selectItemWithTag(int wanted) {
  selectItem(findItem([&](QAction* item) { return tag(item) == wanted; }));
}

void QKNSPopUpButton::selectItem(QAction* item) {
  // Separators, entries that open a submenu and actions of other menus fail this search and select
  // nothing.
  if (item && !findItem([item](QAction* candidate) { return candidate == item; })) item = nullptr;
  selected_ = item;
  update();
}

int QKNSPopUpButton::indexOfSelectedItem() const {
  // The search covers the top level only and counts separators, as selectItemAtIndex does.
  return selected_ ? static_cast<int>(menu_->actions().indexOf(selected_.data())) : -1;
}

QString QKNSPopUpButton::titleOfSelectedItem() const {
  return selected_ ? selected_->text() : QString();
}

void QKNSPopUpButton::setTag(QAction* item, int tag) {
  if (item) item->setProperty(kTagProperty, tag);
}

int QKNSPopUpButton::tag(const QAction* item) {
  // An unset property converts to 0, so looking for tag 0 also finds untagged items.
  return item ? item->property(kTagProperty).toInt() : 0;
}

QAction* QKNSPopUpButton::findItem(const std::function<bool(QAction*)>& matches) const {
  return findIn(menu_, matches);
}

void QKNSPopUpButton::chosen(QAction* item) {
  if (item->menu()) return;  // a submenu's own entry
  selectItem(item);
  if (selected_) Q_EMIT activated(item);
}

// The shapes are rebuilt only when the size changes.
void QKNSPopUpButton::paintEvent(QPaintEvent*) {
  // The half-pixel inset puts the one-pixel outline on pixel centres, which keeps it sharp.
  const QRectF r = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
  if (r.size() != lastRenderedSize_) {
    lastRenderedSize_ = r.size();
    paths_ = PopUpPicture::buildPaths(r);
    ++pathBuilds_;
  }
  const double h = r.height();
  const double side = (h - 10) / 2;
  const QPointF at(4, (h - 10) / 2 - 1);
  QImage image;
  if (selected_ && !selected_->icon().isNull()) {
    const QList<QSize> sizes = selected_->icon().availableSizes();
    // The first size the icon reports is used; an icon that reports none leaves the image empty,
    // and draw skips it.
    if (!sizes.isEmpty()) image = selected_->icon().pixmap(sizes.first()).toImage();
  }
  QPainter painter(this);
  PopUpPicture::draw(painter, paths_, ThemeDict::popUpColors(), titleOfSelectedItem(), at, image,
                     QRectF(at, QSizeF(side, side)));
}

void QKNSPopUpButton::mousePressEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton || menu_->isEmpty()) return QWidget::mousePressEvent(event);
  // Returns at once. Given the selected item, Qt places the menu so that a top-level item lies at
  // the button's lower edge.
  menu_->popup(mapToGlobal(QPoint(0, height())), selected_);
  event->accept();
}
