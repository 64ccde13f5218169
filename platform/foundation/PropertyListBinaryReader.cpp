/*
 * Builds Qt values from a binary property list held in memory, with a stack of its own in place of
 * recursion. The trailer at the end gives the layout and the top object. From there read() loops:
 * begin() answers a scalar or an already finished object at once, or pushes a frame for a
 * container; deliver() puts a value into the container waiting for it; finish() closes a full one.
 * Finished objects are kept by number, so a shared one is built once, though its weight is added
 * at each use. The first error ends the reading.
 */
#include "platform/foundation/PropertyListBinaryReader.h"

#include "platform/foundation/Log.h"
#include "platform/foundation/PropertyListDate.h"

#include <QDateTime>
#include <QtEndian>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

namespace {

// A key given twice keeps its later value, as every reader of the format
// does; what the earlier one held is lost, so it is said (the first few
// times a file does it).
void logDuplicateBinaryKey(const QString& key, int& logged) {
  // The counter belongs to the caller, so the limit of eight runs over all dictionaries that share
  // it.
  if (logged++ >= 8) return;
  Log::line(QStringLiteral("\t\terr: the key \"%1\" is given twice in a dictionary; the later "
                           "value is kept")
                .arg(key));
}

// Deep enough for any real file, shallow enough to refuse a hostile one
// before following it.
constexpr std::size_t kMaxDepth = 512;
// Objects may be shared by many containers, so a small file can describe a
// tree of astronomical size that anyone walking it (a writer, a comparison)
// would never finish. The tree as written out may be this large at most:
// each value counts 16 bytes plus its characters or data.
constexpr quint64 kMaxExpandedBytes = quint64(256) << 20;
// Charged for a scalar whatever its content, so a boolean shared many times adds up as well.
constexpr quint64 kValueOverhead = 16;
constexpr qsizetype kHeaderSize = 8;
constexpr qsizetype kTrailerSize = 32;
// Binary dates count from the start of 2001: 31 years with 8 leap days are 11323 days of 86400
// seconds.
constexpr qint64 kSecondsFrom1970To2001 = 978307200;
// The range of dates counted from 2001-01-01 in seconds.
constexpr double kFirstSecond =
    double(PropertyListDate::kFirstMSecs / 1000 - kSecondsFrom1970To2001);
constexpr double kEndSecond = double(PropertyListDate::kEndMSecs / 1000 - kSecondsFrom1970To2001);

// The upper four bits of an object's first byte. The lower four hold a size or a length, or for
// kSimple the value itself.
enum Marker : int {
  kSimple = 0x0,
  kInteger = 0x1,
  kReal = 0x2,
  kDate = 0x3,
  kData = 0x4,
  kAsciiString = 0x5,
  kUtf16String = 0x6,
  kUid = 0x8,
  kArray = 0xA,
  kOrderedSet = 0xB,
  kSet = 0xC,
  kDictionary = 0xD,
};

// Goes byte by byte, so that odd widths and unaligned places work: 01 02 gives 1 * 256 + 2 = 258.
// A size above 8 would push the first bytes out of the result.
quint64 bigEndian(const uchar* at, int size) {
  quint64 value = 0;
  for (int i = 0; i < size; ++i) value = (value << 8) | at[i];
  return value;
}

}  // namespace

QVariant PropertyListBinaryReader::parse(const QByteArray& bytes, QString* error) {
  PropertyListBinaryReader reader(bytes);
  QVariant value = reader.read();
  // Written on failure only; after a success the caller's text is as it was.
  if (!value.isValid()) *error = reader.error_;
  return value;
}

// Keeps a pointer into the bytes, not a copy of them, so they must stay alive and unchanged until
// reading ends.
PropertyListBinaryReader::PropertyListBinaryReader(const QByteArray& bytes)
    : data_(reinterpret_cast<const uchar*>(bytes.constData())), size_(bytes.size()) {}

// The first reason stays, as later ones may only follow from it. Answers false so that a check can
// return it directly.
bool PropertyListBinaryReader::fail(const QString& reason) {
  if (error_.isEmpty()) error_ = QStringLiteral("damaged binary property list: ") + reason;
  return false;
}

bool PropertyListBinaryReader::failAt(quint64 object, const QString& reason) {
  return fail(QStringLiteral("object %1: %2").arg(object).arg(reason));
}

