#include "framework/render/DeferredReleaseArrays.h"

#include "platform/foundation/MainThread.h"
#include "platform/gl/RenderThread.h"

#include <QCoreApplication>
#include <QTimer>

DeferredReleaseArrays& DeferredReleaseArrays::shared() {
  static DeferredReleaseArrays* arrays = [] {
    auto* made = new DeferredReleaseArrays;  // lives as long as the process
    made->attach();
    return made;
  }();
  return *arrays;
}

DeferredReleaseArrays::~DeferredReleaseArrays() {
  lifetime_.end();
  if (frameEndHook_) gl::RenderThread::instance().removeFrameEndHook(frameEndHook_);
}

void DeferredReleaseArrays::attach() {
  if (!frameEndHook_)
    frameEndHook_ = gl::RenderThread::instance().addFrameEndHook([this] { purgeAfterFrame(); });
  MainThread::run(lifetime_, [this] {
    if (idleTimerOwner_ || !QCoreApplication::instance()) return;
    idleTimerOwner_ = std::make_unique<QObject>();
    auto* timer = new QTimer(idleTimerOwner_.get());
    QObject::connect(timer, &QTimer::timeout, [this] { purgeIfNoFrameIsDrawn(); });
    timer->start(kIdlePurgeMilliseconds);
  });
}

void DeferredReleaseArrays::addRenderer(std::shared_ptr<void> renderer) {
  if (!renderer || releasedAtOnce(renderer)) return;
  {
    std::lock_guard<std::mutex> lock(rendererMutex_);
    renderers_.push_back(std::move(renderer));
  }
  gl::RenderThread::requestFrame();  // the purge runs after a frame
}

void DeferredReleaseArrays::addBuffer(std::shared_ptr<void> buffer) {
  if (!buffer || releasedAtOnce(buffer)) return;
  {
    std::lock_guard<std::mutex> lock(bufferMutex_);
    buffers_.push_back(Buffer{std::move(buffer), kBufferPurges});
  }
  gl::RenderThread::requestFrame();
}

void DeferredReleaseArrays::purgeRenderers() {
  releaseRenderers(std::unique_lock<std::mutex>(rendererMutex_));
}

void DeferredReleaseArrays::purgeBuffers() {
  releaseBuffers(std::unique_lock<std::mutex>(bufferMutex_));
}

void DeferredReleaseArrays::purgeAfterFrame() {
  // The render thread never waits for a hand-over in progress: a busy array
  // is purged after the next frame instead.
  const bool renderersLeft =
      !releaseRenderers(std::unique_lock<std::mutex>(rendererMutex_, std::try_to_lock));
  const bool buffersLeft =
      !releaseBuffers(std::unique_lock<std::mutex>(bufferMutex_, std::try_to_lock));
  // Buffers age by frames: frames go on until the last is let go.
  if (renderersLeft || buffersLeft) gl::RenderThread::requestFrame();
}

bool DeferredReleaseArrays::releaseRenderers(std::unique_lock<std::mutex> lock) {
  if (!lock.owns_lock()) return false;
  std::vector<std::shared_ptr<void>> due;
  due.swap(renderers_);
  lock.unlock();
  due.clear();  // released here, in hand-over order, without the lock
  return true;
}

bool DeferredReleaseArrays::releaseBuffers(std::unique_lock<std::mutex> lock) {
  if (!lock.owns_lock()) return false;
  std::vector<std::shared_ptr<void>> due;
  for (Buffer& buffer : buffers_)
    if (--buffer.count <= 0) due.push_back(std::move(buffer.object));
  std::erase_if(buffers_, [](const Buffer& buffer) { return buffer.count <= 0; });
  const bool empty = buffers_.empty();
  lock.unlock();
  due.clear();
  return empty;
}

bool DeferredReleaseArrays::purgeIfNoFrameIsDrawn() {
  if (gl::RenderThread::instance().isRunning()) return false;
  purgeAfterFrame();
  return true;
}

// Once everything went at the program's end, nothing purges again: what is
// handed over afterwards (a release the application runs as it ends, with
// a movie and its decode thread) goes here and now, while no frame is drawn.
bool DeferredReleaseArrays::releasedAtOnce(std::shared_ptr<void>& object) {
  if (!allReleased_.load() || gl::RenderThread::instance().isRunning()) return false;
  object.reset();
  return true;
}

bool DeferredReleaseArrays::releaseAllIfNoFrameIsDrawn() {
  if (gl::RenderThread::instance().isRunning()) return false;
  allReleased_.store(true);
  for (;;) {
    std::vector<std::shared_ptr<void>> renderers;
    std::vector<Buffer> buffers;
    {
      std::lock_guard<std::mutex> lock(rendererMutex_);
      renderers.swap(renderers_);
    }
    {
      std::lock_guard<std::mutex> lock(bufferMutex_);
      buffers.swap(buffers_);
    }
    if (renderers.empty() && buffers.empty()) return true;
    renderers.clear();  // without the locks: a release may hand over others
    buffers.clear();
  }
}

std::size_t DeferredReleaseArrays::pendingRenderers() const {
  std::lock_guard<std::mutex> lock(rendererMutex_);
  return renderers_.size();
}

std::size_t DeferredReleaseArrays::pendingBuffers() const {
  std::lock_guard<std::mutex> lock(bufferMutex_);
  return buffers_.size();
}
