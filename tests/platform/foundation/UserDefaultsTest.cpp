/*
 * Tests one process-wide settings store that lays persistent values over registered fallbacks and
 * saves the persistent ones as a property list. The fixture points the shared instance at a path
 * in a new temporary folder and shortens its write delay, so a test begins with no stored values
 * and no file. Changes reach the disk through synchronize(), when the debounce runs out in the
 * event loop, or when that loop quits. The tests then read the file directly instead of asking the
 * store, and use the captured log to see what was refused or failed.
 */
#include "platform/foundation/UserDefaults.h"

#include "platform/foundation/MainThread.h"
#include "platform/foundation/Paths.h"
#include "platform/foundation/PropertyList.h"
#include "tests/support/HandMadeBinaryList.h"
#include "tests/support/LogCapture.h"
#include "tests/support/TestEnvironment.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QTimer>

#include <gtest/gtest.h>

#include <cstdlib>
#include <thread>
#include <vector>

namespace {

QVariant integerValue(qint64 n) { return QVariant::fromValue<qint64>(n); }

// A top-level value with no map form becomes an empty map here, so a comparison fails plainly
// instead of needing an error check.
QVariantMap fileContents(const QString& path) { return PropertyList::read(path).value.toMap(); }

void putFile(const QString& path, const QByteArray& bytes) {
  QFile file(path);
  // ASSERT_TRUE returns from this helper only; the calling test carries on after a failed open.
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  file.write(bytes);
}

// A file that cannot be opened gives the same empty result as one without bytes.
QByteArray rawBytes(const QString& path) {
  QFile file(path);
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

class UserDefaultsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    folder = TestEnvironment::makeTempDir(QStringLiteral("defaults"));
    path = folder + QStringLiteral("/defaults.plist");
    // The reset comes before the new path, so values left by an earlier test cannot be written
    // into this test's file.
    defaults().resetForTesting();
    defaults().setFilePath(path);
    defaults().setDebounceSeconds(0.02);
  }
  // The instance outlives the fixture, so its values and the shortened delay must not leak into
  // later tests.
  void TearDown() override {
    defaults().resetForTesting();
    defaults().setDebounceSeconds(1.0);
  }
  static UserDefaults& defaults() { return UserDefaults::standard(); }
  // Forgets the values in memory and reads them back from the file.
  void reload() {
    defaults().resetForTesting();
    defaults().setFilePath(path);
  }

  QString folder;
  QString path;
  LogCapture log;
};

}  // namespace

TEST_F(UserDefaultsTest, PersistentValuesOverrideRegisteredOnes) {
  defaults().registerDefaults(
      {{QStringLiteral("speed"), 1}, {QStringLiteral("name"), QStringLiteral("x")}});
  EXPECT_EQ(defaults().value(QStringLiteral("speed")), integerValue(1));
  defaults().setValue(QStringLiteral("speed"), 2);
  EXPECT_EQ(defaults().value(QStringLiteral("speed")), integerValue(2));
  // Removing takes away only the override: the value goes from 2 back to the registered 1.
  defaults().remove(QStringLiteral("speed"));
  EXPECT_EQ(defaults().value(QStringLiteral("speed")), integerValue(1));
  EXPECT_TRUE(defaults().contains(QStringLiteral("name")));
  EXPECT_FALSE(defaults().contains(QStringLiteral("missing")));
  EXPECT_FALSE(defaults().value(QStringLiteral("missing")).isValid());

  // An equal number of another type replaces the stored one, type and all.
  defaults().setValue(QStringLiteral("speed"), 1);
  defaults().setValue(QStringLiteral("speed"), 1.0);
  // The type is checked because an integer 1 and a real 1.0 compare equal as variants.
  EXPECT_EQ(defaults().value(QStringLiteral("speed")).typeId(), QMetaType::Double);
  defaults().remove(QStringLiteral("speed"));

  // Only the persistent domain reaches the file.
  defaults().setValue(QStringLiteral("kept"), true);
  ASSERT_TRUE(defaults().synchronize());
  EXPECT_EQ(fileContents(path), (QVariantMap{{QStringLiteral("kept"), true}}));
}

