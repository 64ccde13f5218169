/*
 * Exercises the render thread from the main thread: frames with their handlers and end hooks,
 * posted work, helper tasks, stopping, and drawing into a window through a second context. Most
 * tests register lambdas that write to locals, drive one frame with runFrameNow or hop over with
 * onRenderThread, and check the locals once that call has returned. Because the thread is a single
 * shared instance, handlers and hooks have to be removed before the locals they capture go away.
 * GL objects given up during a test are deleted only by a later frame, so the lifetime tests run
 * one before they look.
 */
#include "platform/gl/RenderThread.h"

#include "platform/foundation/Log.h"
#include "platform/gl/GLContext.h"
#include "platform/gl/GLObject.h"
#include "platform/gl/PresentingWindow.h"
#include "platform/gl/QuadShader.h"
#include "platform/gl/RenderTarget.h"
#include "platform/gl/TexturePool.h"
#include "platform/gl/TextureReader.h"
#include "platform/foundation/MainThread.h"
#include "tests/support/Eventually.h"
#include "tests/support/GLTest.h"
#include "tests/support/HangWatchdog.h"
#include "tests/support/LogCapture.h"

#include <QGuiApplication>
#include <QOpenGLContext>
#include <QImage>

#include <malloc.h>

#include <atomic>
#include <chrono>
#include <stdexcept>
#include <thread>

using gl::RenderThread;

class RenderThreadTest : public GLTest {};

// The vector needs no lock: it is written during the frame and read after runFrameNow has
// returned. The second frame shows that removing one handler and the hook leaves the other handler
// registered.
TEST_F(RenderThreadTest, FramesRunHandlersInOrderThenTheFrameEndHooks) {
  RenderThread& thread = RenderThread::instance();
  std::vector<std::string> order;
  bool mainCurrent = false;
  const int a = thread.addFrameHandler([&](const gl::DisplayLink::Frame&) {
    mainCurrent = gl::GLContext::current() == thread.mainContext();
    order.push_back("a");
  });
  const int b =
      thread.addFrameHandler([&](const gl::DisplayLink::Frame&) { order.push_back("b"); });
  const int hook = thread.addFrameEndHook([&] { order.push_back("purge"); });
  ASSERT_TRUE(thread.runFrameNow());
  EXPECT_EQ(order, (std::vector<std::string>{"a", "b", "purge"}));
  EXPECT_TRUE(mainCurrent);
  EXPECT_FALSE(thread.rendererName().isEmpty());

  thread.removeFrameHandler(a);
  thread.removeFrameEndHook(hook);
  order.clear();
  ASSERT_TRUE(thread.runFrameNow());
  EXPECT_EQ(order, (std::vector<std::string>{"b"}));
  thread.removeFrameHandler(b);
}

// A handler or an end hook that throws, a standard exception or anything
// else, is logged; the frame's other handlers and its end work still run.
TEST_F(RenderThreadTest, AThrowingHandlerIsLoggedAndTheFrameGoesOn) {
  // The line for a standard exception ends in its what() text; a thrown int has no text, so only
  // the fixed part is expected.
  struct Case {
    const char* what;
    bool inEndHook;
    std::function<void()> fail;
    const char* line;
  };
  const Case cases[] = {
      {"a handler's standard exception", false, [] { throw std::runtime_error("bad frame"); },
       "caught exception in displaylink callback: bad frame"},
      {"a handler's anything else", false, [] { throw 42; },
       "caught exception in displaylink callback"},
      {"an end hook's standard exception", true, [] { throw std::runtime_error("bad purge"); },
       "caught exception after a frame: bad purge"},
      {"an end hook's anything else", true, [] { throw 42; }, "caught exception after a frame"},
  };
  RenderThread& thread = RenderThread::instance();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    LogCapture log;
    bool secondRan = false;
    bool endHookRan = false;
    // The failing handler and the failing hook are both registered ahead of their well-behaved
    // partners, so the partners run only if the exception does not end the loop. In each case just
    // one of the two throws.
    const int throwing = thread.addFrameHandler([&](const gl::DisplayLink::Frame&) {
      if (!c.inEndHook) c.fail();
    });
    const int second =
        thread.addFrameHandler([&](const gl::DisplayLink::Frame&) { secondRan = true; });
    const int throwingHook = thread.addFrameEndHook([&] {
      if (c.inEndHook) c.fail();
    });
    const int hook = thread.addFrameEndHook([&] { endHookRan = true; });
    EXPECT_TRUE(thread.runFrameNow());
    // All four are removed before the expectations, as they capture locals of this round by
    // reference.
    thread.removeFrameHandler(throwing);
    thread.removeFrameHandler(second);
    thread.removeFrameEndHook(throwingHook);
    thread.removeFrameEndHook(hook);
    EXPECT_TRUE(secondRan);
    EXPECT_TRUE(endHookRan);
    EXPECT_TRUE(log.contains(c.line));
  }
}

