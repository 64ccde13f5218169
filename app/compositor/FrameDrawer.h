#pragma once

// A window (preview, aux display, the media inspector) drawn after every
// frame, on the render thread.
class FrameDrawer {
 public:
  virtual ~FrameDrawer() = default;
  virtual void draw() = 0;
  // Render thread: whether the window's picture moves by itself, so that
  // frames must go on while it is registered (one that cannot tell does).
  virtual bool wantsFrames() const { return true; }
};
