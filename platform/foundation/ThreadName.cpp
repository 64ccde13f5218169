/*
 * Names the calling thread, cutting the UTF-8 text first because pthread_setname_np refuses a name
 * that is too long.
 */
#include "platform/foundation/ThreadName.h"

#include "platform/foundation/Utf8.h"

#include <pthread.h>

void ThreadName::setForThisThread(const QString& name) {
  pthread_setname_np(pthread_self(), kernelBytes(name).constData());
}

QByteArray ThreadName::kernelBytes(const QString& name) {
  return utf8Prefix(name.toUtf8(), kMaxBytes);
}
