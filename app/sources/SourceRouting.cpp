/*
 * Moves a source's calls on its layer to the main thread, either queued or waited for. The queued
 * work carries the layer's ID instead of a reference, and looks the layer up again when it runs.
 * If the layer is gone or deleted by then, or has no compositor at the start, the call is dropped
 * silently.
 */
#include "app/sources/SourceRouting.h"

#include "app/compositor/Compositor.h"
#include "app/compositor/Layer.h"
#include "platform/foundation/MainThread.h"

namespace {

void onMainWithLayer(Layer& layer, bool wait, std::function<void(Layer&)> work) {
  Compositor* compositor = layer.compositor();
  if (!compositor) return;
  // Read now, while the caller's reference is still good.
  const long id = layer.uniqueID();
  // A call may still be queued when the compositor (at quit, or a new
  // controller) is gone.
  auto call = [compositor, alive = compositor->lifetime().weak(), id, work = std::move(work)] {
    alive.run([&] {
      Layer* found = compositor->findLayerByUniqueID(id);
      if (found && !found->deleted()) work(*found);
    });
  };
  if (wait)
    MainThread::runAndWait(std::move(call));
  else
    MainThread::post(std::move(call));
}

}  // namespace

void SourceRouting::triggerFileLater(Layer& layer, const std::shared_ptr<QKFile>& file) {
  // The captured pointer keeps the file alive until the queued call has run.
  onMainWithLayer(layer, false, [file](Layer& found) { found.unlockedTriggerFile(file); });
}

void SourceRouting::triggerFileAndWait(Layer& layer, const std::shared_ptr<QKFile>& file) {
  onMainWithLayer(layer, true, [file](Layer& found) { found.unlockedTriggerFile(file); });
}

void SourceRouting::displayGeneralSourceLater(Layer& layer) {
  onMainWithLayer(layer, false, [](Layer& found) { found.displayGeneralSource(); });
}

void SourceRouting::setLayerSizeLater(Layer& layer, QSizeF size) {
  onMainWithLayer(layer, false, [size](Layer& found) { found.setLayerSize(size); });
}
