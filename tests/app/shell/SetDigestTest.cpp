// The digest New, Open and Quit compare a set by: every change a save would
// write tells it apart, across the blocks it is hashed in; what a show
// moves by itself and a number's type do not.
#include "app/shell/PresetRecords.h"
#include "app/shell/SetDigest.h"
#include "framework/controls/QKButtonCell.h"
#include "framework/controls/QKSliderCell.h"

#include <QByteArray>
#include <QDateTime>
#include <QStringList>

#include <gtest/gtest.h>

#include <functional>
#include <random>
#include <vector>

namespace {

// A set-like tree: maps of lists of maps, leaves of every stored kind, long
// enough that it spans many of the digest's blocks.
class TreeMaker {
 public:
  explicit TreeMaker(unsigned seed) : random_(seed) {}

  QVariantMap map(int depth) {
    QVariantMap result;
    const int keys = pick(1, 6);
    for (int i = 0; i < keys; ++i)
      result.insert(QStringLiteral("key%1").arg(pick(0, 40)), value(depth));
    return result;
  }

 private:
  QVariant value(int depth) {
    switch (pick(depth > 3 ? 2 : 0, 8)) {
      case 0:
        return map(depth + 1);
      case 1: {
        QVariantList list;
        for (int i = pick(0, 5); i > 0; --i) list << value(depth + 1);
        return list;
      }
      case 2:
        return pick(0, 1) == 1;
      case 3:
        return pick(-1000, 1000);
      case 4:
        return pick(0, 1000) / 7.0;
      case 5:
        return QByteArray(pick(0, 40), char(pick(0, 255)));
      case 6:
        return QDateTime::fromSecsSinceEpoch(pick(0, 2000000000), Qt::UTC);
      default:
        return QStringLiteral("/Users/performer/Movies/clip %1.mov").arg(pick(0, 100000));
    }
  }

  int pick(int low, int high) { return std::uniform_int_distribution<int>(low, high)(random_); }

