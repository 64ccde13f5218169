#pragma once

#include "tests/support/TestClip.h"

#include <QString>
#include <QStringList>

#include <memory>
#include <vector>

class AppController;
class QKPageController;
class QKQTFile;

// What a generated set holds: clips spread over the media bin's pages, a few
// layers playing the first clips in its one "Everything" preset, every clip
// pre-rolled as the project opens.
struct GeneratedSetSpec {
  int clips = 100;
  int pages = 5;
  int layers = 2;
  // Layers made beside those playing, showing nothing.
  int emptyLayers = 0;
  // Effects ("Bright") on each playing layer's chain.
  int effectsPerLayer = 0;
  // Clips are copies of a few distinct movies (making each is the slow part).
  int distinctClips = 4;
  // The copies are hard links to the distinct clips, where the folder takes
  // them: a set of thousands of clips costs no disk.
  bool linkCopies = false;
  // Every clip is marked to pre-roll as the project opens.
  bool prerollEvery = true;
  TestClipSpec clip = defaultClip();

  // A 720p clip of two seconds, long GOP, with colour in every block.
  static TestClipSpec defaultClip() {
    TestClipSpec spec;
    spec.width = 1280;
    spec.height = 720;
    spec.frames = 60;
    spec.gop = TestClipSpec::Gop::Long;
    spec.gopSize = 30;
    spec.chromaNoise = 3;
    spec.quality = 22;
    return spec;
  }
};

// Builds a set through the running program as a performer would: the clips
// are imported into the pages, layers play the first ones (with their
// effects; the empty layers after them), an "Everything" preset is taken, the project is saved and
// File New empties the program. The user default "startingPointTriggerPreset" is set, so that
// opening the project recalls its first preset once the media are in.
class GeneratedSet {
 public:
  // Writes the clips and the project into `folder` ("media/" and "Set.zaph");
  // answers the project's path, or an empty string with the reason in `error`.
  static QString write(AppController& controller, const QString& folder,
                       const GeneratedSetSpec& spec, QString* error);
  // The clip files a set of `spec` holds in `folder`, in page order.
  static QStringList clipPaths(const QString& folder, const GeneratedSetSpec& spec);

  // The movie files of the media bin's pages, in page order.
  static std::vector<std::shared_ptr<QKQTFile>> movieFiles(QKPageController& pages);
  // A pre-rolled file: its texture context is made and the picture at its
  // play head is decoded or in that texture.
  static bool prerolled(const QKQTFile& file);
};
