/*
 * Empties the shared deferred-release store when its owner is destroyed.
 */
#include "app/shell/DeferredReleaseAtExit.h"

#include "framework/render/DeferredReleaseArrays.h"

DeferredReleaseAtExit::~DeferredReleaseAtExit() {
  DeferredReleaseArrays::shared().releaseAllIfNoFrameIsDrawn();
}
