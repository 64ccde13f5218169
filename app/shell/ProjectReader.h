#pragma once

#include "platform/foundation/Lifetime.h"

#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <functional>

class PresetManagerHost;

// Reading a project for an open: the file read and parsed (an XML or
// binary property list), the names a set file cannot keep apart taken
// apart, then checked against what a set is held to (the host's bounds).
// Everything that makes a project unreadable is found before anything of
// the running set changes. An open's file is read on a worker (a set of ten
// thousand clips is tens of megabytes, seconds of the main thread); only
// the last read asked for is answered, on the main thread, and a dropped
// one never is. Main thread, but for `readFile`.
class ProjectReader {
 public:
  struct Read {
    QVariantMap root;
    QString error;           // empty when the project can be applied
    QStringList apartNotes;  // names taken apart as the file was read
  };

  explicit ProjectReader(PresetManagerHost* host) : host_(host) {}
  ProjectReader(const ProjectReader&) = delete;
  ProjectReader& operator=(const ProjectReader&) = delete;

  // The file alone, on any thread.
  static Read readFile(const QString& path);
  // The names taken apart logged, and the host's bounds asked.
  Read checked(Read project) const;
  // Read and checked here.
  Read readNow(const QString& path) const { return checked(readFile(path)); }
  // Reads `path` on a worker; `then` gets it, checked, on the main thread,
  // unless another read was asked for or this one dropped first.
  void readThen(const QString& path, std::function<void(const Read&)> then);
  void drop();
  // An open's file is being read on a worker.
  bool reading() const { return bool(then_); }
  // Tells the performer the project at `path` could not be read and why
  // (leaving fullscreen first when the output would hide the alert).
  void showCouldNotRead(const QString& path, const QString& error) const;

 private:
  PresetManagerHost* host_;
  // The reads asked for; the last one's answer is taken.
  quint64 reads_ = 0;
  std::function<void(const Read&)> then_;
  Lifetime lifetime_;
};
