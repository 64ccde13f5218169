/*
 * Keeps a meter's active flag in step with the collapsed state of the palette around it. Being
 * shown or reparented makes the meter install an event filter on its top-level window and take
 * over the present state; each later resize of that window checks the state again. wantsActive
 * turns collapsed into active, so a subclass can reverse the rule.
 */
#include "framework/toolkit/TitleBarOnlyExpandedLevelView.h"

#include "framework/toolkit/QKWindow.h"
#include "framework/toolkit/QKWindowContentView.h"

#include <QEvent>

TitleBarOnlyExpandedLevelView::TitleBarOnlyExpandedLevelView(QWidget* parent)
    : TitleBarLevelView(parent) {}

void TitleBarOnlyExpandedLevelView::setActive(bool active) {
  if (active == active_) return;
  active_ = active;
  barShownChanged();
  update();
}

void TitleBarOnlyExpandedLevelView::windowDidResize(const QKWindowContentView* view) {
  // Outside a QKWindow there is no content view, and the flag stays as it is.
  if (!view) return;
  const bool wanted = wantsActive(view->collapsed());
  if (wanted != active_) setActive(wanted);
}

QColor TitleBarOnlyExpandedLevelView::inactiveColor() const {
  const QKWindowContentView* view = contentView();
  return view ? view->titleBarColor() : QColor(Qt::black);
}

QKWindowContentView* TitleBarOnlyExpandedLevelView::contentView() const {
  auto* palette = qobject_cast<QKWindow*>(window());
  return palette ? palette->contentView() : nullptr;
}

// The palette window is the top-level widget, known once the meter is placed;
// the meter takes the palette's state when it is shown.
bool TitleBarOnlyExpandedLevelView::event(QEvent* event) {
  if (event->type() == QEvent::ParentChange || event->type() == QEvent::Show) {
    watchWindow();
    windowDidResize(contentView());
  }
  return TitleBarLevelView::event(event);
}

bool TitleBarOnlyExpandedLevelView::eventFilter(QObject* watched, QEvent* event) {
  // The resize is only observed; the event goes on to the base filter.
  if (watched == watchedWindow_ && event->type() == QEvent::Resize) windowDidResize(contentView());
  return TitleBarLevelView::eventFilter(watched, event);
}

void TitleBarOnlyExpandedLevelView::watchWindow() {
  // A meter without a parent is its own window and has none to watch.
  QWidget* top = window() == this ? nullptr : window();
  if (top == watchedWindow_) return;
  // The QPointer is null once the old window is destroyed, so the filter is removed only from a
  // living one.
  if (watchedWindow_) watchedWindow_->removeEventFilter(this);
  watchedWindow_ = top;
  if (top) top->installEventFilter(this);
}
