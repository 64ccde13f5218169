/*
 * Plays a composition file into the context's buffer, with file reading kept apart from rendering.
 * create() and useFile() read a file into a record on the calling thread and publish it under a
 * mutex; render() takes up the newest record, makes a renderer for it and sets the start time, and
 * the draw calls render at the time elapsed since then. A published record is not changed again,
 * so it can be read without the lock once its pointer has been copied. A record without a
 * composition stands for a file that is not played, and render() stops early for it.
 */
#include "framework/render/QKQCGLContext.h"

#include "framework/render/DeferredReleaseArrays.h"
#include "platform/composition/CompositionDocument.h"
#include "platform/composition/ProgramWarmup.h"
#include "platform/composition/QCRenderer.h"
#include "platform/foundation/Log.h"
#include "platform/gl/RenderThread.h"

#include <chrono>
#include <mutex>

namespace {

std::mutex defaultFactoryMutex;
// Returns a reference so that callers can replace the factory; they must hold defaultFactoryMutex.
std::shared_ptr<QKQCGLContext::RendererFactory>& defaultFactorySlot() {
  static std::shared_ptr<QKQCGLContext::RendererFactory> factory;
  return factory;
}

}  // namespace

bool QKQCGLContext::RendererFactory::load(File& file) {
  QString error;
  file.document = composition::CompositionDocument::load(file.path, &error);
  if (!file.document) Log::line(QStringLiteral("\t\terr: composition not playable: %1").arg(error));
  if (file.document) composition::ProgramWarmup::shared().warm(file.document);
  return file.document != nullptr;
}

bool QKQCGLContext::RendererFactory::ready(const File& file) {
  // A file without a document counts as ready. render() then goes on to make(), gets null and
  // records the failure, instead of waiting frame after frame.
  return !file.document || composition::ProgramWarmup::shared().ready(*file.document);
}

std::shared_ptr<composition::QCRenderer> QKQCGLContext::RendererFactory::make(const File& file) {
  if (!file.document) return nullptr;
  return composition::QCRenderer::create(file.document);
}

// The steady clock does not jump when the system time is set, so playback does not either.
double QKQCGLContext::steadySeconds() {
  using namespace std::chrono;
  return duration<double>(steady_clock::now().time_since_epoch()).count();
}

void QKQCGLContext::setDefaultRendererFactory(std::shared_ptr<RendererFactory> factory) {
  std::lock_guard<std::mutex> lock(defaultFactoryMutex);
  defaultFactorySlot() = std::move(factory);
}

std::shared_ptr<QKQCGLContext::RendererFactory> QKQCGLContext::defaultRendererFactory() {
  std::lock_guard<std::mutex> lock(defaultFactoryMutex);
  std::shared_ptr<RendererFactory>& factory = defaultFactorySlot();
  if (!factory) factory = std::make_shared<RendererFactory>();
  return factory;
}

std::shared_ptr<QKQCGLContext> QKQCGLContext::create(const QString& path,
                                                     gl::GLContext* sharedContext,
                                                     gl::TexturePool* textureCache, QSizeF size,
                                                     std::shared_ptr<RendererFactory> factory,
                                                     Clock clock) {
  std::shared_ptr<QKQCGLContext> context =
      make<QKQCGLContext>(sharedContext, textureCache, size, std::move(factory), std::move(clock));
  // A file that cannot be played still gives a context, which keeps the path and can be given
  // another file later.
  if (context) context->publish(context->read(path));
  return context;
}

QKQCGLContext::QKQCGLContext(gl::GLContext* sharedContext, gl::TexturePool* textureCache,
                             QSizeF size, std::shared_ptr<RendererFactory> factory, Clock clock)
    : QKGLContext(sharedContext, textureCache, size),
      factory_(factory ? std::move(factory) : defaultRendererFactory()),
      clock_(clock ? std::move(clock) : Clock(steadySeconds)),
      file_(std::make_shared<const File>()) {}

void QKQCGLContext::publish(std::shared_ptr<const File> file) {
  std::lock_guard<std::mutex> lock(fileMutex_);
  file_.swap(file);  // the file replaced goes after the lock is let go
}

