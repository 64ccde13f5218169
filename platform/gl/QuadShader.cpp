#include "platform/gl/QuadShader.h"

#include "platform/foundation/Log.h"
#include "platform/gl/GLContext.h"
#include "platform/gl/YuvPicture.h"

#include <array>
#include <cmath>

namespace gl {

namespace {
// What both quads' vertex shaders share: the corner's place on screen and
// its texture coordinate in texels, turned over when asked.
const char* kQuadPrelude = R"(#version 330 core
uniform mat4 u_projection;
uniform vec4 u_dest;      // left, top, right, bottom
uniform vec4 u_tex;       // s0, t0, s1, t1 (texels)
uniform vec2 u_texSize;
uniform bool u_flip;
out vec2 v_tex;
// Places this vertex's corner and answers its texture coordinate.
vec2 placeCorner() {
  // Triangle strip: (left, top), (right, top), (left, bottom), (right, bottom).
  vec2 corner = vec2(float(gl_VertexID & 1), float(gl_VertexID >> 1));
  vec2 position = mix(u_dest.xy, u_dest.zw, corner);
  vec2 tex = mix(u_tex.xy, u_tex.zw, corner);
  if (u_flip) tex.y = u_texSize.y - tex.y;
  gl_Position = u_projection * vec4(position, 0.0, 1.0);
  return tex;
}
)";

// A quad's vertex shader: the prelude, then `main`.
QByteArray vertex(const char* main) { return QByteArray(kQuadPrelude) + main; }

const char* kVertexMain = R"(
uniform bool u_normalize; // 2D textures take normalised coordinates
void main() {
  vec2 tex = placeCorner();
  v_tex = u_normalize ? tex / u_texSize : tex;
}
)";

// A YUV picture's quad: the coordinates of the picture as shown, normalised,
// carried into the planes (turned); the map is affine, so it is done here
// rather than per pixel.
const char* kYuvVertexMain = R"(
uniform mat3 u_shownToStored;
void main() {
  v_tex = (u_shownToStored * vec3(placeCorner() / u_texSize, 1.0)).xy;
}
)";

// The levels and the matrix are one affine map, worked out on the CPU.
// LUMA reads the Y plane at v_tex.
const char* kYuvFragment = R"(#version 330 core
uniform sampler2D u_planeY;
uniform sampler2D u_planeU;
uniform sampler2D u_planeV;
uniform ivec2 u_lumaLast;
uniform vec2 u_lumaSize;
uniform mat3 u_yuvToRgb;
uniform vec3 u_rgbOffset;
uniform vec4 u_colour;
in vec2 v_tex;
out vec4 fragColour;
void main() {
  vec3 yuv = vec3(LUMA, texture(u_planeU, v_tex).r, texture(u_planeV, v_tex).r);
  fragColour = vec4(clamp(u_yuvToRgb * yuv + u_rgbOffset, 0.0, 1.0), 1.0) * u_colour;
}
)";

QByteArray yuvFragment(bool fetch) {
  return QByteArray(kYuvFragment)
      .replace("LUMA", fetch ? "texelFetch(u_planeY, clamp(ivec2(v_tex * u_lumaSize), ivec2(0), "
                               "u_lumaLast), 0).r"
                             : "texture(u_planeY, v_tex).r");
}

// The fragment shader for one sampler type ("sampler2D", "sampler2DRect"):
// the texel times the colour, or the texel as it is (`tinted` false). A 2D
// texture is read at its one level by textureLod: llvmpipe draws a plain
// texture() read of a blue-first texture into a window by its fast path,
// whose 8-bit filter weights and tint would change a scaled or faded picture.
QByteArray fragment(const QByteArray& sampler, bool tinted = true) {
  const QByteArray read =
      sampler == "sampler2D" ? "textureLod(u_texture, v_tex, 0.0)" : "texture(u_texture, v_tex)";
  return "#version 330 core\nuniform " + sampler +
         " u_texture;\nuniform vec4 u_colour;\nin vec2 v_tex;\nout vec4 fragColour;\n"
         "void main() { fragColour = " +
         read + (tinted ? " * u_colour" : "") + "; }\n";
}

// The texel each pixel's centre lies in, untinted, through the nearest
// sampler: for a texture lying pixel on pixel. Where the GL draws on the CPU
// (llvmpipe) a blue-first texture (a movie's picture) read so into a window
// is its fast path: the same pixels as texelFetch at about half the cost.
const char* kNearestFragment = R"(#version 330 core
uniform sampler2D u_texture;
in vec2 v_tex;
out vec4 fragColour;
void main() { fragColour = texture(u_texture, v_tex); }
)";

