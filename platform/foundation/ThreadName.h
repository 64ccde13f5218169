#pragma once

#include <QByteArray>
#include <QString>

// The name a thread shows in the system's tools (top -H, gdb, perf, the
// tests' thread census). The kernel keeps 15 bytes of a name: a longer one
// is cut there, never inside a character.
class ThreadName {
 public:
  // Names the calling thread.
  static void setForThisThread(const QString& name);
  // The bytes the kernel gets for `name`.
  static QByteArray kernelBytes(const QString& name);

  static constexpr int kMaxBytes = 15;
};
