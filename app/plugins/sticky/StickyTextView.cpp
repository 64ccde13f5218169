/*
 * An editable note view that refuses focus and mouse presses while the enclosing content view is
 * locked. The event handlers ask for the lock each time, whereas the focus policy and interaction
 * flags change only when lockChanged is called, so it has to follow every lock change.
 */
#include "app/plugins/sticky/StickyTextView.h"

#include "app/plugins/sticky/Sticky.h"
#include "framework/toolkit/QKWindowContentView.h"

#include <QApplication>
#include <QFocusEvent>
#include <QMouseEvent>

StickyTextView::StickyTextView(Sticky* sticky, QWidget* parent)
    : StorableTextEdit(parent), sticky_(sticky) {
  setFrameShape(QFrame::NoFrame);
}

bool StickyTextView::locked() const {
  const QKWindowContentView* content = QKWindowContentView::enclosing(this);
  // Without an enclosing content view the note counts as unlocked.
  return content && content->locked();
}

bool StickyTextView::acceptsFirstResponder() const { return !locked(); }

void StickyTextView::lockChanged() {
  const bool refuse = locked();
  setFocusPolicy(refuse ? Qt::NoFocus : Qt::StrongFocus);
  setTextInteractionFlags(refuse ? Qt::NoTextInteraction : Qt::TextEditorInteraction);
  // A new focus policy does not remove focus already held, so it is dropped here.
  if (refuse && hasFocus()) clearFocus();
}

void StickyTextView::setBackgroundColor(const QColor& color) {
  // Changing a copy of the current palette keeps its other colours.
  QPalette colors = palette();
  colors.setColor(QPalette::Base, color);
  setPalette(colors);
}

void StickyTextView::setTextColor(const QColor& color) {
  QPalette colors = palette();
  colors.setColor(QPalette::Text,
                  color.isValid() ? color : QApplication::palette().color(QPalette::Text));
  setPalette(colors);
}

QColor StickyTextView::backgroundColor() const { return palette().color(QPalette::Base); }

QColor StickyTextView::textColor() const { return palette().color(QPalette::Text); }

void StickyTextView::focusInEvent(QFocusEvent* event) {
  if (!acceptsFirstResponder()) {
    // setFocus can give focus whatever the focus policy says, so it is handed back here.
    clearFocus();
    return;
  }
  QPlainTextEdit::focusInEvent(event);
}

void StickyTextView::mousePressEvent(QMouseEvent* event) {
  if (!acceptsFirstResponder()) {
    // An ignored press goes on to the parent widget.
    event->ignore();
    return;
  }
  if (QWidget* top = window()) top->activateWindow();
  QPlainTextEdit::mousePressEvent(event);
}