// Reads the texel a pixel covers, with coordinates in texels: for textures
// lying pixel on pixel, where filtering would give the same.
QByteArray fetchFragment(bool tinted) {
  return QByteArray(
             "#version 330 core\nuniform sampler2D u_texture;\nuniform vec4 u_colour;\n"
             "in vec2 v_tex;\nout vec4 fragColour;\n"
             "void main() { fragColour = texelFetch(u_texture, ivec2(v_tex), 0)") +
         (tinted ? " * u_colour" : "") + "; }\n";
}

// The current context's blending: its equations and factors.
struct BlendState {
  GLint equationRgb = 0, equationAlpha = 0;
  GLint sourceRgb = 0, sourceAlpha = 0, destinationRgb = 0, destinationAlpha = 0;
  bool adds() const { return equationRgb == GL_FUNC_ADD && equationAlpha == GL_FUNC_ADD; }
};

BlendState blendState(GLFunctions& f) {
  BlendState state;
  f.glGetIntegerv(GL_BLEND_EQUATION_RGB, &state.equationRgb);
  f.glGetIntegerv(GL_BLEND_EQUATION_ALPHA, &state.equationAlpha);
  f.glGetIntegerv(GL_BLEND_SRC_RGB, &state.sourceRgb);
  f.glGetIntegerv(GL_BLEND_SRC_ALPHA, &state.sourceAlpha);
  f.glGetIntegerv(GL_BLEND_DST_RGB, &state.destinationRgb);
  f.glGetIntegerv(GL_BLEND_DST_ALPHA, &state.destinationAlpha);
  return state;
}

// Destination factors that leave the source out of the destination's share.
bool weighsDestinationOnly(GLint factor) {
  return factor == GL_ZERO || factor == GL_ONE || factor == GL_DST_ALPHA ||
         factor == GL_ONE_MINUS_DST_ALPHA || factor == GL_DST_COLOR ||
         factor == GL_ONE_MINUS_DST_COLOR;
}
}  // namespace

struct QuadShaderFactory {
  static std::shared_ptr<QuadShader> make(GLContext& context) {
    return std::shared_ptr<QuadShader>(new QuadShader(context));
  }
};

QuadShader::QuadShader(GLContext& context) : context_(context) {
  if (!program2D_.build(context, vertex(kVertexMain), fragment("sampler2D"), &error_) ||
      !programRect_.build(context, vertex(kVertexMain), fragment("sampler2DRect"), &error_) ||
      !programFetch_.build(context, vertex(kVertexMain), fetchFragment(true), &error_) ||
      !program2DUntinted_.build(context, vertex(kVertexMain), fragment("sampler2D", false),
                                &error_) ||
      !programFetchUntinted_.build(context, vertex(kVertexMain), fetchFragment(false), &error_) ||
      !programNearestUntinted_.build(context, vertex(kVertexMain), kNearestFragment, &error_) ||
      !programYuv_.build(context, vertex(kYuvVertexMain), yuvFragment(false), &error_) ||
      !programYuvFetch_.build(context, vertex(kYuvVertexMain), yuvFragment(true), &error_))
    Log::line(QStringLiteral("\t\terr: textured quad shader: %1").arg(error_));
}

QuadShader* QuadShader::forCurrentContext() {
  GLContext* context = GLContext::current();
  if (!context) return nullptr;
  QuadShader& shader = context->cached<QuadShader>(
      QStringLiteral("QuadShader"), [context] { return QuadShaderFactory::make(*context); });
  return shader.isValid() ? &shader : nullptr;
}

void QuadShader::setQuad(ShaderProgram& program, QSize textureSize, const QRectF& dest,
                         const TexCoords& tex, const QVector4D& colour, bool flip) {
  GLFunctions& f = context_.functions();
  f.glUseProgram(program.name());
  f.glUniformMatrix4fv(program.uniform("u_projection"), 1, GL_FALSE,
                       context_.projection().constData());
  f.glUniform4f(program.uniform("u_dest"), float(dest.left()), float(dest.top()),
                float(dest.right()), float(dest.bottom()));
  f.glUniform4f(program.uniform("u_tex"), tex.s0, tex.t0, tex.s1, tex.t1);
  f.glUniform2f(program.uniform("u_texSize"), float(textureSize.width()),
                float(textureSize.height()));
  f.glUniform1i(program.uniform("u_flip"), flip ? 1 : 0);
  f.glUniform4f(program.uniform("u_colour"), colour.x(), colour.y(), colour.z(), colour.w());
}

