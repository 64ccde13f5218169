/*
 * Damages a property list tree in place, driven by a seeded random generator, and answers in words
 * what it did. For each change a Mutator lists the tree's nodes and keys anew, draws a kind of
 * change and a place for it, and edits the tree through the pointers in that list. changedFile()
 * builds on this: it copies a value into a tree, mutates and encodes it, and cuts some of the
 * results short. Kinds, places and new values come from one generator, so adding, dropping or
 * reordering a draw alters what a given seed yields.
 */
#include "tests/support/PropertyListMutator.h"

#include <QDateTime>
#include <QStringList>

#include <cmath>
#include <limits>
#include <random>
#include <vector>

namespace {

// A place in the tree: a node, or a dictionary's key (a string too).
struct Place {
  // One of node and key is set and the other is null. Both point into the tree being changed and
  // own nothing.
  PropertyListTree* node = nullptr;
  QString* key = nullptr;
  // A copy, so the message can still be built after an edit has moved or destroyed what the
  // pointers name.
  QString path;
};

// Lists a parent before its children, so places.front() is the root, which pickNode() falls back
// on. The pointers hold only until a container on their way is changed; hence each change collects
// again.
void collect(PropertyListTree& tree, const QString& path, std::vector<Place>& places) {
  places.push_back({&tree, nullptr, path});
  for (auto& [key, value] : tree.entries) {
    const QString at = path + QStringLiteral(" > \"") + key + QLatin1Char('"');
    // The key and its value are separate places: root > "name" (key) is the key's text, root >
    // "name" the value under it.
    places.push_back({nullptr, &key, at + QStringLiteral(" (key)")});
    collect(value, at, places);
  }
  for (std::size_t i = 0; i < tree.items.size(); ++i)
    collect(tree.items[i], path + QStringLiteral(" > ") + QString::number(i), places);
}

class Mutator {
 public:
  Mutator(std::uint32_t seed, PropertyListMutator::Kinds kinds) : random_(seed), kinds_(kinds) {}

  // One to three changes; answers what was done, for a failure's message.
  QString mutate(PropertyListTree& set) {
    QStringList done;
    const int count = 1 + below(3);
    // A later change acts on the tree as the earlier ones left it, so a path in the message may
    // name a place that the original does not have.
    for (int i = 0; i < count; ++i) done << mutateOnce(set);
    return done.join(QStringLiteral("; "));
  }

 private:
  // The order counts. The usual draw stops short of EdgeDate, so a kind placed before it is drawn
  // by default and one placed after it only on request. EdgeDate and KeysAlike stay together at
  // the end, because the doubled draws count on from EdgeDate.
  enum Kind {
    Retype,
    OddValue,
    ControlCharacters,
    LoneSurrogate,
    Noncharacter,
    RepeatedKey,
    DeepNesting,
    Removal,
    EdgeDate,
    KeysAlike,
    KindCount
  };

  // Answers 0 to n - 1; an n of 0 gives 0 and uses up no draw. n must fit an int.
  int below(std::size_t n) { return n == 0 ? 0 : int(random_() % n); }
  // `from` must not be empty: below(0) still answers 0, and there would be no element to refer to.
  template <typename T>
  const T& pick(const std::vector<T>& from) {
    return from[std::size_t(below(from.size()))];
  }

