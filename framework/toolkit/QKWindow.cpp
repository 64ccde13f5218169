/*
 * Ties a top-level Qt widget to the one content view it owns, turning activation, keys and resizes
 * into calls on that view, each guarded for a window that has none. Frames pass through
 * PaletteGeometry on the way in and out, flipped against the primary screen's height. Removal can
 * start in prepareToBeDeleted or in the destructor; both mark the window deleted and share one
 * announcement.
 */
#include "framework/toolkit/QKWindow.h"

#include "framework/render/InterfaceColorScheme.h"
#include "framework/toolkit/PaletteGeometry.h"
#include "framework/toolkit/PaletteNotifications.h"
#include "framework/toolkit/QKWindowContentView.h"
#include "platform/foundation/NotificationCenter.h"

#include <QGuiApplication>
#include <QKeyEvent>
#include <QScreen>

#include <utility>

QKWindow::QKWindow(const QRectF& frame, QWidget* parent)
    : QWidget(parent, Qt::Tool | Qt::FramelessWindowHint) {
  setAttribute(Qt::WA_ShowWithoutActivating, false);
  setAttribute(Qt::WA_OpaquePaintEvent);
  // An empty frame leaves the geometry Qt gave the widget.
  if (!frame.isEmpty()) setFrame(frame);
}

QKWindow::~QKWindow() {
  // Set before the view is deleted, so anything that asks deleted() during the teardown already
  // gets true.
  deleted_ = true;
  // The view goes while the window is still whole.
  delete std::exchange(contentView_, nullptr);
  announceRemoval();
}

void QKWindow::setContentView(QKWindowContentView* view) {
  // Without this test, setting the same view again would delete it and then keep using it.
  if (contentView_ == view) return;
  delete contentView_;
  contentView_ = view;
  if (!view) return;
  view->setParent(this);
  view->setGeometry(rect());
  view->show();
}

void QKWindow::awakeFromNib() {
  if (contentView_) contentView_->awakeFromNib();
}

void QKWindow::setTitle(const QString& title) {
  if (contentView_) contentView_->setPaletteName(title);
  setWindowTitle(title);
}

void QKWindow::prepareToBeDeleted() {
  deleted_ = true;
  announceRemoval();
  if (contentView_) contentView_->prepareToBeDeleted();
}

void QKWindow::announceRemoval() {
  // The destructor gets here again after prepareToBeDeleted; the flag keeps observers from hearing
  // of the removal twice.
  if (removalAnnounced_) return;
  removalAnnounced_ = true;
  NotificationCenter::defaultCenter().post(QString::fromLatin1(PaletteNotifications::RemoveWindow),
                                           this);
}

void QKWindow::selectedInWindowMenu() {
  if (contentView_) contentView_->bringOnScreen();
  makeKeyAndOrderFront();
}

void QKWindow::makeKeyAndOrderFront() {
  show();
  raise();
  activateWindow();
}

QRectF QKWindow::frame() const {
  return PaletteGeometry::fromQt(QRectF(geometry()), mainScreenFrame().height());
}

void QKWindow::setFrame(const QRectF& frame) {
  const QRectF qt = PaletteGeometry::toQt(frame, mainScreenFrame().height());
  setGeometry(qt.toRect());
}

QRectF QKWindow::mainScreenFrame() {
  const QScreen* screen = QGuiApplication::primaryScreen();
  // Without a screen the rectangle is null, and frames are then flipped against a height of 0.
  if (!screen) return {};
  return QRectF(0, 0, screen->geometry().width(), screen->geometry().height());
}

QColor QKWindow::windowFillColor() {
  return InterfaceColorScheme::currentDictionary(InterfaceColorScheme::kWinColorDict)
      .value(QStringLiteral("unlocked"))
      .toMap()
      .value(QStringLiteral("fill"))
      .value<QColor>();
}

bool QKWindow::event(QEvent* event) {
  if (event->type() == QEvent::WindowActivate && contentView_) contentView_->windowBecameKey();
  return QWidget::event(event);
}

void QKWindow::keyPressEvent(QKeyEvent* event) {
  if (contentView_) contentView_->keyDown(event);
}

// Releases go the same way: the data-source controller tells them apart.
void QKWindow::keyReleaseEvent(QKeyEvent* event) {
  if (contentView_) contentView_->keyDown(event);
}

void QKWindow::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  if (contentView_) contentView_->setGeometry(rect());
}
