/*
 * Turns an XML property list into a QVariant tree by recursive descent over one UTF-8 buffer.
 * `read` converts the bytes, checks the characters, passes the prolog, reads the value and then
 * accepts nothing but comments, processing instructions and white space. The methods share the
 * cursor `at_`, which moves past whatever has been taken; tag names are views into the buffer, so
 * it must stay unchanged meanwhile. The first failure fills `error_`, and false or an invalid
 * QVariant travels up from there. Where false can also mean a plain end, callers look at `error_`
 * to tell the two apart.
 */
#include "platform/foundation/PropertyListXmlReader.h"

#include "platform/foundation/Log.h"
#include "platform/foundation/Utf8.h"

#include <QDateTime>
#include <QStringDecoder>

#include <cmath>
#include <algorithm>
#include <cstring>
#include <limits>

namespace {

// A key given twice keeps its later value, as every reader of the format
// does; what the earlier one held is lost, so it is said (the first few
// times a file does it).
void logDuplicateXmlKey(const QString& key, int& logged) {
  // The counter belongs to the reader and runs across the whole document: eight duplicates are
  // logged, later ones pass silently.
  if (logged++ >= 8) return;
  Log::line(QStringLiteral("\t\terr: the key \"%1\" is given twice in a dictionary; the later "
                           "value is kept")
                .arg(key));
}

// Deep enough for any real file, shallow enough for the stack.
constexpr int kMaxXmlDepth = 512;
// A small document could otherwise reference a large entity millions of
// times and expand to more memory than the machine has.
constexpr qint64 kMaxEntityBytes = qint64(64) << 20;

// The sign is taken off and the digits are read as an unsigned magnitude, so everything from −2^63
// to 2^64 − 1 fits. Values up to 2^63 − 1 come back as qint64, larger ones as quint64; "0x1F"
// gives 31 and "-0x10" gives −16.
QVariant parseInteger(QByteArray text, bool* ok) {
  text = text.trimmed();
  bool negative = text.startsWith('-');
  QByteArray digits = (negative || text.startsWith('+')) ? text.mid(1) : text;
  int base = 10;
  if (digits.startsWith("0x") || digits.startsWith("0X")) {
    base = 16;
    digits = digits.mid(2);
  }
  *ok = !digits.isEmpty() && !digits.startsWith('-') && !digits.startsWith('+');
  // A second sign, as in "+-5" or "0x-5", is refused, and so is a bare sign or a "0x" with nothing
  // after it.
  if (!*ok) return {};
  const quint64 magnitude = digits.toULongLong(ok, base);
  if (!*ok) return {};
  constexpr quint64 kMaxSigned = static_cast<quint64>(std::numeric_limits<qint64>::max());
  if (negative) {
    *ok = magnitude <= kMaxSigned + 1;
    if (!*ok) return {};
    // Negating in unsigned arithmetic avoids signed overflow: for −2^63 the magnitude is 2^63, 0 −
    // 2^63 wraps to the same bits, and the cast yields the smallest qint64.
    return QVariant::fromValue<qint64>(static_cast<qint64>(0 - magnitude));
  }
  if (magnitude > kMaxSigned) return QVariant::fromValue<quint64>(magnitude);
  return QVariant::fromValue<qint64>(static_cast<qint64>(magnitude));
}

QVariant parseReal(const QByteArray& raw, bool* ok) {
  const QByteArray text = raw.trimmed().toLower();
  *ok = true;
  if (text == "nan") return std::numeric_limits<double>::quiet_NaN();
  if (text == "inf" || text == "+inf" || text == "infinity" || text == "+infinity")
    return std::numeric_limits<double>::infinity();
  if (text == "-inf" || text == "-infinity") return -std::numeric_limits<double>::infinity();
  const double value = text.toDouble(ok);
  // The accepted spellings of infinity and NaN have returned above, so a number too large for a
  // double, such as 1e999, is an error and does not become infinity.
  if (!*ok || !std::isfinite(value)) {
    *ok = false;
    return {};
  }
  return value;
}

// The general ISO path, for dates with an offset or milliseconds: "2001-01-01T12:00:00+02:00"
// becomes 10:00 UTC.
QVariant parseAnyDate(const QString& raw, bool* ok) {
  QDateTime date = QDateTime::fromString(raw.trimmed(), Qt::ISODateWithMs);
  *ok = date.isValid();
  if (!*ok) return {};
  // Property-list dates are UTC; a date written without a zone is taken as UTC.
  if (date.timeSpec() == Qt::LocalTime) date.setTimeSpec(Qt::UTC);
  return date.toUTC();
}

QVariant parseDate(const QByteArray& raw, bool* ok) {
  // The usual form, "2001-01-01T00:00:00Z", read directly.
  const char* s = raw.constData();
  // Answers −1 at the first byte that is not a digit, which makes a month, day or time part
  // invalid. It reads `s` unchecked, so the size must have been tested before it is called.
  const auto digits = [s](int at, int count) {
    int value = 0;
    for (int i = at; i < at + count; ++i) {
      if (s[i] < '0' || s[i] > '9') return -1;
      value = value * 10 + (s[i] - '0');
    }
    return value;
  };
  if (raw.size() == 20 && s[4] == '-' && s[7] == '-' && s[10] == 'T' && s[13] == ':' &&
      s[16] == ':' && s[19] == 'Z') {
    // The year needs a test of its own: with a non-digit in it, it reads as −1, which QDate
    // accepts as 1 BC. Whatever fails here goes on to the general parser, which has the last word.
    const QDate day(digits(0, 4), digits(5, 2), digits(8, 2));
    const QTime time(digits(11, 2), digits(14, 2), digits(17, 2));
    *ok = day.isValid() && time.isValid() && digits(0, 4) > 0;
    if (*ok) return QDateTime(day, time, Qt::UTC);
  }
  return parseAnyDate(QString::fromLatin1(raw), ok);
}

bool isBase64(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' ||
         c == '/';
}

// Base64 as property lists carry it: white space anywhere, padding only at
// the end and only where it belongs. A lone character at the end cannot be a
// byte, so the data was cut. Answers the reason it is not base64, or empty.
QString base64Fault(const QByteArray& text, QByteArray* base64) {
  base64->reserve(text.size());
  qsizetype padding = 0;
  for (const char c : text) {
    if (c == ' ' || c == '\t' || c == '\n' || c == '\r') continue;
    if (c == '=') {
      ++padding;
      continue;
    }
    if (!isBase64(c)) return QStringLiteral("the character '%1' is not base64").arg(QLatin1Char(c));
    if (padding) return QStringLiteral("base64 goes on after its padding");
    base64->append(c);
  }
  const qsizetype characters = base64->size();
  // Four characters carry three bytes, so a remainder of 1, as with 5 characters, leaves six bits,
  // too few for a byte.
  if (characters % 4 == 1) return QStringLiteral("a lone base64 character at the end (cut off)");
  // Padding may be left out, but where it is given it must fill the last group of four: "QQ=="
  // passes with 2 + 2, "QQ=" fails with 2 + 1, and "QUJD====" fails for having more than two.
  if (padding && (padding > 2 || (characters + padding) % 4 != 0))
    return QStringLiteral("wrong base64 padding");
  return {};
}

bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// Text as it stands: QString::fromUtf8 drops a U+FEFF at the start of what
// it converts, which inside a document is a character like any other (and
// would make the keys "\uFEFFk" and "k" one).
QString textOf(const QByteArray& utf8) {
  QByteArrayView rest(utf8);
  qsizetype marks = 0;
  // Leading marks are counted and cut off before converting, then put back in the same number, so
  // fromUtf8 finds none to drop.
  for (; rest.startsWith("\xEF\xBB\xBF"); rest = rest.sliced(3)) ++marks;
  if (marks == 0) return QString::fromUtf8(utf8);
  return QString(marks, QChar(0xFEFF)) + QString::fromUtf8(rest);
}

// The encoding named in the XML declaration, lower-case, or empty.
QByteArray declaredEncoding(const QByteArray& bytes) {
  // This looks at the raw bytes before any decoding, so a declaration written in UTF-16 is not
  // found and the answer is empty; `decode` recognises such files by their first bytes instead.
  const qsizetype start = bytes.startsWith("\xEF\xBB\xBF") ? 3 : 0;
  if (bytes.mid(start, 5) != "<?xml") return {};
  const qsizetype end = bytes.indexOf("?>", start);
  if (end < 0) return {};
  const QByteArray declaration = bytes.mid(start, end - start);
  const qsizetype at = declaration.indexOf("encoding");
  if (at < 0) return {};
  // 8 is the length of "encoding". Whatever stands between it and the first quote is skipped, so
  // spaces around the "=" do no harm, and the name ends at the next quote of the same kind.
  qsizetype quote = at + 8;
  while (quote < declaration.size() && declaration.at(quote) != '"' &&
         declaration.at(quote) != '\'')
    ++quote;
  if (quote >= declaration.size()) return {};
  const qsizetype close = declaration.indexOf(declaration.at(quote), quote + 1);
  if (close < 0) return {};
  return declaration.mid(quote + 1, close - quote - 1).toLower();
}

bool looksLikeXml(const QByteArray& bytes) {
  qsizetype at = bytes.startsWith("\xEF\xBB\xBF") ? 3 : 0;
  while (at < bytes.size() && isSpace(bytes.at(at))) ++at;
  return at < bytes.size() && bytes.at(at) == '<';
}

bool startsAsUtf16(const QByteArray& bytes) {
  // A document normally starts with "<", which UTF-16 writes as 3C 00 or 00 3C, so a zero among
  // the first two bytes points to UTF-16 even without a byte-order mark.
  return bytes.startsWith("\xFF\xFE") || bytes.startsWith("\xFE\xFF") ||
         (bytes.size() > 1 && (bytes.at(0) == 0 || bytes.at(1) == 0));
}

// What each byte can be in a document: plain, a control character XML
// does not allow, or the start of a multi-byte UTF-8 sequence.
enum ByteKind : uchar { kPlain, kControl, kMultiByte };

// Built at compile time, so that `checkCharacters` classifies a byte with one lookup. Entries
// start as 0, which is `kPlain`; tab, line feed and carriage return have to be reset after the
// first loop has marked them as control characters.
struct ByteKinds {
  uchar kind[256];
  constexpr ByteKinds() : kind() {
    for (int c = 0; c < 0x20; ++c) kind[c] = kControl;
    kind[int('\t')] = kind[int('\n')] = kind[int('\r')] = kPlain;
    for (int c = 0x80; c < 0x100; ++c) kind[c] = kMultiByte;
  }
};
constexpr ByteKinds kByteKinds;

// The length of the UTF-8 sequence at `at` that XML allows, or 0.
int utf8Length(const uchar* at, const uchar* end) {
  const uchar c = at[0];
  // 80 to BF are continuation bytes, and C0 and C1 could start only overlong forms, so none of
  // them can begin a sequence and the length is 0.
  const int length = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC2 ? 2 : 0;
  if (length == 0 || c > 0xF4 || end - at < length) return 0;
  // The mask keeps the payload bits of the first byte: five for length 2, four for 3, three for 4.
  // E2 82 AC starts as 2, grows to 0x82 and ends as 0x20AC, the euro sign.
  char32_t code = c & (0x7F >> length);
  for (int k = 1; k < length; ++k) {
    if ((at[k] & 0xC0) != 0x80) return 0;
    code = (code << 6) | (at[k] & 0x3F);
  }
  // Overlong forms, surrogates, U+FFFE and U+FFFF are refused. Two-byte sequences need no overlong
  // test, because a first byte from C2 up already gives at least 0x80.
  if ((length == 3 && code < 0x800) || (length == 4 && code < 0x10000) || code > 0x10FFFF ||
      (code >= 0xD800 && code <= 0xDFFF) || code == 0xFFFE || code == 0xFFFF)
    return 0;
  return length;
}

// Works on single bytes. Taking every byte from 80 up keeps multi-byte characters whole, since
// `checkCharacters` has verified the sequences before any name is read.
bool isNameChar(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
         c == ':' || c == '-' || c == '.' || (uchar(c) >= 0x80);
}

// Needed for character references, whose value `checkCharacters` cannot see: "&#0;" and "&#xD800;"
// are plain ASCII in the file and have to be refused here.
bool xmlAllows(char32_t code) {
  if (code < 0x20) return code == '\t' || code == '\n' || code == '\r';
  return (code < 0xD800 || (code > 0xDFFF && code < 0xFFFE)) ||
         (code >= 0x10000 && code <= 0x10FFFF);
}

}  // namespace

