#pragma once

#include "platform/gl/DisplayLink.h"
#include "platform/gl/GLContext.h"
#include "platform/gl/SharedContextThread.h"

#include <QString>

#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

class QOffscreenSurface;
class QWindow;

namespace gl {

// The one thread that draws every frame. It owns the main GL context (made
// on the thread itself, drawing only into framebuffer objects), the
// contexts of the presenting windows (sharing textures with the main one),
// and the display link that paces frames.
//
// A frame: the frame handlers in the order they were added, then the
// frame-end hooks (the deferred-release purges), then the GL objects other
// threads gave up (disposeLater; each in the context it belongs to), then
// the texture pool's trim. Work posted
// with post()/invokeAndWait() runs between frames with the main context
// current. GL objects are created and deleted on this thread only. A frame
// never waits for the lists of handlers, hooks and disposals: while another
// thread is changing them, it goes on with the lists it saw last.
//
// Frames run on demand (Options::onDemand, the default): the thread sleeps
// until something asks for a frame with requestFrame() and runs frames at
// the refresh rate for as long as each frame asks for the next one. Whoever
// changes what a frame would draw asks; a frame handler whose picture moves
// by itself (a playing clip, a time-driven composition, a frame skipped for
// a busy lock) asks from inside its frame. Adding a handler and handing over
// a disposal ask too, and frames go on while the texture pool holds idle
// textures, until it has let them go.
//
// With its main context the thread starts the GL helper thread
// (SharedContextThread), whose context shares the main one's objects, for
// GL work no frame waits for (postToHelper); it joins it before the main
// context goes.
//
// start() and stop() belong to the main thread.
class RenderThread {
 public:
  struct Options {
    bool paced = true;
    double refreshRate = 0.0;  // Hz; 0 takes the primary screen's
    bool onDemand = true;      // paced frames only when asked for
  };
  using FrameHandler = std::function<void(const DisplayLink::Frame&)>;
  using Task = std::function<void()>;

  static RenderThread& instance();

  // Makes the surface and starts the thread, which makes the main context;
  // false (logged) when the platform gives no OpenGL 3.3 core context.
  bool start() { return start(Options{}); }
  bool start(const Options& options);
  // Ends the thread: the last purges run, then every context goes.
  void stop();
  bool isRunning() const { return link_.running(); }
  static bool isRenderThread();
  // Any thread: a frame soon (within one refresh period), or, from inside a
  // frame, the next one. Cheap when asked again before the frame runs.
  static void requestFrame() { instance().link_.requestFrame(); }
  bool onDemand() const { return link_.onDemand(); }
  bool frameRequested() const { return link_.frameRequested(); }

  // Render thread only.
  GLContext* mainContext() const { return main_.get(); }
  // Any thread: GL_RENDERER of the main context (empty before the first
  // start).
  QString rendererName() const;
  // Whether that renderer draws on the CPU (Mesa's llvmpipe, softpipe or
  // swrast): every shaded pixel then costs the machine as much as decoding.
  bool drawsOnCpu() const;
  double refreshRate() const { return link_.refreshRate(); }

  // Called on the render thread once per frame. Removing a handler from
  // another thread waits for a frame in progress (or the last purges while
  // the thread stops) to end, in every state of the thread, so that the
  // handler's objects can go right after.
  int addFrameHandler(FrameHandler handler);
  void removeFrameHandler(int id);
  int addFrameEndHook(Task hook);
  void removeFrameEndHook(int id);

  bool post(Task task);
  bool invokeAndWait(Task task);
  // One frame now (tests, unpaced runs); waits for it.
  bool runFrameNow();
  std::uint64_t frameCount() const { return link_.frameCount(); }
  bool frameInProgress() const { return link_.inFrame(); }

  // GL deletions handed over by other threads; they run after the next
  // frame or at stop (dropped when the thread never runs again: the context
  // has taken its objects with it).
  void disposeLater(Task deletion);

  // Any thread: runs `task` on the GL helper thread (SharedContextThread),
  // whose context shares objects with the main one; false when the render
  // thread does not run (the task is dropped).
  bool postToHelper(Task task);

  // Render thread: makes current the context of ours (the main one or a
  // window's) whose lifetime is `owner`, for an object that only it can
  // delete; false when none is. The frame puts the main context back.
  bool makeCurrentContextOf(const std::weak_ptr<void>& owner);

  // The context of a presenting window, made on first use (render thread).
  GLContext* contextForWindow(QWindow* window);
  // Destroys a window's context on the render thread and waits (main
  // thread, before the window goes).
  void forgetWindow(QWindow* window);

 private:
  RenderThread() = default;
  ~RenderThread();
  using HandlerList = std::vector<std::pair<int, FrameHandler>>;
  using HookList = std::vector<std::pair<int, Task>>;

  bool threadStarted();
  void threadFinishing();
  void frame(const DisplayLink::Frame& frame);
  void runFrameEndWork();
  void makeMainCurrent();
  // Makes sure no later frame sees the entry `id` of the render thread's
  // copies of the lists, and that no frame still runs it (waits for a frame
  // in progress).
  void forgetSeen(int id);

  DisplayLink link_{QStringLiteral("render thread")};
  std::unique_ptr<QOffscreenSurface> surface_;
  std::unique_ptr<QOffscreenSurface> helperSurface_;
  std::unique_ptr<SharedContextThread> helper_ = std::make_unique<SharedContextThread>();
  std::unique_ptr<GLContext> main_;
  std::map<QWindow*, std::unique_ptr<GLContext>> windows_;  // render thread

  mutable std::mutex listMutex_;  // guards the lists below (held briefly)
  std::shared_ptr<const HandlerList> handlers_ = std::make_shared<HandlerList>();
  std::shared_ptr<const HookList> endHooks_ = std::make_shared<HookList>();
  int nextId_ = 1;
  std::vector<Task> disposals_;
  QString renderer_;

  // The lists as the render thread last took them: a frame only tries the
  // list mutex and, when it is busy, draws with these. A frame, and the last
  // purges at stop, hold `seenMutex_` while they run; removal takes it to
  // drop its entry from the copies, so it waits for them. A frame only
  // tries it and is skipped while a removal holds it (briefly). Recursive:
  // a handler may remove itself or another from inside the frame.
  std::recursive_mutex seenMutex_;
  std::shared_ptr<const HandlerList> handlersSeen_;
  std::shared_ptr<const HookList> endHooksSeen_;
};

}  // namespace gl
