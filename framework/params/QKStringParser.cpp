/*
 * Cuts a text into units and moves a range through it. A new text, a new mode and a range given to
 * setCurrentRange() go through parseBy(), which snaps the range to the unit around it, takes the
 * steps and leaves the rest to restoreCurrentRange(), which cuts the range to the text and
 * publishes that piece. A step has two parts: stepped() finds the index next to the present unit,
 * and unitFrom() asks the mode's finder for the unit there. The finders read the text and leave
 * the current range alone.
 */
#include "framework/params/QKStringParser.h"

#include "platform/foundation/Log.h"

#include <algorithm>
#include <cstdlib>

namespace {

bool isLineTerminator(QChar c) {
  const char16_t u = c.unicode();
  return u == u'\n' || u == u'\r' || u == 0x2028 || u == 0x2029 || u == 0x85;
}

}  // namespace

// Tabs, hyphens, quotes and apostrophes are not separators, so "don't" and "well-known" each count
// as one word.
bool QKStringParser::isWordSeparator(QChar c) {
  switch (c.unicode()) {
    case u'.':
    case u',':
    case u'?':
    case u'!':
    case u';':
    case u':':
    case u' ':
    case u'\r':
    case u'\n':
      return true;
    default:
      return false;
  }
}

// Each sentence end is also a word separator, so the sentence finders can skip a run of ends and
// spaces with isWordSeparator() alone.
bool QKStringParser::isSentenceEnd(QChar c) {
  switch (c.unicode()) {
    case u'\n':
    case u'.':
    case u'\r':
    case u'?':
    case u'!':
    case u';':
      return true;
    default:
      return false;
  }
}

bool QKStringParser::isWhiteSpace(QChar c) { return c == u' ' || c == u'\r' || c == u'\n'; }

bool QKStringParser::isPunctuation(QChar c) { return isWordSeparator(c) && !isWhiteSpace(c); }

// --- Modes and values ----------------------------------------------------------

void QKStringParser::setParseMode(int mode) {
  parseMode_ = mode;
  // Zero steps still snap the range to a unit of the new mode and publish it.
  parseBy(0);
}

void QKStringParser::setCurrentRange(Range range) {
  // The length counts only outside the four parse modes; within them snapped() looks at the
  // location alone.
  if (range.length == 0) range.length = 1;
  currentRange_ = range;
  parseBy(0);
}

void QKStringParser::restoreCurrentRange(Range range) {
  if (!hasOriginal_ || originalString_.isEmpty()) return;
  currentRange_ = clamped(range);
  // A blank line in Line mode has length 0 and goes out as a single space.
  setCurrentString(currentRange_.length > 0
                       ? originalString_.mid(currentRange_.location, currentRange_.length)
                       : QStringLiteral(" "));
}

void QKStringParser::setOriginalString(const QString& text) {
  originalString_ = text;
  hasOriginal_ = true;
  // An empty text resets the range too, but parseBy() then returns early and the last published
  // string stays.
  if (currentRange_.location < 0 || currentRange_.location >= text.size())
    currentRange_ = Range{0, 1};
  parseBy(0);
}

void QKStringParser::setCurrentString(const QString& text) {
  const ReadGate::Retired replaced = currentString_.publish(std::make_shared<QString>(text));
}

QString QKStringParser::currentString() const {
  // The section must stay open until the return has copied the string, since `current` points at
  // the published one.
  const ReadGate::Section read;
  const QString* current = currentString_.get(read);
  return current ? *current : QString();
}

// --- Stepping ------------------------------------------------------------------

void QKStringParser::parseBy(int steps) {
  if (!hasOriginal_) return;
  if (originalString_.isEmpty()) {
    Log::line("\t\terr: string  length was 0");
    return;
  }
  Range range = snapped(currentRange_);
  const bool forward = steps >= 0;
  for (int i = 0; i < std::abs(steps); ++i) {
    bool hitEnd = false;
    const Range next = stepped(range, forward, hitEnd);
    if (!hitEnd) {
      range = next;
      continue;
    }
    // Going on from the far end or staying put differs only in the index. In "one two", a word
    // step forward from "two" runs out: with a loop, index 0 gives "one"; without, index 6 finds
    // "two" again.
    const qsizetype last = originalString_.size() - 1;
    if (loops())
      range = unitFrom(forward ? 0 : last, forward);
    else
      range = unitFrom(forward ? last : 0, forward);
  }
  restoreCurrentRange(range);
}