PropertyListXmlReader::PropertyListXmlReader(const QByteArray& bytes) : bytes_(bytes) {}

PropertyListXmlReader::Failed PropertyListXmlReader::failAt(const char* at, const QString& reason) {
  // The first reason stays, so a caller that reports again on the way up cannot replace the
  // failure nearest to the cause.
  if (!error_.isEmpty()) return {};
  // Lines from 1, columns in characters from 1.
  qint64 line = 1;
  const char* lineStart = begin_;
  for (const char* p = begin_; p < at; ++p) {
    if (*p != '\n') continue;
    ++line;
    lineStart = p + 1;
  }
  qint64 column = 1;
  // Continuation bytes add nothing and a four-byte sequence adds two, as in UTF-16: the column
  // after one "é" is 2, after one character beyond U+FFFF it is 3.
  for (const char* p = lineStart; p < at; ++p)
    if ((uchar(*p) & 0xC0) != 0x80) column += uchar(*p) >= 0xF0 ? 2 : 1;
  error_ = QStringLiteral("line %1, column %2: %3").arg(line).arg(column).arg(reason);
  return {};
}

PropertyListXmlReader::Failed PropertyListXmlReader::fail(const QString& reason) {
  return failAt(at_, reason);
}

PropertyListXmlReader::Failed PropertyListXmlReader::truncated() {
  if (error_.isEmpty()) error_ = QStringLiteral("truncated (the document ends too early)");
  return {};
}