std::shared_ptr<const QKQCGLContext::File> QKQCGLContext::published() const {
  std::lock_guard<std::mutex> lock(fileMutex_);
  return file_;
}

QKQCGLContext::~QKQCGLContext() {
  if (!deleted()) prepareToBeDeleted();
  handOverRenderer();
}

std::shared_ptr<QKQCGLContext::File> QKQCGLContext::read(const QString& path) {
  auto file = std::make_shared<File>();
  file->path = path;
  if (path.isEmpty()) return file;
  std::shared_ptr<const QKQCComposition> composition = QKQCComposition::compositionWithFile(path);
  if (!composition) {
    Log::line("\t\terr: composition was nil");
    return file;
  }
  if (composition->hasLiveInput()) return file;
  file->composition = std::move(composition);
  // Clearing the composition makes a failed load look like any other file that is not played.
  if (!factory_->load(*file)) file->composition.reset();
  return file;
}

void QKQCGLContext::useFile(const QString& path, bool resetTimer) {
  if (deleted()) return;
  std::shared_ptr<File> file = read(path);
  // Has to be set before publishing, after which the record is shared as const.
  file->keepTime = !resetTimer;
  publish(std::move(file));
}

QString QKQCGLContext::rendererPath() const { return published()->path; }

std::shared_ptr<const QKQCComposition> QKQCGLContext::composition() const {
  return published()->composition;
}

void QKQCGLContext::handOverRenderer() {
  if (renderer_) DeferredReleaseArrays::shared().addRenderer(std::move(renderer_));
  renderer_.reset();
}

void QKQCGLContext::takeUpFile() {
  // The render thread does not wait for the lock. If it is taken, the current file plays on and
  // the next render() tries again.
  std::unique_lock<std::mutex> lock(fileMutex_, std::try_to_lock);
  if (!lock.owns_lock() || file_ == playing_) return;
  std::shared_ptr<const File> file = file_;
  lock.unlock();
  handOverRenderer();
  playing_ = std::move(file);
  // A new file gets a fresh attempt, even if the previous one had no renderer.
  rendererFailed_ = false;
  if (!playing_->keepTime) startTime_.reset();
}

void QKQCGLContext::render() {
  releaseOutput();
  if (deleted()) return;
  takeUpFile();
  if (!playing_ || !playing_->composition) return;
  QKGLContext::render();
  if (!initialized()) return;  // no GL context (logged)
  waitingForPrograms_ = false;
  if (!renderer_ && !rendererFailed_) {
    // Until the programs are ready no renderer is made, and another frame is requested so that
    // render() gets to ask again.
    if (waitsForPrograms_.load() && !factory_->ready(*playing_)) {
      waitingForPrograms_ = true;
      gl::RenderThread::requestFrame();
      return;
    }
    renderer_ = factory_->make(*playing_);
    // Remembered so that a failing make() is not repeated on each frame.
    rendererFailed_ = !renderer_;
    // The time starts once the renderer exists, so waiting for programs does not use up the
    // beginning. A file that keeps the time continues from a start already set.
    if (!playing_->keepTime || !startTime_) startTime_ = clock_();
  }
  if (!startTime_) startTime_ = clock_();
}

void QKQCGLContext::draw() { drawOver(QVector4D(0, 0, 0, 1), false); }

void QKQCGLContext::drawToTransparentBG() { drawOver(QVector4D(0, 0, 0, 0), true); }

// The background is drawn even without a renderer, and the output texture is still made.
void QKQCGLContext::drawOver(const QVector4D& background, bool replace) {
  if (!beginDraw(background, true)) {
    target().detach();
    return;
  }
  if (renderer_) {
    if (!startTime_) startTime_ = clock_();
    // A start at 100.0 and a clock at 102.5 give a time of 2.5 seconds.
    double time = clock_() - *startTime_;
    if (!(time >= 0)) time = 0;  // a start in the future, or not a number
    renderer_->renderAtTime(time, replace ? composition::QCRenderer::Compositing::Replace
                                          : composition::QCRenderer::Compositing::Over);
  }
  endDraw();
}