bool PropertyListBinaryReader::readTrailer() {
  // At least 8 + 1 + 32 = 41 bytes, or the trailer pointer below could fall outside the data.
  if (size_ < kHeaderSize + 1 + kTrailerSize) return fail(QStringLiteral("too short"));
  const uchar* trailer = data_ + size_ - kTrailerSize;
  offsetSize_ = trailer[6];
  referenceSize_ = trailer[7];
  objectCount_ = bigEndian(trailer + 8, 8);
  topObject_ = bigEndian(trailer + 16, 8);
  const quint64 tableOffset = bigEndian(trailer + 24, 8);
  // Wider numbers would not fit the quint64 they are read into, and a zero width would divide by
  // zero below.
  if (offsetSize_ < 1 || offsetSize_ > 8 || referenceSize_ < 1 || referenceSize_ > 8)
    return fail(QStringLiteral("offsets or references of %1 and %2 bytes")
                    .arg(offsetSize_)
                    .arg(referenceSize_));
  const quint64 tableEnd = quint64(size_ - kTrailerSize);
  if (tableOffset <= quint64(kHeaderSize) || tableOffset > tableEnd)
    return fail(QStringLiteral("the offset table lies outside the file"));
  // Divides the room instead of multiplying the count, which could overflow: 100 bytes of table
  // with 2-byte offsets hold 50 objects at most.
  if (objectCount_ == 0 || objectCount_ > (tableEnd - tableOffset) / quint64(offsetSize_))
    return fail(QStringLiteral("%1 objects do not fit the offset table").arg(objectCount_));
  if (topObject_ >= objectCount_)
    return fail(QStringLiteral("the top object %1 is not among the %2 objects")
                    .arg(topObject_)
                    .arg(objectCount_));
  offsetTable_ = data_ + tableOffset;
  // The table's start ends the object area; offsetOf() and fits() measure against it.
  objectsEnd_ = offsetTable_;
  return true;
}

QVariant PropertyListBinaryReader::read() {
  if (!readTrailer()) return {};
  // These three are indexed by object number. readTrailer() has bounded the count by the table's
  // room, so a small file cannot ask for huge arrays.
  done_.resize(objectCount_);
  weight_.resize(objectCount_);
  open_.resize(objectCount_);
  stack_.reserve(kMaxDepth + 2);  // frames never move while referred to
  QVariant value;
  // A scalar at the top is the whole answer. After false, either a container waits on the stack or
  // an error left it empty, and then the loop does not run.
  if (begin(topObject_, &value)) return value;
  while (!stack_.empty()) {
    Frame& frame = stack_.back();
    if (frame.next == frame.count) {
      // Copied first, because finish() pops the frame this reference points into.
      const quint64 object = frame.object;
      value = finish();
      if (!error_.isEmpty()) return {};
      if (stack_.empty()) return value;
      deliver(stack_.back(), value, weight_[object]);
      if (!error_.isEmpty()) return {};
      continue;
    }
    if (frame.dictionary && !takeKey(frame)) return {};
    // A dictionary lists all its keys before all its values: with 3 entries, entry 1 has its key
    // at reference 1 and its value at 3 + 1 = 4.
    const quint64 child =
        reference(frame.refs + (frame.dictionary ? frame.count + frame.next : frame.next) *
                                   quint64(referenceSize_));
    // Moved on before begin(), which may push a child: this frame then resumes at the following
    // entry, and where() counts on next - 1 being the one at hand.
    ++frame.next;
    if (begin(child, &value)) deliver(frame, value, weight_[child]);
    // False from begin() means a container was opened or something failed; only the error text
    // tells which.
    if (!error_.isEmpty()) return {};
  }
  return {};
}

quint64 PropertyListBinaryReader::reference(const uchar* at) const {
  return bigEndian(at, referenceSize_);
}

const uchar* PropertyListBinaryReader::offsetOf(quint64 object) {
  const quint64 offset = bigEndian(offsetTable_ + object * quint64(offsetSize_), offsetSize_);
  // Leaves at least the marker byte readable for the caller.
  if (offset < quint64(kHeaderSize) || offset >= quint64(objectsEnd_ - data_)) {
    failAt(object, QStringLiteral("its offset %1 lies outside the object table").arg(offset));
    return nullptr;
  }
  return data_ + offset;
}

bool PropertyListBinaryReader::fits(const uchar* at, quint64 count, quint64 unit) const {
  // Divides what is left, as count * unit could overflow: 10 bytes hold two units of 4. The
  // pointer must not lie past objectsEnd_, or the negative difference would turn into a huge room.
  return count <= quint64(objectsEnd_ - at) / unit;
}