QKStringParser::Range QKStringParser::snapped(Range range) const {
  switch (parseMode_) {
    case Character:
      return findCharacterAround(range.location);
    case Word:
      // The padding lets a step from the last word see the end of the text. In "a b. " the padded
      // "b. " ends at 5, the text's size, so the step runs out; the bare "b." would end at 4, and
      // the search from there would fall back to "b." itself.
      return findWordWithPaddingAround(range.location);
    case Sentence:
      return findSentenceAround(range.location);
    case Line:
      return findLineAround(range.location);
    default:
      return range;
  }
}

QKStringParser::Range QKStringParser::stepped(Range range, bool forward, bool& hitEnd) const {
  hitEnd = false;
  if (parseMode_ < Character || parseMode_ > Line) return range;
  qsizetype index = 0;
  if (parseMode_ == Character) {
    const Range here = findCharacterAround(range.location);
    // One back from a character may be the second half of a surrogate pair; findCharacterAround()
    // in unitFrom() then moves to the first half.
    index = forward ? here.end() : here.location - 1;
  } else if (!forward) {
    index = range.location - 1;
  } else if (parseMode_ == Line) {
    qsizetype start = 0, contentsEnd = 0, end = 0;
    // The range leaves out the terminator, so the next line's start comes from lineBounds(). For
    // "ab\n" that is 3, the text's size: the step runs out and no empty last line is visited.
    lineBounds(range.location, start, contentsEnd, end);
    index = std::max(end, range.end() + 1);  // past the whole terminator ("\r\n" too)
  } else {
    index = range.end();
  }
  if (index < 0 || index >= originalString_.size()) {
    hitEnd = true;
    return range;
  }
  return unitFrom(index, forward);
}

QKStringParser::Range QKStringParser::unitFrom(qsizetype index, bool forward) const {
  switch (parseMode_) {
    case Character:
      return findCharacterAround(index);
    case Word:
      return forward ? findNextWord(index) : findPrevWord(index);
    case Sentence:
      return forward ? findNextSentence(index) : findPrevSentence(index);
    case Line:
      return forward ? findNextLine(index) : findPrevLine(index);
    default:
      return currentRange_;
  }
}

QKStringParser::Range QKStringParser::clamped(Range range) const {
  // The location is settled before the length is cut to fit. In a text of 5, (3, 10) becomes (3,
  // 2) and (9, 4) becomes (4, 1).
  const qsizetype size = originalString_.size();
  if (range.location < 0) range.location = 0;
  if (range.location >= size) range.location = std::max<qsizetype>(size - 1, 0);
  if (range.length < 0) range.length = 0;
  if (range.end() > size) range.length = std::max<qsizetype>(size - range.location, 0);
  return range;
}

qsizetype QKStringParser::clampIndex(qsizetype index) const {
  return std::clamp<qsizetype>(index, 0, std::max<qsizetype>(originalString_.size() - 1, 0));
}

// --- Characters --------------------------------------------------------------------

QKStringParser::Range QKStringParser::findCharacterAround(qsizetype index) const {
  const QString& s = originalString_;
  if (s.isEmpty()) return {0, 0};
  index = clampIndex(index);
  if (index > 0 && s[index].isLowSurrogate() && s[index - 1].isHighSurrogate()) --index;
  const bool pair =
      index + 1 < s.size() && s[index].isHighSurrogate() && s[index + 1].isLowSurrogate();
  return {index, pair ? 2 : 1};
}

// --- Words -------------------------------------------------------------------------

void QKStringParser::wordStartAround(qsizetype index, qsizetype& anchor, qsizetype& start) const {
  const QString& s = originalString_;
  // An index on separators goes back to the word before them. With no word before them the anchor
  // stops at 0, on a separator.
  anchor = clampIndex(index);
  while (anchor > 0 && isWordSeparator(s[anchor])) --anchor;
  start = anchor;
  while (start > 0 && !isWordSeparator(s[start - 1])) --start;
}

QKStringParser::Range QKStringParser::findWordAround(qsizetype index) const {
  const QString& s = originalString_;
  const qsizetype size = s.size();
  if (size == 0) return {0, 0};
  qsizetype anchor = 0, start = 0;
  wordStartAround(index, anchor, start);
  // Starting at 1 or later keeps the unit from being empty when the text begins with white space.
  qsizetype end = std::max<qsizetype>(anchor, 1);
  while (end < size) {
    const QChar c = s[end];
    // White space ends the word before it is counted, punctuation after: "Hi, all" gives "Hi," and
    // "what?!" gives "what?".
    if (isWhiteSpace(c)) break;
    ++end;
    if (isPunctuation(c)) break;
  }
  end = std::min(end, size);
  return {start, std::max<qsizetype>(end - start, 0)};
}