  QString mutateOnce(PropertyListTree& set) {
    std::vector<Place> places;
    collect(set, QStringLiteral("root"), places);
    // Dates at the ends and keys alike, where asked for, come twice as often
    // as the others: a set carries them to its save only where a value is
    // kept as read.
    const bool all = kinds_ == PropertyListMutator::Kinds::WithEdgeDatesAndKeysAlike;
    // With KindCount at 10, the wider draw is 0 to 11: 8 and 10 both give EdgeDate, 9 and 11 both
    // give KeysAlike. The usual draw is 0 to 7, ending with Removal.
    const int drawn = below(all ? KindCount + 2 : EdgeDate);
    switch (drawn >= KindCount ? Kind(EdgeDate + drawn - KindCount) : Kind(drawn)) {
      case Retype: {
        // The root can be picked too, so the whole list may become a single leaf or an empty
        // container.
        const Place place = pickNode(places);
        place.node->entries.clear();
        place.node->items.clear();
        *place.node = anyValue();
        return QStringLiteral("another type at ") + place.path;
      }
      case OddValue: {
        // In a tree without leaves this is the root, whose own leaf is an invalid QVariant;
        // oddValueLike() answers that with text, which replaces the whole tree.
        const Place place = pickNode(places, /*leaves=*/true);
        *place.node = PropertyListTree::of(oddValueLike(place.node->leaf));
        return QStringLiteral("odd value at ") + place.path;
      }
      case ControlCharacters:
        // Tab, line feed and carriage return are left out, being the control characters below 0x20
        // that XML allows.
        return insertInto(places, {0x00, 0x01, 0x07, 0x08, 0x0B, 0x0C, 0x1B, 0x1F},
                          QStringLiteral("control characters"));
      case LoneSurrogate:
        return insertInto(places, {0xD800, 0xDBFF, 0xDC00, 0xDFFF, 0xD83D},
                          QStringLiteral("a lone surrogate"));
      case Noncharacter:
        return insertInto(places, {0xFFFE, 0xFFFF}, QStringLiteral("a noncharacter"));
      case RepeatedKey: {
        std::vector<Place> dictionaries;
        for (const Place& p : places)
          if (p.node && !p.node->entries.empty()) dictionaries.push_back(p);
        if (dictionaries.empty()) return QStringLiteral("no dictionary to repeat a key in");
        const Place place = pick(dictionaries);
        auto& entries = place.node->entries;
        // Copied, because the insert may move the entries and would leave a reference to the old
        // key dangling.
        const QString key = entries[std::size_t(below(entries.size()))].first;
        // The position runs from 0 to the size inclusive, so the repeat can come before or after
        // the key it copies, with a value of its own.
        entries.insert(entries.begin() + below(entries.size() + 1), {key, anyValue()});
        // Both texts go into one arg() call, which fills them in a single pass. Chained calls
        // would also replace a "%2" standing inside the key.
        return QStringLiteral("key \"%1\" repeated at %2").arg(key, place.path);
      }
      case DeepNesting: {
        const Place place = pickNode(places);
        // One time in four the depth is 500 to 519, otherwise 2 to 41.
        const int depth = below(4) == 0 ? 500 + below(20) : 2 + below(40);
        PropertyListTree nested = std::move(*place.node);
        // Wraps from the inside out, beginning with an array. A depth of 2 turns x into {"deeper":
        // [x]}.
        for (int level = 0; level < depth; ++level) {
          PropertyListTree outer;
          if (level % 2) {
            outer = PropertyListTree::dictionary();
            outer.entries.emplace_back(QStringLiteral("deeper"), std::move(nested));
          } else {
            outer = PropertyListTree::array();
            outer.items.push_back(std::move(nested));
          }
          nested = std::move(outer);
        }
        *place.node = std::move(nested);
        return QStringLiteral("nested %1 deep at %2").arg(depth).arg(place.path);
      }
      case EdgeDate: {
        // Added beside what a dictionary holds, where a value read and
        // kept as it is (a plug-in's state, a preset record) takes it along.
        std::vector<Place> dictionaries;
        // Chosen by kind, not by having entries, so an empty dictionary can take the date as well.
        for (const Place& p : places)
          if (p.node && p.node->kind == PropertyListTree::Kind::Dictionary)
            dictionaries.push_back(p);
        if (dictionaries.empty()) return QStringLiteral("no dictionary for a date");
        const Place place = pick(dictionaries);
        const QDateTime date = edgeDate();
        // Appended without looking for the same key: a second date in one dictionary repeats
        // "when".
        place.node->entries.emplace_back(QStringLiteral("when"), PropertyListTree::of(date));
        return QStringLiteral("the date %1 at %2").arg(date.toString(Qt::ISODate), place.path);
      }
      case KeysAlike: {
        // Keys that differ only in what a file cannot hold, beside one
        // that holds U+FFFD itself at times.
        std::vector<Place> dictionaries;
        for (const Place& p : places)
          if (p.node && p.node->kind == PropertyListTree::Kind::Dictionary)
            dictionaries.push_back(p);
        if (dictionaries.empty()) return QStringLiteral("no dictionary for keys alike");
        const Place place = pick(dictionaries);
        auto& entries = place.node->entries;
        // A copy again, since the loop below grows the very vector it is taken from.
        const QString base = entries.empty() ? QStringLiteral("note")
                                             : entries[std::size_t(below(entries.size()))].first;
        static const std::vector<QString> marks = {
            QStringLiteral("\x01"), QStringLiteral("\x02"),   QStringLiteral("\x1b"),
            QString(QChar(0xD800)), QStringLiteral("\uFFFF"), QStringLiteral("\uFFFD")};
        const int count = 2 + below(2);
        // Marks are drawn independently, so two of the new keys may be exactly equal. The values
        // 1, 2, 3 tell the entries apart.
        for (int i = 0; i < count; ++i)
          entries.emplace_back(base + marks[std::size_t(below(marks.size()))],
                               PropertyListTree::of(QVariant::fromValue<qint64>(i + 1)));
        // The number goes in first, as it cannot contain a place marker; the two texts then share
        // one pass.
        return QStringLiteral("%1 keys alike to \"%2\" at %3").arg(count).arg(base, place.path);
      }
      case Removal:
      default: {
        std::vector<Place> containers;
        // Empty containers are passed over: below(0) answers 0, and erasing at begin() of an empty
        // vector is undefined.
        for (const Place& p : places)
          if (p.node && (!p.node->entries.empty() || !p.node->items.empty()))
            containers.push_back(p);
        if (containers.empty()) return QStringLiteral("nothing to remove");
        const Place place = pick(containers);
        if (!place.node->entries.empty()) {
          auto& entries = place.node->entries;
          const auto at = entries.begin() + below(entries.size());
          // Taken before the erase, which destroys the entry or moves another into its place.
          const QString key = at->first;
          entries.erase(at);
          return QStringLiteral("\"%1\" removed at %2").arg(key, place.path);
        }
        auto& items = place.node->items;
        items.erase(items.begin() + below(items.size()));
        return QStringLiteral("an item removed at ") + place.path;
      }
    }
  }