bool PropertyListBinaryReader::length(const uchar* at, quint64* count, const uchar** payload) {
  // A length under 15 sits in the marker itself: 0x53 is an ASCII string of 3 characters.
  const int info = at[0] & 0x0F;
  if (info != 0x0F) {
    *count = quint64(info);
    *payload = at + 1;
    return true;
  }
  // The length follows as an integer object of 1, 2, 4 or 8 bytes.
  const uchar* number = at + 1;
  if (number >= objectsEnd_ || (number[0] >> 4) != kInteger || (number[0] & 0x0F) > 3)
    return fail(QStringLiteral("a length that is not an integer"));
  // The low bits are a power of two: 0x11 announces a length of 2 bytes, 0x13 one of 8.
  const int size = 1 << (number[0] & 0x0F);
  if (!fits(number + 1, quint64(size), 1)) return fail(QStringLiteral("a length cut off"));
  *count = bigEndian(number + 1, size);
  *payload = number + 1 + size;
  return true;
}

bool PropertyListBinaryReader::begin(quint64 object, QVariant* value) {
  if (object >= objectCount_)
    return fail(QStringLiteral("a reference to object %1 of %2").arg(object).arg(objectCount_));
  if (done_[object].isValid()) {
    *value = done_[object];
    return true;
  }
  // Still open means still on the stack, so an array listing itself is caught here instead of
  // being pushed until the depth limit.
  if (open_[object]) return failAt(object, QStringLiteral("a container holds itself"));
  const uchar* at = offsetOf(object);
  if (!at) return false;
  const int type = at[0] >> 4;
  if (type == kArray || type == kOrderedSet || type == kSet || type == kDictionary) {
    push(object, at, type == kDictionary);
    return false;
  }
  *value = scalar(object, at);
  if (!value->isValid()) return false;
  done_[object] = *value;
  weight_[object] = kValueOverhead + payloadBytes(*value);
  return true;
}

bool PropertyListBinaryReader::push(quint64 object, const uchar* at, bool dictionary) {
  quint64 count = 0;
  const uchar* refs = nullptr;
  if (!length(at, &count, &refs)) return false;
  const quint64 perEntry = quint64(referenceSize_) * (dictionary ? 2 : 1);
  // Tests the whole run of references at once, so read() and takeKey() can fetch each one without
  // a check.
  if (!fits(refs, count, perEntry))
    return failAt(object, QStringLiteral("%1 entries run past the object table").arg(count));
  // At 512 frames one more is still let in, so the stack ends at 513, within the 514 reserved in
  // read(). Growing past that would move frames that are referred to.
  if (stack_.size() > kMaxDepth) {
    error_ = QStringLiteral("nested too deeply (more than %1 levels)").arg(kMaxDepth);
    return false;
  }
  Frame& frame = stack_.emplace_back();
  frame.object = object;
  frame.refs = refs;
  frame.count = count;
  frame.dictionary = dictionary;
  if (!dictionary) frame.list.reserve(qsizetype(count));
  open_[object] = true;
  return true;
}

bool PropertyListBinaryReader::takeKey(Frame& frame) {
  const quint64 key = reference(frame.refs + frame.next * quint64(referenceSize_));
  // The type is checked before begin(), which would push a frame for a container used as a key. A
  // number out of range is left for begin() to report.
  if (key < objectCount_ && !done_[key].isValid()) {
    const uchar* at = offsetOf(key);
    if (!at) return false;
    const int type = at[0] >> 4;
    if (type != kAsciiString && type != kUtf16String)
      return failAt(frame.object, QStringLiteral("a key that is not a string"));
  }
  QVariant value;
  if (!begin(key, &value)) return false;
  // Catches a key that was finished earlier as something else, say an integer also used as a
  // value, since the check above skips finished objects.
  if (value.typeId() != QMetaType::QString)
    return failAt(frame.object, QStringLiteral("a key that is not a string"));
  frame.key = value.toString();
  return true;
}

quint64 PropertyListBinaryReader::payloadBytes(const QVariant& value) {
  switch (value.typeId()) {
    case QMetaType::QString:
      return quint64(value.toString().size()) * 2;
    case QMetaType::QByteArray:
      return quint64(value.toByteArray().size());
    default:
      return 0;
  }
}

