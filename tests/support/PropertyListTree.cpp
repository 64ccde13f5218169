/*
 * Turns a QVariant into a tree and writes the tree out as a binary or an XML property list. For
 * the binary form an Encoder walks the tree, gives each node and key a numbered object and joins
 * containers to their contents by those numbers; HandMadeBinaryList then builds the list from the
 * objects. The XML form is written straight through in one recursive walk, which gives up at the
 * first text XML cannot carry. Neither form merges or refuses repeated keys.
 */
#include "tests/support/PropertyListTree.h"

#include "tests/support/HandMadeBinaryList.h"

#include <QDateTime>
#include <QtEndian>

#include <bit>
#include <cmath>
#include <cstdlib>
#include <cstring>

namespace {

constexpr int kReferenceSize = 4;
// Binary lists count dates from the start of 2001, Qt from 1970.
constexpr qint64 kSecondsFrom1970To2001 = 978307200;

// A count up to 14 fits the marker's low four bits; 15 there means that an integer object with the
// count follows. Three ASCII characters start with 0x53, twenty with 0x5F, 0x13 and the number 20
// in eight bytes.
QByteArray counted(uchar type, quint64 count) {
  if (count < 15) return QByteArray(1, char(type | count));
  return QByteArray(1, char(type | 0xF)) + char(0x13) + HandMadeBinaryList::number(count, 8);
}

// Takes the double's bits as they are, so NaN, the infinities and -0.0 survive.
QByteArray real(uchar marker, double value) {
  return QByteArray(1, char(marker)) + HandMadeBinaryList::number(std::bit_cast<quint64>(value), 8);
}

QByteArray text(const QString& string) {
  bool ascii = true;
  for (QChar c : string) ascii = ascii && c.unicode() < 0x80;
  // Control characters, NUL among them, count as ASCII and are written as they are.
  if (ascii) return counted(0x50, quint64(string.size())) + string.toLatin1();
  // Here the count is of UTF-16 units, not bytes: "é" is 0x61 and two bytes. Units are not checked
  // for pairing, which lets a lone surrogate through.
  QByteArray bytes = counted(0x60, quint64(string.size()));
  for (QChar c : string) bytes += HandMadeBinaryList::number(c.unicode(), 2);
  return bytes;
}

QByteArray leaf(const QVariant& value) {
  switch (value.typeId()) {
    case QMetaType::Bool:
      return QByteArray(1, value.toBool() ? '\x09' : '\x08');
    case QMetaType::ULongLong:
      // Sixteen bytes with the upper half zero: an eight-byte integer is read as signed, so 2^63
      // would come back negative.
      return QByteArray(1, '\x14') + QByteArray(8, '\0') +
             HandMadeBinaryList::number(value.toULongLong(), 8);
    case QMetaType::Int:
    case QMetaType::LongLong:
      return QByteArray(1, '\x13') + HandMadeBinaryList::number(quint64(value.toLongLong()), 8);
    case QMetaType::Double:
      return real(0x23, value.toDouble());
    case QMetaType::QDateTime:
      // Only the instant is kept; an offset from UTC is lost here, unlike in the XML form. The
      // start of 2001 in UTC becomes 0.0, a second earlier -1.0.
      return real(0x33, double(value.toDateTime().toMSecsSinceEpoch()) / 1000.0 -
                            double(kSecondsFrom1970To2001));
    case QMetaType::QByteArray: {
      const QByteArray data = value.toByteArray();
      return counted(0x40, quint64(data.size())) + data;
    }
    default:
      return text(value.toString());
  }
}

class Encoder {
 public:
  // Answers the object's index. The slot is taken before the children are added, so the root gets
  // index 0, which list() names as the top object.
  quint64 add(const PropertyListTree& tree) {
    const quint64 at = objects_.size();
    objects_.emplace_back();
    QByteArray bytes;
    switch (tree.kind) {
      case PropertyListTree::Kind::Leaf:
        bytes = leaf(tree.leaf);
        break;
      case PropertyListTree::Kind::Array: {
        QByteArray references;
        for (const PropertyListTree& item : tree.items) references += reference(add(item));
        bytes = counted(0xA0, tree.items.size()) + references;
        break;
      }
      case PropertyListTree::Kind::Dictionary: {
        QByteArray keys, values;
        // All key references come before all value references. {"a": 1} gives object 0 for the
        // dictionary, 1 for the key and 2 for the value, and the dictionary holds 0xD1, then
        // references 1 and 2.
        for (const auto& [key, value] : tree.entries) {
          keys += reference(addText(key));
          values += reference(add(value));
        }
        bytes = counted(0xD0, tree.entries.size()) + keys + values;
        break;
      }
    }
    // Reached by index, since adding the children may have moved the vector's storage.
    objects_[at] = bytes;
    return at;
  }
  QByteArray list() const { return HandMadeBinaryList::build(objects_, 0, kReferenceSize); }

