/*
 * Checks the rules for recording names, folders, input names and destination menus without any
 * device or real recording. The time, the test for existing files and the menu items are passed
 * in, so each result is a fixed value that can be compared. A destination is a tag together with a
 * bin name, and which of the two counts depends on the tag.
 */
#include "app/capture/CaptureDestinations.h"
#include "app/capture/CaptureFileNames.h"
#include "app/capture/QKSeqGrabber.h"
#include "framework/toolkit/RenameNotifications.h"

#include <QDir>
#include <QFile>
#include <QSet>

#include <random>

#include <gtest/gtest.h>

namespace {
// Month, minute and second have one digit, so the stamp shows that they are padded with zeros. The
// year does not appear in it.
const QDateTime kWhen(QDate(2026, 3, 14), QTime(21, 5, 9));
}

TEST(CaptureFileNamesTest, NamesCountUpFromTwoWhenTaken) {
  EXPECT_EQ(CaptureFileNames::timeStamp(kWhen), QStringLiteral("03.14-21.05.09"));
  QSet<QString> taken;
  // Stands in for the file system. A name counts as taken once the test has put it into the set,
  // and no file is created.
  const auto exists = [&](const QString& path) { return taken.contains(path); };
  const QString first = CaptureFileNames::fileName("/rec", "VidIn 1", kWhen, exists);
  EXPECT_EQ(first, QStringLiteral("/rec/VidIn 1_03.14-21.05.09.mov"));
  taken.insert(first);
  // The same input within the same second: the number goes in front of the extension and starts at
  // 2, since the first file has none.
  const QString second = CaptureFileNames::fileName("/rec", "VidIn 1", kWhen, exists);
  EXPECT_EQ(second, QStringLiteral("/rec/VidIn 1_03.14-21.05.09.2.mov"));
  taken.insert(second);
  EXPECT_EQ(CaptureFileNames::fileName("/rec", "VidIn 1", kWhen, exists),
            QStringLiteral("/rec/VidIn 1_03.14-21.05.09.3.mov"));
}

// A set may name an input anything: names generated from a fixed seed out
// of every kind of character (slashes, dots, NUL and other controls,
// accented letters, ideographs, emoji) and of every length up to past what
// a file name holds. Each recording lands in the folder under a name the
// file system takes, and a name that needs no change keeps it.
TEST(CaptureFileNamesTest, AnyInputNameGivesAFileInTheFolder) {
  const QString pieces[] = {
      QStringLiteral("/"),    QStringLiteral("."),         QStringLiteral(".."),
      QString(QChar(0)),      QStringLiteral("\x01"),      QStringLiteral("%"),
      QStringLiteral("a"),    QStringLiteral("Z9 _-"),     QStringLiteral("é"),
      QString(QChar(0x6F14)), QStringLiteral("\U0001F600")};
  // The standard fixes the sequence of this generator for a given seed, so a failing name comes up
  // again on the next run.
  std::mt19937 random(20261216);
  QSet<QString> names;
  for (int i = 0; i < 2000; ++i) {
    QString name;
    // The length counts pieces, not bytes. Every fourth name may have up to 120 of them, which
    // passes 255 bytes easily (120 emoji are 480), and the others stay at 12 or fewer.
    const int length = 1 + int(random() % (i % 4 == 0 ? 120 : 12));
    for (int k = 0; k < length; ++k) name += pieces[random() % std::size(pieces)];
    if (names.contains(name)) continue;
    names.insert(name);
    SCOPED_TRACE(name.toStdString());
    const QString path =
        CaptureFileNames::fileName("/rec", name, kWhen, [](const QString&) { return false; });
    ASSERT_TRUE(path.startsWith(QStringLiteral("/rec/")));
    // Skips the five characters of "/rec/", so a slash found after this belongs to the name.
    const QString file = path.mid(5);
    EXPECT_FALSE(file.contains(QLatin1Char('/')));
    EXPECT_FALSE(file.contains(QChar(0)));
    EXPECT_FALSE(file.startsWith(QLatin1Char('.')));
    EXPECT_LE(QFile::encodeName(file).size(), 255);
    // The time and extension must survive whole, so a long name is cut before they are added.
    EXPECT_TRUE(file.endsWith(QStringLiteral("_03.14-21.05.09.mov")));
    // The condition for a name to stay untouched. The suffix takes 19 bytes, and 255 - 19 leaves
    // 236 for the name. Percent signs and control characters other than NUL do not count as a
    // reason to change it.
    const bool safe = !name.contains(QLatin1Char('/')) && !name.contains(QChar(0)) &&
                      !name.startsWith(QLatin1Char('.')) && QFile::encodeName(name).size() <= 236;
    if (safe) {
      EXPECT_EQ(file, name + QStringLiteral("_03.14-21.05.09.mov"));
    }
  }
}