  // Keys never come out of this. If nothing fits, the root does, so callers always get a node they
  // can write to.
  Place pickNode(const std::vector<Place>& places, bool leaves = false) {
    std::vector<Place> nodes;
    for (const Place& p : places)
      if (p.node && (!leaves || p.node->kind == PropertyListTree::Kind::Leaf)) nodes.push_back(p);
    return nodes.empty() ? places.front() : pick(nodes);
  }

  // Puts one or two of `characters` into a key or a text leaf, whichever place is drawn. Other
  // leaves are passed over, and a tree without text stays as it was.
  QString insertInto(const std::vector<Place>& places, const std::vector<char16_t>& characters,
                     const QString& what) {
    std::vector<Place> texts;
    for (const Place& p : places)
      if (p.key || (p.node && p.node->kind == PropertyListTree::Kind::Leaf &&
                    p.node->leaf.typeId() == QMetaType::QString))
        texts.push_back(p);
    if (texts.empty()) return QStringLiteral("no text for ") + what;
    const Place place = pick(texts);
    QString text = place.key ? *place.key : place.node->leaf.toString();
    const int count = 1 + below(2);
    // Positions count UTF-16 units and include both ends, so an insertion can also split a
    // surrogate pair the text already had.
    for (int i = 0; i < count; ++i)
      text.insert(below(std::size_t(text.size()) + 1), QChar(pick(characters)));
    if (place.key)
      *place.key = text;
    else
      place.node->leaf = text;
    return what + QStringLiteral(" in ") + place.path;
  }

  // Dates at the ends of the years 1 to 9999, in UTC and with offsets that
  // keep them inside or carry them across once in UTC.
  QDateTime edgeDate() {
    const auto at = [](int year, int month, int day, int hour, int minute, int second,
                       int offsetMinutes) {
      const QDate date(year, month, day);
      const QTime time(hour, minute, second);
      if (offsetMinutes == 0) return QDateTime(date, time, Qt::UTC);
      return QDateTime(date, time, Qt::OffsetFromUTC, offsetMinutes * 60);
    };
    // 05:00 at +05:00 on the first day is midnight UTC, just inside; 00:00 at +05:00 is 19:00 UTC
    // the day before, outside. At the other end, 23:00 at -05:00 is 04:00 UTC on the first day of
    // the year 10000.
    static const std::vector<QDateTime> dates = {
        // In UTC, and with offsets that keep them inside.
        at(1, 1, 1, 0, 0, 0, 0), at(9999, 12, 31, 23, 59, 59, 0), at(1, 1, 1, 5, 0, 0, 5 * 60),
        at(9999, 12, 31, 18, 59, 59, -5 * 60),
        // Offsets that carry them across.
        at(1, 1, 1, 0, 0, 0, 5 * 60), at(9999, 12, 31, 23, 0, 0, -5 * 60),
        at(1, 1, 1, 13, 59, 59, 14 * 60), at(9999, 12, 31, 12, 0, 1, -12 * 60),
        at(1, 1, 1, 0, 0, 0, 30), at(9999, 12, 31, 23, 30, 0, -45)};
    return pick(dates);
  }

  QString anyText() {
    // Besides null, broken and very long text, this has a character that takes a surrogate pair
    // and a text full of arg() place markers, which shows up where text is used as a format.
    static const std::vector<QString> texts = {QString(),
                                               QStringLiteral("Front"),
                                               QStringLiteral("Ünïcødé ✓ 𝄞"),
                                               QString(QChar(0xD800)),
                                               QStringLiteral("bell\a"),
                                               QString(20000, QLatin1Char('x')),
                                               QStringLiteral("/not/a/file.mov"),
                                               QStringLiteral("%1 %L2 %3")};
    return pick(texts);
  }

