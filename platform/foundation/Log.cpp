/*
 * Takes each log line through one path: the file in scope is named, control characters are
 * escaped, the line is kept in a ring of recent lines, and then it goes to the sink or standard
 * error. Rate-limited lines pass a check per key first and join the same path once let through.
 * One mutex guards the sink and the limits, another the ring, and neither is held while a line is
 * written out.
 */
#include "platform/foundation/Log.h"

#include <algorithm>
#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <mutex>
#include <QHash>
#include <unordered_map>
#include <utility>
#include <vector>

namespace {

struct LimitState {
  // When a line of this key was last let through; held-back lines do not move it, so a steady
  // stream still gets one line per interval.
  std::chrono::steady_clock::time_point last;
  long suppressed = 0;
};

// The log's state is never destroyed: threads that are not ours (libjack's,
// a decoder's) may still log while the process exits and its static objects
// go.
std::mutex& sinkMutex() {
  static auto* m = new std::mutex;
  return *m;
}

Log::Sink& currentSink() {
  static auto* sink = new Log::Sink;
  return *sink;
}

std::unordered_map<QString, LimitState>& limits() {
  static auto* states = new std::unordered_map<QString, LimitState>;
  return *states;
}

// The last lines written, in a ring.
struct RecentLines {
  std::mutex mutex;
  std::vector<QString> lines = std::vector<QString>(Log::kRecentLineCount);
  size_t next = 0;
  size_t count = 0;

  void add(const QString& text) {
    std::lock_guard<std::mutex> lock(mutex);
    lines[next] = text;
    next = (next + 1) % lines.size();
    count = std::min(count + 1, lines.size());
  }

  QStringList inOrder() {
    std::lock_guard<std::mutex> lock(mutex);
    QStringList result;
    result.reserve(static_cast<qsizetype>(count));
    // The oldest line lies `count` places before `next`; adding the size first keeps the unsigned
    // sum from going below zero. With 500 slots, `next` 3 and a full ring, reading starts at slot
    // 3; with only 3 lines written, at slot 0.
    for (size_t i = 0; i < count; ++i)
      result << lines[(next + lines.size() - count + i) % lines.size()];
    return result;
  }
};

// One per thread, so a scope never names its file in another thread's lines.
thread_local QString tFileInScope;

QString namingTheFile(const QString& text) {
  if (tFileInScope.isEmpty()) return text;
  qsizetype start = 0;
  while (start < text.size() && text[start] == u'\t') ++start;
  if (!QStringView(text).mid(start).startsWith(QLatin1String("err")) || text.contains(tFileInScope))
    return text;
  return text + QStringLiteral(" (in %1)").arg(tFileInScope);
}

RecentLines& recent() {
  static auto* lines = new RecentLines;
  return *lines;
}

bool needsEscape(char16_t c) {
  // Tab counts too, so leading tabs survive only because `escaped` skips them before it asks.
  return c < 0x20 || (c >= 0x7F && c <= 0x9F) || c == 0x2028 || c == 0x2029;
}

void appendEscape(QString& out, char16_t c) {
  switch (c) {
    case u'\n':
      out += QLatin1String("\\n");
      return;
    case u'\r':
      out += QLatin1String("\\r");
      return;
    case u'\t':
      out += QLatin1String("\\t");
      return;
    case 0x1B:
      out += QLatin1String("\\e");
      return;
    default:
      break;
  }
  if (c <= 0x7F)
    out += QStringLiteral("\\x%1").arg(static_cast<int>(c), 2, 16, QLatin1Char('0'));
  else
    out += QStringLiteral("\\u%1").arg(static_cast<int>(c), 4, 16, QLatin1Char('0'));
}

void writeToStandardError(const QString& text) {
  const QByteArray bytes = text.toUtf8();
  std::fwrite(bytes.constData(), 1, static_cast<size_t>(bytes.size()), stderr);
  std::fputc('\n', stderr);
  std::fflush(stderr);
}

}  // namespace

QString Log::escaped(const QString& text) {
  qsizetype start = 0;
  while (start < text.size() && text[start] == u'\t') ++start;
  qsizetype first = start;
  while (first < text.size() && !needsEscape(text[first].unicode())) ++first;
  if (first == text.size()) return text;  // the usual case: nothing to escape
  QString out = text.left(first);
  out.reserve(text.size() + 16);
  for (qsizetype i = first; i < text.size(); ++i) {
    const char16_t c = text[i].unicode();
    if (needsEscape(c))
      appendEscape(out, c);
    else
      out += text[i];
  }
  return out;
}

void Log::line(const QString& raw) {
  // The file name is added before escaping, since it may hold control characters itself.
  const QString text = escaped(namingTheFile(raw));
  recent().add(text);
  Sink sink;
  {
    std::lock_guard<std::mutex> lock(sinkMutex());
    // The sink is copied and called after the lock is released, so it may itself log or call
    // `setSink` without deadlock. A sink just replaced may therefore still get a line already on
    // its way.
    sink = currentSink();
  }
  if (sink)
    sink(text);
  else
    writeToStandardError(text);
}

void Log::line(const char* text) { line(QString::fromUtf8(text)); }

void Log::format(const char* fmt, ...) {
  va_list args;
  va_start(args, fmt);
  const QString text = QString::vasprintf(fmt, args);
  va_end(args);
  line(text);
}

void Log::limited(const QString& key, const QString& text, double intervalSeconds) {
  const auto now = std::chrono::steady_clock::now();
  long suppressed = 0;
  {
    std::lock_guard<std::mutex> lock(sinkMutex());
    auto [it, inserted] = limits().try_emplace(key);
    LimitState& state = it->second;
    const auto interval = std::chrono::duration<double>(intervalSeconds);
    // With an interval of 2 s and calls at 0, 0.5, 1.9 and 2.1 s, the first is written, the next
    // two are counted, and the fourth is written with "2 more like it held back".
    if (!inserted && now - state.last < interval) {
      ++state.suppressed;
      return;
    }
    suppressed = state.suppressed;
    state.suppressed = 0;
    state.last = now;
  }
  // Logged outside the block above because `line` takes the same mutex, which is not recursive.
  if (suppressed > 0)
    line(QStringLiteral("%1 (%2 more like it held back)").arg(text, QString::number(suppressed)));
  else
    line(text);
}

Log::Sink Log::setSink(Sink sink) {
  std::lock_guard<std::mutex> lock(sinkMutex());
  Sink previous = currentSink();
  currentSink() = std::move(sink);
  return previous;
}

QStringList Log::recentLines() { return recent().inOrder(); }

// The outer file is kept here and put back by the destructor, so scopes must end on their own
// thread, innermost first.
Log::FileScope::FileScope(const QString& file) : outer_(std::exchange(tFileInScope, file)) {}

Log::FileScope::~FileScope() { tFileInScope = std::move(outer_); }

void Log::resetLimits() {
  std::lock_guard<std::mutex> lock(sinkMutex());
  // Counts of held-back lines not yet reported are dropped too.
  limits().clear();
}
