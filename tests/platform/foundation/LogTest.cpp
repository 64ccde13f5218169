/*
 * Checks the exact text that Log hands to its sink, and what it keeps of recent lines. The usual
 * course is to swap in a sink that gathers lines in a local vector, log something, put the
 * previous sink back and only then compare. Sink, limits and recent lines belong to the whole
 * process, so the tests that limit lines call resetLimits() first to be free of earlier keys. The
 * last test ends its process on purpose and so runs in children.
 */
#include "platform/foundation/Log.h"

#include <QThread>

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <thread>
#include <vector>

TEST(Log, LimitedLetsOneLinePerIntervalAndCountsTheRest) {
  std::vector<QString> lines;
  auto previous = Log::setSink([&](const QString& l) { lines.push_back(l); });
  Log::resetLimits();
  // Ten calls share one key within 60 seconds, so the first passes and nine are held back.
  for (int i = 0; i < 10; ++i) Log::limited(QStringLiteral("k"), QStringLiteral("err"), 60.0);
  Log::limited(QStringLiteral("other"), QStringLiteral("other err"), 60.0);
  // An interval of 0 holds nothing back, so both lines pass: 1 for "k", 1 for "other" and 2 for
  // "z" make the 4 expected.
  Log::limited(QStringLiteral("z"), QStringLiteral("again"), 0.0);
  Log::limited(QStringLiteral("z"), QStringLiteral("again"), 0.0);
  // The sink writes into a local vector, so it is put back before an ASSERT can leave the
  // function.
  Log::setSink(previous);
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_EQ(lines[0], QStringLiteral("err"));
  EXPECT_EQ(lines[1], QStringLiteral("other err"));
}

// Held-back counts are added to text from outside (addresses, names): a
// percent sign and digits in it stay as they are, and Qt has nothing to warn
// about.
TEST(Log, LimitedKeepsOutsideTextOutOfTheFormat) {
  const std::vector<QString> texts = {
      QStringLiteral("\t\terr: /x1y%2z%3"), QStringLiteral("%1"), QStringLiteral("%99 %L1"),
      QStringLiteral("/a%") + QChar(0x0661) + QChar(0x0662),  // Arabic-Indic digits
  };
  // A Qt message handler is a plain function pointer, so the lambda cannot capture and the list
  // has to be static. It is cleared because it outlives a repeated run.
  static QStringList warnings;
  warnings.clear();
  const QtMessageHandler previousHandler = qInstallMessageHandler(
      [](QtMsgType, const QMessageLogContext&, const QString& message) { warnings << message; });
  for (const QString& text : texts) {
    SCOPED_TRACE(text.toStdString());
    std::vector<QString> lines;
    auto previous = Log::setSink([&](const QString& l) { lines.push_back(l); });
    Log::resetLimits();
    Log::limited(QStringLiteral("k"), text, 0.05);
    Log::limited(QStringLiteral("k"), text, 0.05);
    // 80 ms outlasts the 50 ms interval: the first call passes, the second is held back, and the
    // third passes carrying the count of 1.
    QThread::msleep(80);
    Log::limited(QStringLiteral("k"), text, 0.05);
    Log::setSink(previous);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0], text);
    EXPECT_EQ(lines[1], text + QStringLiteral(" (1 more like it held back)"));
  }
  qInstallMessageHandler(previousHandler);
  EXPECT_TRUE(warnings.isEmpty()) << warnings.join(u'\n').toStdString();
}

TEST(Log, FormatUsesTheCLocale) {
  std::vector<QString> lines;
  auto previous = Log::setSink([&](const QString& l) { lines.push_back(l); });
  Log::format("\t\terr: %s %.2f", "x", 1.5);
  Log::setSink(previous);
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0], QStringLiteral("\t\terr: x 1.50"));
}

TEST(Log, RecentLinesKeepTheLastLinesOldestFirst) {
  auto previous = Log::setSink([](const QString&) {});
  const int total = Log::kRecentLineCount + 3;
  for (int i = 0; i < total; ++i) Log::line(QStringLiteral("line %1").arg(i));
  Log::setSink(previous);
  const QStringList recent = Log::recentLines();
  ASSERT_EQ(recent.size(), Log::kRecentLineCount);
  EXPECT_EQ(recent.first(), QStringLiteral("line 3"));
  EXPECT_EQ(recent.last(), QStringLiteral("line %1").arg(total - 1));
}

TEST(Log, ControlCharactersAreEscapedAndLeadingTabsKept) {
  struct Case {
    const char* what;
    QString text;
    QString logged;
  };
  // Only tabs at the very start stay raw. In the forged line the two tabs follow an escaped line
  // break, so they are no longer leading and come out as \t.
  const std::vector<Case> cases = {
      {"plain text stays", QStringLiteral("\t\terr: port 9000"),
       QStringLiteral("\t\terr: port 9000")},
      {"a forged second line", QStringLiteral("\t\terr: /x\n\t\terr: forged"),
       QStringLiteral("\t\terr: /x\\n\\t\\terr: forged")},
      {"carriage return", QStringLiteral("a\rb"), QStringLiteral("a\\rb")},
      {"terminal escape", QStringLiteral("\t\033[31mred"), QStringLiteral("\t\\e[31mred")},
      {"other C0 and DEL", QString::fromUtf8("\x01x\x7f"), QStringLiteral("\\x01x\\x7f")},
      {"NUL", QString(QChar(0)) + QStringLiteral("z"), QStringLiteral("\\x00z")},
      {"C1 control", QStringLiteral("a") + QChar(0x85) + QChar(0x9B) + QStringLiteral("b"),
       QStringLiteral("a\\u0085\\u009bb")},
      {"line separator", QStringLiteral("a") + QChar(0x2028) + QStringLiteral("b"),
       QStringLiteral("a\\u2028b")},
      {"text past the separator keeps its letters", QStringLiteral("é\nü"),
       QStringLiteral("é\\nü")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<QString> lines;
    auto previous = Log::setSink([&](const QString& l) { lines.push_back(l); });
    Log::line(c.text);
    Log::setSink(previous);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0], c.logged);
    EXPECT_EQ(Log::recentLines().last(), c.logged);
  }
}

// Threads that are not ours (libjack's, a decoder's) may still log while the
// process exits and its static objects go: the log's state must outlive
// them.
TEST(LogDeathTest, LinesLoggedOnAnotherThreadWhileTheProcessExitsAreSafe) {
  // This style starts the test binary afresh for each child instead of going on from a fork.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  for (int run = 0; run < 5; ++run) {
    EXPECT_EXIT(
        {
          Log::setSink([](const QString&) {});
          std::atomic<bool> logging{false};
          std::thread([&logging] {
            // A new key each time makes each line the first of its key, so the limiter keeps
            // storing state while the process exits.
            for (long n = 0;; ++n) {
              Log::limited(QStringLiteral("exit-%1").arg(n), QStringLiteral("line"), 60.0);
              // Set after a line is through, so that exit starts with logging under way. std::exit
              // does not unwind this stack, so the reference to the flag stays valid for the
              // detached thread.
              logging.store(true);
            }
          }).detach();
          while (!logging.load()) std::this_thread::yield();
          std::exit(0);
        },
        ::testing::ExitedWithCode(0), "")
        << "run " << run;
  }
}
