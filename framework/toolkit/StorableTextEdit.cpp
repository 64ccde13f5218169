#include "framework/toolkit/StorableTextEdit.h"

#include "platform/foundation/StorableText.h"

#include <QInputMethodEvent>
#include <QMimeData>

// Only the text of what is pasted or dropped counts, and that cleaned.
void StorableTextEdit::insertFromMimeData(const QMimeData* source) {
  if (!source || !source->hasText() || StorableText::isStorable(source->text())) {
    QPlainTextEdit::insertFromMimeData(source);
    return;
  }
  QMimeData cleaned;
  cleaned.setText(StorableText::cleaned(source->text()));
  QPlainTextEdit::insertFromMimeData(&cleaned);
}

void StorableTextEdit::inputMethodEvent(QInputMethodEvent* event) {
  if (StorableText::isStorable(event->commitString())) {
    QPlainTextEdit::inputMethodEvent(event);
    return;
  }
  // Preedit text, formatting attributes and replacement range are carried over, so only the
  // committed string differs.
  QInputMethodEvent cleaned(event->preeditString(), event->attributes());
  cleaned.setCommitString(StorableText::cleaned(event->commitString()), event->replacementStart(),
                          event->replacementLength());
  QPlainTextEdit::inputMethodEvent(&cleaned);
  // The base class answered the copy, so its verdict is copied back to the event the sender holds.
  event->setAccepted(cleaned.isAccepted());
}