TEST_F(RenderThreadTest, AThrowingHelperTaskIsLoggedAndTheHelperGoesOn) {
  struct Case {
    const char* what;
    std::function<void()> fail;
    const char* line;
  };
  const Case cases[] = {
      {"a standard exception", [] { throw std::runtime_error("bad link"); },
       "caught exception in a GL helper task: bad link"},
      {"anything else", [] { throw 42; }, "caught exception in a GL helper task"},
  };
  RenderThread& thread = RenderThread::instance();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    LogCapture log;
    std::atomic<bool> nextRan{false};
    ASSERT_TRUE(thread.postToHelper(c.fail));
    ASSERT_TRUE(thread.postToHelper([&] { nextRan = true; }));
    // The second task doubles as a signal that the first is over, its log line included. This
    // relies on the helper taking tasks in the order they were posted.
    EXPECT_TRUE(waitFor([&] { return nextRan.load(); }, 10.0));
    EXPECT_TRUE(log.contains(c.line));
  }
}

TEST_F(RenderThreadTest, GLObjectsGivenUpOnAnotherThreadAreDeletedOnTheRenderThreadAfterAFrame) {
  RenderThread& thread = RenderThread::instance();
  GLuint name = 0;
  std::unique_ptr<gl::GLObject> texture;
  onRenderThread([&] {
    gl::GLContext* context = gl::GLContext::current();
    context->functions().glGenTextures(1, &name);
    // glGenTextures only reserves a name. It becomes a texture at its first bind, and without that
    // glIsTexture would answer false from the start.
    context->functions().glBindTexture(GL_TEXTURE_2D, name);
    context->functions().glBindTexture(GL_TEXTURE_2D, 0);
    texture = std::make_unique<gl::GLObject>(gl::GLObject::Kind::Texture, name,
                                             context->shareGroupLifetime());
  });
  texture.reset();  // main thread: no context here
  bool stillThere = false;
  // Work sent over with onRenderThread is not a frame, so this look does not set off the deletion
  // itself.
  onRenderThread([&] { stillThere = gl::GLContext::current()->functions().glIsTexture(name); });
  EXPECT_TRUE(stillThere) << "deleted only after the next frame";
  ASSERT_TRUE(thread.runFrameNow());
  onRenderThread([&] { stillThere = gl::GLContext::current()->functions().glIsTexture(name); });
  EXPECT_FALSE(stillThere);
}

TEST_F(RenderThreadTest, PostedWorkRunsBetweenFramesWithTheMainContextCurrent) {
  RenderThread& thread = RenderThread::instance();
  std::atomic<bool> ran{false};
  std::atomic<bool> current{false};
  ASSERT_TRUE(thread.post([&] {
    current = gl::GLContext::current() == thread.mainContext();
    ran = true;
  }));
  // post does not wait. The empty task queued behind the posted one returns only after it has run,
  // so both flags are final when they are read.
  ASSERT_TRUE(thread.invokeAndWait([] {}));
  EXPECT_TRUE(ran.load());
  EXPECT_TRUE(current.load());
  EXPECT_FALSE(RenderThread::isRenderThread());
}

TEST_F(RenderThreadTest, StopEndsTheThreadAndAStoppedThreadRefusesWork) {
  RenderThread& thread = RenderThread::instance();
  // A plain int is enough: the render thread writes it, and it is read only after stop has ended
  // that thread.
  int purges = 0;
  const int hook = thread.addFrameEndHook([&] { ++purges; });
  thread.stop();
  thread.removeFrameEndHook(hook);
  EXPECT_EQ(purges, 1) << "a last purge at stop";
  EXPECT_FALSE(thread.isRunning());
  EXPECT_FALSE(thread.post([] {}));
  EXPECT_FALSE(thread.invokeAndWait([] {}));
}