void PropertyListBinaryReader::deliver(Frame& frame, const QVariant& value, quint64 weight) {
  // Keys are counted with their value.
  if (frame.dictionary) weight += kValueOverhead + quint64(frame.key.size()) * 2;
  // Capped one past the limit, so that the sum cannot overflow. Sharing doubles quickly: an array
  // holding one boolean twice weighs 32, an array holding that array twice 64.
  frame.weight = std::min(frame.weight + weight, kMaxExpandedBytes + 1);
  if (frame.weight > kMaxExpandedBytes) {
    failAt(frame.object,
           QStringLiteral("shared objects expand to more than %1 MB").arg(kMaxExpandedBytes >> 20));
    return;
  }
  if (frame.dictionary) {
    // Asked before the insert, which replaces the value of an existing key without a word.
    if (frame.map.contains(frame.key)) logDuplicateBinaryKey(frame.key, duplicateKeysLogged_);
    frame.map.insert(frame.map.cend(), frame.key, value);  // keys usually come sorted
  } else
    frame.list.append(value);
}

QVariant PropertyListBinaryReader::finish() {
  Frame& frame = stack_.back();
  QVariant value =
      frame.dictionary ? QVariant(std::move(frame.map)) : QVariant(std::move(frame.list));
  // Closed as the value is stored, so a later reference takes it from done_ instead of being
  // refused as a cycle.
  open_[frame.object] = false;
  done_[frame.object] = value;
  weight_[frame.object] = frame.weight;
  stack_.pop_back();
  return value;
}

QVariant PropertyListBinaryReader::scalar(quint64 object, const uchar* at) {
  const int type = at[0] >> 4;
  const int info = at[0] & 0x0F;
  switch (type) {
    case kSimple:
      // 0x08 is false and 0x09 is true.
      if (info == 0x8 || info == 0x9) return info == 0x9;
      if (info == 0x0)
        failAt(object, QStringLiteral("a null, which a property list cannot hold"));
      else
        failAt(
            object,
            QStringLiteral("an object of unknown type 0x%1").arg(at[0], 2, 16, QLatin1Char('0')));
      return {};
    case kInteger: {
      const QVariant value = integer(at, info);
      if (!value.isValid()) failAt(object, QStringLiteral("an integer that cannot be read"));
      return value;
    }
    case kReal:
      // The low bits give the size as a power of two: 0x22 is a 4-byte float, 0x23 an 8-byte
      // double.
      if ((info == 2 || info == 3) && fits(at + 1, quint64(1) << info, 1)) {
        if (info == 2) return double(qFromBigEndian<float>(at + 1));
        return qFromBigEndian<double>(at + 1);
      }
      failAt(object, QStringLiteral("a real that cannot be read"));
      return {};
    case kDate:
      if (info == 3 && fits(at + 1, 8, 1)) return date(at + 1);
      failAt(object, QStringLiteral("a date that cannot be read"));
      return {};
    case kData: {
      quint64 count = 0;
      const uchar* bytes = nullptr;
      if (!length(at, &count, &bytes)) return {};
      if (!fits(bytes, count, 1)) {
        failAt(object, QStringLiteral("data of %1 bytes runs past the object table").arg(count));
        return {};
      }
      return QByteArray(reinterpret_cast<const char*>(bytes), qsizetype(count));
    }
    case kAsciiString:
    case kUtf16String:
      return text(object, at, type == kUtf16String);
    case kUid: {
      const QVariant value = uid(at, info);
      if (!value.isValid()) failAt(object, QStringLiteral("a UID that cannot be read"));
      return value;
    }
    default:
      failAt(object,
             QStringLiteral("an object of unknown type 0x%1").arg(at[0], 2, 16, QLatin1Char('0')));
      return {};
  }
}

QVariant PropertyListBinaryReader::integer(const uchar* at, int info) {
  if (info > 4 || !fits(at + 1, quint64(1) << info, 1)) return {};
  // Up to four bytes the number is unsigned, from eight on it is signed: one byte FF is 255, eight
  // of them are -1.
  if (info < 3) return QVariant::fromValue<qint64>(qint64(bigEndian(at + 1, 1 << info)));
  if (info == 3) return QVariant::fromValue<qint64>(qint64(bigEndian(at + 1, 8)));
  // Sixteen bytes, signed: the upper half only extends the lower one.
  const quint64 high = bigEndian(at + 1, 8);
  const quint64 low = bigEndian(at + 9, 8);
  // An upper half of zero means a number that is not negative, which may need all 64 bits of the
  // lower one and then stays unsigned.
  if (high == 0) {
    if (low > quint64(std::numeric_limits<qint64>::max())) return QVariant::fromValue<quint64>(low);
    return QVariant::fromValue<qint64>(qint64(low));
  }
  // All ones above a set top bit is a negative number that fits qint64. Other upper halves need
  // more than 64 bits and are refused.
  if (high == ~quint64(0) && (low >> 63)) return QVariant::fromValue<qint64>(qint64(low));
  return {};
}

