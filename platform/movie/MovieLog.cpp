/*
 * Sends FFmpeg's error messages to our log and, while a capture lives on the same thread, to that
 * capture as well. The thread-local `capturing` points at the innermost capture; each one
 * remembers the one outside it and puts it back on destruction, so captures must end in reverse
 * order of creation. Creating a capture also installs the callback.
 */
#include "platform/movie/MovieLog.h"

#include "platform/foundation/Log.h"

extern "C" {
#include <libavutil/error.h>
#include <libavutil/log.h>
}

#include <cstdarg>
#include <cstdio>
#include <mutex>

namespace {
thread_local MovieLog::Capture* capturing = nullptr;

QString formatted(void* avcl, int level, const char* fmt, va_list args, bool withPrefix) {
  char line[512];
  int prefix = withPrefix ? 1 : 0;
  av_log_format_line2(avcl, level, fmt, args, line, sizeof line, &prefix);
  return QString::fromUtf8(line).trimmed();
}

void forward(void* avcl, int level, const char* fmt, va_list args) {
  // FFmpeg's levels grow with verbosity, so this lets through errors and anything graver.
  if (level > AV_LOG_ERROR) return;
  if (capturing) {
    // Formatting uses up a va_list, and `args` is needed again for the log line below.
    va_list copy;
    va_copy(copy, args);
    const QString message = formatted(nullptr, level, fmt, copy, false);
    va_end(copy);
    if (!message.isEmpty()) capturing->take(message);
  }
  const QString text = formatted(avcl, level, fmt, args, true);
  if (text.isEmpty()) return;
  Log::limited(QStringLiteral("ffmpeg"), QStringLiteral("\t\terr: ffmpeg: ") + text);
}
}  // namespace

void MovieLog::install() {
  static std::once_flag once;
  std::call_once(once, [] { av_log_set_callback(&forward); });
}

QString MovieLog::errorText(int code) {
  char text[AV_ERROR_MAX_STRING_SIZE] = {};
  av_strerror(code, text, sizeof text);
  return QString::fromUtf8(text);
}

QString MovieLog::Capture::reasonFor(int code) const {
  return last_.isEmpty() ? errorText(code) : last_;
}

MovieLog::Capture::Capture() : outer_(capturing) {
  install();
  capturing = this;
}

MovieLog::Capture::~Capture() { capturing = outer_; }
