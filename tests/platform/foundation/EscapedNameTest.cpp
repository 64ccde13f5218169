// Names peers send as bytes (OSC addresses) become text a set can store:
// each name one text, whatever the peer puts in it, and the text a name
// that needs no escape stood as before.
#include "platform/foundation/EscapedName.h"

#include <gtest/gtest.h>

#include <QCryptographicHash>
#include <QHash>

#include <random>

namespace {

QString digestOf(const QByteArray& bytes) {
  return QStringLiteral("~") +
         QString::fromLatin1(
             QCryptographicHash::hash(bytes, QCryptographicHash::Sha1).toHex().left(6));
}

// An address a peer may send, drawn from `random`: words, wide characters,
// control characters, bytes that are not UTF-8, the escape character and
// "~", and text spelling escapes and digests.
QByteArray generatedAddress(std::mt19937& random) {
  static const QByteArray pieces[] = {"/",
                                      "fader",
                                      "1",
                                      "\xc3\xa9",
                                      "\xe6\x97\xa5",
                                      "\xf0\x9f\x8e\xb5",
                                      "\a",
                                      "\x1b",
                                      "\x7f",
                                      "\xc2\x85",
                                      "\x85",
                                      "\xff",
                                      "\xe9",
                                      "\xed\xa0\x80",
                                      "\\",
                                      "\\\\",
                                      "\\x",
                                      "\\xff",
                                      "\\u0007",
                                      "~",
                                      "~51585c",
                                      "x",
                                      "ff"};
  QByteArray address = "/";
  const int count = int(random() % 7);
  for (int i = 0; i < count; ++i) address += pieces[random() % std::size(pieces)];
  return address;
}

}  // namespace

// Addresses drawn from a fixed seed, each beside the plain ASCII address
// that spells its text (as a peer may send, on purpose or not): no two
// become one text, and each text is known as one a peer's address reads as.
TEST(EscapedName, EveryAddressIsOneTextOfItsOwn) {
  std::mt19937 random(20261218);
  QHash<QString, QByteArray> seen;
  const auto take = [&](const QByteArray& bytes) {
    const QString text = EscapedName::ofBytes(bytes);
    const auto found = seen.constFind(text);
    if (found != seen.constEnd()) {
      EXPECT_EQ(found.value(), bytes)
          << "\"" << found.value().toHex().toStdString() << "\" and \""
          << bytes.toHex().toStdString() << "\" both read as " << text.toStdString();
    }
    seen.insert(text, bytes);
    EXPECT_TRUE(EscapedName::reachedByBytes(text)) << text.toStdString();
  };
  for (int n = 0; n < 4000; ++n) {
    const QByteArray address = generatedAddress(random);
    take(address);
    take(EscapedName::ofBytes(address).toUtf8());
  }
  // The case a console found: a raw byte, and the text its escape reads as.
  take("/x\xff");
  take("/x\\xff" + digestOf("/x\xff").toLatin1());
  EXPECT_NE(EscapedName::ofBytes("/x\xff"), EscapedName::ofBytes("/x\\xff~51585c"));
}

// A name with no escape character reads as it did, so that a set's
// bindings to such addresses keep hearing them; one that holds "\" as a
// set stored it before is known as text no peer's address reads as.
TEST(EscapedName, NamesWithoutTheEscapeCharacterReadAsBefore) {
  struct Case {
    const char* what;
    QByteArray bytes;
    QString text;
  };
  const Case cases[] = {
      {"plain", "/fader/1", QStringLiteral("/fader/1")},
      {"wide characters", "/f\xc3\xa9", QStringLiteral("/fé")},
      {"control characters", "/fader\a\x1b",
       QStringLiteral("/fader\\x07\\x1b") + digestOf("/fader\a\x1b")},
      {"bytes that are not UTF-8", "/fader\xff",
       QStringLiteral("/fader\\xff") + digestOf("/fader\xff")},
      {"a C1 control character", "/f\xc2\x85", QStringLiteral("/f\\x85") + digestOf("/f\xc2\x85")},
      {"that byte alone", "/f\x85", QStringLiteral("/f\\x85") + digestOf("/f\x85")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(EscapedName::ofBytes(c.bytes), c.text);
    EXPECT_TRUE(EscapedName::reachedByBytes(c.text));
  }
  for (const QString& stored : {QStringLiteral("/a\\b"), QStringLiteral("/x\\xff~51585c\\"),
                                QStringLiteral("/a\\\\b"), QStringLiteral("/bell\a")}) {
    SCOPED_TRACE(stored.toStdString());
    EXPECT_FALSE(EscapedName::reachedByBytes(stored));
  }
}
