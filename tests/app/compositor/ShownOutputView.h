#pragma once

#include "app/compositor/CompositorGLView.h"
#include "tests/support/Eventually.h"

#include <QCoreApplication>

#include <memory>

// The output view over `compositor`, awake with its window shown at 64 x 48
// and exposed for drawing (null when it never was within 5 s); the test runs
// the frames by hand on the unpaced render thread.
inline std::unique_ptr<CompositorGLView> showOutputView(Compositor& compositor) {
  auto view = std::make_unique<CompositorGLView>(&compositor);
  view->awake(0);
  view->setConstrainOutputWindow(false);
  view->window()->resize(64, 48);
  view->window()->show();
  const bool exposed = waitFor(
      [&] {
        QCoreApplication::processEvents();
        return view->window()->exposedForDrawing();
      },
      5.0);
  return exposed ? std::move(view) : nullptr;
}
