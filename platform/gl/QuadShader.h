#pragma once

#include "platform/gl/GLObject.h"
#include "platform/gl/ShaderProgram.h"
#include "platform/gl/TextureHandle.h"

#include <QRectF>
#include <QSize>
#include <QVector4D>

#include <optional>
#include <utility>

namespace gl {

class GLContext;
struct YuvPicture;

// The textured-quad shader that stands in for fixed-function drawing: one
// quad with a texture (2D or rectangle), the context's current ortho
// projection, a colour multiplier (the old MODULATE with glColor) and an
// optional vertical flip. Blending is whatever the target has set.
class QuadShader {
 public:
  // Texture coordinates in texels of the quad's corners: (s0, t0) at the
  // dest rectangle's (left, top) corner, (s1, t1) at (right, bottom); t
  // counts rows from the texture's first row.
  struct TexCoords {
    float s0 = 0, t0 = 0, s1 = 0, t1 = 0;
  };

  // The shader of the context current on this thread (built on first use).
  static QuadShader* forCurrentContext();

  // `flip` turns t into (texture height − t). `nearest` reads the texel
  // each pixel's centre lies in, unfiltered: the same, and much cheaper,
  // where texels lie pixel on pixel (rectangle textures are filtered). A
  // quad found lying pixel on pixel is read that way unasked.
  void draw(GLuint texture, GLenum target, QSize textureSize, const QRectF& dest,
            const TexCoords& tex, const QVector4D& colour = QVector4D(1, 1, 1, 1),
            bool flip = false, bool nearest = false);
  // A texture standing for a YUV picture is drawn from its planes (see
  // drawYuv), never converted. An opaque texture drawn untinted and lying
  // pixel on pixel is copied (a blit) rather than shaded, blending being
  // moot for it: on a renderer that runs on the CPU a copy costs a fraction
  // of a shaded pass. Over a target that holds opaque black only (cleared
  // so through its context, nothing written since) it is copied under any
  // blending that adds the source whole: what it adds to black is itself.
  // An opaque texture faded (colour (1, 1, 1, a), a < 1) under a blend
  // that weighs it by its alpha and the destination by the destination
  // alone ("OpenGL Add" among them) is drawn untinted and weighed by the
  // blend's constant: the same pixels, and on a renderer that runs on the
  // CPU the shader's multiply and the blend's reading of the source's
  // alpha cost more than a constant.
  void draw(const TextureHandle& texture, const QRectF& dest, const TexCoords& tex,
            const QVector4D& colour = QVector4D(1, 1, 1, 1), bool flip = false,
            bool nearest = false);
  // The picture's planes sampled and converted in this one draw, with
  // `tex` in texels of the picture as shown (rows top first), as for the
  // RGBA texture standing for it. `nearest` fetches the luma texel each
  // pixel's centre lies in (chroma is always filtered).
  void drawYuv(const YuvPicture& picture, const QRectF& dest, const TexCoords& tex,
               const QVector4D& colour = QVector4D(1, 1, 1, 1), bool flip = false,
               bool nearest = false);
  // The whole texture over `dest`, upright under a projection whose y runs
  // downward (the top of `dest` shows the top of the picture).
  void drawUpright(const TextureHandle& texture, const QRectF& dest,
                   const QVector4D& colour = QVector4D(1, 1, 1, 1));

  bool isValid() const {
    return program2D_.isValid() && programRect_.isValid() && programFetch_.isValid() &&
           program2DUntinted_.isValid() && programFetchUntinted_.isValid() &&
           programNearestUntinted_.isValid() && programYuv_.isValid() && programYuvFetch_.isValid();
  }
  QString error() const { return error_; }

 private:
  explicit QuadShader(GLContext& context);
  void setQuad(ShaderProgram& program, QSize textureSize, const QRectF& dest, const TexCoords& tex,
               const QVector4D& colour, bool flip);
  void drawStrip();
  // A 2D or rectangle texture's quad, times the colour unless `tinted` is
  // false (2D textures only).
  void drawShaded(GLuint texture, GLenum target, QSize textureSize, const QRectF& dest,
                  const TexCoords& tex, const QVector4D& colour, bool flip, bool nearest,
                  bool tinted);
  // The copy of an opaque texture described above; false (nothing done)
  // where it would not give the pixels the shader gives.
  bool copyOpaque(const TextureHandle& texture, const QRectF& dest, const TexCoords& tex,
                  const QVector4D& colour, bool flip);
  // The faded opaque texture's draw described above; false (nothing done)
  // where the blend is not one it gives the same pixels under.
  bool fadeOpaqueByBlendConstant(const TextureHandle& texture, const QRectF& dest,
                                 const TexCoords& tex, const QVector4D& colour, bool flip,
                                 bool nearest);
  // Whether the target's blending, scissor and write mask leave an opaque
  // texel as it is.
  bool storesOpaqueTexelsAsTheyAre(bool overBlack);
  // The dest's corners in the viewport's pixels (first: the dest's top left).
  std::pair<QPointF, QPointF> pixelCorners(const QRectF& dest) const;
  // Whether the quad's texels fall one on each pixel of the current
  // viewport (an upright ortho projection, whole-pixel corners): there
  // filtering gives the texel itself, and a fetch is much cheaper.
  bool liesPixelOnPixel(const QRectF& dest, const TexCoords& tex) const;
  GLuint nearestSampler();
  friend struct QuadShaderFactory;

  GLContext& context_;
  ShaderProgram program2D_;
  ShaderProgram programRect_;
  ShaderProgram programFetch_;          // 2D textures read texel for texel
  ShaderProgram program2DUntinted_;     // the texel alone, no colour
  ShaderProgram programFetchUntinted_;  // the same, read texel for texel
  ShaderProgram programNearestUntinted_;  // the same, through the nearest sampler
  ShaderProgram programYuv_;
  ShaderProgram programYuvFetch_;
  QString error_;
  GLObject readFramebuffer_;  // the copies' source
  GLObject nearestSampler_;   // created on first use
};

}  // namespace gl