  // Keeps the type where it has a case, so a reader gets past its type check and meets the value
  // itself. Text, and whatever has no case, is answered with text.
  QVariant oddValueLike(const QVariant& value) {
    switch (value.typeId()) {
      case QMetaType::LongLong: {
        // Holds values on both sides of the 32-bit bounds, where a narrowing to int would change
        // the number.
        static const std::vector<qint64> numbers = {0,
                                                    -1,
                                                    1,
                                                    2147483647,
                                                    2147483648,
                                                    -2147483648LL,
                                                    std::numeric_limits<qint64>::max(),
                                                    std::numeric_limits<qint64>::min()};
        return QVariant::fromValue<qint64>(pick(numbers));
      }
      case QMetaType::Double: {
        static const std::vector<double> numbers = {std::nan(""),
                                                    std::numeric_limits<double>::infinity(),
                                                    -std::numeric_limits<double>::infinity(),
                                                    -0.0,
                                                    1e308,
                                                    -1e308,
                                                    5e-324};
        return pick(numbers);
      }
      case QMetaType::Bool:
        return !value.toBool();
      case QMetaType::QByteArray:
        // Up to 63 copies of one byte, or no bytes at all.
        return QByteArray(below(64), char(below(256)));
      case QMetaType::QDateTime:
        return QDateTime::fromSecsSinceEpoch(below(2) ? -62135596800LL : 253402300799LL, Qt::UTC);
      default:
        return anyText();
    }
  }

  PropertyListTree anyValue() {
    switch (below(8)) {
      case 0:
        // The generator gives 32 bits, so the shift by 2^31 spreads them over -2147483648 to
        // 2147483647.
        return PropertyListTree::of(QVariant::fromValue<qint64>(qint64(random_()) - (1LL << 31)));
      case 1:
        // The 0.5 only selects the list of doubles; it is not itself a result.
        return PropertyListTree::of(oddValueLike(0.5));
      case 2:
        return PropertyListTree::of(bool(below(2)));
      case 3:
        // The length is given because the data starts with a zero byte, where a C string would
        // end.
        return PropertyListTree::of(QByteArray("\x00\xFF\x80", 3));
      case 4:
        return PropertyListTree::of(QDateTime::fromSecsSinceEpoch(below(1 << 30), Qt::UTC));
      case 5:
        return PropertyListTree::dictionary();
      case 6:
        return PropertyListTree::array();
      default:
        return PropertyListTree::of(anyText());
    }
  }

  std::mt19937 random_;
  PropertyListMutator::Kinds kinds_;
};

}  // namespace

QString PropertyListMutator::mutate(PropertyListTree& list, std::uint32_t seed, Kinds kinds) {
  // A new generator for each call, so the outcome depends on the tree, the seed and the kinds, not
  // on earlier calls.
  return Mutator(seed, kinds).mutate(list);
}

int PropertyListMutator::environmentNumber(const char* name, int fallback) {
  const QByteArray text = qgetenv(name);
  bool ok = false;
  const int number = text.toInt(&ok);
  // An unset variable reads as empty text and fails to parse. "25" gives 25; "0", "-3" and "many"
  // give the fallback.
  return ok && number > 0 ? number : fallback;
}

PropertyListMutator::ChangedFile PropertyListMutator::changedFile(const QVariant& original,
                                                                  std::uint32_t seed, int n,
                                                                  std::mt19937& random) {
  PropertyListTree tree = PropertyListTree::from(original);
  // The tree is mutated while `file` is initialized, so the encoding has to come after this line.
  ChangedFile file{{}, mutate(tree, seed + std::uint32_t(n))};
  file.bytes = tree.toBinary();
  // Cuts the files for n = 3, 7, 11 and so on. Only these draw from `random`, so repeating a cut
  // takes the same generator state, while the mutation needs just seed + n.
  if (n % 4 == 3) {
    // The remainder is below the size, so at least one byte goes and the file may end up empty.
    file.bytes.truncate(qsizetype(random() % std::uint32_t(file.bytes.size())));
    file.changes += QStringLiteral("; cut to %1 bytes").arg(file.bytes.size());
  }
  return file;
}

QByteArray PropertyListMutator::noise(int size, std::mt19937& random) {
  QByteArray bytes(size, '\0');
  for (char& byte : bytes) byte = char(random() % 256);
  return bytes;
}
