/*
 * Turns the key, mouse and focus events of a text edit into delegate calls. The editing_ flag
 * marks the span between the first focused change and the end of editing, so that later changes do
 * not announce a new beginning.
 */
#include "framework/params/QKNSTextView.h"

#include "framework/toolkit/ControllerFinder.h"

#include <QKeyEvent>

QKNSTextView::QKNSTextView(QWidget* parent) : StorableTextEdit(parent) {
  connect(this, &QPlainTextEdit::textChanged, this, &QKNSTextView::textChangedWhileFocused);
}

void QKNSTextView::awakeFromNib() {
  title_.clear();
  findDataSourceController(this);
}

void QKNSTextView::textChangedWhileFocused() {
  // Text set by code while the view lacks the focus does not begin editing.
  if (editing_ || !hasFocus()) return;
  editing_ = true;
  if (delegate_) delegate_->textDidBeginEditing();
}

void QKNSTextView::keyPressEvent(QKeyEvent* event) {
  // Qt::Key_Enter is the keypad key; the main Return key is Qt::Key_Return and goes to the base
  // class.
  if (event->key() != Qt::Key_Enter) {
    QPlainTextEdit::keyPressEvent(event);
    return;
  }
  if (event->modifiers() & Qt::ShiftModifier) {
    clearFocus();  // ends editing, which hands the text on
    if (editing_) {
      editing_ = false;
      if (delegate_) delegate_->textDidEndEditing();
    } else if (delegate_) {
      delegate_->textViewEnterKeyPressed();
    }
    return;
  }
  if (delegate_) delegate_->textViewEnterKeyPressed();
}

void QKNSTextView::mouseDoubleClickEvent(QMouseEvent* event) {
  QPlainTextEdit::mouseDoubleClickEvent(event);
  if (delegate_) delegate_->textViewDoubleClicked();
}

void QKNSTextView::focusOutEvent(QFocusEvent* event) {
  QPlainTextEdit::focusOutEvent(event);
  // Losing the focus without having changed anything tells the delegate nothing.
  if (!editing_) return;
  editing_ = false;
  if (delegate_) delegate_->textDidEndEditing();
}
