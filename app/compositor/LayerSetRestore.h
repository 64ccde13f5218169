#pragma once

#include <QStringList>
#include <QVariantList>
#include <QVariantMap>

class Compositor;
class LayerSetRestorePlan;

// The differential restore of a checked layer set: layers and groups are
// matched by name; what is in both keeps its object, surplus layers take the
// missing names or go, the rest is made (all outside the render lock). The
// tree, the windows, each layer's settings and sources change under the
// render lock; deletions are announced after it; the chains load under the
// restore gate.
//
// Main thread, between frames (`Compositor::loadSnapshot`).
class LayerSetRestore {
 public:
  explicit LayerSetRestore(Compositor& compositor) : compositor_(compositor) {}

  void run(const QVariantMap& snapshot, const LayerSetRestorePlan& plan);

 private:
  struct Restore;
  void resolveCreation(QStringList create, QStringList remove, bool groups, Restore& restore);
  void rebuildTree(Restore& restore);
  void arrangeWindows(const QVariantList& windowSnapshots, Restore& restore);

  Compositor& compositor_;
};
