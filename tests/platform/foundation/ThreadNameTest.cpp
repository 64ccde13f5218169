// Thread names as the kernel keeps them: 15 bytes, never half a character.
#include "platform/foundation/ThreadName.h"

#include <gtest/gtest.h>

#include <pthread.h>

#include <thread>

TEST(ThreadName, IsCutToTheKernelsBytesAtAWholeCharacter) {
  struct Case {
    QString name;
    QByteArray kept;
  };
  const Case cases[] = {
      {QStringLiteral("worker"), "worker"},
      {QStringLiteral("data-source tick"), "data-source tic"},
      {QStringLiteral("abcdefghijkl\u25B6x"), "abcdefghijkl\xE2\x96\xB6"},  // ends on a whole one
      {QStringLiteral("abcdefghijklm\u25B6x"), "abcdefghijklm"},            // two bytes of three
      {QStringLiteral("abcdefghijklmn\u25B6x"), "abcdefghijklmn"},          // one byte of three
      {QStringLiteral("donn\u00E9es de rendu"),
       "donn\xC3\xA9"
       "es de ren"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(ThreadName::kernelBytes(c.name), c.kept) << qPrintable(c.name);
}

// A name of 15 characters but more bytes is still given to the thread (the
// kernel refuses a name over 15 bytes whole).
TEST(ThreadName, NamesTheCallingThreadEvenWhenItsCharactersTakeMoreBytes) {
  const QString name = QStringLiteral("donn\u00E9es de rendu");
  char seen[32] = {};
  std::thread([&] {
    ThreadName::setForThisThread(name);
    pthread_getname_np(pthread_self(), seen, sizeof seen);
  }).join();
  EXPECT_EQ(QByteArray(seen), ThreadName::kernelBytes(name));
}
