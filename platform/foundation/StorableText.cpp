/*
 * Checks and repairs text by stepping through it a character at a time. Both passes ask the same
 * helper how many code units to step over, where 0 marks a unit that cannot be stored, so they
 * agree on what is bad.
 */
#include "platform/foundation/StorableText.h"

namespace {

bool isStorableUnit(char16_t c) {
  if (c < 0x20) return c == '\t' || c == '\n' || c == '\r';
  return c != 0xFFFE && c != 0xFFFF;
}

// The number of code units at `i` that stand for one storable character
// (two for a surrogate pair), or 0.
qsizetype storableAt(QStringView text, qsizetype i) {
  const char16_t c = text[i].unicode();
  if (QChar::isHighSurrogate(c))
    return i + 1 < text.size() && QChar::isLowSurrogate(text[i + 1].unicode()) ? 2 : 0;
  if (QChar::isLowSurrogate(c)) return 0;
  return isStorableUnit(c) ? 1 : 0;
}

}  // namespace

bool StorableText::isStorable(QStringView text) {
  for (qsizetype i = 0; i < text.size();) {
    const qsizetype step = storableAt(text, i);
    if (step == 0) return false;
    i += step;
  }
  return true;
}

QString StorableText::cleaned(const QString& text) {
  if (isStorable(text)) return text;
  QString result = text;
  for (qsizetype i = 0; i < result.size();) {
    const qsizetype step = storableAt(result, i);
    if (step == 0) {
      // One unit replaces one unit, so the length and the later positions stay the same.
      result[i] = QChar(kReplacement);
      ++i;
    } else {
      i += step;
    }
  }
  return result;
}