TEST_F(UserDefaultsTest, NestedValuesAndOddKeysSurviveAReload) {
  const QVariantMap frame{{QStringLiteral("x"), integerValue(10)},
                          {QStringLiteral("tabs"), QVariantList{QStringLiteral("a"), 2.5, false}}};
  defaults().setValue(QStringLiteral("window frames/Layer 1"), frame);
  defaults().setValue(QStringLiteral("a key with spaces"), QStringList{QStringLiteral("one")});
  ASSERT_TRUE(defaults().synchronize());
  reload();
  EXPECT_EQ(defaults().dictionaryValue(QStringLiteral("window frames/Layer 1")), frame);
  // The value went in as a QStringList and is expected back as a general list holding the same
  // string.
  EXPECT_EQ(defaults().arrayValue(QStringLiteral("a key with spaces")),
            QVariantList{QStringLiteral("one")});
  // "/" is part of the key, not a path into nested values.
  EXPECT_FALSE(defaults().contains(QStringLiteral("window frames")));
}

TEST_F(UserDefaultsTest, ChangesAreWrittenOnceAfterTheDebounce) {
  defaults().setValue(QStringLiteral("a"), 1);
  defaults().setValue(QStringLiteral("b"), 2);
  // Set and removed within one delay, so "a" must leave no trace in the file.
  defaults().remove(QStringLiteral("a"));
  defaults().setValue(QStringLiteral("c"), 3);
  // The test has not run the event loop since the first change, so a file here would mean that a
  // setter wrote at once.
  EXPECT_FALSE(QFileInfo::exists(path)) << "written before the debounce";
  ASSERT_TRUE(MainThread::processUntil([&] { return QFileInfo::exists(path); }, 5.0));
  // Read as soon as the path exists, so the contents must be complete by the time the wait sees
  // the file.
  EXPECT_EQ(fileContents(path),
            (QVariantMap{{QStringLiteral("b"), integerValue(2)}, {QStringLiteral("c"), integerValue(3)}}));
}

TEST_F(UserDefaultsTest, PendingChangesAreWrittenAtQuit) {
  // Ten minutes rules out the debounce as the cause of the write below.
  defaults().setDebounceSeconds(600);
  defaults().setValue(QStringLiteral("at quit"), QStringLiteral("yes"));
  MainThread::processUntil([] { return false; }, 0.05);
  ASSERT_FALSE(QFileInfo::exists(path));
  // Queued before exec(), because quit() has no effect until the loop runs; the zero timer fires
  // once it does.
  QTimer::singleShot(0, QCoreApplication::instance(), &QCoreApplication::quit);
  QCoreApplication::exec();
  EXPECT_EQ(fileContents(path).value(QStringLiteral("at quit")), QStringLiteral("yes"));
}