bool PropertyListXmlReader::startsWith(const char* text) const {
  // The length is compared first, so memcmp cannot read past `end_`; close to the end of the
  // document the answer is simply false.
  const std::size_t length = std::strlen(text);
  return std::size_t(end_ - at_) >= length && std::memcmp(at_, text, length) == 0;
}

void PropertyListXmlReader::skipSpace() {
  while (at_ < end_ && isSpace(*at_)) ++at_;
}

// The document as UTF-8: a UTF-8 byte-order mark dropped, UTF-16 and other
// declared encodings converted.
bool PropertyListXmlReader::decode() {
  const QByteArray encoding = declaredEncoding(bytes_);
  // The first bytes decide before the declaration does, because in a real UTF-16 file the
  // declaration was not found and the file would otherwise pass for UTF-8.
  if (startsAsUtf16(bytes_)) {
    auto decoder = QStringDecoder(QStringDecoder::Utf16, QStringDecoder::Flag::Stateless);
    const QString text = decoder(bytes_);
    if (decoder.hasError()) return failAtStart(QStringLiteral("the file is not valid UTF-16"));
    utf8_ = text.toUtf8();
    if (utf8_.startsWith("\xEF\xBB\xBF")) utf8_.remove(0, 3);
  } else if (encoding.startsWith("utf-16")) {
    return failAtStart(
        bytes_.startsWith("\xEF\xBB\xBF")
            ? QStringLiteral("the file declares UTF-16 but starts with a UTF-8 byte-order mark")
            : QStringLiteral("the file declares UTF-16 but is not written in UTF-16"));
  } else if (encoding.isEmpty() || encoding == "utf-8" || encoding == "us-ascii" ||
             encoding == "ascii") {
    utf8_ = bytes_.startsWith("\xEF\xBB\xBF") ? bytes_.mid(3) : bytes_;
  } else {
    auto decoder = QStringDecoder(encoding.constData());
    if (!decoder.isValid())
      return failAtStart(
          QStringLiteral("the encoding \"%1\" is not supported").arg(QLatin1String(encoding)));
    utf8_ = QString(decoder(bytes_)).toUtf8();
  }
  // Set only now that `utf8_` has its final content, since the cursor and later the tag names
  // point into it.
  begin_ = at_ = utf8_.constData();
  end_ = begin_ + utf8_.size();
  return true;
}

