#pragma once

#include "platform/gl/PresentingWindow.h"

#include <QSize>

#include <functional>
#include <mutex>

// The GL surface of a window showing a tap (the preview window's and the
// aux display's views): a presenting window with its own context, sharing
// the compositor's textures, embedded in the palette. Drawn on the render
// thread when its owner's cadence asks.
class TapView : public gl::PresentingWindow {
  Q_OBJECT
 public:
  using Content = std::function<void(gl::GLContext& context, QSize pixels)>;

  // Any thread (the render thread per frame): draws `content` into the
  // window and swaps, under the view's drawing lock. False when the window
  // cannot be drawn (not exposed).
  bool flushOutput(const Content& content);
  // A frame with nothing in it (transparent black).
  bool clear();

 private:
  std::recursive_mutex drawingLock_;
};
