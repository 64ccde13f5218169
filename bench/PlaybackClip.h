// The clip the playback benchmarks decode, play and show: H.264 at 30
// frames a second with coded colour in every block (about 10 MB/s at 1080p
// long-GOP, 25 MB/s all-intra), a key frame every 30 frames in long GOP.

#pragma once

#include "tests/support/TestClip.h"

#include <QSize>
#include <QString>

#include <cstdio>

namespace bench {

// Writes the clip ("bench.mov" in the test clips' folder); its path, or
// empty (with the reason on stderr) when it could not be written.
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
  QString error;
  const QString path = TestClip::create(spec, QStringLiteral("bench.mov"), &error);
  if (!error.isEmpty()) std::fprintf(stderr, "clip: %s\n", qPrintable(error));
  return path;
}

}  // namespace bench