std::pair<QPointF, QPointF> QuadShader::pixelCorners(const QRectF& dest) const {
  const QMatrix4x4& m = context_.projection();
  const QRect viewport = context_.viewport();
  const auto pixel = [&](QPointF point) {
    const QPointF ndc(m(0, 0) * point.x() + m(0, 3), m(1, 1) * point.y() + m(1, 3));
    return QPointF(viewport.x() + (ndc.x() + 1) / 2 * viewport.width(),
                   viewport.y() + (ndc.y() + 1) / 2 * viewport.height());
  };
  return {pixel(dest.topLeft()), pixel(dest.bottomRight())};
}

bool QuadShader::liesPixelOnPixel(const QRectF& dest, const TexCoords& tex) const {
  const QMatrix4x4& m = context_.projection();
  const QRect viewport = context_.viewport();
  if (viewport.isEmpty() || m(0, 1) != 0 || m(1, 0) != 0 || m(3, 0) != 0 || m(3, 1) != 0 ||
      m(3, 3) != 1)
    return false;
  const auto [a, b] = pixelCorners(dest);
  const auto whole = [](double v) { return std::abs(v - std::round(v)) < 1e-3; };
  const auto same = [](double u, double v) { return std::abs(u - v) < 1e-3; };
  return whole(a.x()) && whole(a.y()) && whole(b.x()) && whole(b.y()) &&
         same(std::abs(b.x() - a.x()), std::abs(tex.s1 - tex.s0)) &&
         same(std::abs(b.y() - a.y()), std::abs(tex.t1 - tex.t0)) && whole(tex.s0) && whole(tex.t0);
}

bool QuadShader::storesOpaqueTexelsAsTheyAre(bool overBlack) {
  GLFunctions& f = context_.functions();
  if (f.glIsEnabled(GL_SCISSOR_TEST) || f.glIsEnabled(GL_FRAMEBUFFER_SRGB)) return false;
  GLboolean mask[4] = {GL_FALSE, GL_FALSE, GL_FALSE, GL_FALSE};
  f.glGetBooleanv(GL_COLOR_WRITEMASK, mask);
  if (!mask[0] || !mask[1] || !mask[2] || !mask[3]) return false;
  if (!f.glIsEnabled(GL_BLEND)) return true;
  // With alpha 1, these factors give the source itself; over opaque black
  // any destination factor does (black times anything is black, and an
  // alpha of 1 and more is 1 in a target of 8-bit channels).
  const BlendState blend = blendState(f);
  const auto sourceIsWhole = [](GLint factor) {
    return factor == GL_ONE || factor == GL_SRC_ALPHA;
  };
  const auto destinationIsGone = [](GLint factor) {
    return factor == GL_ZERO || factor == GL_ONE_MINUS_SRC_ALPHA;
  };
  return blend.adds() && sourceIsWhole(blend.sourceRgb) && sourceIsWhole(blend.sourceAlpha) &&
         (overBlack ||
          (destinationIsGone(blend.destinationRgb) && destinationIsGone(blend.destinationAlpha)));
}

