// The clip the playback benchmarks decode, play and show: H.264 at 30
// frames a second with coded colour in every block (about 10 MB/s at 1080p
// long-GOP, 25 MB/s all-intra), a key frame every 30 frames in long GOP.

#pragma once

#include "tests/support/TestClip.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSize>
#include <QString>

#include <cstdio>

namespace bench {

// Encoding a 1080p clip takes many seconds, more on a loaded machine, so a
// clip once written is kept beside the benchmark programs ("bench-clips" in
// the build folder) and used again by every later run. Its name holds every
// setting that changes its bytes; raise kPlaybackClipVersion when the
// writer's output changes.
inline constexpr int kPlaybackClipVersion = 1;

inline QString playbackClipFolder() {
  const QString programs = QFileInfo(QStringLiteral("/proc/self/exe")).canonicalPath();
  return QDir(programs.isEmpty() ? QDir::tempPath() : programs)
      .filePath(QStringLiteral("../bench-clips"));
}

// The kept clip's path, writing it first when no run has; empty (with the
// reason on stderr) when it could not be written.
inline QString writePlaybackClip(QSize size, int frames,
                                 TestClipSpec::Gop gop = TestClipSpec::Gop::Long) {
  TestClipSpec spec;
  spec.width = size.width();
  spec.height = size.height();
  spec.frames = frames;
  spec.gop = gop;
  spec.gopSize = 30;
  spec.chromaNoise = 3;
  spec.quality = 22;
  const QDir folder(playbackClipFolder());
  const QString name =
      QStringLiteral("bench-v%1-%2x%3-%4f-%5-g%6-n%7-q%8.mov")
          .arg(kPlaybackClipVersion)
          .arg(spec.width)
          .arg(spec.height)
          .arg(spec.frames)
          .arg(gop == TestClipSpec::Gop::Long ? QStringLiteral("long") : QStringLiteral("intra"))
          .arg(spec.gopSize)
          .arg(spec.chromaNoise)
          .arg(spec.quality);
  const QString path = folder.filePath(name);
  if (QFileInfo(path).size() > 0) return QDir::cleanPath(path);
  if (!folder.exists() && !QDir().mkpath(folder.path())) {
    std::fprintf(stderr, "clip: cannot make %s\n", qPrintable(folder.path()));
    return {};
  }
  // Written under a name of its own and renamed once whole, so that a run
  // stopped while it encodes leaves no half clip for the next.
  const QString partial = path + QStringLiteral(".part");
  const QString error = TestClip::write(partial, spec);
  if (!error.isEmpty()) {
    QFile::remove(partial);
    std::fprintf(stderr, "clip: %s\n", qPrintable(error));
    return {};
  }
  QFile::remove(path);
  if (!QFile::rename(partial, path)) {
    std::fprintf(stderr, "clip: cannot rename %s\n", qPrintable(partial));
    return {};
  }
  return QDir::cleanPath(path);
}

}  // namespace bench
