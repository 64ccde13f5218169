#include "tests/support/PropertyListTree.h"

#include "tests/support/HandMadeBinaryList.h"

#include <QDateTime>
#include <QtEndian>

#include <bit>
#include <cstring>

namespace {

constexpr int kReferenceSize = 4;
constexpr qint64 kSecondsFrom1970To2001 = 978307200;

QByteArray counted(uchar type, quint64 count) {
  if (count < 15) return QByteArray(1, char(type | count));
  return QByteArray(1, char(type | 0xF)) + char(0x13) + HandMadeBinaryList::number(count, 8);
}

QByteArray real(uchar marker, double value) {
  return QByteArray(1, char(marker)) + HandMadeBinaryList::number(std::bit_cast<quint64>(value), 8);
}

QByteArray text(const QString& string) {
  bool ascii = true;
  for (QChar c : string) ascii = ascii && c.unicode() < 0x80;
  if (ascii) return counted(0x50, quint64(string.size())) + string.toLatin1();
  QByteArray bytes = counted(0x60, quint64(string.size()));
  for (QChar c : string) bytes += HandMadeBinaryList::number(c.unicode(), 2);
  return bytes;
}

QByteArray leaf(const QVariant& value) {
  switch (value.typeId()) {
    case QMetaType::Bool:
      return QByteArray(1, value.toBool() ? '\x09' : '\x08');
    case QMetaType::ULongLong:
      return QByteArray(1, '\x14') + QByteArray(8, '\0') +
             HandMadeBinaryList::number(value.toULongLong(), 8);
    case QMetaType::Int:
    case QMetaType::LongLong:
      return QByteArray(1, '\x13') + HandMadeBinaryList::number(quint64(value.toLongLong()), 8);
    case QMetaType::Double:
      return real(0x23, value.toDouble());
    case QMetaType::QDateTime:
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
        for (const auto& [key, value] : tree.entries) {
          keys += reference(addText(key));
          values += reference(add(value));
        }
        bytes = counted(0xD0, tree.entries.size()) + keys + values;
        break;
      }
    }
    objects_[at] = bytes;
    return at;
  }
  QByteArray list() const { return HandMadeBinaryList::build(objects_, 0, kReferenceSize); }

 private:
  quint64 addText(const QString& string) {
    objects_.push_back(text(string));
    return objects_.size() - 1;
  }
  static QByteArray reference(quint64 index) {
    return HandMadeBinaryList::number(index, kReferenceSize);
  }
  std::vector<QByteArray> objects_;
};

}  // namespace

PropertyListTree PropertyListTree::from(const QVariant& value) {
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

QByteArray PropertyListTree::toBinary() const {
  Encoder encoder;
  encoder.add(*this);
  return encoder.list();
}
