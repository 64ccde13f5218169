#include "platform/foundation/EscapedName.h"

#include <QCryptographicHash>

namespace {

// Characters a name from outside may not carry into a client name, a log or
// a stored key: C0 and C1 controls, DEL, the line and paragraph separators,
// the non-characters U+FFFE and U+FFFF, and lone surrogates.
bool isUnsafeAt(const QString& text, qsizetype i) {
  const char16_t c = text.at(i).unicode();
  if (c < 0x20 || (c >= 0x7F && c <= 0x9F) || c == 0x2028 || c == 0x2029 || c == 0xFFFE ||
      c == 0xFFFF)
    return true;
  if (QChar::isHighSurrogate(c))
    return i + 1 >= text.size() || !QChar::isLowSurrogate(text.at(i + 1).unicode());
  return QChar::isLowSurrogate(c) && (i == 0 || !QChar::isHighSurrogate(text.at(i - 1).unicode()));
}

// The length of the well-formed UTF-8 sequence at `at`, 0 when there is none.
qsizetype utf8SequenceAt(QByteArrayView bytes, qsizetype at) {
  const auto byte = [&](qsizetype i) { return uchar(bytes[i]); };
  const qsizetype size = bytes.size();
  const uchar lead = byte(at);
  if (lead < 0x80) return 1;
  qsizetype length = 0;
  uchar low = 0x80, high = 0xBF;  // the range of the byte after the lead
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    if (lead == 0xE0) low = 0xA0;
    if (lead == 0xED) high = 0x9F;  // no surrogates
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;
  } else {
    return 0;
  }
  if (at + length > size) return 0;
  if (byte(at + 1) < low || byte(at + 1) > high) return 0;
  for (qsizetype i = at + 2; i < at + length; ++i)
    if (byte(i) < 0x80 || byte(i) > 0xBF) return 0;
  return length;
}

}  // namespace

QString EscapedName::fromBytes(QByteArrayView bytes, bool* escaped, Bytes style) {
  QString text;
  if (escaped) *escaped = false;
  for (qsizetype at = 0; at < bytes.size();) {
    const qsizetype length = utf8SequenceAt(bytes, at);
    if (length > 0) {
      text += QString::fromUtf8(bytes.sliced(at, length));
      at += length;
      continue;
    }
    const uint byte = uchar(bytes[at]);
    text += style == Bytes::Percent
                ? QStringLiteral("%%1").arg(byte, 2, 16, QLatin1Char('0')).toUpper()
                : QStringLiteral("\\x%1").arg(byte, 2, 16, QLatin1Char('0'));
    if (escaped) *escaped = true;
    ++at;
  }
  return text;
}

QString EscapedName::digest(QByteArrayView bytes) {
  return QString::fromLatin1(
      QCryptographicHash::hash(bytes, QCryptographicHash::Sha1).toHex().left(6));
}

QString EscapedName::cleaned(const QString& name) {
  qsizetype first = 0;
  while (first < name.size() && !isUnsafeAt(name, first)) ++first;
  if (first == name.size()) return name;
  QString clean = name.left(first);
  for (qsizetype i = first; i < name.size(); ++i) {
    if (!isUnsafeAt(name, i)) {
      clean += name.at(i);
      continue;
    }
    const char16_t c = name.at(i).unicode();
    clean += c < 0x100 ? QStringLiteral("\\x%1").arg(uint(c), 2, 16, QLatin1Char('0'))
                       : QStringLiteral("\\u%1").arg(uint(c), 4, 16, QLatin1Char('0'));
  }
  return clean + QLatin1Char('~') + digest(name.toUtf8());
}