bool PropertyListXmlReader::failAtStart(const QString& reason) {
  // Written directly, because `failAt` counts lines from `begin_`, which is not set yet when
  // `decode` fails.
  error_ = QStringLiteral("line 1, column 1: ") + reason;
  return false;
}

// Every byte is checked once, before anything is read: text that is not
// UTF-8, and control characters XML does not allow, are named where they are.
bool PropertyListXmlReader::checkCharacters() {
  // After this pass the other methods can look for "<", "&" or a quote byte by byte: in valid
  // UTF-8 no byte of a multi-byte character equals an ASCII one.
  const auto* p = reinterpret_cast<const uchar*>(begin_);
  const auto* end = reinterpret_cast<const uchar*>(end_);
  while (p < end) {
    const uchar kind = kByteKinds.kind[*p];
    if (kind == kPlain) {
      ++p;
      continue;
    }
    const char* at = reinterpret_cast<const char*>(p);
    if (kind == kControl) {
      failAt(at, QStringLiteral("a control character (U+%1), which XML does not allow")
                     .arg(*p, 4, 16, QLatin1Char('0')));
      return false;
    }
    const int length = utf8Length(p, end);
    if (length == 0) {
      QStringList shown;
      for (const uchar* k = p; k < end && k < p + 2; ++k)
        shown.append(QStringLiteral("%1").arg(*k, 2, 16, QLatin1Char('0')).toUpper());
      failAt(at, QStringLiteral("bytes that are not UTF-8 or not allowed in XML (%1)")
                     .arg(shown.join(QLatin1Char(' '))));
      return false;
    }
    p += length;
  }
  return true;
}

QVariant PropertyListXmlReader::read() {
  if (!looksLikeXml(bytes_) && !startsAsUtf16(bytes_)) {
    error_ = QStringLiteral("not a property list");
    return {};
  }
  // The order matters: `decode` sets the cursor, `checkCharacters` tests the bytes that the later
  // steps rely on, and `prolog` leaves the cursor on the "<" that `startTag` steps over without
  // looking.
  if (!decode() || !checkCharacters() || !prolog()) return {};
  Tag root;
  if (!startTag(&root)) return {};
  QVariant value;
  if (root.name == "plist") {
    Tag child;
    // False from `nextChild` means either that </plist> came at once, which is reported here, or
    // that an error is already recorded, which is passed on.
    if (root.empty || !nextChild(root, &child))
      return error_.isEmpty() ? failAt(root.start, QStringLiteral("<plist> holds no value"))
                              : QVariant();
    value = readValue(child, 0);
    if (!value.isValid()) return {};
    Tag more;
    // Asking for another child is also what reads </plist>; without this call `epilog` would meet
    // the end tag and refuse it.
    if (nextChild(root, &more))
      return failAt(more.start, QStringLiteral("<plist> holds more than one value"));
    if (!error_.isEmpty()) return {};
  } else {
    // A root other than <plist> is taken as the value itself.
    value = readValue(root, 0);
    if (!value.isValid()) return {};
  }
  if (!epilog()) return {};
  return value;
}

