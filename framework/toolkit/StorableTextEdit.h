#pragma once

#include <QPlainTextEdit>

// A plain text view whose text a set file can always hold: text pasted,
// dropped or composed comes in with U+FFFD in place of each character a
// file cannot store (control characters, noncharacters, lone surrogates),
// so what it shows is what the set opens with again. Main thread only.
class StorableTextEdit : public QPlainTextEdit {
  Q_OBJECT
 public:
  explicit StorableTextEdit(QWidget* parent = nullptr) : QPlainTextEdit(parent) {}

 protected:
  void insertFromMimeData(const QMimeData* source) override;
  void inputMethodEvent(QInputMethodEvent* event) override;
};