TEST(CaptureFileNamesTest, TheFolderIsTheUsersElseMedia) {
  // An empty setting falls back to the media folder, a slash at the end is dropped, and a leading
  // "~" becomes the home folder.
  const struct {
    QString user, expected;
  } cases[] = {{"", "/app/media"},
               {"/films/", "/films"},
               {"~/Movies", QDir::homePath() + "/Movies"},
               {"~", QDir::homePath()}};
  for (const auto& c : cases)
    EXPECT_EQ(CaptureFileNames::folder(c.user, "/app/media"), c.expected) << c.user.toStdString();
}

// Gaps are filled first: with only "VidIn 2" taken the answer is 1. Names of another form, such as
// "Layer 1", take no number away.
TEST(CaptureNamesTest, InputNamesTakeTheSmallestFreeNumber) {
  EXPECT_EQ(QKSeqGrabber::getUniqueInputName({}), "VidIn 1");
  EXPECT_EQ(QKSeqGrabber::getUniqueInputName({"VidIn 1", "Layer 1"}), "VidIn 2");
  EXPECT_EQ(QKSeqGrabber::getUniqueInputName({"VidIn 2"}), "VidIn 1");
}

class CaptureDestinationsTest : public ::testing::Test {
 protected:
  using D = CaptureDestinations::Destination;
  // Builds the menu that the cases count in. Separators and headings take an index too, so "Bin 2"
  // is at 4 and "Page 2" at 8. Media bins all share tag -1 and differ only by title, while each
  // page has a tag of its own.
  CaptureDestinationsTest() {
    menu_.addItem("<none>", -2);
    menu_.addSeparator();
    menu_.addItem("Follow media bin:", -3, 0, false);
    menu_.addItem("Media Bin", -1, 1);
    menu_.addItem("Bin 2", -1, 1);
    menu_.addSeparator();
    menu_.addItem("Page:", -3, 0, false);
    menu_.addItem("Page 1", 7, 1);
    menu_.addItem("Page 2", 9, 1);
  }
  QKPageListMenu menu_;
};

TEST_F(CaptureDestinationsTest, ThePopUpShowsTheChosenItem) {
  const struct {
    D chosen;
    int index;
  } cases[] = {{D{9, "<none>"}, 8}, {D{-1, "Bin 2"}, 4},  {D{-2, "<none>"}, 0},
               {D{-5, "x"}, 0},     {D{3, "<none>"}, -1}, {D{-1, "Gone"}, -1}};
  for (const auto& c : cases)
    EXPECT_EQ(CaptureDestinations::popUpIndex(menu_.items(), c.chosen), c.index)
        << c.chosen.tag << " " << c.chosen.binName.toStdString();
}

TEST_F(CaptureDestinationsTest, MenuUpdatesFollowRenamesAndDropDeletedDestinations) {
  const QStringList bins = CaptureDestinations::binTitles(menu_.items());
  EXPECT_EQ(bins, QStringList({"Media Bin", "Bin 2"}));
  const struct {
    D current;
    QVariantMap reason;
    std::optional<D> after;
  } cases[] = {
      {D{-1, "Old"},
       {{"reason", "changePluginName"},
        {RenameNotifications::kOldNameKey, "Old"},
        {RenameNotifications::kNewNameKey, "New"}},
       D{-1, "New"}},
      {D{7, "Pg"},
       {{"reason", "changeFolderName"},
        {RenameNotifications::kOldNameKey, "Pg"},
        {RenameNotifications::kNewNameKey, "P"}},
       D{7, "P"}},
      {D{-1, "Other"},
       {{"reason", "changePluginName"},
        {RenameNotifications::kOldNameKey, "Old"},
        {RenameNotifications::kNewNameKey, "N"}},
       std::nullopt},
      {D{-1, "Bin"}, {{"reason", "deleteFolder"}, {"deletedFolderName", "Bin"}}, D{}},
      {D{-1, "Gone"}, {{"reason", "deletedPlugin"}}, D{}},
      {D{-1, "Bin 2"}, {{"reason", "deletedPlugin"}}, std::nullopt},
      {D{-1, "Bin 2"}, {{"reason", "addedMediaBin"}}, std::nullopt},
  };
  for (const auto& c : cases) {
    // A rename counts only if the old name is the current one, and it keeps the tag. After a
    // deleted plugin the current bin is looked up in bins: "Gone" is missing and is reset, "Bin 2"
    // is still there and stays.
    const auto after = CaptureDestinations::afterMenuUpdate(c.current, c.reason, bins);
    EXPECT_EQ(after, c.after) << c.reason.value("reason").toString().toStdString();
  }
  // The default destination has to match the menu's first item, or a reset would show the wrong
  // entry.
  EXPECT_EQ(D{}.tag, -2);
  EXPECT_EQ(D{}.binName, "<none>");
}