// Comments and processing instructions; false at anything else.
bool PropertyListXmlReader::skipMisc() {
  if (startsWith("<!--")) {
    // The search starts behind the opening, so the dashes of "<!-->" cannot open and close a
    // comment at once.
    const char* close = std::search(at_ + 4, end_, "-->", "-->" + 3);
    if (close == end_) return truncated();
    at_ = close + 3;
    return true;
  }
  if (startsWith("<?")) {
    const char* close = std::search(at_ + 2, end_, "?>", "?>" + 2);
    if (close == end_) return truncated();
    at_ = close + 2;
    return true;
  }
  return false;
}

bool PropertyListXmlReader::prolog() {
  while (true) {
    skipSpace();
    if (at_ == end_) return fail(QStringLiteral("not a property list"));
    if (startsWith("<!DOCTYPE")) {
      if (!doctype()) return false;
      continue;
    }
    const char* before = at_;
    if (skipMisc()) continue;
    // `skipMisc` answers false for anything it does not know and also for an unclosed comment;
    // `error_` is set only in the second case.
    if (!error_.isEmpty()) return false;
    at_ = before;
    if (*at_ != '<') return fail(QStringLiteral("not a property list"));
    return true;
  }
}

// Skips a quoted literal at the cursor; false when the document ends first.
bool PropertyListXmlReader::skipQuoted(QByteArray* content) {
  // Only the quote that opened the literal closes it, so the other kind may stand inside.
  const char quote = *at_;
  const char* close = std::find(at_ + 1, end_, quote);
  if (close == end_) return truncated();
  if (content) *content = QByteArray(at_ + 1, close - at_ - 1);
  at_ = close + 1;
  return true;
}

bool PropertyListXmlReader::doctype() {
  // 9 is the length of "<!DOCTYPE". Quoted identifiers are passed over whole, as they may contain
  // ">" or "[", and nothing is fetched from them.
  at_ += 9;
  while (at_ < end_ && *at_ != '[' && *at_ != '>') {
    if (*at_ == '"' || *at_ == '\'') {
      if (!skipQuoted(nullptr)) return false;
    } else {
      ++at_;
    }
  }
  if (at_ == end_) return truncated();
  if (*at_ == '[') {
    ++at_;
    while (true) {
      skipSpace();
      if (at_ == end_) return truncated();
      if (*at_ == ']') break;
      // Entities must be tested first, or the general "<!" branch below would skip them unread and
      // references to them would be undefined later.
      if (startsWith("<!ENTITY")) {
        if (!entityDeclaration()) return false;
      } else if (startsWith("<!") && !startsWith("<!--")) {
        if (!skipDeclaration()) return false;
      } else if (*at_ == '%') {
        // A parameter-entity reference such as "%name;" is stepped over and not expanded.
        const char* close = std::find(at_, end_, ';');
        if (close == end_) return truncated();
        at_ = close + 1;
      } else if (!skipMisc()) {
        if (!error_.isEmpty()) return false;
        return fail(QStringLiteral("unexpected text in the document type"));
      }
    }
    ++at_;
    skipSpace();
  }
  if (at_ == end_) return truncated();
  if (*at_ != '>') return fail(QStringLiteral("unexpected text in the document type"));
  ++at_;
  return true;
}

bool PropertyListXmlReader::skipDeclaration() {
  while (at_ < end_ && *at_ != '>') {
    if (*at_ == '"' || *at_ == '\'') {
      if (!skipQuoted(nullptr)) return false;
    } else {
      ++at_;
    }
  }
  if (at_ == end_) return truncated();
  ++at_;
  return true;
}

