/*
 * Uploads a decoded frame into pooled textures, choosing the path by pixel format. `upload` sends
 * RGBA through the pixel-buffer uploader, BGRA through `uploadBgra` and the remaining formats
 * through `uploadYuv`. The last two write directly from the frame's memory with the current
 * context, and put the row length back to 0 afterwards, since unpack state is shared by later
 * uploads in that context. Each path signals failure with a null handle, which `upload` logs in
 * one place.
 */
#include "platform/movie/MovieTextureUploader.h"

#include "platform/foundation/Log.h"
#include "platform/gl/GLContext.h"
#include "platform/gl/YuvPicture.h"
#include "platform/movie/VideoFrame.h"

namespace {

// A plain upload of one plane from memory into its texture.
bool uploadPlane(gl::GLFunctions& f, gl::TextureHandle& plane, const VideoFrame& frame, int i) {
  const GLuint name = plane.name();
  if (!name) return false;
  f.glBindTexture(GL_TEXTURE_2D, name);
  // Row length counts pixels; at one byte per pixel that equals the stride in bytes.
  f.glPixelStorei(GL_UNPACK_ROW_LENGTH, frame.stride(i));
  f.glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, frame.planeWidth(i), frame.planeHeight(i), GL_RED,
                    GL_UNSIGNED_BYTE, frame.plane(i));
  return true;
}

}  // namespace

gl::TextureHandle MovieTextureUploader::upload(const VideoFrame& frame, gl::TexturePool& pool) {
  gl::TextureHandle texture;
  if (frame.format() == VideoFrame::Format::Rgba)
    texture = rgba_.upload(frame.plane(0), QSize(frame.width(), frame.height()), frame.stride(0),
                           gl::PixelUploader::Layout::RGBA8, pool);
  else if (frame.format() == VideoFrame::Format::Bgra)
    texture = uploadBgra(frame, pool);
  else
    texture = uploadYuv(frame, pool);
  if (texture && frame.isPacked()) texture.storage()->setOpaque(frame.opaque());
  if (!texture)
    Log::limited(QStringLiteral("movie-upload"),
                 QStringLiteral("\t\terr: movie frame upload failed"));
  return texture;
}

// From the frame's memory at once: a pixel buffer would be one copy more,
// and a software renderer has no transfer to overlap.
gl::TextureHandle MovieTextureUploader::uploadBgra(const VideoFrame& frame, gl::TexturePool& pool) {
  gl::GLContext* context = gl::GLContext::current();
  // Row length is given in whole pixels of four bytes, so a stride that is no multiple of 4 cannot
  // be expressed.
  if (!context || frame.stride(0) % 4 != 0) return {};
  gl::TextureHandle texture = pool.acquire(QSize(frame.width(), frame.height()),
                                           gl::TextureTarget::Texture2D, gl::TextureFormat::BGRA8);
  const GLuint name = texture.name();
  if (!name) return {};
  texture.storage()->aboutToWrite();
  gl::GLFunctions& f = context->functions();
  // With a pixel buffer bound, GL would take the plane pointer as an offset into that buffer.
  f.glBindBuffer(GL_PIXEL_UNPACK_BUFFER, 0);
  f.glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
  f.glPixelStorei(GL_UNPACK_ROW_LENGTH, frame.stride(0) / 4);
  f.glActiveTexture(GL_TEXTURE0);
  f.glBindTexture(GL_TEXTURE_2D, name);
  f.glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, frame.width(), frame.height(), GL_BGRA,
                    GL_UNSIGNED_BYTE, frame.plane(0));
  f.glBindTexture(GL_TEXTURE_2D, 0);
  f.glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
  if (f.glGetError() != GL_NO_ERROR) return {};
  texture.setFlipped(true);
  return texture;
}

gl::TextureHandle MovieTextureUploader::uploadYuv(const VideoFrame& frame, gl::TexturePool& pool) {
  gl::GLContext* context = gl::GLContext::current();
  if (!context) return {};
  auto picture = std::make_shared<gl::YuvPicture>();
  picture->lumaSize = QSize(frame.planeWidth(0), frame.planeHeight(0));
  picture->rotation = frame.rotation();
  picture->fullRange = frame.fullRange();
  picture->bt709 = frame.bt709();
  gl::GLFunctions& f = context->functions();
  f.glBindBuffer(GL_PIXEL_UNPACK_BUFFER, 0);
  // Plane rows may have any byte length, so GL's default alignment of 4 could skew them; the
  // default is put back after the loop.
  f.glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
  f.glActiveTexture(GL_TEXTURE0);
  bool uploaded = true;
  // Stops at the first plane that fails, but still runs the state reset below before returning.
  for (int i = 0; i < 3 && uploaded; ++i) {
    gl::TextureHandle& plane = picture->planes[size_t(i)];
    plane = pool.acquire(QSize(frame.planeWidth(i), frame.planeHeight(i)),
                         gl::TextureTarget::Texture2D, gl::TextureFormat::R8);
    uploaded = plane && uploadPlane(f, plane, frame, i);
  }
  f.glBindTexture(GL_TEXTURE_2D, 0);
  f.glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
  f.glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
  if (!uploaded || f.glGetError() != GL_NO_ERROR) return {};
  // No pixels are written to this texture here; it carries the picture, whose shared ownership
  // keeps the three planes alive as long as its storage holds it.
  gl::TextureHandle texture = pool.acquire(picture->shownSize());
  if (!texture) return {};
  texture.storage()->setYuvPicture(std::move(picture));
  texture.setFlipped(true);
  return texture;
}
