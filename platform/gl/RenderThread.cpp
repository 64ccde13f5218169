/*
 * Runs frames on the display link's thread and owns the GL contexts they draw with. A frame calls
 * the handlers, then runFrameEndWork() runs the end hooks, the queued deletions and the pool's
 * trim. Adding or removing an entry publishes a new copy of its list under listMutex_, while the
 * render thread works from the lists it last took, guarded by seenMutex_. start() makes the
 * surfaces on the main thread, threadStarted() makes the main context on the render thread, and
 * threadFinishing() destroys the contexts before stop() lets the surfaces go.
 */
#include "platform/gl/RenderThread.h"

#include "platform/foundation/Log.h"
#include "platform/foundation/MainThread.h"
#include "platform/gl/TexturePool.h"

#include <QGuiApplication>
#include <QOffscreenSurface>
#include <QScreen>
#include <QWindow>

namespace gl {

namespace {
// Builds a shortened copy instead of erasing in place, since a frame may be walking the old list.
// A null list, as before the first frame or after threadFinishing(), stays null.
template <class List>
std::shared_ptr<const List> without(const std::shared_ptr<const List>& list, int id) {
  if (!list) return list;
  auto kept = std::make_shared<List>(*list);
  std::erase_if(*kept, [id](const auto& entry) { return entry.first == id; });
  return kept;
}
}  // namespace

RenderThread& RenderThread::instance() {
  static RenderThread thread;
  return thread;
}

RenderThread::~RenderThread() { link_.stop(); }

bool RenderThread::isRenderThread() { return instance().link_.isLinkThread(); }

bool RenderThread::start(const Options& options) {
  // A start while running succeeds without looking at its options.
  if (link_.running()) return true;
  if (!QGuiApplication::instance() || !MainThread::isMainThread()) {
    Log::line(QStringLiteral("\t\terr: the render thread starts from the main thread of the GUI"));
    return false;
  }
  // An explicit rate wins. With 0 and a 60 Hz primary screen the link gets 60; with no screen it
  // gets the 0 as given.
  double rate = options.refreshRate;
  if (rate <= 0.0 && QGuiApplication::primaryScreen())
    rate = QGuiApplication::primaryScreen()->refreshRate();
  link_.setRefreshRate(rate);
  link_.setPaced(options.paced);
  link_.setOnDemand(options.onDemand);
  link_.setCallback([this](const DisplayLink::Frame& f) { frame(f); });

  // Contexts must go while the GUI still exists, also when nobody stops us.
  static const bool stopsWithTheApplication = [] {
    qAddPostRoutine([] { instance().stop(); });
    return true;
  }();
  Q_UNUSED(stopsWithTheApplication);

  // Qt wants offscreen surfaces created on the GUI thread, so both are made here although the
  // contexts that use them are made on other threads.
  surface_ = std::make_unique<QOffscreenSurface>();
  surface_->setFormat(GLContext::defaultFormat());
  surface_->create();
  helperSurface_ = std::make_unique<QOffscreenSurface>();
  helperSurface_->setFormat(GLContext::defaultFormat());
  helperSurface_->create();
  const bool started =
      link_.start({[this] { return threadStarted(); }, [this] { threadFinishing(); }});
  if (!started) {
    surface_.reset();
    helperSurface_.reset();
  }
  if (started) requestFrame();  // the first frame
  return started;
}

void RenderThread::stop() {
  // The thread ends first: its contexts need these surfaces until threadFinishing() has destroyed
  // them.
  link_.stop();
  surface_.reset();
  helperSurface_.reset();
}

bool RenderThread::threadStarted() {
  QString error;
  main_ = GLContext::create(surface_.get(), nullptr, &error);
  if (!main_) {
    Log::line(QStringLiteral("\t\terr: no GL context for the render thread: %1").arg(error));
    return false;
  }
  TexturePool::shared().setMaxTextureSize(main_->maxTextureSize());
  helper_->start(helperSurface_.get(), main_.get());
  makeMainCurrent();
  std::lock_guard<std::mutex> lock(listMutex_);
  renderer_ = main_->rendererName();
  return true;
}

void RenderThread::threadFinishing() {
  helper_->stop();  // its context goes before the main one
  makeMainCurrent();
  {
    // No frame follows: the last purges may wait for the lists, and for a
    // removal editing the copies.
    std::lock_guard<std::recursive_mutex> seen(seenMutex_);
    {
      // A blocking lock, unlike the try in runFrameEndWork(), so that a hook added just before the
      // stop is not missed. It is released before that call, which tries the same non-recursive
      // mutex.
      std::lock_guard<std::mutex> lock(listMutex_);
      endHooksSeen_ = endHooks_;
    }
    runFrameEndWork();
    handlersSeen_.reset();
    endHooksSeen_.reset();
  }
  windows_.clear();
  makeMainCurrent();
  TexturePool::shared().releaseIdle();
  main_.reset();  // takes every object of the share group with it
  // Deletions that runFrameEndWork() left in the queue are dropped unrun; their objects went with
  // the share group.
  std::lock_guard<std::mutex> lock(listMutex_);
  disposals_.clear();
}

void RenderThread::makeMainCurrent() {
  if (main_) main_->makeCurrent();
}

QString RenderThread::rendererName() const {
  std::lock_guard<std::mutex> lock(listMutex_);
  return renderer_;
}

bool RenderThread::drawsOnCpu() const {
  const QString name = rendererName();
  return name.contains(QLatin1String("llvmpipe")) || name.contains(QLatin1String("softpipe")) ||
         name.contains(QLatin1String("Software Rasterizer"));
}

void RenderThread::frame(const DisplayLink::Frame& frame) {
  // A removal is dropping an entry from the copies: this frame is skipped.
  std::unique_lock<std::recursive_mutex> seen(seenMutex_, std::try_to_lock);
  if (!seen.owns_lock()) return;
  makeMainCurrent();
  if (std::unique_lock<std::mutex> lock(listMutex_, std::try_to_lock); lock.owns_lock())
    handlersSeen_ = handlers_;
  // Held here: a handler may remove itself.
  const std::shared_ptr<const HandlerList> handlers = handlersSeen_;
  if (handlers) {
    // If handler 3 removes handler 5 from in here, forgetSeen() replaces handlersSeen_, but this
    // loop keeps walking the old list: 5 still runs in this frame and is gone from the next.
    for (const auto& entry : *handlers) {
      try {
        entry.second(frame);
      } catch (const std::exception& e) {
        Log::line(QStringLiteral("\t\tcaught exception in displaylink callback: %1").arg(e.what()));
      } catch (...) {
        Log::line(QStringLiteral("\t\tcaught exception in displaylink callback"));
      }
      makeMainCurrent();
    }
  }
  runFrameEndWork();
}

// Both callers, frame() and threadFinishing(), hold seenMutex_, so no removal on another thread
// can change endHooksSeen_ meanwhile.
void RenderThread::runFrameEndWork() {
  std::vector<Task> disposals;
  if (std::unique_lock<std::mutex> lock(listMutex_, std::try_to_lock); lock.owns_lock())
    endHooksSeen_ = endHooks_;
  const std::shared_ptr<const HookList> hooks = endHooksSeen_;
  if (hooks) {
    for (const auto& entry : *hooks) {
      try {
        entry.second();
      } catch (const std::exception& e) {
        Log::line(QStringLiteral("\t\tcaught exception after a frame: %1").arg(e.what()));
      } catch (...) {
        Log::line(QStringLiteral("\t\tcaught exception after a frame"));
      }
    }
  }
  makeMainCurrent();
  // Disposals handed over just now wait for the next frame.
  if (std::unique_lock<std::mutex> lock(listMutex_, std::try_to_lock); lock.owns_lock())
    disposals.swap(disposals_);
  for (const Task& deletion : disposals) deletion();
  makeMainCurrent();  // a deletion may have made a window's context current
  // Idle textures age by frames: frames go on until the pool let them go.
  if (TexturePool::shared().trim()) requestFrame();
}

// Appends to a copy and publishes that, so a frame walking the old list is undisturbed. The id
// counter is shared with the hooks: on a fresh instance a first handler gets 1 and a hook added
// next gets 2.
int RenderThread::addFrameHandler(FrameHandler handler) {
  std::lock_guard<std::mutex> lock(listMutex_);
  auto list = std::make_shared<HandlerList>(*handlers_);
  const int id = nextId_++;
  list->emplace_back(id, std::move(handler));
  handlers_ = std::move(list);
  requestFrame();
  return id;
}

// The published list is shortened first, so that no frame after forgetSeen() can pick the entry up
// again. listMutex_ is released before forgetSeen() takes seenMutex_: threadFinishing() locks them
// in the opposite order, and holding both here could deadlock with it.
void RenderThread::removeFrameHandler(int id) {
  {
    std::lock_guard<std::mutex> lock(listMutex_);
    auto list = std::make_shared<HandlerList>(*handlers_);
    std::erase_if(*list, [id](const auto& entry) { return entry.first == id; });
    handlers_ = std::move(list);
  }
  forgetSeen(id);
}

// Unlike addFrameHandler(), this asks for no frame: the hook waits for the next one that runs.
int RenderThread::addFrameEndHook(Task hook) {
  std::lock_guard<std::mutex> lock(listMutex_);
  auto list = std::make_shared<HookList>(*endHooks_);
  const int id = nextId_++;
  list->emplace_back(id, std::move(hook));
  endHooks_ = std::move(list);
  return id;
}

void RenderThread::removeFrameEndHook(int id) {
  {
    std::lock_guard<std::mutex> lock(listMutex_);
    auto list = std::make_shared<HookList>(*endHooks_);
    std::erase_if(*list, [id](const auto& entry) { return entry.first == id; });
    endHooks_ = std::move(list);
  }
  forgetSeen(id);
}

void RenderThread::forgetSeen(int id) {
  // Ids are unique over both lists. The lock waits for a frame in progress,
  // or the last purges of a stopping thread; a frame after it takes the
  // shortened lists. On the render thread inside a frame it is ours already.
  std::lock_guard<std::recursive_mutex> seen(seenMutex_);
  handlersSeen_ = without(handlersSeen_, id);
  endHooksSeen_ = without(endHooksSeen_, id);
}

bool RenderThread::post(Task task) {
  return link_.post([this, task = std::move(task)] {
    makeMainCurrent();
    task();
  });
}

bool RenderThread::invokeAndWait(Task task) {
  // Queueing a task and waiting for it on the thread that must run it would never end, so it runs
  // inline, with whichever context the caller has current.
  if (isRenderThread()) {
    task();
    return true;
  }
  return link_.invokeAndWait([this, &task] {
    makeMainCurrent();
    task();
  });
}

bool RenderThread::postToHelper(Task task) { return helper_->post(std::move(task)); }

bool RenderThread::runFrameNow() { return link_.frameNow(); }

void RenderThread::disposeLater(Task deletion) {
  {
    std::lock_guard<std::mutex> lock(listMutex_);
    disposals_.push_back(std::move(deletion));
  }
  requestFrame();
}

bool RenderThread::makeCurrentContextOf(const std::weak_ptr<void>& owner) {
  // Neither pointer ordered before the other means that they share one control block. This holds
  // even after the lifetime has expired, when lock() would give only null.
  const auto owns = [&owner](const GLContext& context) {
    const std::weak_ptr<void> mine = context.lifetime();
    return !mine.owner_before(owner) && !owner.owner_before(mine);
  };
  if (main_ && owns(*main_)) return main_->makeCurrent();
  for (const auto& [window, context] : windows_) {
    if (!owns(*context)) continue;
    // A window no longer on screen still lends the context a surface: the
    // main one's.
    return context->makeCurrent() || context->makeCurrent(surface_.get());
  }
  return false;
}

// The pointer returned stays owned by windows_ and lasts until forgetWindow() or the end of the
// thread. A failure is not remembered, so the next call tries again.
GLContext* RenderThread::contextForWindow(QWindow* window) {
  if (!window || !main_) return nullptr;
  auto it = windows_.find(window);
  if (it != windows_.end()) return it->second.get();
  QString error;
  std::unique_ptr<GLContext> context = GLContext::create(window, main_.get(), &error);
  if (!context) {
    Log::limited(QStringLiteral("RenderThread.window"),
                 QStringLiteral("\t\terr: no GL context for a window: %1").arg(error));
    makeMainCurrent();
    return nullptr;
  }
  GLContext* made = context.get();
  windows_.emplace(window, std::move(context));
  return made;
}

void RenderThread::forgetWindow(QWindow* window) {
  auto drop = [this, window] {
    auto it = windows_.find(window);
    if (it == windows_.end()) return;
    std::unique_ptr<GLContext> context = std::move(it->second);
    windows_.erase(it);
    context.reset();
    // Destroying the context may leave none current, and later work expects the main one.
    makeMainCurrent();
  };
  if (isRenderThread())
    drop();
  else
    link_.invokeAndWait(drop);
}

}  // namespace gl