// A handler removed on another thread while the thread is stopping (posted
// work refused) must not run once the removal has returned: the removal
// waits for the frame in progress in every state of the thread.
TEST_F(RenderThreadTest, RemovalWaitsForTheFrameInProgressWhileTheThreadStops) {
  RenderThread& thread = RenderThread::instance();
  // The test joins three threads and stops a fourth, so a removal that deadlocks would otherwise
  // hang the whole run.
  HangWatchdog watchdog("removing a handler while the render thread stops", 60.0);
  for (int round = 0; round < 3; ++round) {
    // The round before left the thread stopped, so later rounds start it again.
    if (!thread.isRunning()) {
      ASSERT_TRUE(thread.start(RenderThread::Options{false, 0.0}));
    }
    std::atomic<bool> entered{false}, proceed{false}, removed{false}, ranAfterRemoval{false};
    const int id = thread.addFrameHandler([&](const gl::DisplayLink::Frame&) {
      entered = true;
      // Holds the frame open until the stop and the removal are both under way. The limit of 10
      // seconds lets the frame end even if proceed is never set.
      waitFor([&] { return proceed.load(); }, 10.0);
      // If removed is already set here, removeFrameHandler returned while its handler was still
      // running, which is the failure looked for.
      if (removed) ranAfterRemoval = true;
    });
    // runFrameNow blocks until the frame is over, and the main thread is needed for stop, so the
    // frame gets a thread of its own.
    std::thread frame([&] { thread.runFrameNow(); });
    ASSERT_TRUE(waitFor([&] { return entered.load(); }));
    std::thread remover;
    std::thread stopping([&] {
      while (thread.post([] {})) std::this_thread::yield();  // until the stop has begun
      remover = std::thread([&] {
        thread.removeFrameHandler(id);
        removed = true;
      });
      // A removal that does not wait has returned by now.
      std::this_thread::sleep_for(std::chrono::milliseconds(30));
      proceed = true;
    });
    thread.stop();  // main thread; ends after the frame
    // This join comes first because the stopping thread is the one that assigns remover; joining
    // remover earlier could meet an empty thread object.
    stopping.join();
    remover.join();
    frame.join();
    EXPECT_TRUE(removed);
    EXPECT_FALSE(ranAfterRemoval) << "round " << round;
  }
}

TEST_F(RenderThreadTest, APresentingWindowShowsTexturesOfTheMainContext) {
  gl::PresentingWindow window;
  window.resize(64, 48);
  window.show();
  ASSERT_TRUE(MainThread::processUntil([&] { return window.exposedForDrawing(); }, 5.0));
  QColor seen;
  bool presented = false;
  onRenderThread([&] {
    // Made before beginFrame switches contexts, so the texture belongs to the main context and the
    // window's context can use it only by sharing.
    gl::TextureHandle red = solidTexture(QSize(4, 4), QColor(255, 0, 0));  // main context
    gl::GLContext* context = window.beginFrame();
    ASSERT_NE(context, nullptr);
    ASSERT_NE(context, RenderThread::instance().mainContext());
    gl::QuadShader::forCurrentContext()->drawUpright(red, QRectF(0, 0, 64, 48));
    QImage pixel(1, 1, QImage::Format_RGBA8888);
    // Read before endFrame, while the window's context is still current.
    context->functions().glReadPixels(10, 10, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, pixel.bits());
    seen = pixel.pixelColor(0, 0);
    window.endFrame();
    EXPECT_EQ(gl::GLContext::current(), RenderThread::instance().mainContext());
    presented = window.present(red);
  });
  EXPECT_TRUE(near(seen, QColor(255, 0, 0)));
  EXPECT_TRUE(presented);
  // One for the beginFrame and endFrame pair, one for present.
  EXPECT_EQ(window.presentedCount(), 2u);
}

namespace {
// glibc counts blocks it maps separately in hblkhd, not in uordblks. Large allocations such as
// texture storage usually land there, so both are added.
double heapInUseMegabytes() {
  const struct mallinfo2 info = mallinfo2();
  return double(info.uordblks + info.hblkhd) / (1024.0 * 1024.0);
}
}  // namespace