 private:
  quint64 addText(const QString& string) {
    // Each key becomes an object of its own, even when an equal text is already there.
    objects_.push_back(text(string));
    return objects_.size() - 1;
  }
  static QByteArray reference(quint64 index) {
    return HandMadeBinaryList::number(index, kReferenceSize);
  }
  std::vector<QByteArray> objects_;
};

// XML text of a string; false when XML cannot carry it.
bool xmlText(const QString& string, QByteArray& out) {
  for (qsizetype i = 0; i < string.size(); ++i) {
    const char16_t c = string.at(i).unicode();
    if ((c < 0x20 && c != '\t' && c != '\n' && c != '\r') || c == 0xFFFE || c == 0xFFFF)
      return false;
    if (QChar::isHighSurrogate(c)) {
      if (i + 1 >= string.size() || !QChar::isLowSurrogate(string.at(i + 1).unicode()))
        return false;
      // Steps over the low half of a valid pair, which would otherwise be taken for a lone
      // surrogate.
      ++i;
    } else if (QChar::isLowSurrogate(c)) {
      return false;
    }
  }
  QString escaped = string.toHtmlEscaped();
  // A parser reads a bare carriage return as a line feed, so it is written as a reference. This
  // follows the escaping, which would turn the reference's own & into &amp;.
  escaped.replace(QLatin1Char('\r'), QStringLiteral("&#13;"));
  out += escaped.toUtf8();
  return true;
}

QByteArray xmlDate(const QDateTime& date) {
  const QDateTime shown = date.timeSpec() == Qt::OffsetFromUTC ? date : date.toUTC();
  const QDate day = shown.date();
  QString text = QStringLiteral("%1-%2-%3T%4")
                     .arg(day.year(), 4, 10, QLatin1Char('0'))
                     .arg(day.month(), 2, 10, QLatin1Char('0'))
                     .arg(day.day(), 2, 10, QLatin1Char('0'))
                     .arg(shown.time().toString(QStringLiteral("HH:mm:ss")));
  if (date.timeSpec() != Qt::OffsetFromUTC) return (text + QLatin1Char('Z')).toLatin1();
  const int offset = date.offsetFromUtc();
  // The sign is written apart from the hours, because an offset under an hour has none to carry
  // it: -45 minutes is "-00:45".
  text += QStringLiteral("%1%2:%3")
              .arg(offset < 0 ? QLatin1Char('-') : QLatin1Char('+'))
              .arg(std::abs(offset) / 3600, 2, 10, QLatin1Char('0'))
              .arg(std::abs(offset) / 60 % 60, 2, 10, QLatin1Char('0'));
  return text.toLatin1();
}

// On false, `out` is left with a half-written list, which the caller must discard.
bool xmlValue(const PropertyListTree& tree, QByteArray& out) {
  switch (tree.kind) {
    case PropertyListTree::Kind::Array:
      out += "<array>";
      for (const PropertyListTree& item : tree.items)
        if (!xmlValue(item, out)) return false;
      out += "</array>\n";
      return true;
    case PropertyListTree::Kind::Dictionary:
      out += "<dict>";
      for (const auto& [key, value] : tree.entries) {
        out += "<key>";
        if (!xmlText(key, out)) return false;
        out += "</key>";
        if (!xmlValue(value, out)) return false;
      }
      out += "</dict>\n";
      return true;
    case PropertyListTree::Kind::Leaf:
      break;
  }
  const QVariant& value = tree.leaf;
  switch (value.typeId()) {
    case QMetaType::Bool:
      out += value.toBool() ? "<true/>" : "<false/>";
      return true;
    case QMetaType::ULongLong:
      out += "<integer>" + QByteArray::number(value.toULongLong()) + "</integer>";
      return true;
    case QMetaType::Int:
    case QMetaType::LongLong:
      out += "<integer>" + QByteArray::number(value.toLongLong()) + "</integer>";
      return true;
    case QMetaType::Double: {
      const double number = value.toDouble();
      out += "<real>";
      // NaN and the infinities are spelled out by name; for other values 17 significant digits are
      // enough to read the same double back.
      if (std::isnan(number))
        out += "nan";
      else if (std::isinf(number))
        out += number > 0 ? "+infinity" : "-infinity";
      else
        out += QByteArray::number(number, 'g', 17);
      out += "</real>";
      return true;
    }
    case QMetaType::QDateTime:
      out += "<date>" + xmlDate(value.toDateTime()) + "</date>";
      return true;
    case QMetaType::QByteArray:
      out += "<data>" + value.toByteArray().toBase64() + "</data>";
      return true;
    default:
      out += "<string>";
      if (!xmlText(value.toString(), out)) return false;
      out += "</string>";
      return true;
  }
}

}  // namespace

PropertyListTree PropertyListTree::from(const QVariant& value) {
  // A QVariantMap brings its entries sorted and without repeats, so repeated keys arise only by
  // editing the tree. Values other than a QVariantMap or QVariantList become leaves with their
  // type unchanged.
  if (value.typeId() == QMetaType::QVariantMap) {
    PropertyListTree tree = dictionary();
    const QVariantMap map = value.toMap();
    for (auto it = map.constBegin(); it != map.constEnd(); ++it)
      tree.entries.emplace_back(it.key(), from(it.value()));
    return tree;
  }
  if (value.typeId() == QMetaType::QVariantList) {
    PropertyListTree tree = array();
    for (const QVariant& item : value.toList()) tree.items.push_back(from(item));
    return tree;
  }
  return of(value);
}

QByteArray PropertyListTree::toXml() const {
  QByteArray out = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">\n";
  if (!xmlValue(*this, out)) return {};
  return out + "</plist>\n";
}

QByteArray PropertyListTree::toBinary() const {
  Encoder encoder;
  // Has to be the first add() on a fresh encoder, so that this tree is object 0.
  encoder.add(*this);
  return encoder.list();
}
