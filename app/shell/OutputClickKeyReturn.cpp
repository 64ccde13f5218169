/*
 * Watches mouse presses on the output window and, when the keys are stranded, activates the window
 * that last held them. Focus changes keep lastKeyWindow_ current; eventFilter asks keysStranded,
 * then windowToTakeTheKeys, which prefers that window if it is visible and else the fallback. With
 * neither visible, nothing is activated.
 */
#include "app/shell/OutputClickKeyReturn.h"

#include "app/compositor/CompositorCustomWindow.h"
#include "platform/display/KeyboardFocus.h"

#include <QApplication>
#include <QEvent>
#include <QGuiApplication>

OutputClickKeyReturn::OutputClickKeyReturn(CompositorCustomWindow* output, QWidget* fallback,
                                           QObject* parent)
    : QObject(parent), output_(output), fallback_(fallback) {
  if (output) output->installEventFilter(this);
  connect(qApp, &QGuiApplication::focusWindowChanged, this,
          &OutputClickKeyReturn::rememberKeyWindow);
  // The signal reports changes, so the window active now is noted by hand.
  rememberKeyWindow();
}

void OutputClickKeyReturn::rememberKeyWindow() {
  // With no active window the old value stays, which is what the later click needs.
  if (QWidget* active = QApplication::activeWindow()) lastKeyWindow_ = active;
}

QWidget* OutputClickKeyReturn::windowToTakeTheKeys() const {
  if (lastKeyWindow_ && lastKeyWindow_->isVisible()) return lastKeyWindow_;
  if (fallback_ && fallback_->isVisible()) return fallback_;
  return nullptr;
}

// Where the window system cannot tell who holds the keys, they stay.
bool OutputClickKeyReturn::keysStranded() const {
  if (!output_ || !output_->fullscreenStyle()) return false;
  if (QApplication::activeWindow() || QApplication::activeModalWidget()) return false;
  return KeyboardFocus::heldByAWindow() == false;
}

bool OutputClickKeyReturn::eventFilter(QObject* watched, QEvent* event) {
  if (watched == output_ && event->type() == QEvent::MouseButtonPress && keysStranded())
    if (QWidget* window = windowToTakeTheKeys()) window->activateWindow();
  return QObject::eventFilter(watched, event);
}
