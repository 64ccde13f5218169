/*
 * Checks PropertyList both ways: values to XML and files, and XML or binary bytes back to values.
 * Helpers build the expected values and files, and most tests walk a table of cases that names the
 * input with the value or the error text it should give. Round trips compare what is read with
 * what normalized() gives, so writer, reader and normaliser have to agree. Tests on files also
 * look at the folder afterwards, since a write goes through a temporary file there. LogCapture
 * shows where a value was changed in place of being refused.
 */
#include "platform/foundation/PropertyList.h"

#include "tests/support/HandMadeBinaryList.h"
#include "tests/support/LogCapture.h"
#include "tests/support/PropertyListMutator.h"
#include "tests/support/PropertyListTree.h"
#include "tests/support/SameVariant.h"
#include "tests/support/TestEnvironment.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QObject>
#include <QPoint>

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <thread>
#include <fcntl.h>
#include <linux/capability.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The spec is given as UTC because QDateTime would otherwise take the time as local and the
// expected values would shift with the machine.
QDateTime utc(int year, int month, int day, int hour = 0, int minute = 0, int second = 0,
              int ms = 0) {
  return QDateTime(QDate(year, month, day), QTime(hour, minute, second, ms), Qt::UTC);
}

// A read gives integers as qint64, while a bare literal in a QVariant would be an int and so
// another type.
QVariant integer(qint64 n) { return QVariant::fromValue<qint64>(n); }

// The file gets a temporary folder for itself, so a test can list that folder and find anything a
// write left behind.
QString tempFile(const QString& name = QStringLiteral("list.plist")) {
  return TestEnvironment::makeTempDir(QStringLiteral("plist")) + QLatin1Char('/') + name;
}

// The marker text keeps a missing file from looking like an empty one when bytes are compared.
QByteArray contents(const QString& path) {
  QFile file(path);
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<unreadable>");
}

// The ASSERT leaves only this helper, not the test that called it. The file is closed, and so
// flushed, when the function returns.
void put(const QString& path, const QByteArray& bytes) {
  QFile file(path);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  file.write(bytes);
}

// Hidden entries are listed because temporaries start with a dot, and System adds links that lead
// nowhere.
QStringList entriesOf(const QString& folder) {
  return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot |
                                QDir::System);
}

// The macro is a string literal joined to the slash at compile time. A missing fixture comes back
// as the marker text from contents().
QByteArray fixture(const char* name) {
  return contents(QStringLiteral(ZAPH_FIXTURES_DIR "/") + QLatin1String(name));
}

// A UID has no type of its own in a QVariant and is read as a dictionary with one key. Numbers
// above the qint64 range are held as quint64, as for plain integers: uid(255) holds a qint64,
// uid(2^64 - 1) a quint64.
QVariant uid(quint64 n) {
  const QVariant number = n > quint64(std::numeric_limits<qint64>::max())
                              ? QVariant::fromValue<quint64>(n)
                              : integer(qint64(n));
  return QVariantMap{{QStringLiteral("CF$UID"), number}};
}

// What fixtures/every-type.bplist holds (see make_binary_lists.py).
QVariantMap everyTypeValue() {
  QByteArray allBytes;
  // Each byte value occurs once, so NUL and the bytes above 127 are covered.
  for (int i = 0; i < 256; ++i) allBytes.append(static_cast<char>(i));
  // 2^63 is the first number a qint64 cannot hold, so from here on the value has to come back as
  // quint64.
  const quint64 two63 = quint64(1) << 63;
  // The two "bom key" entries differ only in a leading U+FEFF. A reader that drops the mark would
  // merge them and lose one. The string with a NUL needs its length given, or it would end after
  // the "a".
  return {
      {QStringLiteral("ascii"), QStringLiteral("plain text")},
      {QStringLiteral("unicode"), QStringLiteral("Ünïcødé ✓ 𝄞")},
      {QStringLiteral("\uFEFFbom key"), QStringLiteral("\uFEFFstarts with a byte-order mark")},
      {QStringLiteral("bom key"), QStringLiteral("same key without the mark")},
      {QStringLiteral("nul"), QString::fromLatin1("a\0b", 3)},
      {QStringLiteral("empty string"), QString()},
      {QStringLiteral("integers"),
       QVariantList{integer(0), integer(255), integer(256), integer(65535), integer(65536),
                    integer(qint64(1) << 31), integer(qint64(1) << 32), integer(-1),
                    integer(std::numeric_limits<qint64>::min()),
                    integer(std::numeric_limits<qint64>::max()),
                    QVariant::fromValue<quint64>(two63),
                    QVariant::fromValue<quint64>(std::numeric_limits<quint64>::max())}},
      {QStringLiteral("reals"), QVariantList{0.1, -2.5e-300, 1e300, -0.0}},
      {QStringLiteral("dates"),
       QVariantList{utc(2001, 1, 1), utc(2000, 12, 31, 23, 59, 59, 250),
                    utc(1900, 1, 1, 12, 0, 0, 500), utc(2200, 7, 4, 1, 2, 3, 125), utc(1, 1, 1),
                    utc(999, 6, 15, 8, 30)}},
      {QStringLiteral("data"), allBytes},
      {QStringLiteral("empty data"), QByteArray()},
      {QStringLiteral("uids"), QVariantList{uid(0), uid(255), uid(quint64(1) << 32),
                                            uid(std::numeric_limits<quint64>::max())}},
      {QStringLiteral("flags"), QVariantList{true, false}},
      {QStringLiteral("nested"),
       QVariantMap{{QStringLiteral("empty dict"), QVariantMap()},
                   {QStringLiteral("empty list"), QVariantList()},
                   {QStringLiteral("list"),
                    QVariantList{QVariantMap{{QStringLiteral("deep"), QStringLiteral("x")}}}}}},
  };
}

// What fixtures/libplist.bplist holds: the same without what libplist's XML
// reader cannot take, dates in whole seconds.
QVariantMap libplistValue() {
  QVariantMap value = everyTypeValue();
  value.remove(QStringLiteral("uids"));
  value.remove(QStringLiteral("nul"));
  // Inserting under a key that is already there replaces its value: 23:59:59.250 becomes 23:59:59,
  // and the dates in the years 1 and 999 are left out.
  value.insert(QStringLiteral("dates"),
               QVariantList{utc(2001, 1, 1), utc(2000, 12, 31, 23, 59, 59), utc(1900, 1, 1, 12),
                            utc(2200, 7, 4, 1, 2, 3)});
  return value;
}

QVariantMap sharedValue() {
  // The frame stands at four places and the string "name" at two, so a reader that loses or mixes
  // up repeated objects gives a different tree.
  const QVariantMap frame{{QStringLiteral("x"), integer(10)}, {QStringLiteral("y"), integer(20)}};
  return {{QStringLiteral("a"), frame},
          {QStringLiteral("b"), frame},
          {QStringLiteral("list"),
           QVariantList{frame, frame, QStringLiteral("name"), QStringLiteral("name")}}};
}

// One value of every kind, nested, with the edge cases that matter.
QVariantMap richValue() {
  QByteArray allBytes;
  for (int i = 0; i < 256; ++i) allBytes.append(static_cast<char>(i));
  // The text holds the markup characters and "]]>", which has to be escaped in XML text. An empty
  // key is a valid key, and two leading byte-order marks must both stay.
  return {
      {QStringLiteral("text"), QStringLiteral("Ünïcødé ✓ 𝄞 <a> & \"q\" 'x' ]]>")},
      {QStringLiteral("key with spaces/and slashes"), true},
      {QStringLiteral(""), false},
      {QStringLiteral("\uFEFFk"), QStringLiteral("\uFEFF\uFEFFstarts with two byte-order marks")},
      {QStringLiteral("k"), QStringLiteral("the same key without the mark")},
      {QStringLiteral("data"), allBytes},
      {QStringLiteral("numbers"),
       QVariantList{integer(-42), integer(std::numeric_limits<qint64>::max()),
                    integer(std::numeric_limits<qint64>::min()), 0.1, -2.5e-300, 1.0}},
      {QStringLiteral("dates"),
       QVariantList{utc(2001, 1, 1), utc(1969, 7, 20, 20, 17, 40), utc(2024, 2, 29, 23, 59, 59)}},
      {QStringLiteral("nested"),
       QVariantMap{{QStringLiteral("empty dict"), QVariantMap()},
                   {QStringLiteral("empty list"), QVariantList()},
                   {QStringLiteral("list"),
                    QVariantList{QVariantMap{{QStringLiteral("deep"), QStringLiteral("x")}}}}}},
  };
}

}  // namespace

