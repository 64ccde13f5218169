#include "framework/params/QKNSTextView.h"

#include "framework/toolkit/ControllerFinder.h"
#include "platform/foundation/StorableText.h"

#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QMimeData>

QKNSTextView::QKNSTextView(QWidget* parent) : QPlainTextEdit(parent) {
  connect(this, &QPlainTextEdit::textChanged, this, &QKNSTextView::textChangedWhileFocused);
}

void QKNSTextView::awakeFromNib() {
  title_.clear();
  findDataSourceController(this);
}

void QKNSTextView::textChangedWhileFocused() {
  if (editing_ || !hasFocus()) return;
  editing_ = true;
  if (delegate_) delegate_->textDidBeginEditing();
}

void QKNSTextView::keyPressEvent(QKeyEvent* event) {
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
  if (!editing_) return;
  editing_ = false;
  if (delegate_) delegate_->textDidEndEditing();
}

// Only the text of what is pasted or dropped counts, and that cleaned: the
// text goes to the composition and into the set as it shows here.
void QKNSTextView::insertFromMimeData(const QMimeData* source) {
  if (!source || !source->hasText() || StorableText::isStorable(source->text())) {
    QPlainTextEdit::insertFromMimeData(source);
    return;
  }
  QMimeData cleaned;
  cleaned.setText(StorableText::cleaned(source->text()));
  QPlainTextEdit::insertFromMimeData(&cleaned);
}

void QKNSTextView::inputMethodEvent(QInputMethodEvent* event) {
  if (StorableText::isStorable(event->commitString())) {
    QPlainTextEdit::inputMethodEvent(event);
    return;
  }
  QInputMethodEvent cleaned(event->preeditString(), event->attributes());
  cleaned.setCommitString(StorableText::cleaned(event->commitString()), event->replacementStart(),
                          event->replacementLength());
  QPlainTextEdit::inputMethodEvent(&cleaned);
  event->setAccepted(cleaned.isAccepted());
}