// A frame drawing straight into the output window draws the layers' effects
// there: their framebuffers are the window context's. However the target
// goes afterwards, its framebuffer must go in that context, or it stays
// with the texture attached to it: a show swapping effects so kept every
// effect's picture it ever made until the window closed.
TEST_F(RenderThreadTest, AWindowContextsFramebufferGoesWithItsPictureHoweverItsTargetGoes) {
  // Three ways for the target to lose its framebuffer: destroyed with the main context current,
  // destroyed on a thread with no context, or kept alive but bound to another picture in a
  // different context.
  enum class LetGo { OnTheRenderThread, OnAnotherThread, BoundAgainInTheMainContext };
  struct Case {
    const char* name;
    LetGo letGo;
  };
  gl::PresentingWindow window;
  window.resize(64, 48);
  window.show();
  ASSERT_TRUE(MainThread::processUntil([&] { return window.exposedForDrawing(); }, 5.0));
  // On the CPU a texture's storage is the process's heap: 16 MB each.
  const bool storageOnTheHeap = RenderThread::instance().drawsOnCpu();
  // Draws into a large picture in the window's context (render thread);
  // answers the framebuffer.
  const auto drawLargeInTheWindow = [&](gl::RenderTarget& target) -> GLuint {
    gl::GLContext* context = window.beginFrame();
    if (!context || !target.bind(gl::TexturePool::shared().acquire(QSize(2048, 2048)))) return 0;
    // Asked while the target is bound; after detach the name could no longer be read from the
    // context.
    const GLuint framebuffer = context->boundFramebuffer();
    target.clear(QVector4D(1, 0, 0, 1));
    target.detach();
    window.endFrame();  // the main context current again
    return framebuffer;
  };
  // The window context's first large picture sets up what its rasteriser
  // keeps for the next.
  onRenderThread([&] {
    gl::RenderTarget first;
    drawLargeInTheWindow(first);
  });
  // The frame carries out the deletions left by the warm-up, so they do not fall into the first
  // case's measurement.
  ASSERT_TRUE(RenderThread::instance().runFrameNow());
  for (const Case& c :
       {Case{"let go on the render thread", LetGo::OnTheRenderThread},
        Case{"let go on another thread", LetGo::OnAnotherThread},
        Case{"bound again in the main context", LetGo::BoundAgainInTheMainContext}}) {
    SCOPED_TRACE(c.name);
    // Empties the pool of idle textures first, so that a reused or freed one does not distort the
    // heap difference.
    onRenderThread([] { gl::TexturePool::shared().releaseIdle(); });
    const double heapBefore = heapInUseMegabytes();
    auto target = std::make_unique<gl::RenderTarget>();
    GLuint framebuffer = 0;
    onRenderThread([&] {
      framebuffer = drawLargeInTheWindow(*target);
      if (c.letGo == LetGo::OnTheRenderThread) target.reset();
      if (c.letGo == LetGo::BoundAgainInTheMainContext) {
        // Framebuffers are not shared between contexts, so the target cannot reuse the window's
        // one here and has to give it up while staying alive.
        ASSERT_TRUE(target->bind(gl::TexturePool::shared().acquire(QSize(4, 4))));
        target->detach();
      }
      // Deleting the name alone does not free the storage while a framebuffer of another context
      // still has the texture attached.
      gl::TexturePool::shared().releaseIdle();  // the large texture's name goes
    });
    ASSERT_NE(framebuffer, 0u);
    if (c.letGo == LetGo::OnAnotherThread) target.reset();
    ASSERT_TRUE(RenderThread::instance().runFrameNow());
    bool stillThere = true;
    onRenderThread([&] {
      // Framebuffer names are per context: the same number in the main context could be a
      // different framebuffer or none, so the question is put in the window's.
      gl::GLContext* context = window.beginFrame();
      ASSERT_NE(context, nullptr);
      stillThere = context->functions().glIsFramebuffer(framebuffer);
      window.endFrame();
    });
    EXPECT_FALSE(stillThere);
    if (storageOnTheHeap) {
      // Half of one 2048 x 2048 picture, which takes 2048 * 2048 * 4 bytes = 16 MB: a single one
      // left behind fails, smaller changes in the heap pass.
      EXPECT_LT(heapInUseMegabytes() - heapBefore, 8.0);
    }
    // Only the case bound again still has a target here. It goes before the next round measures
    // the heap.
    target.reset();
    ASSERT_TRUE(RenderThread::instance().runFrameNow());
  }
}

TEST_F(RenderThreadTest, AHiddenWindowIsNotDrawn) {
  gl::PresentingWindow window;
  window.resize(32, 32);
  // Starts as true so that only an answer from present can make the test pass. The window is never
  // shown.
  bool presented = true;
  onRenderThread([&] { presented = window.present(gl::TextureHandle()); });
  EXPECT_FALSE(presented);
}

// Web pages need contexts shared with Qt's global one (set before the
// application object, as in ZAPH's main): ours must keep their own format
// and share group all the same.
TEST_F(RenderThreadTest, TheMainContextStaysApartFromTheGlobalSharedContext) {
  ASSERT_TRUE(QCoreApplication::testAttribute(Qt::AA_ShareOpenGLContexts));
  QOpenGLContext* global = QOpenGLContext::globalShareContext();
  QSurfaceFormat format;
  bool apart = false;
  onRenderThread([&] {
    QOpenGLContext* main = gl::GLContext::current()->qtContext();
    format = main->format();
    // With no global context there is nothing to share with, which counts as apart.
    apart = !global || main->shareGroup() != global->shareGroup();
  });
  EXPECT_EQ(format.profile(), QSurfaceFormat::CoreProfile);
  EXPECT_GE(format.version(), qMakePair(3, 3));
  EXPECT_TRUE(apart);
}