// Each value takes two ways to the same result: through a file with write() and read(), and
// straight through normalized(). Comparing both with one expected value keeps them from drifting
// apart.
TEST(PropertyList, EveryTypeSurvivesAWriteAndARead) {
  struct Case {
    const char* name;
    QVariant written;
    QVariant readBack;
  };
  const qint64 maxInt = std::numeric_limits<qint64>::max();
  const qint64 minInt = std::numeric_limits<qint64>::min();
  const quint64 maxUnsigned = std::numeric_limits<quint64>::max();
  const double inf = std::numeric_limits<double>::infinity();
  QByteArray longData(1000, '\0');
  // 7 and 256 have no common factor, so the bytes run through all 256 values before they repeat.
  // 1000 is one more than a multiple of 3, so the base64 form also ends in padding.
  for (int i = 0; i < longData.size(); ++i) longData[i] = static_cast<char>(i * 7);
  // Noon two hours east of UTC is 10:00 UTC, which is what the file keeps.
  const QDateTime localTime(QDate(2010, 6, 1), QTime(12, 0), Qt::OffsetFromUTC, 2 * 3600);

  // The file holds whole seconds, always cut towards the past. 23:59:59.500 on the last day of
  // 1969 is 500 ms before the epoch: cutting towards zero would give midnight of 1970, so the
  // expected value is 23:59:59. Integers come back as qint64 unless only quint64 can hold them,
  // and a whole real such as 1.0 must not turn into an integer.
  const std::vector<Case> cases = {
      {"nested dictionary", richValue(), richValue()},
      {"empty dictionary", QVariantMap(), QVariantMap()},
      {"empty array", QVariantList(), QVariantList()},
      {"hash becomes dictionary", QVariantHash{{QStringLiteral("b"), 1}, {QStringLiteral("a"), 2}},
       QVariantMap{{QStringLiteral("a"), integer(2)}, {QStringLiteral("b"), integer(1)}}},
      {"string list becomes array", QStringList{QStringLiteral("x"), QString()},
       QVariantList{QStringLiteral("x"), QString()}},
      {"string", QStringLiteral("plain"), QStringLiteral("plain")},
      {"empty string", QString(), QString()},
      {"string with markup", QStringLiteral("<dict> & </plist>"),
       QStringLiteral("<dict> & </plist>")},
      {"line breaks and tabs kept", QStringLiteral("\ta\r\nb\rc\n  "),
       QStringLiteral("\ta\r\nb\rc\n  ")},
      {"data", longData, longData},
      {"empty data", QByteArray(), QByteArray()},
      {"integer", integer(-5), integer(-5)},
      {"largest integer", integer(maxInt), integer(maxInt)},
      {"smallest integer", integer(minInt), integer(minInt)},
      {"unsigned beyond qint64", QVariant::fromValue<quint64>(maxUnsigned),
       QVariant::fromValue<quint64>(maxUnsigned)},
      {"int becomes qint64", QVariant(7), integer(7)},
      {"uint becomes qint64", QVariant(7u), integer(7)},
      {"real", 0.1, 0.1},
      {"whole real stays real", 1.0, 1.0},
      {"negative zero", -0.0, -0.0},
      {"huge real", 1.7976931348623157e308, 1.7976931348623157e308},
      {"denormal real", 5e-324, 5e-324},
      {"not a number", std::numeric_limits<double>::quiet_NaN(),
       std::numeric_limits<double>::quiet_NaN()},
      {"infinity", inf, inf},
      {"minus infinity", -inf, -inf},
      {"float becomes double", QVariant(0.5f), 0.5},
      {"true", true, true},
      {"false", false, false},
      {"date at 2001", utc(2001, 1, 1), utc(2001, 1, 1)},
      {"date just before 2001", utc(2000, 12, 31, 23, 59, 59), utc(2000, 12, 31, 23, 59, 59)},
      {"date just before 1970", utc(1969, 12, 31, 23, 59, 59), utc(1969, 12, 31, 23, 59, 59)},
      {"date long before 1970", utc(1850, 3, 1, 6, 30), utc(1850, 3, 1, 6, 30)},
      {"date far after 2038", utc(2200, 1, 1), utc(2200, 1, 1)},
      {"date in the year 1", utc(1, 1, 1), utc(1, 1, 1)},
      {"date in the year 999", utc(999, 6, 15, 8, 30, 1), utc(999, 6, 15, 8, 30, 1)},
      {"last second of the year 9999", utc(9999, 12, 31, 23, 59, 59),
       utc(9999, 12, 31, 23, 59, 59)},
      {"leap day", utc(2000, 2, 29, 12), utc(2000, 2, 29, 12)},
      {"date keeps whole seconds", utc(2001, 1, 1, 0, 0, 1, 999), utc(2001, 1, 1, 0, 0, 1)},
      {"fraction before 1970 rounds down", utc(1969, 12, 31, 23, 59, 59, 500),
       utc(1969, 12, 31, 23, 59, 59)},
      {"date with a zone becomes UTC", localTime, utc(2010, 6, 1, 10)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const QString path = tempFile();
    // write() reports by its return value: an empty string is success, anything else the error
    // text.
    ASSERT_EQ(PropertyList::write(c.written, path), QString());
    const PropertyList::Result result = PropertyList::read(path);
    ASSERT_TRUE(result.ok()) << result.error.toStdString();
    EXPECT_TRUE(sameVariant(result.value, c.readBack));
    EXPECT_TRUE(sameVariant(PropertyList::normalized(c.written), c.readBack));
  }
}

// Looks at the text itself, since a round trip would also pass if writer and reader shared a form
// of their own.
TEST(PropertyList, WritesTheUsualXmlForms) {
  struct Case {
    const char* name;
    QVariant value;
    const char* expected;
  };
  // A raw carriage return would be read back as a line feed by XML rules, hence the &#13;. The
  // whole real 1.0 is written as "1", so only its element name tells it from an integer. The bytes
  // 00 01 02 are 24 zero-led bits that make the four base64 characters AAEC.
  const std::vector<Case> cases = {
      {"integer", integer(-5), "<integer>-5</integer>"},
      {"whole real", 1.0, "<real>1</real>"},
      {"not a number", std::numeric_limits<double>::quiet_NaN(), "<real>nan</real>"},
      {"infinity", std::numeric_limits<double>::infinity(), "<real>+infinity</real>"},
      {"markup escaped", QStringLiteral("a<b>&c"), "<string>a&lt;b&gt;&amp;c</string>"},
      {"carriage return escaped", QStringLiteral("a\rb"), "<string>a&#13;b</string>"},
      {"true", true, "<true/>"},
      {"date in whole UTC seconds", utc(1969, 12, 31, 23, 59, 59, 999),
       "<date>1969-12-31T23:59:59Z</date>"},
      {"data as base64", QByteArray("\x00\x01\x02", 3), "AAEC"},
      {"empty dictionary", QVariantMap(), "<dict/>"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    QString error;
    const QByteArray xml = PropertyList::toXml(c.value, &error);
    EXPECT_TRUE(error.isEmpty()) << error.toStdString();
    // The form only has to occur somewhere, so line breaks and indentation around it are left
    // open.
    EXPECT_TRUE(xml.contains(c.expected)) << xml.toStdString();
    EXPECT_TRUE(xml.startsWith("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<!DOCTYPE plist"));
  }
}

TEST(PropertyList, ReadsBinaryListsOtherToolsWrite) {
  struct Case {
    const char* file;
    QVariantMap expected;
  };
  const std::vector<Case> cases = {
      {"every-type.bplist", everyTypeValue()},
      {"shared.bplist", sharedValue()},
      {"libplist.bplist", libplistValue()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    const QByteArray bytes = fixture(c.file);
    // Catches a fixture that is missing or was replaced by XML, which parse() would otherwise take
    // by its other reader.
    ASSERT_TRUE(bytes.startsWith("bplist00"));
    const PropertyList::Result result = PropertyList::parse(bytes);
    ASSERT_TRUE(result.ok()) << result.error.toStdString();
    EXPECT_TRUE(sameVariant(result.value, c.expected));
  }
}

TEST(PropertyList, ReadsHandMadeBinaryShapes) {
  using L = HandMadeBinaryList;
  // Each entry is one object in raw bytes, and object 0 is the top one unless build() is told
  // otherwise. The high half of the first byte gives the kind, the low half a size or count, and
  // references to other objects are one byte each.
  struct Case {
    const char* name;
    std::vector<QByteArray> objects;
    QVariant expected;
  };
  // The five-byte number is the marker 0x22 and the float 0x3FC00000, which is 1.5. In 5F 10 14
  // the F says that the length follows as an integer, here 0x14 = 20. D2 01 01 02 03 is a
  // dictionary of two entries whose keys are both object 1, with objects 2 and 3 as values, so "k"
  // gets 1 and then 2.
  const std::vector<Case> cases = {
      {"four-byte real", {L::number(0x223FC00000, 5)}, 1.5},
      {"negative sixteen-byte integer",
       {"\x14" + L::number(~quint64(0), 8) + L::number(quint64(-5), 8)},
       integer(-5)},
      {"set reads as an array", {"\xC2\x01\x01", "\x10\x07"}, QVariantList{integer(7), integer(7)}},
      {"long string with its length after the marker",
       {"\x5F\x10\x14" + QByteArray(20, 'z')},
       QString(20, QLatin1Char('z'))},
      {"later of two equal keys wins",
       {"\xD2\x01\x01\x02\x03", "\x51k", "\x10\x01", "\x10\x02"},
       QVariantMap{{QStringLiteral("k"), integer(2)}}},
      {"date a microsecond short of a second truncated, not rounded up",
       {"\x33" + L::number(std::bit_cast<quint64>(0.999999), 8)},
       utc(2001, 1, 1, 0, 0, 0, 999)},
      {"date a millisecond short of a second before 2001",
       {"\x33" + L::number(std::bit_cast<quint64>(-0.001), 8)},
       utc(2000, 12, 31, 23, 59, 59, 999)},
      {"date written with .999 keeps it far from 2001",
       {"\x33" + L::number(std::bit_cast<quint64>(6000000000.999), 8)},
       utc(2191, 2, 18, 10, 40, 0, 999)},
  };
  // Near 6000000000 a double moves in steps of 2^-20, and the nearest one to .999 lies just below
  // it, at about .9989996. Plain cutting would give 998 ms, yet 999 is expected, while 0.999999
  // must not be rounded up to a full second.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const PropertyList::Result result = PropertyList::parse(L::build(c.objects));
    ASSERT_TRUE(result.ok()) << result.error.toStdString();
    EXPECT_TRUE(sameVariant(result.value, c.expected));
  }
}

// Each input breaks one rule of the binary format, and the error has to say which one, after the
// name given to parse().
TEST(PropertyList, RefusesBinaryListsTheFormatForbids) {
  using L = HandMadeBinaryList;
  struct Case {
    const char* name;
    QByteArray bytes;
    const char* reason;
  };
  const QByteArray badOffset = [] {
    QByteArray bytes = L::build({"\xA1\x01", "\x09"});
    // The trailer is the last 32 bytes and the offset table ends right before it, with four bytes
    // for each offset. So these four bytes are the offset of object 1, and 0x7FFF lies far beyond
    // this short list.
    bytes.replace(bytes.size() - 32 - 4, 4, L::number(0x7FFF, 4));  // the second offset
    return bytes;
  }();
  QByteArray noTrailerRoom = L::build({"\x09"});
  // 26 bytes from the end is byte 6 of the 32-byte trailer, which holds the width of an offset.
  noTrailerRoom[noTrailerRoom.size() - 26] = 0;  // offsets of no bytes
  // Bytes with a 00 in them are made with QByteArrayLiteral, because a QByteArray made from a
  // plain literal stops at the first NUL. AF 10 7F announces 127 entries with one byte behind it,
  // and 5F 11 7F FF a string of 32767 characters with two, so both counts have to be checked
  // against the bytes present.
  const std::vector<Case> cases = {
      {"array holding itself", L::build({QByteArrayLiteral("\xA1\x00")}), "holds itself"},
      {"two arrays holding each other", L::build({"\xA1\x01", QByteArrayLiteral("\xA1\x00")}),
       "holds itself"},
      {"dictionary holding itself", L::build({QByteArrayLiteral("\xD1\x01\x00"), "\x51k"}),
       "holds itself"},
      {"reference beyond the objects", L::build({"\xA1\x05"}), "reference to object 5 of 1"},
      {"offset beyond the object table", badOffset, "outside the object table"},
      {"top object beyond the objects", L::build({"\x09"}, 3), "top object 3"},
      {"offsets of no bytes", noTrailerRoom, "offsets or references"},
      {"entries running past the table", L::build({"\xAF\x10\x7F\x01"}), "run past"},
      {"string running past the table", L::build({"\x5F\x11\x7F\xFF" + QByteArray("ab")}),
       "runs past"},
      {"integer key", L::build({"\xD1\x01\x01", "\x10\x01"}), "key that is not a string"},
      {"array as a key", L::build({"\xD1\x01\x02", "\xA0", "\x09"}), "key that is not a string"},
      {"null", L::build({"\xA1\x01", QByteArrayLiteral("\x00")}), "a null"},
      {"unknown type", L::build({"\x70"}), "unknown type 0x70"},
      {"byte above 127 in an ASCII string", L::build({"\x52\xC3\xA9"}), "ASCII string"},
      {"integer beyond 64 bits", L::build({"\x14" + L::number(1, 8) + L::number(0, 8)}), "integer"},
      {"date that is not a number", L::build({"\x33" + L::number(0x7FF8000000000000, 8)}),
       "date that is not a number"},
      {"too short for a trailer", QByteArray("bplist00\x09"), "too short"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const PropertyList::Result result = PropertyList::parse(c.bytes, QStringLiteral("x.plist"));
    EXPECT_FALSE(result.ok());
    // The name passed in leads the message; without one the text starts with "data", as the next
    // test shows.
    EXPECT_TRUE(result.error.startsWith(QStringLiteral("x.plist: damaged binary property list: ")))
        << result.error.toStdString();
    EXPECT_TRUE(result.error.contains(QLatin1String(c.reason))) << result.error.toStdString();
  }
}

TEST(PropertyList, BinaryNestingAndSharingAreBounded) {
  using L = HandMadeBinaryList;
  // 512 nested arrays are within the limit. 100000 have to end in an error message, where a reader
  // calling itself without a limit would exhaust the stack.
  EXPECT_TRUE(PropertyList::parse(L::nestedArrays(512)).ok());
  const PropertyList::Result deep = PropertyList::parse(L::nestedArrays(100000));
  EXPECT_EQ(deep.error, QStringLiteral("data: nested too deeply (more than 512 levels)"));

  // `levels` arrays, each holding the next one twice: 2^levels paths
  // through a list of levels + 1 objects.
  auto doubling = [](int levels) {
    // Object i refers twice to object i + 1, and the last object is the integer 0x2A = 42. With 12
    // levels that is 13 objects but 4096 ways down to the 42.
    std::vector<QByteArray> objects;
    for (int i = 0; i < levels; ++i)
      objects.push_back("\xA2" + L::number(i + 1) + L::number(i + 1));
    objects.push_back("\x10\x2A");
    return L::build(objects);
  };
  // Read once per object, a moderately shared list comes back at once.
  const PropertyList::Result shared = PropertyList::parse(doubling(12));
  ASSERT_TRUE(shared.ok()) << shared.error.toStdString();
  QVariant at = shared.value;
  // Takes the first and the second entry by turns. Both lead to the next level, so after 12 steps
  // the value has to be 42 whichever way was taken.
  for (int i = 0; i < 12; ++i) at = at.toList().value(i % 2);
  EXPECT_TRUE(sameVariant(at, integer(42)));
  // 2^60 leaves: anyone walking the tree afterwards would never finish.
  const PropertyList::Result huge = PropertyList::parse(doubling(60));
  EXPECT_FALSE(huge.ok());
  EXPECT_TRUE(huge.error.contains(QLatin1String("shared objects expand to more than 256 MB")))
      << huge.error.toStdString();
}

TEST(PropertyList, XmlEntityExpansionIsBounded) {
  // The entity holds 1 MB of text once, and each reference adds another megabyte to what is read
  // while the document grows by only 22 bytes.
  auto referencing = [](int references) {
    QByteArray document = "<?xml version=\"1.0\"?>\n<!DOCTYPE plist [<!ENTITY big \"" +
                          QByteArray(1 << 20, 'x') + "\">]>\n<plist><array>";
    for (int i = 0; i < references; ++i) document += "<string>&big;</string>";
    return document + "</array></plist>";
  };
  const PropertyList::Result few = PropertyList::parse(referencing(3));
  ASSERT_TRUE(few.ok()) << few.error.toStdString();
  EXPECT_EQ(few.value.toList().size(), 3);
  EXPECT_EQ(few.value.toList().value(2).toString().size(), 1 << 20);
  // 65 references expand to 65 MB, just past the limit of 64, where the three above stay far below
  // it.
  const PropertyList::Result many = PropertyList::parse(referencing(65));
  EXPECT_FALSE(many.ok());
  EXPECT_TRUE(many.error.contains(QLatin1String("entity references expand to more than 64 MB")))
      << many.error.toStdString();
}

TEST(PropertyList, MalformedInputIsAClearErrorNeverACrash) {
  const QByteArray head = "<?xml version=\"1.0\"?>\n<plist version=\"1.0\">\n";
  // With a document type the XML reader leaves undeclared entities to us.
  const QByteArray doctype =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST "
      "1.0//EN\" \"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n<plist version=\"1.0\">\n";
  // The reason is only a part of the message. Where the wording comes from the XML reader, a case
  // asks for no more than "line", that is, for a position.
  struct Case {
    const char* name;
    QByteArray bytes;
    const char* reason;
  };
  const std::vector<Case> cases = {
      {"empty file", QByteArray(), "empty file"},
      {"only white space", "  \n\t ", "empty file"},
      {"key without a value", head + "<dict><key>a</key></dict></plist>", "key \"a\" has no value"},
      {"last key without a value",
       head + "<dict><key>a</key><integer>1</integer><key>b</key></dict></plist>",
       "key \"b\" has no value"},
      {"value without a key", head + "<dict><string>x</string></dict></plist>",
       "where a <key> belongs"},
      {"truncated XML", head + "<dict><key>a</key><integer>1</integer>", "truncated"},
      {"truncated inside a tag", head + "<dict><key>a</key><inte", "truncated"},
      {"unterminated string", head + "<string>abc</plist>", "line"},
      {"mismatched tags", head + "<array></dict></plist>", "line"},
      {"binary garbage", "bplist00garbagegarbagegarbagegarbagegarbage", "damaged binary"},
      {"unknown binary version", "bplist15 whatever", "unsupported binary"},
      {"neither XML nor binary", "\x01\x02\x03 random bytes", "not a property list"},
      {"old text format", "{ a = b; }", "not a property list"},
      {"integer that is not a number", head + "<integer>abc</integer></plist>", "does not parse"},
      {"integer too large", head + "<integer>99999999999999999999</integer></plist>",
       "does not parse"},
      {"integer too small", head + "<integer>-9223372036854775809</integer></plist>",
       "does not parse"},
      {"real that is not a number", head + "<real>1.5x</real></plist>", "does not parse"},
      {"date that is not a date", head + "<date>garbage</date></plist>", "does not parse"},
      {"data that is not base64", head + "<data>!!!notbase64</data></plist>", "does not parse"},
      {"unknown element", head + "<set/></plist>", "unknown element <set>"},
      {"key outside a dictionary", head + "<key>a</key></plist>", "<key> outside a dictionary"},
      {"key followed by a key", head + "<dict>\n<key>a</key>\n<key>b</key><true/></dict></plist>",
       "line 4, column 1: key \"a\" has no value"},
      {"undefined entity", doctype + "<string>a&nbsp;b</string></plist>",
       "line 4, column 10: the entity &nbsp; is not defined"},
      {"undefined entity between values", doctype + "<array>&x;</array></plist>",
       "the entity &x; is not defined"},
      {"external entity",
       "<?xml version=\"1.0\"?>\n<!DOCTYPE plist [<!ENTITY x SYSTEM \"file:///etc/passwd\">]>\n"
       "<plist><string>&x;</string></plist>",
       "line 2, column 18: the external entity \"x\" is declared"},
      {"entity holding markup", "<!DOCTYPE plist [<!ENTITY x \"<true/>\">]><plist>&x;</plist>",
       "line 1, column 18: the entity \"x\" holds markup or references"},
      {"undefined entity without a document type", head + "<string>&x;</string></plist>",
       "the entity &x; is not defined"},
      {"character reference to a control character", head + "<string>&#1;</string></plist>",
       "&#1; names no character XML allows"},
      {"lone base64 character", head + "<data>A</data></plist>", "lone base64 character"},
      {"base64 cut after whole bytes", head + "<data>AAEC\nA</data></plist>",
       "line 3, column 1: <data> does not parse: a lone base64 character"},
      {"base64 after its padding", head + "<data>AA==AA==</data></plist>", "after its padding"},
      {"too much base64 padding", head + "<data>AA===</data></plist>", "wrong base64 padding"},
      {"raw control character", head + "<array>\n<string>bad\x01here</string></array></plist>",
       "line 4, column 12: a control character (U+0001)"},
      {"bytes that are not UTF-8",
       head + "<array>\n<string>ok</string>\n<string>bad\xC3\x28</string></array></plist>",
       "line 5, column 12: bytes that are not UTF-8 or not allowed in XML (C3 28)"},
      {"UTF-8 byte-order mark declared as UTF-16",
       "\xEF\xBB\xBF<?xml version=\"1.0\" encoding=\"UTF-16\"?>\n<plist><true/></plist>",
       "declares UTF-16 but starts with a UTF-8 byte-order mark"},
      {"boolean with text", head + "<true>no</true></plist>", "holds text"},
      {"element inside a string", head + "<string>a<b/></string></plist>", "line"},
      {"text inside an array", head + "<array>loose</array></plist>", "unexpected text"},
      {"empty plist", head + "</plist>", "holds no value"},
      {"two values", head + "<true/><false/></plist>", "more than one value"},
      {"content after the list", head + "<true/></plist><plist/>", "line"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const PropertyList::Result result =
        PropertyList::parse(c.bytes, QStringLiteral("sample.plist"));
    EXPECT_FALSE(result.ok());
    // A refused list gives no partial value, so a caller cannot mistake the part read before the
    // error for the whole.
    EXPECT_FALSE(result.value.isValid());
    EXPECT_TRUE(result.error.startsWith(QStringLiteral("sample.plist: ")))
        << result.error.toStdString();
    EXPECT_TRUE(result.error.contains(QLatin1String(c.reason))) << result.error.toStdString();
  }
}

TEST(PropertyList, ReadsXmlFormsOtherWritersUse) {
  // Writes a little-endian byte-order mark and then the low byte of each code unit before the high
  // one: the check mark U+2713 becomes 13 27.
  const auto utf16 = [](const QString& text) {
    QByteArray bytes("\xFF\xFE");
    for (const QChar c : text) {
      bytes += static_cast<char>(c.unicode() & 0xFF);
      bytes += static_cast<char>(c.unicode() >> 8);
    }
    return bytes;
  };
  struct Case {
    const char* name;
    QByteArray xml;
    QVariant expected;
  };
  // The three characters "AAE" carry 18 bits, so without padding they give the two bytes 00 01 and
  // two spare bits. Raw carriage returns become line feeds by XML rules, while one written as
  // &#13; stays. Only a byte-order mark at the very start of the file belongs to the encoding;
  // inside text or keys it is a character like others, and "k" with and without it are two keys.
  const std::vector<Case> cases = {
      {"no declaration, no version", "<plist><integer>0x1F</integer></plist>", integer(31)},
      {"character and internal entities",
       "<?xml version=\"1.0\"?>\n<!DOCTYPE plist [<!ENTITY who \"world\">]>\n"
       "<plist><string>&lt;&#72;&#x69;&gt; &who;&amp;&apos;&quot;</string></plist>",
       QStringLiteral("<Hi> world&'\"")},
      {"comments and CDATA inside text",
       "<plist><string>a<!-- note --><![CDATA[<b>]]></string></plist>", QStringLiteral("a<b>")},
      {"empty elements", "<plist><array><string/><dict/><array/><data/></array></plist>",
       QVariantList{QString(), QVariantMap(), QVariantList(), QByteArray()}},
      {"base64 without padding, with line breaks", "<plist><data>AA\n E</data></plist>",
       QByteArray("\x00\x01", 2)},
      {"UTF-16 with its byte-order mark",
       utf16(QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-16\"?><plist><string>✓</string>"
                            "</plist>")),
       QStringLiteral("✓")},
      {"UTF-8 byte-order mark", "\xEF\xBB\xBF<plist><true/></plist>", true},
      {"Latin-1 declared",
       "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><plist><string>caf\xE9</string></plist>",
       QStringLiteral("café")},
      {"carriage returns made line feeds", "<plist><string>a\r\nb\rc&#13;</string></plist>",
       QStringLiteral("a\nb\nc\r")},
      {"byte-order marks inside text kept",
       "\xEF\xBB\xBF<plist><array><string>\xEF\xBB\xBFx</string><string>&#xFEFF;y</string>"
       "<string>\xEF\xBB\xBF\xEF\xBB\xBFz\xEF\xBB\xBF</string></array></plist>",
       QVariantList{QStringLiteral("\uFEFFx"), QStringLiteral("\uFEFFy"),
                    QStringLiteral("\uFEFF\uFEFFz\uFEFF")}},
      {"keys told apart by a byte-order mark",
       "<plist><dict><key>\xEF\xBB\xBFk</key><integer>1</integer><key>k</key><integer>2</integer>"
       "</dict></plist>",
       QVariantMap{{QStringLiteral("\uFEFFk"), integer(1)}, {QStringLiteral("k"), integer(2)}}},
      {"byte-order mark inside UTF-16 text kept",
       utf16(QStringLiteral("<plist><string>\uFEFFx</string></plist>")), QStringLiteral("\uFEFFx")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const PropertyList::Result result = PropertyList::parse(c.xml);
    ASSERT_TRUE(result.ok()) << result.error.toStdString();
    EXPECT_TRUE(sameVariant(result.value, c.expected));
  }
}

TEST(PropertyList, DeepNestingIsRefusedNotOverflowed) {
  // Each opening tag has its closing tag, so the depth is the only thing to refuse here.
  QByteArray deep = "<plist>";
  for (int i = 0; i < 100000; ++i) deep += "<array>";
  for (int i = 0; i < 100000; ++i) deep += "</array>";
  deep += "</plist>";
  const PropertyList::Result result = PropertyList::parse(deep);
  EXPECT_TRUE(result.error.contains(QLatin1String("nested too deeply")))
      << result.error.toStdString();
}

// A set read from a binary list is saved as XML: both readers take the
// same depth, so what opened reads back once saved. 513 containers around
// a value are taken, 514 refused.
TEST(PropertyList, BothReadersTakeTheSameNesting) {
  for (const int containers : {513, 514}) {
    SCOPED_TRACE(containers);
    PropertyListTree tree = PropertyListTree::of(QStringLiteral("leaf"));
    QVariant value = QStringLiteral("leaf");
    // Builds the same nest twice, as a tree to be written in binary and as a value to be written
    // as XML, so both readers get equal input.
    for (int i = 0; i < containers; ++i) {
      PropertyListTree outer = PropertyListTree::array();
      // The inner tree is moved into the new array and the result moved back. Copying it would
      // repeat the whole nest at each level.
      outer.items.push_back(std::move(tree));
      tree = std::move(outer);
      value = QVariantList{value};
    }
    const PropertyList::Result binary = PropertyList::parse(tree.toBinary());
    const PropertyList::Result xml = PropertyList::parse(PropertyList::toXml(value));
    // Expects success at 513 and refusal at 514 from both readers, so a change of one limit alone
    // fails here.
    EXPECT_EQ(binary.ok(), containers == 513) << binary.error.toStdString();
    EXPECT_EQ(xml.ok(), containers == 513) << xml.error.toStdString();
    if (binary.ok()) {
      EXPECT_TRUE(sameVariant(binary.value, value));
    }
    if (xml.ok()) {
      EXPECT_TRUE(sameVariant(xml.value, value));
    }
  }
}

TEST(PropertyList, DamagedListsAreErrorsNeverCrashes) {
  // One list for each reader: the fixture is binary, the other is XML fresh from the writer.
  for (const QByteArray& good : {fixture("every-type.bplist"), PropertyList::toXml(richValue())}) {
    SCOPED_TRACE(good.left(8).toStdString());
    ASSERT_TRUE(PropertyList::parse(good).ok());
    // Cut anywhere before its last element ends, a list is an error.
    const qsizetype complete = good.startsWith("bplist") ? good.size() : good.lastIndexOf('<');
    // A binary list needs its last byte, since the trailer ends there. For XML the range ends at
    // the last "<", which opens the closing tag: a cut after that whole tag would lose nothing of
    // the list.
    for (qsizetype length = 0; length < complete; ++length)
      EXPECT_FALSE(PropertyList::parse(good.left(length)).ok()) << "cut at " << length;
    // Every byte changed in turn: whatever comes back, it must come back.
    for (qsizetype at = 8; at < good.size(); ++at) {
      QByteArray damaged = good;
      // The mask flips four bits, so the byte is sure to differ from what it was.
      damaged[at] = static_cast<char>(damaged[at] ^ 0x5A);
      const PropertyList::Result result = PropertyList::parse(damaged);
      // Some changes leave a list that still reads, so either outcome will do. What has to hold is
      // that success comes with a value and failure without one.
      EXPECT_EQ(result.ok(), result.value.isValid());
    }
  }
}

TEST(PropertyList, ReadingAFileNamesThePathAndTheReason) {
  const QString folder = TestEnvironment::makeTempDir();
  struct Case {
    const char* name;
    QString path;
    const char* reason;
  };
  // These two files and the folder itself are there, while missing.plist is never made.
  put(folder + QStringLiteral("/empty.plist"), QByteArray());
  put(folder + QStringLiteral("/broken.plist"), "<plist><dict><key>k</key></dict></plist>");
  const std::vector<Case> cases = {
      {"missing file", folder + QStringLiteral("/missing.plist"), "no such file"},
      {"a folder", folder, "is a folder"},
      {"empty file", folder + QStringLiteral("/empty.plist"), "empty file"},
      {"malformed file", folder + QStringLiteral("/broken.plist"), "key \"k\" has no value"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const PropertyList::Result result = PropertyList::read(c.path);
    // The path leads the message here, in the place where parse() puts the name it is given.
    EXPECT_TRUE(result.error.startsWith(c.path + QStringLiteral(": ")))
        << result.error.toStdString();
    EXPECT_TRUE(result.error.contains(QLatin1String(c.reason))) << result.error.toStdString();
  }
}

TEST(PropertyList, ValuesWithoutAPropertyListFormAreErrors) {
  QObject object;
  struct Case {
    const char* name;
    QVariant value;
    const char* reason;
  };
  // The message gives the way to the value, with keys in quotes and list positions bare, counted
  // from 0. In "layers" the integer at 0 is fine, so the pointer is reported as "layers" > 1. The
  // year 10000 starts one second after the last date a file can hold.
  const std::vector<Case> cases = {
      {"object pointer deep inside",
       QVariantMap{{QStringLiteral("layers"), QVariantList{1, QVariant::fromValue(&object)}}},
       "\"layers\" > 1: a QObject* has no property-list form"},
      {"empty value", QVariantList{QVariant()}, "0: an empty value"},
      {"invalid date", QDateTime(), "invalid date"},
      {"date after the year 9999", utc(10000, 1, 1), "outside the years 1 to 9999"},
      {"point", QPoint(1, 2), "QPoint has no property-list form"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    QString error;
    // Failure shows as empty bytes with the error filled in, and normalized() refuses the same
    // values with an invalid QVariant.
    EXPECT_TRUE(PropertyList::toXml(c.value, &error).isEmpty());
    EXPECT_TRUE(error.contains(QLatin1String(c.reason))) << error.toStdString();
    EXPECT_FALSE(PropertyList::normalized(c.value).isValid());
  }
}

// Text a file cannot hold, from a binary list or a peer, never stops a
// write: each code unit of it is written as U+FFFD, what a file holds is
// kept, and one log line says where.
TEST(PropertyList, TextAFileCannotHoldIsWrittenWithReplacementCharacters) {
  const QString bad = QStringLiteral("\uFFFD");
  // The two halves of one character: high then low is a pair and is kept, while either alone, or
  // both the wrong way round, is text a file cannot hold.
  const QChar high(0xD83D), low(0xDE00);
  struct Case {
    const char* name;
    QVariant written;
    QVariant readBack;
    QString place;  // named in the log line; empty: no line
  };
  // Each code unit is replaced by itself, so two noncharacters become two U+FFFD and the length
  // stays the same. The string with a NUL gives its length, 10, because it would otherwise end
  // there. Its NUL, escape and 0x1F are replaced, but DEL is allowed in XML and stays. A top value
  // has no key or position, so its place reads "the value".
  const std::vector<Case> cases = {
      {"bell in a layer's name",
       QVariantMap{{QStringLiteral("layerName"), QStringLiteral("Front\a")}},
       QVariantMap{{QStringLiteral("layerName"), QStringLiteral("Front") + bad}},
       QStringLiteral("\"layerName\"")},
      {"NUL, escape and DEL's neighbours",
       QVariantList{QString::fromLatin1("a\0b\x1b[31m\x1f\x7f", 10)},
       QVariantList{QStringLiteral("a") + bad + QStringLiteral("b") + bad + QStringLiteral("[31m") +
                    bad + QStringLiteral("\x7f")},
       QStringLiteral("0")},
      {"lone high surrogate at the end", QString(QStringLiteral("a") + high),
       QString(QStringLiteral("a") + bad), QStringLiteral("the value")},
      {"lone low surrogate first", QString(QString(low) + QStringLiteral("b")),
       QString(bad + QStringLiteral("b")), QStringLiteral("the value")},
      {"a pair the wrong way round", QString(QString(low) + high), QString(bad + bad),
       QStringLiteral("the value")},
      {"noncharacters", QStringLiteral("\uFFFE\uFFFF"), QString(bad + bad),
       QStringLiteral("the value")},
      {"control character in a key, deep",
       QVariantMap{
           {QStringLiteral("presets"), QVariantList{QVariantMap{{QStringLiteral("k\x01"), true}}}}},
       QVariantMap{{QStringLiteral("presets"),
                    QVariantList{QVariantMap{{QStringLiteral("k") + bad, true}}}}},
       QStringLiteral("\"presets\" > 0 > \"k")},
      {"tabs, line breaks, pairs and U+FFFD itself kept",
       QStringLiteral("\ta\r\nb\n") + high + low + bad,
       QStringLiteral("\ta\r\nb\n") + high + low + bad, QString()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Made anew for each case, so the lines of one case are not counted for the next.
    LogCapture log;
    const QString path = tempFile();
    ASSERT_EQ(PropertyList::write(c.written, path), QString());
    const PropertyList::Result result = PropertyList::read(path);
    ASSERT_TRUE(result.ok()) << result.error.toStdString();
    EXPECT_TRUE(sameVariant(result.value, c.readBack));
    EXPECT_TRUE(sameVariant(PropertyList::normalized(c.written), c.readBack));
    // Taken after the write, the read and normalized(), so the single line expected is all that
    // the three say together.
    const QStringList lines = log.lines();
    if (c.place.isEmpty()) {
      EXPECT_TRUE(lines.isEmpty()) << lines.join(QLatin1Char('\n')).toStdString();
      continue;
    }
    ASSERT_EQ(lines.size(), 1) << lines.join(QLatin1Char('\n')).toStdString();
    EXPECT_TRUE(lines[0].contains(path)) << lines[0].toStdString();
    EXPECT_TRUE(lines[0].contains(QStringLiteral("U+FFFD"))) << lines[0].toStdString();
    EXPECT_TRUE(lines[0].contains(QStringLiteral("at ") + c.place)) << lines[0].toStdString();
  }
}

// A date a file names beyond the years 1 to 9999 once in UTC (an XML offset
// that carries it across, a binary date far from 2001) is read as the
// nearest end of that range with one log line naming where it sits, so
// that the value read can always be written again; a date inside, however
// near the end, is read as it is, without a word.
TEST(PropertyList, DatesBeyondTheYearsAFileHoldsAreReadAsTheNearestEnd) {
  const QDateTime first = utc(1, 1, 1);
  const QDateTime last = utc(9999, 12, 31, 23, 59, 59);
  // Puts the date at "state" > "when" > 1, behind a boolean at 0, so the log line has a key, a key
  // and a position to name.
  const auto xml = [](const char* date) {
    return QByteArray("<plist><dict><key>state</key><dict><key>when</key><array><true/><date>") +
           date + "</date></array></dict></dict></plist>";
  };
  // Builds the same shape as the XML above, so one lookup below finds the date in both.
  const auto binary = [](const QDateTime& date) {
    PropertyListTree when = PropertyListTree::array();
    when.items.push_back(PropertyListTree::of(true));
    when.items.push_back(PropertyListTree::of(date));
    PropertyListTree state = PropertyListTree::dictionary();
    state.entries.emplace_back(QStringLiteral("when"), std::move(when));
    PropertyListTree root = PropertyListTree::dictionary();
    root.entries.emplace_back(QStringLiteral("state"), std::move(state));
    return root.toBinary();
  };
  struct Case {
    const char* name;
    QByteArray bytes;
    QDateTime read;
    bool logged;
  };
  // Midnight of the first day at +05:00 is 19:00 UTC on the day before, so it is moved to the
  // first second; 05:00 at the same offset is that second exactly and is not logged. At the other
  // end 23:00 at -05:00 is 04:00 UTC in the year 10000, while 18:59:59 is 23:59:59 UTC. The
  // hand-made date is about 9e307 seconds, more than a 64-bit count can hold, so the range has to
  // be checked before any conversion to an integer.
  const std::vector<Case> cases = {
      {"first second with an offset east", xml("0001-01-01T00:00:00+05:00"), first, true},
      {"last hour with an offset west", xml("9999-12-31T23:00:00-05:00"), last, true},
      {"first second of UTC with an offset east", xml("0001-01-01T05:00:00+05:00"), first, false},
      {"last second of UTC with an offset west", xml("9999-12-31T18:59:59-05:00"), last, false},
      {"first second in UTC", xml("0001-01-01T00:00:00Z"), first, false},
      {"last second in UTC", xml("9999-12-31T23:59:59Z"), last, false},
      {"binary before the year 1", binary(first.addSecs(-3600)), first, true},
      {"binary after the year 9999", binary(last.addSecs(3600)), last, true},
      {"binary far after the year 9999",
       HandMadeBinaryList::build({"\x33" + HandMadeBinaryList::number(0x7FE0000000000000, 8)}),
       last, true},
      {"binary first second", binary(first), first, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    LogCapture log;
    const PropertyList::Result result = PropertyList::parse(c.bytes);
    ASSERT_TRUE(result.ok()) << result.error.toStdString();
    // The hand-made list has the date itself as its top object, so there is no path to follow and
    // none to look for in the log line.
    const bool nested = result.value.typeId() == QMetaType::QVariantMap;
    const QVariant date = nested ? result.value.toMap()[QStringLiteral("state")]
                                       .toMap()[QStringLiteral("when")]
                                       .toList()
                                       .value(1)
                                 : result.value;
    EXPECT_TRUE(sameVariant(date, c.read)) << date.toDateTime().toString(Qt::ISODate).toStdString();
    QString error;
    // The moved date has to be one the writer accepts, or a set that opened could not be saved.
    EXPECT_FALSE(PropertyList::toXml(result.value, &error).isEmpty()) << error.toStdString();
    const QStringList lines = log.lines();
    if (!c.logged) {
      EXPECT_TRUE(lines.isEmpty()) << lines.join(QLatin1Char('\n')).toStdString();
      continue;
    }
    ASSERT_EQ(lines.size(), 1) << lines.join(QLatin1Char('\n')).toStdString();
    EXPECT_TRUE(lines[0].contains(QStringLiteral("outside the years 1 to 9999")))
        << lines[0].toStdString();
    if (nested) {
      EXPECT_TRUE(lines[0].contains(QStringLiteral("\"state\" > \"when\" > 1:")))
          << lines[0].toStdString();
    }
  }
}

// Keys of one dictionary that differ only in what a file cannot hold would
// be one key once cleaned: each is stored under a key of its own, and the
// log line names the one stored under another key.
TEST(PropertyList, KeysThatCleanAlikeAreStoredApart) {
  const QString bad = QStringLiteral("\uFFFD");
  struct Case {
    const char* name;
    QVariantMap written;
    QVariantMap readBack;
  };
  // Keys are taken in the map's order, so 01 gets the cleaned name and 02 the same name with " 2".
  // A key that can be stored as it is keeps its name even when it sorts later: beside a real
  // U+FFFD it is the control character that moves. In the last case " 2" already belongs to
  // another key, so the number goes on to 3.
  const std::vector<Case> cases = {
      {"two control characters",
       {{QStringLiteral("note\x01"), 1}, {QStringLiteral("note\x02"), 2}},
       {{QStringLiteral("note") + bad, integer(1)},
        {QStringLiteral("note") + bad + " 2", integer(2)}}},
      {"a control character beside U+FFFD itself",
       {{QStringLiteral("note\x01"), 1}, {QStringLiteral("note") + bad, 2}},
       {{QStringLiteral("note") + bad, integer(2)},
        {QStringLiteral("note") + bad + " 2", integer(1)}}},
      {"a lone surrogate beside a noncharacter and a free name taken",
       {{QString(QStringLiteral("k") + QChar(0xD800)), 1},
        {QStringLiteral("k\uFFFF"), 2},
        {QStringLiteral("k") + bad + " 2", 3}},
       {{QStringLiteral("k") + bad, integer(1)},
        {QStringLiteral("k") + bad + " 2", integer(3)},
        {QStringLiteral("k") + bad + " 3", integer(2)}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The keys sit one level down, so cleaning has to reach dictionaries inside others and not
    // just the top one.
    const QVariantMap set{{QStringLiteral("state"), c.written}};
    LogCapture log;
    const QString path = tempFile();
    ASSERT_EQ(PropertyList::write(set, path), QString());
    const PropertyList::Result back = PropertyList::read(path);
    ASSERT_TRUE(back.ok()) << back.error.toStdString();
    EXPECT_TRUE(sameVariant(back.value, QVariantMap{{QStringLiteral("state"), c.readBack}}));
    const QStringList lines = log.lines();
    ASSERT_EQ(lines.size(), 1) << lines.join(QLatin1Char('\n')).toStdString();
    // Two keys or more were cleaned, yet one line is expected for the whole write.
    EXPECT_TRUE(lines[0].contains(QStringLiteral("(stored as \""))) << lines[0].toStdString();
  }
}

// However many strings need it, one line names the first few places.
TEST(PropertyList, ManyCleanedStringsMakeOneLogLine) {
  QVariantList names;
  // QStringLiteral keeps the bell as a character, so each of the 50 names has one code unit to
  // replace.
  for (int i = 0; i < 50; ++i) names << QStringLiteral("layer\a%1").arg(i);
  const QVariantMap set{{QStringLiteral("names"), names},
                        {QStringLiteral("note"), QStringLiteral("bell\a")}};
  LogCapture log;
  QString error;
  const QByteArray xml = PropertyList::toXml(set, &error);
  EXPECT_EQ(error, QString());
  const PropertyList::Result back = PropertyList::parse(xml);
  ASSERT_TRUE(back.ok()) << back.error.toStdString();
  // The last name is looked at to show that cleaning goes on after the log line has named its few
  // places.
  EXPECT_EQ(back.value.toMap().value(QStringLiteral("names")).toList().value(49).toString(),
            QStringLiteral("layer\uFFFD49"));
  const QStringList lines = log.lines();
  ASSERT_EQ(lines.size(), 1) << lines.join(QLatin1Char('\n')).toStdString();
  // 50 names and the note make 51 strings; three are named, which leaves 48.
  EXPECT_TRUE(
      lines[0].contains(QStringLiteral("\"names\" > 0, \"names\" > 1, \"names\" > 2 and 48 more")))
      << lines[0].toStdString();
}

// A real saved set, changed with a fixed seed (tests/support/
// PropertyListMutator) and written as a binary list or as XML, as other
// tools write them: every variant that reads writes, reads back as it was
// written with every value it held, and writes the same file again. ZAPH_MUTATED_SETS=<count> and
// ZAPH_MUTATED_SETS_SEED=<seed> run more or others (tests/README.md).
TEST(PropertyList, EveryVariantOfASavedSetThatReadsWritesAndReadsBack) {
  constexpr int kCasesInTheSuite = 500;
  constexpr std::uint32_t kSeed = 20261215;
  const PropertyList::Result original = PropertyList::parse(fixture("saved-set.zaph"));
  ASSERT_TRUE(original.ok()) << original.error.toStdString();
  // The environment may ask for another number of variants, and the share checked at the end
  // follows that number.
  const int cases = PropertyListMutator::environmentNumber("ZAPH_MUTATED_SETS", kCasesInTheSuite);
  const std::uint32_t seed =
      std::uint32_t(PropertyListMutator::environmentNumber("ZAPH_MUTATED_SETS_SEED", kSeed));
  int read = 0;
  for (int n = 0; n < cases; ++n) {
    // Each variant starts from the original again, so changes do not pile up from one to the next.
    PropertyListTree set = PropertyListTree::from(original.value);
    // The changes depend only on seed + n, so a variant can be made again from the two numbers in
    // the trace. Its format depends on whether n is odd, so a rerun that starts at another seed
    // may write the same changes in the other format.
    const QString changes = PropertyListMutator::mutate(
        set, seed + std::uint32_t(n), PropertyListMutator::Kinds::WithEdgeDatesAndKeysAlike);
    SCOPED_TRACE(
        QStringLiteral("variant %1 of seed %2: %3").arg(n).arg(seed).arg(changes).toStdString());
    // Odd variants are written as XML and even ones as binary; empty bytes stand for the choice of
    // binary in the call below.
    const QByteArray xml = n % 2 ? set.toXml() : QByteArray();
    // Takes in the lines about replaced text, moved dates and keys stored apart, which are
    // expected here and not examined.
    LogCapture quiet;
    const PropertyList::Result variant = PropertyList::parse(xml.isEmpty() ? set.toBinary() : xml);
    // A variant the reader refuses is a fair outcome. Only those that read are counted and have to
    // pass what follows.
    if (!variant.ok()) continue;
    ++read;
    QString error;
    const QByteArray written = PropertyList::toXml(variant.value, &error);
    ASSERT_FALSE(written.isEmpty()) << error.toStdString();
    const PropertyList::Result back = PropertyList::parse(written);
    ASSERT_TRUE(back.ok()) << back.error.toStdString();
    // Compared with the normalised value because writing may replace characters and rename keys,
    // so the value read first can differ from the one read back.
    EXPECT_TRUE(sameVariant(back.value, PropertyList::normalized(variant.value)));
    // The comparison before would also pass if normalized() and toXml() lost the same entry. This
    // one goes back to the value as first read.
    EXPECT_TRUE(keepsEveryValue(variant.value, back.value));
    // Once written, a set has settled: writing what was read back gives the same bytes, so
    // repeated saving changes nothing more.
    EXPECT_EQ(PropertyList::toXml(back.value), written);
  }
  // The changes are mostly small: a run where most variants were refused
  // would test little.
  EXPECT_GT(read, cases / 2);
}

// Values already in the form a read gives back need no conversion; anything
// else (another number type, a date, a bad string deep inside) does.
TEST(PropertyList, TellsValuesAlreadyInPropertyListForm) {
  // qint64, double, bool, bytes, lists and maps are the types a read gives back, so this map
  // counts as normal throughout.
  const QVariant plainMap =
      QVariantMap{{QStringLiteral("x"), qint64(1)},
                  {QStringLiteral("list"), QVariantList{2.5, true, QByteArray("b")}}};
  struct Case {
    const char* name;
    QVariant value;
    bool normal;
  };
  // int and float are false because a read gives qint64 and double, and a string list because it
  // comes back as a plain list. One such value inside a map or list makes the whole false.
  const std::vector<Case> cases = {
      {"integer", qint64(3), true},
      {"int", 3, false},
      {"float", 1.5f, false},
      {"nested", plainMap, true},
      {"int inside", QVariantMap{{QStringLiteral("x"), 1}}, false},
      {"control character inside", QVariantList{QStringLiteral("a\x01")}, false},
      {"control character in a key", QVariantMap{{QStringLiteral("a\x01"), true}}, false},
      {"date", QDateTime::fromSecsSinceEpoch(0, Qt::UTC), false},
      {"string list", QStringList{QStringLiteral("a")}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(PropertyList::isNormalized(c.value), c.normal);
    if (c.normal) {
      // The two functions have to agree: where isNormalized() says yes, normalizing gives back an
      // equal value.
      EXPECT_EQ(PropertyList::normalized(c.value), c.value);
    }
  }
}

TEST(PropertyList, FailedWritesLeaveTheOldFileIntact) {
  QObject object;
  // The before and after steps change the state of the process around the write alone, so that
  // setting up the old file and checking it are not affected.
  struct Case {
    const char* name;
    QVariant value;
    std::function<void()> before;
    std::function<void()> after;
    const char* reason;
  };
  rlimit previousLimit = {};
  getrlimit(RLIMIT_FSIZE, &previousLimit);
  const auto limitFileSize = [&] {
    // A write past the file size limit raises SIGXFSZ, which ends the process by default. With the
    // signal ignored, the write fails with an error instead.
    std::signal(SIGXFSZ, SIG_IGN);
    rlimit small = previousLimit;
    // Only the soft limit is lowered, so it can be raised again without privileges. 100000 bytes
    // make over 130000 characters of base64, so the file breaks off after the first 4096 bytes.
    small.rlim_cur = 4096;
    setrlimit(RLIMIT_FSIZE, &small);
  };
  const auto restoreFileSize = [&] {
    setrlimit(RLIMIT_FSIZE, &previousLimit);
    std::signal(SIGXFSZ, SIG_DFL);
  };
  const std::vector<Case> cases = {
      {"value without a property-list form", QVariant::fromValue(&object), [] {}, [] {},
       "no property-list form"},
      {"disk refuses the bytes half-way", QByteArray(100000, 'x'), limitFileSize, restoreFileSize,
       "cannot write"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const QString path = tempFile();
    const QString folder = QFileInfo(path).absolutePath();
    // A good file has to be there first, and it is written before the limit applies.
    ASSERT_EQ(PropertyList::write(QVariantMap{{QStringLiteral("old"), true}}, path), QString());
    const QByteArray old = contents(path);
    c.before();
    const QString error = PropertyList::write(c.value, path);
    // Undone right after the write and before any check, because the limit holds for the whole
    // process, including the test's own output if that goes to a file.
    c.after();
    EXPECT_TRUE(error.startsWith(path + QStringLiteral(": "))) << error.toStdString();
    EXPECT_TRUE(error.contains(QLatin1String(c.reason))) << error.toStdString();
    EXPECT_EQ(contents(path), old);
    // The list alone may be left: the temporary file has to be removed on failure too.
    EXPECT_EQ(entriesOf(folder), QStringList{QStringLiteral("list.plist")});
  }
}

namespace {

// Root passes over a folder's mode bits through its capabilities to
// override them (as CI runs the tests): while this lives, the calling
// thread has put those down, so a folder the owner may not write to binds
// root too. They stay permitted and come back when it goes. Capabilities
// belong to a thread: the write under test runs on this one.
class ModeBitsBindRoot {
 public:
  ModeBitsBindRoot() {
    // If the capabilities cannot be read, lowered_ stays false and the destructor leaves
    // everything alone.
    if (::syscall(SYS_capget, &header_, saved_) != 0) return;
    __user_cap_data_struct lowered[2];
    std::memcpy(lowered, saved_, sizeof lowered);
    // A capability's number is split into a word, number / 32, and a bit in it, number % 32. Only
    // the effective bits are cleared. The permitted ones stay, and they are what allows the
    // destructor to raise the effective ones again.
    for (const int cap : {CAP_DAC_OVERRIDE, CAP_DAC_READ_SEARCH, CAP_FOWNER})
      lowered[cap / 32].effective &= ~(1u << (cap % 32));
    // For an ordinary user these bits are clear already, so the call changes nothing and succeeds.
    lowered_ = ::syscall(SYS_capset, &header_, lowered) == 0;
  }
  ~ModeBitsBindRoot() {
    if (lowered_) ::syscall(SYS_capset, &header_, saved_);
  }
  // A copy would put the saved capabilities back a second time, perhaps while another object still
  // needs them lowered.
  ModeBitsBindRoot(const ModeBitsBindRoot&) = delete;
  ModeBitsBindRoot& operator=(const ModeBitsBindRoot&) = delete;

 private:
  // A process id of 0 means the calling thread. Version 3 of the interface uses 64-bit sets,
  // passed as two structures of 32 bits each, hence the arrays of two.
  __user_cap_header_struct header_{_LINUX_CAPABILITY_VERSION_3, 0};
  __user_cap_data_struct saved_[2] = {};
  bool lowered_ = false;
};

// Whether a file can be made in `folder` now (the kernel's answer, not the
// mode bits read).
bool canCreateIn(const QString& folder) {
  const QByteArray probe = QFile::encodeName(folder + QStringLiteral("/.probe"));
  // O_EXCL makes the call fail on a file that is already there, so success means that a new entry
  // was made in the folder.
  const int fd = ::open(probe.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  ::close(fd);
  ::unlink(probe.constData());
  return true;
}

}  // namespace

TEST(PropertyList, UnwritableFolderLeavesTheOldFileIntact) {
  const QString path = tempFile();
  const QString folder = QFileInfo(path).absolutePath();
  ASSERT_EQ(PropertyList::write(QVariantMap{{QStringLiteral("old"), true}}, path), QString());
  const QByteArray old = contents(path);
  // Reading and entering stay allowed, so the old file can still be opened. Only making, renaming
  // and removing entries is taken away.
  QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::ExeOwner);
  bool unwritable = false;
  QString error;
  {
    ModeBitsBindRoot bound;
    // Asked while the capabilities are down, under the same conditions as the write in the next
    // line.
    unwritable = !canCreateIn(folder);
    error = PropertyList::write(QVariantMap{{QStringLiteral("new"), true}}, path);
  }
  // The mode is put back before the first ASSERT can leave the test, which would otherwise leave a
  // folder whose entries cannot be removed.
  QFile::setPermissions(folder,
                        QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
  // If the set-up had no effect, the write would succeed for a reason of its own; this tells that
  // apart from a writer that went wrong.
  ASSERT_TRUE(unwritable) << "the folder could not be made unwritable for this user";
  EXPECT_TRUE(error.contains(QLatin1String("cannot create a temporary file")))
      << error.toStdString();
  EXPECT_EQ(contents(path), old);
  EXPECT_EQ(entriesOf(folder), QStringList{QStringLiteral("list.plist")});
}

TEST(PropertyList, WritingReplacesTheFileKeepingItsModeAndLinks) {
  const QString folder = TestEnvironment::makeTempDir();
  const QString real = folder + QStringLiteral("/real.plist");
  const QString link = folder + QStringLiteral("/link.plist");
  ASSERT_EQ(PropertyList::write(integer(1), real), QString());
  // Owner only, that is 0600: a replacement file made with common default permissions would show a
  // different mode below.
  QFile::setPermissions(real, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
  ASSERT_TRUE(QFile::link(real, link));

  // The write goes to the link. The link has to stay a link and its target has to change, so the
  // writer must follow it before it replaces anything.
  ASSERT_EQ(PropertyList::write(integer(2), link), QString());
  EXPECT_TRUE(QFileInfo(link).isSymLink());
  EXPECT_TRUE(sameVariant(PropertyList::read(real).value, integer(2)));
  struct stat st = {};
  ASSERT_EQ(::stat(QFile::encodeName(real).constData(), &st), 0);
  // The mask leaves out the file type bits that st_mode also holds.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_EQ(entriesOf(folder),
            (QStringList{QStringLiteral("link.plist"), QStringLiteral("real.plist")}));
}

TEST(PropertyList, WritingIntoAMissingFolderOrOverAFolderFails) {
  const QString folder = TestEnvironment::makeTempDir();
  // The writer does not make missing folders. It stops at its first step, the temporary file
  // beside the target.
  EXPECT_TRUE(PropertyList::write(true, folder + QStringLiteral("/missing/list.plist"))
                  .contains(QLatin1String("cannot create a temporary file")));
  QDir(folder).mkdir(QStringLiteral("sub"));
  EXPECT_TRUE(PropertyList::write(true, folder + QStringLiteral("/sub"))
                  .contains(QLatin1String("is a folder")));
  // Neither failure leaves a temporary file or the missing folder behind.
  EXPECT_EQ(entriesOf(folder), QStringList{QStringLiteral("sub")});
}

// Only the writer's own temporaries go: a user's hidden files beside the
// list (".list.plist.backup", ".list.plist.notes1", or a name an earlier
// writer might have made) stay.
TEST(PropertyList, WritingRemovesTemporariesThatKilledWritesLeft) {
  const QString folder = TestEnvironment::makeTempDir();
  const QString path = folder + QStringLiteral("/list.plist");
  // Two of these go: the names ending in Ab12Cd and Zz99Yy. A leftover has a dot, a list's name,
  // ".zaph-tmp-" and six characters, and it may belong to another list in the folder. "toolong1"
  // has eight characters and stays, as do names without the mark.
  for (const char* name :
       {".list.plist.zaph-tmp-Ab12Cd", ".other.plist.zaph-tmp-Zz99Yy", ".list.plist.Q1w2E3",
        ".other.plist.Q1w2E3", ".list.plist.zaph-tmp-Held01", "notes.txt",
        ".list.plist.zaph-tmp-toolong1", ".list.plist.backup", ".list.plist.notes1"})
    put(folder + QLatin1Char('/') + QLatin1String(name), QByteArray(1000, 'x'));
  // The name matches, but it is a link and not a plain file, so it has to stay, and so does the
  // file it leads to.
  ASSERT_TRUE(QFile::link(QStringLiteral("notes.txt"),
                          folder + QStringLiteral("/.list.plist.zaph-tmp-Link01")));
  // A write in progress holds its temporary file locked.
  const int held =
      ::open(QFile::encodeName(folder + QStringLiteral("/.list.plist.zaph-tmp-Held01")),
             O_RDONLY | O_CLOEXEC);
  ASSERT_GE(held, 0);
  // A flock belongs to the opened file and not to the process, so the writer's own attempt to lock
  // this file is refused even though both run in one process.
  ASSERT_EQ(::flock(held, LOCK_EX), 0);

  // The lock is held until the write has returned. Closed any earlier, the file would count as a
  // leftover and be removed.
  ASSERT_EQ(PropertyList::write(integer(1), path), QString());
  ::close(held);
  // QDir sorts by name without regard to case, which is why ".notes1" comes before ".Q1w2E3" here.
  EXPECT_EQ(
      entriesOf(folder),
      (QStringList{
          QStringLiteral(".list.plist.backup"), QStringLiteral(".list.plist.notes1"),
          QStringLiteral(".list.plist.Q1w2E3"), QStringLiteral(".list.plist.zaph-tmp-Held01"),
          QStringLiteral(".list.plist.zaph-tmp-Link01"),
          QStringLiteral(".list.plist.zaph-tmp-toolong1"), QStringLiteral(".other.plist.Q1w2E3"),
          QStringLiteral("list.plist"), QStringLiteral("notes.txt")}));
  EXPECT_TRUE(sameVariant(PropertyList::read(path).value, integer(1)));
}

TEST(PropertyList, WritesSideBySideNeverTakeEachOthersTemporaries) {
  // All threads write into one folder, so each write that clears leftovers may come upon the
  // temporaries of the other five.
  const QString folder = TestEnvironment::makeTempDir();
  constexpr int kThreads = 6;
  constexpr int kWrites = 20;
  std::vector<std::thread> threads;
  // Each thread writes only its own slot and the vector never grows, so no lock is needed; the
  // slots are read after the joins.
  std::vector<QString> errors(kThreads);
  for (int t = 0; t < kThreads; ++t) {
    // t is captured by value because the loop changes it while the threads start.
    threads.emplace_back([&, t] {
      // Each thread rewrites one path of its own and stops at its first error, so that error is
      // still in the slot at the end.
      const QString path = folder + QStringLiteral("/list-%1.plist").arg(t);
      for (int i = 0; i < kWrites && errors[t].isEmpty(); ++i)
        errors[t] = PropertyList::write(QVariantList{integer(i), QByteArray(20000, 'x')}, path);
    });
  }
  for (std::thread& thread : threads) thread.join();
  for (int t = 0; t < kThreads; ++t) {
    EXPECT_EQ(errors[t], QString());
    const QVariantList written =
        PropertyList::read(folder + QStringLiteral("/list-%1.plist").arg(t)).value.toList();
    // The last write of each thread stored 19, so finding it shows that no later write was lost.
    EXPECT_TRUE(sameVariant(written.value(0), integer(kWrites - 1)));
  }
  // Six lists and nothing else: each temporary was renamed into place or removed.
  EXPECT_EQ(entriesOf(folder).size(), kThreads);
}

// A dictionary that gives a key twice keeps the later value (a project's
// second "presets" holding none), and the log says so, naming the file.
TEST(PropertyList, AKeyGivenTwiceKeepsTheLaterValueAndIsLogged) {
  const QByteArray xml =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict>"
      "<key>presets</key><array><string>a</string></array>"
      "<key>presets</key><array/></dict></plist>\n";
  using H = HandMadeBinaryList;
  // D2 is a dictionary of two entries: both keys are object 1, "presets", and the values are
  // object 2, a list holding "a", and object 3, an empty list. The last literal is split because
  // \x51a would be read as one longer hexadecimal escape.
  const QByteArray binary =
      H::build({QByteArray("\xD2") + H::number(1) + H::number(1) + H::number(2) + H::number(3),
                QByteArray("\x57presets"), QByteArray("\xA1") + H::number(4), QByteArray("\xA0"),
                QByteArray("\x51"
                           "a")});
  // Both readers get the same content and have to keep the same value and use the same words in
  // the log.
  for (const QByteArray& bytes : {xml, binary}) {
    SCOPED_TRACE(bytes.left(6).toStdString());
    const QString path = tempFile();
    put(path, bytes);
    // Starts after the file is written, so it holds only what reading says.
    LogCapture log;
    const PropertyList::Result read = PropertyList::read(path);
    ASSERT_TRUE(read.ok()) << read.error.toStdString();
    EXPECT_TRUE(sameVariant(read.value, QVariantMap{{QStringLiteral("presets"), QVariantList()}}));
    const QStringList said = log.lines().filter(QStringLiteral(
        "the key \"presets\" is given twice in a dictionary; the later value is kept"));
    ASSERT_EQ(said.size(), 1) << log.lines().join('\n').toStdString();
    // The file is named at the end of the line, which takes a read from a path; the bytes alone do
    // not tell where they came from.
    EXPECT_TRUE(said[0].endsWith(QStringLiteral(" (in %1)").arg(path))) << said[0].toStdString();
  }
}
