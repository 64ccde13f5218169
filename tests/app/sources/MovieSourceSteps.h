// The steps a movie-source test takes with a real layer's movie source:
// make a clip's file as the media bin does, wait for a trigger's load, and
// run the main thread's idle passes.
#pragma once

#include "app/sources/MovieSource.h"
#include "framework/media/QKQTFile.h"
#include "framework/media/QKQTMovie.h"
#include "platform/foundation/MainThread.h"
#include "tests/support/TestClip.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <gtest/gtest.h>

#include <memory>

namespace MovieSourceSteps {

// A fresh clip written as `name` and opened as a movie file with the
// current movie options; null (and the test failed) when it cannot be.
inline std::shared_ptr<QKQTFile> clipFile(const TestClipSpec& spec, const QString& name,
                                          CompositorInterface* compositor) {
  QString error;
  const QString path = TestClip::create(spec, name, &error);
  EXPECT_TRUE(error.isEmpty()) << error.toStdString();
  auto movie = QKQTMovie::movieWithFile(path, &error, QKQTFile::movieOptions());
  EXPECT_TRUE(movie) << error.toStdString();
  return QKQTFile::createQTWithPath(path, QFileInfo(path).fileName(), movie, compositor);
}

// True once the source shows `file` with its movie open and no load under
// way, within `seconds`.
inline bool loaded(MovieSource& source, const std::shared_ptr<QKFile>& file, double seconds) {
  return MainThread::processUntil(
      [&] { return source.currentFile() == file && source.movie() && !source.loading(); }, seconds);
}

// Two passes of the main thread's idle timer: queued calls, the movie's
// idle step, and what it queued (a pending speed goes before a pending
// time).
inline void idle(MovieSource& source) {
  for (int pass = 0; pass < 2; ++pass) {
    QCoreApplication::processEvents();
    source.movieTaskNow();
    QCoreApplication::processEvents();
  }
}

}  // namespace MovieSourceSteps
