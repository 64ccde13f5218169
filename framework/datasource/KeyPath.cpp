/*
 * Builds, converts and displays key paths as lists of names. createArrayWithStrings and fromStored
 * answer nullopt rather than an empty path, so a caller that gets a path can rely on a first name.
 */
#include "framework/datasource/KeyPath.h"

#include <QRegularExpression>

namespace KeyPathAdditions {

std::optional<KeyPath> createArrayWithStrings(std::initializer_list<QString> strings) {
  if (strings.size() == 0 || strings.begin()->isNull()) return std::nullopt;
  KeyPath path;
  for (const QString& s : strings) {
    // A null ends the list: {"a", null, "b"} gives ["a"]. An empty string that is not null is kept
    // as a name.
    if (s.isNull()) break;
    path.append(ownCopy(s));
  }
  return path;
}

std::optional<KeyPath> fromStored(const QVariant& value) {
  if (value.typeId() != QMetaType::QVariantList && value.typeId() != QMetaType::QStringList)
    return std::nullopt;
  KeyPath path;
  for (const QVariant& name : value.toList()) {
    // One element of another type rejects the whole list, since a path with a name left out would
    // address a different node.
    if (name.typeId() != QMetaType::QString) return std::nullopt;
    path << name.toString();
  }
  if (path.isEmpty()) return std::nullopt;
  return path;
}

KeyPath fromLegacy(const QString& generator, const QString& specifier) {
  if (generator == QStringLiteral("Hardware"))
    return {QStringLiteral("Mouse"),
            specifier == QStringLiteral("h.mouse") ? QStringLiteral("X") : QStringLiteral("Y")};
  return {generator, specifier};
}

QString lastPathComponent(const QString& path) {
  // Trailing slashes are cut but one character is kept, so "//" ends as "/". For "/a/b/" the end
  // goes from 5 to 4, and what follows the last slash of "/a/b" is "b".
  qsizetype end = path.size();
  while (end > 1 && path.at(end - 1) == QLatin1Char('/')) --end;
  const QString trimmed = path.left(end);
  if (trimmed == QLatin1String("/")) return trimmed;
  const qsizetype slash = trimmed.lastIndexOf(QLatin1Char('/'));
  return slash < 0 ? trimmed : trimmed.mid(slash + 1);
}

bool containsPathEndingWith(const QStringList& paths, const QString& name) {
  if (name.isNull()) return false;
  for (const QString& p : paths)
    if (lastPathComponent(p) == name) return true;
  return false;
}

// As a file path is joined from components: the slash that starts an OSC
// address does not double the one before it ("OSC/vj/fader1").
QString joined(const KeyPath& path) {
  QString text = path.join(QLatin1Char('/'));
  static const QRegularExpression repeatedSlashes(QStringLiteral("/{2,}"));
  text.replace(repeatedSlashes, QStringLiteral("/"));
  return text;
}

QString ownCopy(const QString& text) {
  // Constructing from pointer and length copies the characters, whereas copying the QString would
  // share its buffer.
  return text.isNull() ? QString() : QString(text.constData(), text.size());
}

KeyPath ownCopy(const KeyPath& path) {
  KeyPath copy;
  copy.reserve(path.size());
  for (const QString& name : path) copy.append(ownCopy(name));
  return copy;
}

}  // namespace KeyPathAdditions
