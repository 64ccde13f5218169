#pragma once

#include <QByteArray>
#include <QString>
#include <QVariant>

#include <utility>
#include <vector>

// A property list as a tree whose dictionaries keep their entries in order
// and may repeat a key, written as a binary list (bplist00) with whatever
// text it holds: control characters, lone surrogates and all, as other
// programs' files may. For shapes and text no writer of ours makes.
struct PropertyListTree {
  enum class Kind { Leaf, Dictionary, Array };
  Kind kind = Kind::Leaf;
  QVariant leaf;  // text, integer, real, boolean, data or date
  std::vector<std::pair<QString, PropertyListTree>> entries;
  std::vector<PropertyListTree> items;

  // A value as PropertyList reads it (maps, lists and leaves).
  static PropertyListTree from(const QVariant& value);
  static PropertyListTree dictionary() { return {Kind::Dictionary, {}, {}, {}}; }
  static PropertyListTree array() { return {Kind::Array, {}, {}, {}}; }
  static PropertyListTree of(const QVariant& leaf) { return {Kind::Leaf, leaf, {}, {}}; }

  QByteArray toBinary() const;
  // The same as an XML list, dates with their offset from UTC where they
  // have one ("0001-01-01T00:00:00+05:00"), as other programs write them;
  // empty when some text holds what XML cannot carry (a control character,
  // a lone surrogate, U+FFFE or U+FFFF).
  QByteArray toXml() const;
};