QVariant PropertyListBinaryReader::date(const uchar* at) {
  const double seconds = qFromBigEndian<double>(at);
  if (std::isnan(seconds)) {
    fail(QStringLiteral("a date that is not a number"));
    return {};
  }
  // Infinities fall in here too, so the casts below see only seconds within the range.
  if (seconds < kFirstSecond || seconds >= kEndSecond)
    return PropertyListDate::readBeyond(
        seconds < kFirstSecond, QStringLiteral("%1 seconds from 2001").arg(seconds, 0, 'g', 17),
        where());
  // Whole seconds and their fraction apart, so that no millisecond is lost
  // far from 2001. The fraction is truncated to the millisecond, never
  // rounded up into the next second (.999999 stays .999); the allowance of
  // the number's own precision keeps a fraction written as .999, stored a
  // hair below it, at .999.
  const double whole = std::floor(seconds);
  const double precision =
      std::nextafter(std::abs(seconds), std::numeric_limits<double>::infinity()) -
      std::abs(seconds);
  // The cap of 999 holds when the allowance lifts a fraction just under one second to 1000.
  const qint64 fraction =
      std::min<qint64>(999, qint64(std::floor((seconds - whole + precision) * 1000.0)));
  // For -0.25 the whole is -1 and the fraction 750, which gives 978307199 * 1000 + 750, a quarter
  // second before 2001.
  const qint64 ms = (qint64(whole) + kSecondsFrom1970To2001) * 1000 + fraction;
  return QDateTime::fromMSecsSinceEpoch(ms, Qt::UTC);
}

std::vector<PropertyListDate::Step> PropertyListBinaryReader::where() const {
  std::vector<PropertyListDate::Step> steps;
  // Outermost container first. An array frame has already moved past the entry being read, hence
  // the minus one: next is 3 while index 2 is read.
  for (const Frame& frame : stack_)
    steps.push_back(frame.dictionary ? PropertyListDate::Step{frame.key}
                                     : PropertyListDate::Step{{}, qsizetype(frame.next) - 1});
  return steps;
}

QVariant PropertyListBinaryReader::text(quint64 object, const uchar* at, bool utf16) {
  quint64 count = 0;
  const uchar* chars = nullptr;
  if (!length(at, &count, &chars)) return {};
  // The count is in UTF-16 units, two bytes each, so a character outside the basic plane counts
  // twice.
  if (!fits(chars, count, utf16 ? 2 : 1)) {
    failAt(object,
           QStringLiteral("a string of %1 characters runs past the object table").arg(count));
    return {};
  }
  if (utf16) {
    QString string(qsizetype(count), Qt::Uninitialized);
    qFromBigEndian<char16_t>(chars, qsizetype(count), string.data());
    return string;
  }
  for (quint64 i = 0; i < count; ++i) {
    // A byte from 0x80 up has no meaning in ASCII; the string is refused rather than read in a
    // guessed encoding.
    if (chars[i] < 0x80) continue;
    failAt(object, QStringLiteral("an ASCII string with the byte 0x%1")
                       .arg(chars[i], 2, 16, QLatin1Char('0')));
    return {};
  }
  return QString::fromLatin1(reinterpret_cast<const char*>(chars), qsizetype(count));
}

QVariant PropertyListBinaryReader::uid(const uchar* at, int info) {
  // The low bits are the size less one, not a power of two as for integers: 0x80 has 1 byte, 0x83
  // has 4.
  const int size = info + 1;
  if (!fits(at + 1, quint64(size), 1)) return {};
  // More than eight bytes only when the extra ones are zero.
  for (int i = 0; i < size - 8; ++i)
    if (at[1 + i] != 0) return {};
  // Steps over the leading bytes just found to be zero, so that bigEndian gets eight at most: of
  // 10 bytes, 2 are skipped.
  const int skip = size > 8 ? size - 8 : 0;
  const quint64 value = bigEndian(at + 1 + skip, size - skip);
  const QVariant number = value > quint64(std::numeric_limits<qint64>::max())
                              ? QVariant::fromValue<quint64>(value)
                              : QVariant::fromValue<qint64>(qint64(value));
  // Kept as a dictionary with one entry, so that a UID stays distinct from a plain integer.
  return QVariantMap{{QStringLiteral("CF$UID"), number}};
}