// <!ENTITY name "text"> is kept for references in the document; an external
// entity (SYSTEM or PUBLIC) would have the reader fetch a file or URL and is
// refused where it is declared.
bool PropertyListXmlReader::entityDeclaration() {
  const char* start = at_;
  at_ += 8;
  skipSpace();
  // A parameter entity goes through the same steps, so that its end is found and an external one
  // is refused, but its text is not kept.
  const bool parameter = at_ < end_ && *at_ == '%';
  if (parameter) {
    ++at_;
    skipSpace();
  }
  const char* nameStart = at_;
  while (at_ < end_ && isNameChar(*at_)) ++at_;
  const QByteArray name(nameStart, at_ - nameStart);
  skipSpace();
  if (at_ == end_) return truncated();
  // An internal entity has its quoted text right after the name; anything else there, such as
  // SYSTEM, counts as external.
  if (*at_ != '"' && *at_ != '\'') {
    failAt(start, QStringLiteral("the external entity \"%1\" is declared; external entities are "
                                 "not read")
                      .arg(QString::fromUtf8(name)));
    return false;
  }
  QByteArray value;
  if (!skipQuoted(&value) || !skipDeclaration()) return false;
  // This comes before the check of the content, so a repeated declaration is ignored whatever it
  // holds.
  if (parameter || entities_.contains(name)) return true;  // the first declaration counts
  // With no references inside, the text of an entity is final: one use adds exactly its size, and
  // entities cannot multiply through each other. `reference` relies on this when it appends the
  // text without reading it again.
  if (value.contains('<') || value.contains('&') || value.contains('%')) {
    failAt(start, QStringLiteral("the entity \"%1\" holds markup or references, which are not "
                                 "supported")
                      .arg(QString::fromUtf8(name)));
    return false;
  }
  entities_.insert(name, value);
  return true;
}

bool PropertyListXmlReader::epilog() {
  while (true) {
    skipSpace();
    if (at_ == end_) return true;
    if (skipMisc()) continue;
    if (!error_.isEmpty()) return false;
    return fail(QStringLiteral("content after the property list"));
  }
}

// A start tag at the cursor ("<name attributes>" or "<name/>").
bool PropertyListXmlReader::startTag(Tag* tag) {
  tag->start = at_;
  ++at_;
  const char* nameStart = at_;
  while (at_ < end_ && isNameChar(*at_)) ++at_;
  // The name is a view into `utf8_`, not a copy. "</x>" or "<!x" gives an empty name and is
  // refused below.
  tag->name = QByteArrayView(nameStart, at_ - nameStart);
  if (tag->name.isEmpty()) return fail(QStringLiteral("a tag without a name"));
  while (true) {
    skipSpace();
    if (at_ == end_) return truncated();
    if (*at_ == '>') {
      ++at_;
      tag->empty = false;
      return true;
    }
    if (startsWith("/>")) {
      at_ += 2;
      tag->empty = true;
      return true;
    }
    // An attribute: name = "value".
    const char* attribute = at_;
    while (at_ < end_ && isNameChar(*at_)) ++at_;
    skipSpace();
    // An attribute needs a name and a "=". Its value is checked for form only and then dropped, so
    // the version on <plist> has no effect. The comma expressions turn both arms into a bool.
    if (at_ == attribute || at_ == end_ || *at_ != '=')
      return at_ == end_
                 ? (truncated(), false)
                 : (fail(QStringLiteral("a broken tag <%1>").arg(QString::fromUtf8(tag->name))),
                    false);
    ++at_;
    skipSpace();
    if (at_ == end_) return truncated();
    if (*at_ != '"' && *at_ != '\'')
      return fail(QStringLiteral("an attribute value without quotes"));
    if (!skipQuoted(nullptr)) return false;
  }
}

// The end tag of `tag` at the cursor (which is at "</").
bool PropertyListXmlReader::endTag(const Tag& tag) {
  const char* start = at_;
  at_ += 2;
  const char* nameStart = at_;
  while (at_ < end_ && isNameChar(*at_)) ++at_;
  const QByteArrayView name(nameStart, at_ - nameStart);
  skipSpace();
  if (at_ == end_) return truncated();
  // Names are compared byte for byte, which enforces proper nesting: a dictionary cannot be closed
  // by the end tag of an array.
  if (name != tag.name || *at_ != '>') {
    failAt(start, QStringLiteral("</%1> where </%2> belongs")
                      .arg(QString::fromUtf8(name), QString::fromUtf8(tag.name)));
    return false;
  }
  ++at_;
  return true;
}

