#include "platform/foundation/ThreadName.h"

#include <pthread.h>

void ThreadName::setForThisThread(const QString& name) {
  pthread_setname_np(pthread_self(), kernelBytes(name).constData());
}

QByteArray ThreadName::kernelBytes(const QString& name) {
  QByteArray bytes = name.toUtf8();
  if (bytes.size() <= kMaxBytes) return bytes;
  int end = kMaxBytes;
  // Back over the continuation bytes (10xxxxxx) of a character cut in two.
  while (end > 0 && (uchar(bytes[end]) & 0xC0) == 0x80) --end;
  bytes.truncate(end);
  return bytes;
}