bool QuadShader::copyOpaque(const TextureHandle& texture, const QRectF& dest, const TexCoords& tex,
                            const QVector4D& colour, bool flip) {
  Texture* storage = texture.storage();
  if (!storage || !storage->opaque() || storage->yuvPicture() || texture.isRectangle() ||
      colour != QVector4D(1, 1, 1, 1) || context_.drawingInto() == storage ||
      !liesPixelOnPixel(dest, tex))
    return false;
  const auto [a, b] = pixelCorners(dest);
  const QRect viewport = context_.viewport();
  const QRectF covered = QRectF(a.toPoint(), b.toPoint()).normalized();
  const QSize size = texture.size();
  const QRectF texels = QRectF(QPointF(tex.s0, tex.t0), QPointF(tex.s1, tex.t1)).normalized();
  const bool overBlack =
      context_.drawTargetHoldsOpaqueBlack() &&
      (!context_.drawingInto() || context_.drawingInto()->spec().format == TextureFormat::RGBA8);
  if (!QRectF(viewport).contains(covered) ||
      !QRectF(QPointF(0, 0), QSizeF(size)).contains(texels) ||
      !storesOpaqueTexelsAsTheyAre(overBlack))
    return false;
  const GLuint name = texture.name();
  if (!name) return false;
  GLFunctions& f = context_.functions();
  if (!readFramebuffer_.alive()) {
    GLuint made = 0;
    f.glGenFramebuffers(1, &made);
    readFramebuffer_ = GLObject(GLObject::Kind::Framebuffer, made, context_.lifetime());
  }
  GLint previousRead = 0;
  f.glGetIntegerv(GL_READ_FRAMEBUFFER_BINDING, &previousRead);
  f.glBindFramebuffer(GL_READ_FRAMEBUFFER, readFramebuffer_.name());
  f.glFramebufferTexture2D(GL_READ_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, name, 0);
  const bool complete = f.glCheckFramebufferStatus(GL_READ_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
  if (complete) {
    // What the copy writes is what it gives over black: a clear owed to all it covers is moot.
    context_.forgoClearCoveredBy(covered.toRect());
    const float height = float(size.height());
    const auto row = [&](float t) { return int(std::lround(flip ? height - t : t)); };
    f.glBlitFramebuffer(int(std::lround(tex.s0)), row(tex.t0), int(std::lround(tex.s1)),
                        row(tex.t1), int(std::lround(a.x())), int(std::lround(a.y())),
                        int(std::lround(b.x())), int(std::lround(b.y())), GL_COLOR_BUFFER_BIT,
                        GL_NEAREST);
  }
  f.glFramebufferTexture2D(GL_READ_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, 0, 0);
  f.glBindFramebuffer(GL_READ_FRAMEBUFFER, GLuint(previousRead));
  if (complete) context_.noteWriting();
  return complete;
}

bool QuadShader::fadeOpaqueByBlendConstant(const TextureHandle& texture, const QRectF& dest,
                                           const TexCoords& tex, const QVector4D& colour, bool flip,
                                           bool nearest) {
  const Texture* storage = texture.storage();
  const float opacity = colour.w();
  if (!storage || !storage->opaque() || texture.isRectangle() ||
      colour.toVector3D() != QVector3D(1, 1, 1) || !(opacity > 0 && opacity < 1))
    return false;
  GLFunctions& f = context_.functions();
  if (!f.glIsEnabled(GL_BLEND)) return false;
  const BlendState blend = blendState(f);
  if (!blend.adds() || blend.sourceRgb != GL_SRC_ALPHA || blend.sourceAlpha != GL_SRC_ALPHA ||
      blend.destinationRgb != blend.destinationAlpha ||
      !weighsDestinationOnly(blend.destinationRgb))
    return false;
  // The tinted texel is (r, g, b, a), whose SRC_ALPHA weighs it (ra, ga, ba, a²): the
  // texel as it is, weighed by the constant (a, a, a, a²), adds the same.
  GLfloat previous[4] = {0, 0, 0, 0};
  f.glGetFloatv(GL_BLEND_COLOR, previous);
  f.glBlendColor(opacity, opacity, opacity, opacity * opacity);
  const GLenum destination = GLenum(blend.destinationRgb);
  f.glBlendFuncSeparate(GL_CONSTANT_COLOR, destination, GL_CONSTANT_ALPHA, destination);
  drawShaded(texture.name(), texture.target(), texture.size(), dest, tex, colour, flip, nearest,
             false);
  f.glBlendFuncSeparate(GL_SRC_ALPHA, destination, GL_SRC_ALPHA, destination);
  f.glBlendColor(previous[0], previous[1], previous[2], previous[3]);
  return true;
}

void QuadShader::drawStrip() {
  context_.noteWriting();
  GLFunctions& f = context_.functions();
  f.glBindVertexArray(context_.emptyVertexArray());
  f.glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
  f.glBindVertexArray(0);
}

void QuadShader::draw(GLuint texture, GLenum target, QSize textureSize, const QRectF& dest,
                      const TexCoords& tex, const QVector4D& colour, bool flip, bool nearest) {
  drawShaded(texture, target, textureSize, dest, tex, colour, flip, nearest, true);
}

void QuadShader::drawShaded(GLuint texture, GLenum target, QSize textureSize, const QRectF& dest,
                            const TexCoords& tex, const QVector4D& colour, bool flip, bool nearest,
                            bool tinted) {
  if (!texture || textureSize.isEmpty()) return;
  const bool rectangle = target == GL_TEXTURE_RECTANGLE;
  const bool aligned = !rectangle && liesPixelOnPixel(dest, tex);
  // A tinted quad keeps texelFetch: the fast path's 8-bit tint would round
  // some of its pixels otherwise.
  const bool viaNearestSampler = aligned && !tinted;
  const bool fetch = !rectangle && !viaNearestSampler && (nearest || aligned);
  ShaderProgram& program = rectangle           ? programRect_
                           : viaNearestSampler ? programNearestUntinted_
                           : fetch             ? (tinted ? programFetch_ : programFetchUntinted_)
                                               : (tinted ? program2D_ : program2DUntinted_);
  GLFunctions& f = context_.functions();
  setQuad(program, textureSize, dest, tex, colour, flip);
  f.glUniform1i(program.uniform("u_normalize"), rectangle || fetch ? 0 : 1);
  f.glUniform1i(program.uniform("u_texture"), 0);
  f.glActiveTexture(GL_TEXTURE0);
  f.glBindTexture(target, texture);
  if (viaNearestSampler) f.glBindSampler(0, nearestSampler());
  drawStrip();
  if (viaNearestSampler) f.glBindSampler(0, 0);
  f.glBindTexture(target, 0);
  f.glUseProgram(0);
}

GLuint QuadShader::nearestSampler() {
  if (!nearestSampler_.alive()) {
    GLFunctions& f = context_.functions();
    GLuint made = 0;
    f.glGenSamplers(1, &made);
    f.glSamplerParameteri(made, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    f.glSamplerParameteri(made, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    f.glSamplerParameteri(made, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    f.glSamplerParameteri(made, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    nearestSampler_ = GLObject(GLObject::Kind::Sampler, made, context_.shareGroupLifetime());
  }
  return nearestSampler_.name();
}

void QuadShader::drawYuv(const YuvPicture& picture, const QRectF& dest, const TexCoords& tex,
                         const QVector4D& colour, bool flip, bool nearest) {
  if (!picture.complete()) return;
  const bool fetch = nearest || liesPixelOnPixel(dest, tex);
  ShaderProgram& program = fetch ? programYuvFetch_ : programYuv_;
  GLFunctions& f = context_.functions();
  setQuad(program, picture.shownSize(), dest, tex, colour, flip);
  std::array<float, 9> matrix{};
  std::array<float, 3> offset{};
  picture.shownToStored(matrix);
  f.glUniformMatrix3fv(program.uniform("u_shownToStored"), 1, GL_FALSE, matrix.data());
  picture.colourTransform(matrix, offset);
  f.glUniformMatrix3fv(program.uniform("u_yuvToRgb"), 1, GL_FALSE, matrix.data());
  f.glUniform3f(program.uniform("u_rgbOffset"), offset[0], offset[1], offset[2]);
  f.glUniform2f(program.uniform("u_lumaSize"), float(picture.lumaSize.width()),
                float(picture.lumaSize.height()));
  f.glUniform2i(program.uniform("u_lumaLast"), picture.lumaSize.width() - 1,
                picture.lumaSize.height() - 1);
  static const char* const kSamplers[] = {"u_planeY", "u_planeU", "u_planeV"};
  for (int i = 2; i >= 0; --i) {
    f.glUniform1i(program.uniform(kSamplers[i]), i);
    f.glActiveTexture(GL_TEXTURE0 + i);
    f.glBindTexture(GL_TEXTURE_2D, picture.planes[size_t(i)].name());
  }
  drawStrip();
  for (int i = 2; i >= 0; --i) {
    f.glActiveTexture(GL_TEXTURE0 + i);
    f.glBindTexture(GL_TEXTURE_2D, 0);
  }
  f.glUseProgram(0);
}

void QuadShader::draw(const TextureHandle& texture, const QRectF& dest, const TexCoords& tex,
                      const QVector4D& colour, bool flip, bool nearest) {
  if (const Texture* storage = texture.storage(); storage && storage->yuvPicture()) {
    drawYuv(*storage->yuvPicture(), dest, tex, colour, flip, nearest);
    return;
  }
  if (copyOpaque(texture, dest, tex, colour, flip)) return;
  if (fadeOpaqueByBlendConstant(texture, dest, tex, colour, flip, nearest)) return;
  draw(texture.name(), texture.target(), texture.size(), dest, tex, colour, flip, nearest);
}

void QuadShader::drawUpright(const TextureHandle& texture, const QRectF& dest,
                             const QVector4D& colour) {
  const QSize size = texture.size();
  const TexCoords whole{0, 0, float(size.width()), float(size.height())};
  // A picture whose first row is its bottom needs its rows turned over.
  draw(texture, dest, whole, colour, !texture.isFlipped());
}

}  // namespace gl