// A reference at the cursor ("&name;" or "&#n;"), appended as UTF-8.
bool PropertyListXmlReader::reference(QByteArray* out) {
  const char* start = at_;
  // The ";" is looked for only close by, so that a stray "&" is not paired with one far down the
  // text. If the rest of the document has none at all, it counts as cut off.
  const char* close = std::find(at_, std::min(end_, at_ + 64), ';');
  if (close == end_ || *close != ';') {
    if (std::find(at_, end_, ';') == end_) return truncated();
    failAt(start, QStringLiteral("a \"&\" that starts no reference"));
    return false;
  }
  const QByteArrayView name(at_ + 1, close - at_ - 1);
  at_ = close + 1;
  if (name.startsWith('#')) {
    bool ok = false;
    const bool hex = name.startsWith("#x");
    const QByteArray digits(name.data() + (hex ? 2 : 1), name.size() - (hex ? 2 : 1));
    // "&#x41;" leaves "41" in base 16 and "&#65;" leaves "65" in base 10; both append "A". Empty,
    // malformed or overflowing digits leave `ok` false.
    const uint code = digits.toUInt(&ok, hex ? 16 : 10);
    if (!ok || !xmlAllows(code)) {
      failAt(start, QStringLiteral("the character reference &%1; names no character XML allows")
                        .arg(QString::fromUtf8(name)));
      return false;
    }
    appendUtf8(*out, code);
    return true;
  }
  if (name == "lt")
    *out += '<';
  else if (name == "gt")
    *out += '>';
  else if (name == "amp")
    *out += '&';
  else if (name == "quot")
    *out += '"';
  else if (name == "apos")
    *out += '\'';
  else {
    const auto found = entities_.constFind(name.toByteArray());
    if (found == entities_.constEnd()) {
      failAt(start, QStringLiteral("the entity &%1; is not defined").arg(QString::fromUtf8(name)));
      return false;
    }
    // The total runs over the whole document and is tested before the text is appended: with an
    // entity of 1 MB, 64 references pass and the 65th is refused.
    entityBytes_ += found.value().size();
    if (entityBytes_ > kMaxEntityBytes) {
      failAt(
          start,
          QStringLiteral("entity references expand to more than %1 MB").arg(kMaxEntityBytes >> 20));
      return false;
    }
    *out += found.value();
  }
  return true;
}

// Moves to the next child element of `parent`: true with its start tag read,
// false at the parent's end tag (read) or on an error.
bool PropertyListXmlReader::nextChild(const Tag& parent, Tag* child) {
  while (true) {
    skipSpace();
    if (at_ == end_) return truncated();
    if (*at_ == '<') {
      if (startsWith("</")) {
        // The result can be dropped: the answer is false either way, and a wrong end tag has set
        // `error_`, which the callers check.
        endTag(parent);
        return false;
      }
      if (startsWith("<![CDATA[")) return unexpectedText();
      const char* before = at_;
      if (skipMisc()) continue;
      if (!error_.isEmpty()) return false;
      at_ = before;
      return startTag(child);
    }
    if (*at_ == '&') {
      // Read only for its errors, so that an undefined entity is reported as such; a valid
      // reference is still text where an element belongs.
      QByteArray ignored;
      if (!reference(&ignored)) return false;
    }
    return unexpectedText();
  }
}

PropertyListXmlReader::Failed PropertyListXmlReader::unexpectedText() {
  const char* start = at_;
  const char* stop = std::find(at_, std::min(end_, at_ + 40), '<');
  return failAt(start, QStringLiteral("unexpected text \"%1\"")
                           .arg(QString::fromUtf8(start, stop - start).trimmed()));
}

// The text of `tag` up to its end tag: references replaced, comments
// dropped, CDATA taken as it is, line ends made line feeds.
bool PropertyListXmlReader::text(const Tag& tag, QByteArray* out) {
  out->clear();
  if (tag.empty) return true;
  // Plain stretches are copied as whole runs: `runStart` marks where one begins, `flush` appends
  // it once a special character stops the scan, and the end of the loop starts the next one behind
  // whatever was handled.
  const char* runStart = at_;
  const auto flush = [&] { out->append(runStart, at_ - runStart); };
  while (true) {
    while (at_ < end_ && *at_ != '<' && *at_ != '&' && *at_ != '\r') ++at_;
    if (at_ == end_) return truncated();
    flush();
    // "\r\n" and a lone "\r" each become one "\n". A carriage return written as "&#13;" goes
    // through `reference` instead and stays.
    if (*at_ == '\r') {
      *out += '\n';
      ++at_;
      if (at_ < end_ && *at_ == '\n') ++at_;
    } else if (*at_ == '&') {
      if (!reference(out)) return false;
    } else if (startsWith("</")) {
      return endTag(tag);
    } else if (startsWith("<![CDATA[")) {
      const char* close = std::search(at_ + 9, end_, "]]>", "]]>" + 3);
      if (close == end_) return truncated();
      out->append(at_ + 9, close - at_ - 9);
      at_ = close + 3;
    } else if (!skipMisc()) {
      if (!error_.isEmpty()) return false;
      const char* start = at_;
      // The inner tag is read only to learn its name for the message.
      Tag inner;
      if (!startTag(&inner)) return false;
      failAt(start, QStringLiteral("<%1> inside <%2>")
                        .arg(QString::fromUtf8(inner.name), QString::fromUtf8(tag.name)));
      return false;
    }
    runStart = at_;
  }
}

