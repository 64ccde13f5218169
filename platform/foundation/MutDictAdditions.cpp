/*
 * Builds, merges and fills variant maps, and writes them out as Objective-C source. Writing is a
 * mutual recursion: the dictionary writer asks for the text of each value, and a value that is
 * itself a dictionary calls the writer again one level deeper. Merging recurses in the same way
 * through nested dictionaries.
 */
#include "platform/foundation/MutDictAdditions.h"

#include "platform/foundation/Log.h"
#include "platform/foundation/VariantNumbers.h"

#include <QColor>
#include <QFont>

namespace {

QString tabs(int count) { return QString(std::max(count, 0), QLatin1Char('\t')); }

// The source text of one value, or nothing for a kind it cannot write.
std::optional<QString> valueSource(const QVariant& value, int depth) {
  switch (value.typeId()) {
    case QMetaType::QColor: {
      // Colours held in another model, such as HSV, are converted first so that the components
      // written are RGB.
      const QColor color = value.value<QColor>().toRgb();
      return QString::asprintf("[NSColor colorWithDeviceRed:%f green:%f blue:%f alpha:%f], ",
                               color.redF(), color.greenF(), color.blueF(), color.alphaF());
    }
    case QMetaType::QFont: {
      const QFont font = value.value<QFont>();
      return QStringLiteral("[NSFont fontWithName:@\"%1\" size:%2], ")
          .arg(font.family(), QString::asprintf("%f", font.pointSizeF()));
    }
    case QMetaType::QVariantMap:
      return MutDictAdditions::contentsAsSourceStringWithTabDepth(value.toMap(), depth + 1) +
             QStringLiteral(", ");
    default:
      break;
  }
  // Numbers go through single precision and are written with six decimals: 0.5 becomes 0.500000,
  // and 16777217 becomes 16777216.000000.
  if (VariantNumbers::isNumber(value, true))
    return QString::asprintf("[NSNumber numberWithFloat:%f], ",
                             static_cast<double>(value.toFloat()));
  return std::nullopt;
}

}  // namespace

namespace MutDictAdditions {

std::optional<QVariantMap> dictionaryWithObjectsAndKeys(const QVariantList& objectsAndKeys) {
  if (objectsAndKeys.isEmpty() || !objectsAndKeys.first().isValid()) return std::nullopt;
  QVariantMap dictionary;
  // The bound drops an unpaired last object: of 1, "a", 2, "b", 3 the pairs at 0 and 2 are read,
  // and at 4 the loop ends. A key that comes twice keeps its later object.
  for (qsizetype i = 0; i + 1 < objectsAndKeys.size(); i += 2) {
    const QVariant& object = objectsAndKeys[i];
    const QVariant& key = objectsAndKeys[i + 1];
    if (!object.isValid() || !key.isValid()) break;
    dictionary.insert(key.toString(), object);
  }
  return dictionary;
}

void recursivelyAddThisDict(QVariantMap& self, const QVariantMap& other) {
  for (auto it = other.constBegin(); it != other.constEnd(); ++it) {
    auto mine = self.find(it.key());
    const bool bothDictionaries = mine != self.end() && mine->typeId() == QMetaType::QVariantMap &&
                                  it->typeId() == QMetaType::QVariantMap;
    if (bothDictionaries) {
      // `toMap` returns a copy, so the merged map has to be written back. With {a: {x: 1, y: 2}}
      // here and {a: {y: 3}, b: 4} in `other`, the result is {a: {x: 1, y: 3}, b: 4}.
      QVariantMap merged = mine->toMap();
      recursivelyAddThisDict(merged, it->toMap());
      *mine = merged;
    } else {
      self.insert(it.key(), it.value());
    }
  }
}

QString contentsAsSourceStringWithTabDepth(const QVariantMap& self, int depth) {
  QString text = QStringLiteral("[[[NSDictionary dictionaryWithObjectsAndKeys:\n");
  for (auto it = self.constBegin(); it != self.constEnd(); ++it) {
    const std::optional<QString> value = valueSource(it.value(), depth);
    if (!value) {
      Log::line(
          QStringLiteral("\t\tERR: attempting to convert an unknown object class to a string: %1")
              .arg(QString::fromLatin1(it->typeName() ? it->typeName() : "nil")));
      continue;
    }
    // The object comes before its key, as the Objective-C call expects; the value's text already
    // ends in a comma and a space. The map iterates in key order, so equal maps give the same
    // order of lines.
    text += tabs(depth + 1) + *value + QStringLiteral("@\"%1\",\n").arg(it.key());
  }
  text += tabs(depth + 1) + QStringLiteral("nil] mutableCopy] autorelease]");
  return text;
}

void addObjects(QVariantMap& self, const QVariantList& objects, const QStringList& forKeys) {
  // Checked before the first insertion, so lists that do not match leave `self` untouched. A
  // repeated key ends with its last object.
  if (objects.isEmpty() || forKeys.isEmpty() || objects.size() != forKeys.size()) return;
  for (qsizetype i = 0; i < forKeys.size(); ++i) self.insert(forKeys[i], objects[i]);
}

}  // namespace MutDictAdditions