  std::mt19937 random_;
};

// Calls `visit` with each leaf of `node` in order, the tree rebuilt with
// whatever it made of them.
void eachLeaf(QVariant& node, const std::function<void(QVariant&)>& visit) {
  if (node.typeId() == QMetaType::QVariantMap) {
    QVariantMap map = node.toMap();
    for (auto it = map.begin(); it != map.end(); ++it) eachLeaf(it.value(), visit);
    node = map;
  } else if (node.typeId() == QMetaType::QVariantList) {
    QVariantList list = node.toList();
    for (QVariant& item : list) eachLeaf(item, visit);
    node = list;
  } else {
    visit(node);
  }
}

QVariant changed(const QVariant& leaf) {
  switch (leaf.typeId()) {
    case QMetaType::Bool:
      return !leaf.toBool();
    case QMetaType::Int:
      return leaf.toInt() + 1;
    case QMetaType::Double:
      return leaf.toDouble() + 0.5;
    case QMetaType::QByteArray:
      return leaf.toByteArray() + 'x';
    case QMetaType::QDateTime:
      return leaf.toDateTime().addSecs(1);
    default:
      return leaf.toString() + QLatin1Char('x');
  }
}

QVariantMap setOf(const QVariant& pages) { return {{QStringLiteral("pages"), pages}}; }

TEST(SetDigest, ALeafChangedAnywhereInALargeSetTellsItApart) {
  TreeMaker maker(20261217);
  QVariantList pages;
  for (int i = 0; i < 400; ++i) pages << maker.map(0);
  const QByteArray before = SetDigest::of(setOf(pages));
  ASSERT_EQ(before, SetDigest::of(setOf(pages)));

  int leaves = 0;
  QVariant counted = pages;
  eachLeaf(counted, [&leaves](QVariant&) { ++leaves; });
  ASSERT_GT(leaves, 2000) << "the set should span many blocks";

  // The first and last leaves, and others drawn, each changed alone.
  std::mt19937 random(7);
  std::vector<int> changedLeaves{0, leaves - 1};
  for (int i = 0; i < 200; ++i)
    changedLeaves.push_back(std::uniform_int_distribution<int>(0, leaves - 1)(random));
  for (const int target : changedLeaves) {
    QVariant copy = pages;
    int index = 0;
    eachLeaf(copy, [&](QVariant& leaf) {
      if (index++ == target) leaf = changed(leaf);
    });
    EXPECT_NE(SetDigest::of(setOf(copy)), before) << "leaf " << target << " of " << leaves;
  }
}

// Pages whose clips hold maps large enough to be digested on their own, as
// a movie's properties are.
QVariantList pagesWithClipProperties(TreeMaker& maker, int pages) {
  QVariantList result;
  for (int page = 0; page < pages; ++page) {
    QVariantMap properties = maker.map(0);
    for (int key = 0; key < 30; ++key)
      properties.insert(QStringLiteral("property%1").arg(key), page * 100 + key);
    result << QVariantMap{{QStringLiteral("movieProps"), properties},
                          {QStringLiteral("name"), QStringLiteral("clip %1").arg(page)}};
  }
  return result;
}

// The memo keeps digests of maps the set still shares: a set compared again
// with it gets the digest it gets without, whatever changed in between.
TEST(SetDigest, AMemoGivesTheDigestTakenWithoutIt) {
  TreeMaker maker(4);
  QVariantList pages = pagesWithClipProperties(maker, 300);
  SetDigest::Memo memo;
  const QByteArray first = SetDigest::of(setOf(pages));
  ASSERT_EQ(SetDigest::of(setOf(pages), &memo), first);
  ASSERT_EQ(SetDigest::of(setOf(pages), &memo), first) << "taken again from the memo";

  std::mt19937 random(11);
  for (int round = 0; round < 50; ++round) {
    SCOPED_TRACE(round);
    // One clip's properties changed in place: the pages still share the rest.
    const int page = std::uniform_int_distribution<int>(0, int(pages.size()) - 1)(random);
    QVariantMap clip = pages[page].toMap();
    QVariantMap properties = clip.value(QStringLiteral("movieProps")).toMap();
    const QString key = QStringLiteral("property%1").arg(round % 30);
    const QVariant before = properties.value(key);
    properties.insert(key, before.toInt() + 1 + round);
    clip.insert(QStringLiteral("movieProps"), properties);
    pages[page] = clip;

    const QByteArray changed = SetDigest::of(setOf(pages), &memo);
    EXPECT_EQ(changed, SetDigest::of(setOf(pages)));
    EXPECT_NE(changed, first);

    // And back as it was, in a map of its own.
    properties.insert(key, before);
    clip.insert(QStringLiteral("movieProps"), properties);
    pages[page] = clip;
    EXPECT_EQ(SetDigest::of(setOf(pages), &memo), first);
  }
}

TEST(SetDigest, TellsApartSetsThatOnlyRegroupTheirValues) {
  struct Case {
    const char* what;
    QVariant one;
    QVariant other;
  };
  const QString longText(100000, QLatin1Char('a'));
  const Case cases[] = {
      {"texts split elsewhere", QStringList{"ab", "c"}, QStringList{"a", "bc"}},
      {"bytes split elsewhere", QVariantList{QByteArray("ab"), QByteArray("c")},
       QVariantList{QByteArray("a"), QByteArray("bc")}},
      {"a value moved into the list after it", QVariantList{QVariantList{1}, QVariantList{2, 3}},
       QVariantList{QVariantList{1, 2}, QVariantList{3}}},
      {"a key and its value swapped", QVariantMap{{"a", QStringLiteral("b")}},
       QVariantMap{{"b", QStringLiteral("a")}}},
      {"a text longer than a block, its last letter changed", longText,
       QString(longText).replace(longText.size() - 1, 1, QLatin1Char('b'))},
      {"bytes longer than a block, one more", QByteArray(200000, 'z'), QByteArray(200001, 'z')},
      {"an empty list and none", QVariantList{QVariantList{}}, QVariantList{}},
  };
  for (const Case& c : cases)
    EXPECT_NE(SetDigest::of(setOf(c.one)), SetDigest::of(setOf(c.other))) << c.what;
}

TEST(SetDigest, LeavesOutWhatAShowMovesAndANumbersType) {
  struct Case {
    const char* what;
    QVariant one;
    QVariant other;
  };
  const QString name = QKSliderCell::snapshotNameKey();
  const QString value = QKSliderCell::snapshotValueKey();
  const Case cases[] = {
      {"a slider's value", QVariantMap{{name, "opacity"}, {value, 0.2}},
       QVariantMap{{name, "opacity"}, {value, 0.9}}},
      {"a button's value", QVariantMap{{QKButtonCell::snapshotValueKey(), 0}},
       QVariantMap{{QKButtonCell::snapshotValueKey(), 1}}},
      {"a palette's place", QVariantMap{{PresetRecords::kWindowPositionSnapshotKey, "{1, 2}"}},
       QVariantMap{{PresetRecords::kWindowPositionSnapshotKey, "{300, 400}"}}},
      {"an int read back as a 64-bit integer", QVariantList{7}, QVariantList{qint64(7)}},
      {"a float read back as a double", QVariantList{0.5f}, QVariantList{0.5}},
  };
  for (const Case& c : cases)
    EXPECT_EQ(SetDigest::of(setOf(c.one)), SetDigest::of(setOf(c.other))) << c.what;

  // A map that is no slider keeps its "value".
  EXPECT_NE(SetDigest::of(setOf(QVariantMap{{value, 0.2}})),
            SetDigest::of(setOf(QVariantMap{{value, 0.9}})));
}

}  // namespace
