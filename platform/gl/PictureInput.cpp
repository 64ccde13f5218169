/*
 * Passes the request of a changed input to the render thread.
 */
#include "platform/gl/PictureInput.h"

#include "platform/gl/RenderThread.h"

namespace gl {

void requestFrameForPictureInput() { RenderThread::requestFrame(); }

}  // namespace gl