QKStringParser::Range QKStringParser::findWordWithPaddingAround(qsizetype index) const {
  const QString& s = originalString_;
  const qsizetype size = s.size();
  if (size == 0) return {0, 0};
  qsizetype anchor = 0, start = 0;
  wordStartAround(index, anchor, start);
  qsizetype end = std::max<qsizetype>(anchor, 1);
  while (end < size && !isWordSeparator(s[end])) ++end;
  while (end < size && isWordSeparator(s[end])) ++end;
  end = std::min(end, size);
  return {start, std::max<qsizetype>(end - start, 0)};
}

QKStringParser::Range QKStringParser::findNextWord(qsizetype index) const {
  const QString& s = originalString_;
  if (s.isEmpty()) return {0, 0};
  // The skip stops at the last character, so when only separators are left findWordAround() goes
  // back to the last word.
  index = clampIndex(index);
  while (index < s.size() - 1 && isWordSeparator(s[index])) ++index;
  return findWordAround(index);
}

QKStringParser::Range QKStringParser::findPrevWord(qsizetype index) const {
  const QString& s = originalString_;
  if (s.isEmpty()) return {0, 0};
  index = std::max<qsizetype>(index, 0);
  if (index < s.size())
    while (index > 1 && isWordSeparator(s[index])) --index;
  return findWordAround(index);
}

// --- Sentences ---------------------------------------------------------------------

QKStringParser::Range QKStringParser::findSentenceAround(qsizetype index) const {
  const QString& s = originalString_;
  const qsizetype size = s.size();
  if (size == 0) return {0, 1};
  index = clampIndex(index);
  // In "Hi. Yes! No." index 4 first walks back to 3, just after the full stop, then over the space
  // to 4. The end goes past the "!" at 7 and the space after it, giving (4, 5), "Yes! ". The
  // trailing separators belong to the unit, so the next step starts right on "No.".
  qsizetype start = index;
  while (start > 0 && !isSentenceEnd(s[start - 1])) --start;
  while (start < size && isWordSeparator(s[start])) ++start;
  qsizetype end = index;
  while (end < size && !isSentenceEnd(s[end])) ++end;
  if (end < size) ++end;
  while (end < size && isWordSeparator(s[end])) ++end;
  if (start > end) start = end;
  return {start, end - start};
}

QKStringParser::Range QKStringParser::findNextSentence(qsizetype index) const {
  const QString& s = originalString_;
  if (s.isEmpty()) return {0, 1};
  index = std::max<qsizetype>(index, 0);
  while (index < s.size() && isWordSeparator(s[index])) ++index;
  if (index >= s.size()) index = s.size() - 1;
  return findSentenceAround(index);
}

QKStringParser::Range QKStringParser::findPrevSentence(qsizetype index) const {
  const QString& s = originalString_;
  if (s.isEmpty()) return {0, 1};
  // Stepping back from "Yes!" in "Hi. Yes!" starts at the space, index 3, and
  // findSentenceAround(3) would answer "Yes!" again, as its start skips separators forward.
  // Walking back over ends and spaces to index 1 makes it answer "Hi. ".
  index = std::max<qsizetype>(index, 0);
  while (index > 1 && index < s.size() && (isSentenceEnd(s[index]) || s[index] == u' ')) --index;
  return findSentenceAround(index);
}

// --- Lines -------------------------------------------------------------------------

void QKStringParser::lineBounds(qsizetype index, qsizetype& start, qsizetype& contentsEnd,
                                qsizetype& end) const {
  const QString& s = originalString_;
  const qsizetype size = s.size();
  index = clampIndex(index);
  // A "\n" right after "\r" belongs to the line the "\r" ends.
  if (index > 0 && s[index] == u'\n' && s[index - 1] == u'\r') --index;
  start = index;
  while (start > 0 && !isLineTerminator(s[start - 1])) --start;
  contentsEnd = index;
  while (contentsEnd < size && !isLineTerminator(s[contentsEnd])) ++contentsEnd;
  // For "ab\r\ncd" and index 0, contentsEnd is 2 and end is 4. A last line without a terminator
  // has both at the text's size.
  end = contentsEnd;
  if (end < size) {
    const bool crlf = s[end] == u'\r' && end + 1 < size && s[end + 1] == u'\n';
    end += crlf ? 2 : 1;
  }
}

QKStringParser::Range QKStringParser::findLineAround(qsizetype index) const {
  if (originalString_.isEmpty()) return {0, 1};
  qsizetype start = 0, contentsEnd = 0, end = 0;
  lineBounds(index, start, contentsEnd, end);
  return {start, contentsEnd - start};
}

QKStringParser::Range QKStringParser::findPrevLine(qsizetype index) const {
  // No search is needed: a step back arrives on the terminator before the present line, and
  // lineBounds() counts a terminator as part of the line it ends.
  return findLineAround(index);
}

QKStringParser::Range QKStringParser::findNextLine(qsizetype index) const {
  return findLineAround(index);
}