TEST_F(UserDefaultsTest, BrokenFilesAreMovedAsideAndTheProgramGoesOn) {
  struct Case {
    const char* name;
    QByteArray bytes;
  };
  // The nested list could exhaust the stack of a reader that recurses once per level. The last
  // case is a readable list, refused because its root is an array and the store needs a
  // dictionary.
  const std::vector<Case> cases = {
      {"empty file", QByteArray()},
      {"truncated XML", "<?xml version=\"1.0\"?><plist><dict><key>a</key><integer>1"},
      {"key without a value", "<plist><dict><key>a</key></dict></plist>"},
      {"binary garbage", "bplist00\x01\x02\x03garbage"},
      {"binary list nested 100,000 deep", HandMadeBinaryList::nestedArrays(100000)},
      {"not a dictionary", "<plist><array><true/></array></plist>"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    defaults().resetForTesting();
    QFile::remove(path);
    // A leftover from the previous case would push this one to another name, ".broken-2".
    QFile::remove(path + QStringLiteral(".broken"));
    log.clear();
    putFile(path, c.bytes);

    defaults().setFilePath(path);
    EXPECT_FALSE(defaults().contains(QStringLiteral("a")));
    EXPECT_EQ(rawBytes(path + QStringLiteral(".broken")), c.bytes);
    const QStringList logged = log.lines();
    // Exactly one message per broken file; the assertion also guards first() against an empty
    // list.
    ASSERT_EQ(logged.size(), 1);
    EXPECT_TRUE(logged.first().startsWith(QStringLiteral("\t\terr: ")));
    EXPECT_TRUE(logged.first().contains(path + QStringLiteral(".broken")));

    // With the broken file out of the way, the original path must accept a new save, and that save
    // must leave the moved bytes alone.
    defaults().setValue(QStringLiteral("fresh"), true);
    ASSERT_TRUE(defaults().synchronize());
    EXPECT_EQ(fileContents(path), (QVariantMap{{QStringLiteral("fresh"), true}}));
    EXPECT_EQ(rawBytes(path + QStringLiteral(".broken")), c.bytes);
  }
}

TEST_F(UserDefaultsTest, AnEarlierBrokenFileIsNotReplaced) {
  putFile(path, "first broken");
  defaults().setFilePath(path);
  putFile(path, "second broken");
  // Setting the same path again reads it again. Since ".broken" is taken, the second file gets the
  // suffix "-2".
  defaults().setFilePath(path);
  EXPECT_EQ(rawBytes(path + QStringLiteral(".broken")), QByteArray("first broken"));
  EXPECT_EQ(rawBytes(path + QStringLiteral(".broken-2")), QByteArray("second broken"));
}

TEST_F(UserDefaultsTest, ValuesWithoutAPropertyListFormAreRefused) {
  QObject object;
  defaults().setValue(QStringLiteral("k"), 1);
  defaults().setValue(QStringLiteral("k"), QVariant::fromValue(&object));
  // A refused value leaves the earlier one in place rather than removing it.
  EXPECT_EQ(defaults().value(QStringLiteral("k")), integerValue(1));
  const QStringList refused = log.lines();
  ASSERT_EQ(refused.size(), 1);
  EXPECT_TRUE(refused.first().contains(QLatin1String("QObject*"))) << refused.first().toStdString();

  // One bad entry is dropped by itself; the good one beside it is still registered.
  defaults().registerDefaults(
      {{QStringLiteral("bad"), QVariant::fromValue(&object)}, {QStringLiteral("good"), true}});
  EXPECT_FALSE(defaults().contains(QStringLiteral("bad")));
  EXPECT_TRUE(defaults().boolValue(QStringLiteral("good")));

  // The bell is a control character that XML 1.0 cannot hold.
  defaults().setValue(QStringLiteral("bell\a"), true);  // keys are written too
  EXPECT_FALSE(defaults().contains(QStringLiteral("bell\a")));

  defaults().setValue(QStringLiteral("k"), QVariant());  // an empty value removes
  EXPECT_FALSE(defaults().contains(QStringLiteral("k")));
}

TEST_F(UserDefaultsTest, TypedGettersConvertLikeTheirNamesSay) {
  struct Case {
    const char* name;
    QVariant stored;
    bool asBool;
    qint64 asInteger;
    double asDouble;
    QString asString;
  };
  // Cutting toward zero makes -2.7 into -2, where rounding down would give -3. Text is judged
  // separately for each getter: "YES" is true yet has the integer value 0.
  const std::vector<Case> cases = {
      {"missing", QVariant(), false, 0, 0.0, QString()},
      {"true", true, true, 1, 1.0, QString()},
      {"integer", 5, true, 5, 5.0, QStringLiteral("5")},
      {"zero", 0, false, 0, 0.0, QStringLiteral("0")},
      {"real is cut toward zero", 2.7, true, 2, 2.7, QStringLiteral("2.7")},
      {"negative real is cut toward zero", -2.7, true, -2, -2.7, QStringLiteral("-2.7")},
      {"text YES", QStringLiteral("YES"), true, 0, 0.0, QStringLiteral("YES")},
      {"text number", QStringLiteral("12"), true, 12, 12.0, QStringLiteral("12")},
      {"text zero", QStringLiteral("0"), false, 0, 0.0, QStringLiteral("0")},
      {"dictionary", QVariantMap{{QStringLiteral("a"), 1}}, false, 0, 0.0, QString()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The first case stores an invalid variant, which removes the key, so the getters meet a
    // missing one.
    defaults().setValue(QStringLiteral("k"), c.stored);
    EXPECT_EQ(defaults().boolValue(QStringLiteral("k")), c.asBool);
    EXPECT_EQ(defaults().integerValue(QStringLiteral("k")), c.asInteger);
    EXPECT_DOUBLE_EQ(defaults().doubleValue(QStringLiteral("k")), c.asDouble);
    EXPECT_EQ(defaults().stringValue(QStringLiteral("k")), c.asString);
  }
  defaults().setValue(QStringLiteral("k"), QStringLiteral("text"));
  EXPECT_TRUE(defaults().dictionaryValue(QStringLiteral("k")).isEmpty());
  EXPECT_TRUE(defaults().arrayValue(QStringLiteral("k")).isEmpty());
}

TEST_F(UserDefaultsTest, ChangesFromManyThreadsAllReachTheFile) {
  constexpr int kThreads = 4;
  constexpr int kKeys = 100;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    // The thread number is captured by value because the loop changes it while earlier threads
    // still run.
    threads.emplace_back([t] {
      for (int i = 0; i < kKeys; ++i) {
        const QString key = QStringLiteral("thread %1/key %2").arg(t).arg(i);
        defaults().setValue(key, i);
        // No other thread writes this key, so the value just set must be readable at once,
        // whatever the others do.
        if (defaults().integerValue(key) != i) std::abort();
      }
    });
  }
  for (auto& thread : threads) thread.join();
  // A write may hold only part of the changes, so the wait goes on until all 4 * 100 = 400 keys
  // are in the file.
  const bool written =
      MainThread::processUntil([&] { return fileContents(path).size() == kThreads * kKeys; }, 5.0);
  EXPECT_TRUE(written);
  EXPECT_EQ(fileContents(path).value(QStringLiteral("thread 3/key 99")), integerValue(99));
}

TEST_F(UserDefaultsTest, AFailedWriteIsReportedAndRetried) {
  // A plain file stands where the path needs a folder, so nothing can be created beneath it.
  putFile(folder + QStringLiteral("/not a folder"), "x");
  const QString blocked = folder + QStringLiteral("/not a folder/defaults.plist");
  defaults().setFilePath(blocked);
  defaults().setValue(QStringLiteral("k"), 1);
  EXPECT_FALSE(defaults().synchronize());
  const QStringList failed = log.lines();
  ASSERT_FALSE(failed.isEmpty());
  EXPECT_TRUE(failed.last().contains(blocked)) << failed.last().toStdString();

  // The change stays pending: once the way is clear, the next attempt writes it.
  QFile::remove(folder + QStringLiteral("/not a folder"));
  // No setter runs in between and the test makes no folder, so this call must both remember the
  // change and create the folder.
  EXPECT_TRUE(defaults().synchronize());
  EXPECT_EQ(fileContents(blocked).value(QStringLiteral("k")), integerValue(1));
}

TEST_F(UserDefaultsTest, TheFileComesFromTheEnvironmentOrTheConfigFolder) {
  // Kept as a copy, so the variable can be restored after it is unset below.
  const QByteArray forced = qgetenv("ZAPH_DEFAULTS_FILE");
  ASSERT_FALSE(forced.isEmpty()) << "the test environment sets it";
  // An empty path lets the store choose: the environment variable first, then the config folder.
  defaults().setFilePath({});
  EXPECT_EQ(defaults().filePath(), QString::fromLocal8Bit(forced));

  ::unsetenv("ZAPH_DEFAULTS_FILE");
  // The choice is made anew on this call, which is how the unset variable takes effect.
  defaults().setFilePath({});
  EXPECT_EQ(defaults().filePath(), Paths::userConfigDir() + QStringLiteral("/defaults.plist"));
  ::setenv("ZAPH_DEFAULTS_FILE", forced.constData(), 1);
}
