/*
 * Paints the window one frame at a time: a callback draws between beginFrame and endFrame under
 * the lock, and clearing is just another such frame.
 */
#include "app/plugins/preview/TapView.h"

#include "platform/gl/GLContext.h"

bool TapView::flushOutput(const Content& content) {
  std::lock_guard<std::recursive_mutex> lock(drawingLock_);
  gl::GLContext* context = beginFrame();
  if (!context) return false;
  content(*context, pixelSize());
  endFrame();
  return true;
}

bool TapView::clear() {
  return flushOutput([](gl::GLContext& context, QSize) {
    gl::GLFunctions& f = context.functions();
    f.glClearColor(0, 0, 0, 0);
    f.glClear(GL_COLOR_BUFFER_BIT);
  });
}