// Only containers count toward the depth, as in a binary list: what one
// reader takes, the other takes once written.
QVariant PropertyListXmlReader::readValue(const Tag& tag, int depth) {
  const bool dictionary = tag.name == "dict";
  if (!dictionary && tag.name != "array") return readScalar(tag);
  // The outermost container has depth 0, so depth 512 is still read and 513 is refused. This also
  // bounds the recursion through `readDictionary` and `readArray`.
  if (depth > kMaxXmlDepth) return failAt(tag.start, QStringLiteral("nested too deeply"));
  return dictionary ? readDictionary(tag, depth) : readArray(tag, depth);
}

QVariant PropertyListXmlReader::readDictionary(const Tag& tag, int depth) {
  QVariantMap map;
  if (tag.empty) return map;
  Tag child;
  QByteArray key;
  while (nextChild(tag, &child)) {
    if (child.name != "key")
      return failAt(
          child.start,
          QStringLiteral("<%1> where a <key> belongs").arg(QString::fromUtf8(child.name)));
    // Copied because the next call overwrites `child`, while the message about a missing value has
    // to point at the key.
    const Tag keyTag = child;
    if (!text(keyTag, &key)) return {};
    const QString name = textOf(key);
    const auto noValue = [&] {
      return failAt(keyTag.start, QStringLiteral("key \"%1\" has no value").arg(name));
    };
    if (!nextChild(tag, &child)) return error_.isEmpty() ? noValue() : QVariant();
    if (child.name == "key") return noValue();
    // The path is extended just while this value is read, and shortened again before the result is
    // checked, so it stays balanced on failure too. The log line for an out-of-range date uses it.
    where_.push_back({name});
    const QVariant value = readValue(child, depth + 1);
    where_.pop_back();
    if (!value.isValid()) return {};
    if (map.contains(name)) logDuplicateXmlKey(name, duplicateKeysLogged_);
    // The hint makes inserting at the end cheap; a key that belongs elsewhere still lands in its
    // place, and one already present gets the new value.
    map.insert(map.cend(), name, value);  // keys usually come sorted
  }
  // The loop ends on an error as well as at the end tag; without this check a half-read dictionary
  // would pass for a whole one.
  if (!error_.isEmpty()) return {};
  return map;
}

QVariant PropertyListXmlReader::readArray(const Tag& tag, int depth) {
  QVariantList list;
  if (tag.empty) return list;
  Tag child;
  while (nextChild(tag, &child)) {
    // The size before appending is the index this item will get.
    where_.push_back({{}, list.size()});
    const QVariant value = readValue(child, depth + 1);
    where_.pop_back();
    if (!value.isValid()) return {};
    list.append(value);
  }
  if (!error_.isEmpty()) return {};
  return list;
}

QVariant PropertyListXmlReader::readScalar(const Tag& tag) {
  const QByteArrayView element = tag.name;
  const auto name = [&] { return QString::fromUtf8(element); };
  if (element == "true" || element == "false") {
    // Reading the text also takes the end tag, so <true></true> works like <true/>, with white
    // space allowed between.
    if (!text(tag, &scratch_)) return {};
    if (!scratch_.trimmed().isEmpty())
      return failAt(tag.start, QStringLiteral("<%1/> holds text").arg(name()));
    return element == "true";
  }
  const bool known = element == "string" || element == "integer" || element == "real" ||
                     element == "date" || element == "data";
  if (!known) {
    if (element == "key") return failAt(tag.start, QStringLiteral("<key> outside a dictionary"));
    return failAt(tag.start, QStringLiteral("unknown element <%1>").arg(name()));
  }
  if (!text(tag, &scratch_)) return {};
  // Strings keep their outer white space, whereas numbers and dates are trimmed before they are
  // parsed.
  if (element == "string") return textOf(scratch_);
  if (element == "data") return readData(tag);
  bool ok = false;
  QVariant value;
  if (element == "integer")
    value = parseInteger(scratch_, &ok);
  else if (element == "real")
    value = parseReal(scratch_, &ok);
  else
    value = parseDate(scratch_.trimmed(), &ok);
  // A well-formed date outside the supported years is no error: it is moved to the nearest end and
  // logged with the path in `where_`.
  if (ok && element == "date")
    value =
        PropertyListDate::read(value.toDateTime(), QString::fromUtf8(scratch_.trimmed()), where_);
  if (!ok)
    return failAt(tag.start, QStringLiteral("<%1> \"%2\" does not parse")
                                 .arg(name(), QString::fromUtf8(scratch_.left(40))));
  return value;
}

QVariant PropertyListXmlReader::readData(const Tag& tag) {
  QByteArray base64;
  // `base64` receives the characters without white space and padding, and anything else has been
  // refused by then, so the conversion has nothing to skip. Empty data gives an empty QByteArray,
  // which is still a valid QVariant and not taken for a failure.
  const QString fault = base64Fault(scratch_, &base64);
  if (!fault.isEmpty())
    return failAt(tag.start, QStringLiteral("<data> does not parse: %1").arg(fault));
  return QByteArray::fromBase64(base64);
}