QString EscapedName::ofBytes(QByteArrayView bytes) {
  if (!bytes.contains('\\')) {
    bool escaped = false;
    const QString name = cleaned(fromBytes(bytes, &escaped));
    return escaped ? name + QLatin1Char('~') + digest(bytes) : name;
  }
  // The escape character escaped too, so that no name spells another's
  // escapes; a character is written "\uNNNN", so that "\xNN" is a byte.
  QString text;
  for (qsizetype at = 0; at < bytes.size();) {
    const qsizetype length = utf8SequenceAt(bytes, at);
    if (length == 0) {
      text += QStringLiteral("\\x%1").arg(uint(uchar(bytes[at])), 2, 16, QLatin1Char('0'));
      ++at;
      continue;
    }
    const QString character = QString::fromUtf8(bytes.sliced(at, length));
    at += length;
    if (character == QLatin1String("\\"))
      text += QLatin1String("\\\\");
    else if (isUnsafeAt(character, 0))
      text += QStringLiteral("\\u%1").arg(uint(character.at(0).unicode()), 4, 16, QLatin1Char('0'));
    else
      text += character;
  }
  return text + QLatin1Char('~') + digest(bytes);
}

namespace {

// Six hex digits after "~" at the end of `text`.
bool endsInDigest(QStringView text) {
  if (text.size() < 7 || text.at(text.size() - 7) != QLatin1Char('~')) return false;
  for (const QChar c : text.last(6))
    if (!((c >= QLatin1Char('0') && c <= QLatin1Char('9')) ||
          (c >= QLatin1Char('a') && c <= QLatin1Char('f'))))
      return false;
  return true;
}

int hexValue(QStringView digits) {
  bool ok = false;
  const int value = digits.toString().toInt(&ok, 16);
  return ok ? value : -1;
}

// The byte strings whose escapes `body` may spell: "\\" a backslash, "\uNNNN"
// a character, "\xNN" a byte that is not UTF-8 or a control character; none
// when a backslash starts no escape. At most `limit` of them.
QList<QByteArray> spelledBytes(QStringView body, qsizetype limit) {
  QList<QByteArray> spelled{QByteArray()};
  const auto append = [&](const QByteArray& piece) {
    for (QByteArray& bytes : spelled) bytes += piece;
  };
  for (qsizetype i = 0; i < body.size();) {
    if (body.at(i) != QLatin1Char('\\')) {
      qsizetype length = 1;
      if (body.at(i).isHighSurrogate() && i + 1 < body.size() && body.at(i + 1).isLowSurrogate())
        length = 2;
      append(body.sliced(i, length).toUtf8());
      i += length;
      continue;
    }
    if (i + 1 >= body.size()) return {};
    const QChar kind = body.at(i + 1);
    if (kind == QLatin1Char('\\')) {
      append("\\");
      i += 2;
    } else if (kind == QLatin1Char('u') && i + 6 <= body.size()) {
      const int value = hexValue(body.sliced(i + 2, 4));
      if (value < 0) return {};
      append(QString(QChar(char16_t(value))).toUtf8());
      i += 6;
    } else if (kind == QLatin1Char('x') && i + 4 <= body.size()) {
      const int value = hexValue(body.sliced(i + 2, 2));
      if (value < 0) return {};
      const QByteArray character = QString(QChar(char16_t(value))).toUtf8();
      const QByteArray byte(1, char(value));
      if (value < 0x80) {
        append(byte);
      } else if (value >= 0xA0) {
        append(byte);
      } else {  // a C1 control character, or that byte alone
        QList<QByteArray> both;
        for (const QByteArray& bytes : spelled) {
          both << bytes + character;
          if (both.size() < limit) both << bytes + byte;
        }
        spelled = both;
      }
      i += 4;
    } else {
      return {};
    }
  }
  return spelled;
}

}  // namespace

bool EscapedName::reachedByBytes(const QString& name) {
  if (!name.contains(QLatin1Char('\\'))) return ofBytes(name.toUtf8()) == name;
  // What `ofBytes` adds: a digest, or two (one for the characters cleaned,
  // one for bytes that are not UTF-8).
  QStringView body(name);
  for (int digests = 0; digests <= 2; ++digests) {
    for (const QByteArray& bytes : spelledBytes(body, 64))
      if (ofBytes(bytes) == name) return true;
    if (!endsInDigest(body)) break;
    body.chop(7);
  }
  return false;
}
