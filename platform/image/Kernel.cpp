/*
 * Turns GLSL text into kernels and runs them on images. fromSource() sorts the lines into
 * parameters, derived uniforms and text segments, and fits() checks arguments against them.
 * renderInto() then draws at once, while apply() returns a pending image whose recipe later
 * renders into a pooled texture or straight into the bound target. Both routes go through
 * KernelPass, planned before it draws. The arguments live in a Fitted object shared by the
 * recipe's callbacks and its source, so another pass can read them until the image is made.
 */
#include "platform/image/Kernel.h"

#include "platform/foundation/Log.h"
#include "platform/foundation/Paths.h"
#include "platform/foundation/UserFile.h"
#include "platform/gl/GLContext.h"
#include "platform/gl/RenderTarget.h"
#include "platform/gl/TexturePool.h"
#include "platform/image/KernelPass.h"

#include <QHash>
#include <QRegularExpression>

#include <map>
#include <mutex>

namespace image {

namespace {

// Captures type, name, array size and trailing comment, in that order. `uniform float w[8]; //
// derived` gives float, w, 8 and the comment. A line must hold one whole declaration to match.
const QRegularExpression& uniformLine() {
  static const QRegularExpression re(
      QStringLiteral(R"(^\s*uniform\s+(sampler2D|float|int|vec2|vec3|vec4)\s+(\w+)\s*)"
                     R"((?:\[\s*(\d+)\s*\])?\s*;\s*(//.*)?$)"));
  return re;
}

// The name cannot contain a slash, so an include is looked up directly in the include directory.
const QRegularExpression& includeLine() {
  static const QRegularExpression re(QStringLiteral(R"re(^\s*#include\s+"([\w.\-]+)"\s*$)re"));
  return re;
}

// A function or constant defined at the start of a line.
const QRegularExpression& definitionLine() {
  // The first group is a constant's name, the second a function's. Indented lines do not match,
  // which keeps locals inside function bodies out.
  static const QRegularExpression re(QStringLiteral(
      R"(^(?:const\s+\w+\s+(\w+)|(?:vec[234]|ivec[234]|bvec[234]|mat[234]|float|int|bool|void)\s+(\w+)\s*\())"));
  return re;
}

// The state a kernel changes to draw into its own target, put back after.
struct SavedTarget {
  // Construct this before the kernel's target is bound, because the state is read here and
  // restored when the scope ends, including after a failed draw.
  explicit SavedTarget(gl::GLContext& c)
      : context(c),
        framebuffer(c.boundFramebuffer()),
        colour(c.drawingInto()),
        viewport(c.viewport()),
        blend(c.blend()),
        projection(c.projection()) {}
  ~SavedTarget() {
    context.bindFramebuffer(framebuffer, colour);
    if (!viewport.isEmpty()) context.setViewport(viewport);
    context.setBlend(blend);
    context.setProjection(projection);
  }
  gl::GLContext& context;
  GLuint framebuffer;
  const gl::Texture* colour;
  QRect viewport;
  gl::GLContext::Blend blend;
  QMatrix4x4 projection;
};

// What made a result not rendered yet: kept in its recipe for passes that
// join it.
struct KernelSource {
  std::shared_ptr<Kernel> kernel;
  std::shared_ptr<Kernel::Fitted> fitted;
};

}  // namespace

QString Kernel::kernelDirectory() { return Paths::resourcesDir() + QStringLiteral("/kernels"); }

// The lock covers loading and parsing too, so threads asking for the same kernel get one shared
// object. A loaded kernel is kept for the life of the process, and later edits to its file are not
// picked up.
std::shared_ptr<Kernel> Kernel::named(const QString& name) {
  static std::mutex mutex;
  static std::map<QString, std::shared_ptr<Kernel>> loaded;
  std::lock_guard<std::mutex> lock(mutex);
  auto it = loaded.find(name);
  if (it != loaded.end()) return it->second;
  const QString path = kernelDirectory() + QLatin1Char('/') + name + QStringLiteral(".frag");
  const UserFile::Read file = UserFile::readAll(path);
  if (!file.ok()) {
    Log::line(QStringLiteral("\t\terr: no kernel at %1").arg(file.error));
    return nullptr;  // not remembered: a later call tries again
  }
  std::shared_ptr<Kernel> kernel = fromSource(name, file.bytes, kernelDirectory());
  if (kernel) loaded.emplace(name, kernel);
  return kernel;
}

// Cuts the source at its image uniforms, so that each image's declaration can be supplied
// separately. Text `a`, then `uniform sampler2D s;`, then `b` becomes three segments: a, a
// placeholder for parameter 0, and b. Other parameters stay in the text. Returns null when an
// include fails.
std::shared_ptr<Kernel> Kernel::fromSource(const QString& name, const QByteArray& source,
                                           const QString& includeDir) {
  std::shared_ptr<Kernel> kernel(new Kernel);
  kernel->name_ = name;
  QByteArray text;  // the plain text since the last image parameter
  // A lambda cannot name itself, so it receives itself as an argument in order to recurse into
  // includes.
  auto append = [&](const QByteArray& lines, auto& self, int depth) -> bool {
    for (const QByteArray& raw : lines.split('\n')) {
      const QString line = QString::fromUtf8(raw);
      // GLSL accepts #version only ahead of the other code, which pieces of a joined text cannot
      // promise.
      if (line.trimmed().startsWith(QStringLiteral("#version"))) continue;
      if (line.trimmed() == QLatin1String("// pointwise")) kernel->pointwise_ = true;
      const QRegularExpressionMatch include = includeLine().match(line);
      if (include.hasMatch()) {
        // The depth limit also ends files that include each other. Without an include directory
        // every include is refused.
        const UserFile::Read file =
            depth > 4 || includeDir.isEmpty()
                ? UserFile::Read{{}, QStringLiteral("too deep"), {}}
                : UserFile::readAll(includeDir + QLatin1Char('/') + include.captured(1));
        if (!file.ok()) {
          Log::line(QStringLiteral("\t\terr: kernel %1 cannot include %2")
                        .arg(name, include.captured(1)));
          return false;
        }
        if (!self(file.bytes, self, depth + 1)) return false;
        // The file's lines have taken the place of the #include line, which is itself dropped.
        continue;
      }
      const QRegularExpressionMatch definition = definitionLine().match(line);
      if (definition.hasMatch()) {
        const QString defined =
            definition.captured(1).isEmpty() ? definition.captured(2) : definition.captured(1);
        if (!kernel->definedNames_.contains(defined)) kernel->definedNames_ << defined;
      }
      const QRegularExpressionMatch uniform = uniformLine().match(line);
      // Uniforms in included files stay plain text and do not become parameters, so callers pass
      // arguments only for those in the main source, in order.
      if (uniform.hasMatch() && depth == 0) {
        Parameter parameter{uniform.captured(2), uniform.captured(1), 0};
        if (!uniform.captured(3).isEmpty()) {
          parameter.type += QStringLiteral("[]");
          parameter.arraySize = uniform.captured(3).toInt();
        }
        // Derived uniforms are computed from the arguments and do not count among them. A sampler
        // marked this way is still an ordinary parameter.
        if (uniform.captured(4).trimmed() == QLatin1String("// derived") &&
            parameter.type != QLatin1String("sampler2D")) {
          // Searches the parameters read so far, so an image must be declared before its affine
          // uniform.
          parameter.affineImage = kernel->affineImageOf(parameter);
          kernel->derived_.push_back(parameter);
          // The engine declares an affine read's uniform with the image's.
          if (parameter.affineImage < 0) text += raw + '\n';
          continue;
        }
        kernel->parameters_.push_back(parameter);
        if (parameter.type == QLatin1String("sampler2D")) {
          // The text gathered so far must be stored before the placeholder to keep the source
          // order.
          kernel->segments_.push_back(Segment{text, -1});
          kernel->segments_.push_back(Segment{{}, int(kernel->parameters_.size()) - 1});
          text.clear();
          continue;
        }
      }
      text += raw + '\n';
    }
    return true;
  };
  if (!append(source, append, 0)) return nullptr;
  kernel->givesPremultiplied_ =
      kernel->definedNames_.contains(QStringLiteral("kernelPremultiplied"));
  // A kernel that defines only the premultiplied entry point gets a kernelMain built from it. One
  // that defines both keeps its own.
  if (kernel->givesPremultiplied_ &&
      !kernel->definedNames_.contains(QStringLiteral("kernelMain"))) {
    text += "vec4 kernelMain() { return unpremultiply(kernelPremultiplied()); }\n";
    kernel->definedNames_ << QStringLiteral("kernelMain");
  }
  kernel->segments_.push_back(Segment{text, -1});
  // The key hashes the text and the image positions, so different sources under one name normally
  // get different keys.
  QByteArray all;
  for (const Segment& segment : kernel->segments_)
    all += segment.text + "\n#" + QByteArray::number(segment.imageParameter) + "\n";
  kernel->sourceKey_ = QStringLiteral("image.kernel.%1.%2").arg(name, QString::number(qHash(all)));
  return kernel;
}

// A vec4 named `source_affine` gives the index of the sampler `source`; another type, another
// suffix or an unknown image gives -1.
int Kernel::affineImageOf(const Parameter& derived) const {
  if (derived.type != QLatin1String("vec4") || !derived.name.endsWith(QLatin1String("_affine")))
    return -1;
  const QString image = derived.name.chopped(int(qstrlen("_affine")));
  for (std::size_t i = 0; i < parameters_.size(); ++i)
    if (parameters_[i].name == image && parameters_[i].type == QLatin1String("sampler2D"))
      return int(i);
  return -1;
}

bool Kernel::readsAffine(int index) const {
  for (const Parameter& p : derived_)
    if (p.affineImage == index) return true;
  return false;
}

void Kernel::fail(const QString& why) const {
  // The limiter's key includes the start of the message, so one kind of failure does not silence
  // another in the same kernel.
  Log::limited(QStringLiteral("Kernel.") + name_ + why.left(24),
               QStringLiteral("\t\terr: kernel %1: %2").arg(name_, why));
}

namespace {

// An int is accepted for a float parameter, but not a float for an int. An array may be shorter
// than declared: 31 values fit `float[64]`, 65 do not.
bool fitsParameter(const Kernel::Parameter& p, const KernelArgument& argument) {
  return std::visit(
      [&p](const auto& value) {
        using T = std::decay_t<decltype(value)>;
        if constexpr (std::is_same_v<T, Image>) return p.type == QLatin1String("sampler2D");
        if constexpr (std::is_same_v<T, float>) return p.type == QLatin1String("float");
        if constexpr (std::is_same_v<T, int>)
          return p.type == QLatin1String("int") || p.type == QLatin1String("float");
        if constexpr (std::is_same_v<T, QVector2D>) return p.type == QLatin1String("vec2");
        if constexpr (std::is_same_v<T, QVector3D>) return p.type == QLatin1String("vec3");
        if constexpr (std::is_same_v<T, QVector4D>) return p.type == QLatin1String("vec4");
        if constexpr (std::is_same_v<T, std::vector<float>>)
          return p.type == QLatin1String("float[]") && int(value.size()) <= p.arraySize;
        return false;
      },
      argument);
}

}  // namespace

// Checks count and types, then computes the derived values. `derived` may be null, and it is
// written only on success when the kernel has derived uniforms.
bool Kernel::fits(const std::vector<KernelArgument>& arguments,
                  std::vector<KernelArgument>* derived) const {
  if (arguments.size() != parameters_.size()) {
    fail(
        QStringLiteral("takes %1 arguments, got %2").arg(parameters_.size()).arg(arguments.size()));
    return false;
  }
  for (std::size_t i = 0; i < parameters_.size(); ++i) {
    if (!fitsParameter(parameters_[i], arguments[i])) {
      fail(QStringLiteral("argument %1 does not fit %2 %3")
               .arg(i)
               .arg(parameters_[i].type, parameters_[i].name));
      return false;
    }
  }
  if (derived_.empty()) return true;
  std::vector<KernelArgument> values = derivedValues(arguments);
  // derived_ is not empty here, so an empty result can only mean failure.
  if (values.empty()) return false;
  if (derived) *derived = std::move(values);
  return true;
}

std::vector<KernelArgument> Kernel::derivedValues(
    const std::vector<KernelArgument>& arguments) const {
  // Loaded once, so the null test and the call use the same function even if another thread
  // replaces it.
  const Derivation derivation = derivation_.load();
  if (!derivation) {
    fail(QStringLiteral("has derived uniforms but no derivation"));
    return {};
  }
  std::vector<KernelArgument> values = derivation(arguments);
  bool fit = values.size() == derived_.size();
  // Stops at the first mismatch; starting from the size test keeps the index within both vectors.
  for (std::size_t i = 0; fit && i < derived_.size(); ++i)
    fit = fitsParameter(derived_[i], values[i]);
  if (!fit) {
    fail(QStringLiteral("its derivation does not fit its derived uniforms"));
    return {};
  }
  return values;
}

bool Kernel::renderInto(const QRect& viewport, const QPointF& imageOrigin,
                        const std::vector<KernelArgument>& arguments) {
  std::vector<KernelArgument> derived;
  return fits(arguments, &derived) && drawFitted(viewport, imageOrigin, arguments, derived);
}

bool Kernel::drawFitted(const QRect& viewport, const QPointF& imageOrigin,
                        const std::vector<KernelArgument>& arguments,
                        const std::vector<KernelArgument>& derived) {
  gl::GLContext* context = gl::GLContext::current();
  if (!context) {
    fail(QStringLiteral("no GL context on this thread"));
    return false;
  }
  KernelPass pass;
  // The plan is told which texture is being drawn into, and drawing is skipped when planning
  // fails. shared_from_this() needs a kernel owned by a shared_ptr, as fromSource() creates it.
  return pass.plan(shared_from_this(), arguments, context->drawingInto(), &derived) &&
         pass.draw(*context, viewport, imageOrigin);
}

Image Kernel::apply(const QRectF& extent, const std::vector<KernelArgument>& arguments) {
  return apply(Output{extent, extent, EdgeMode::Transparent, gl::TextureFormat::RGBA8}, arguments);
}

// Checks everything it can now and leaves the drawing for later, so bad arguments or a compile
// failure give a null image here rather than at first read.
Image Kernel::apply(const Output& output, const std::vector<KernelArgument>& arguments) {
  gl::GLContext* context = gl::GLContext::current();
  if (!context) {
    fail(QStringLiteral("no GL context on this thread"));
    return {};
  }
  auto fitted = std::make_shared<Fitted>();
  if (!fits(arguments, &fitted->derived) || !KernelPass::compiles(*context, *this)) return {};
  // The texture covers the region widened to whole pixels, while the image keeps the exact extent.
  // A region of 0.5 to 3.5 becomes 4 pixels, 0 to 4. An infinite region gives no pixels and is
  // refused.
  const QRect pixels = Image::pixelBounds(output.region);
  if (pixels.isEmpty()) return {};
  const int largest = gl::TexturePool::shared().maxTextureSize();
  if (pixels.width() > largest || pixels.height() > largest) {
    fail(QStringLiteral("an image of %1 × %2 is too large")
             .arg(pixels.width())
             .arg(pixels.height()));
    return {};
  }
  fitted->arguments = arguments;
  // The callbacks hold the kernel and arguments themselves, since they may run long after this
  // call returns.
  auto self = shared_from_this();
  auto recipe = std::make_shared<Image::Recipe>();
  recipe->make = [self, fitted, output, pixels] {
    gl::TextureHandle texture = self->renderToTexture(output, pixels, *fitted);
    // Releases the input images even if someone still holds the shared arguments. The recipe runs
    // this once, so nothing needs them for a second render.
    fitted->arguments.clear();
    fitted->derived.clear();
    return texture;
  };
  // Leaves the arguments in place, so the image can be drawn again or still be made into a
  // texture.
  recipe->drawInto = [self, fitted](const QRect& viewport, const QPointF& origin) {
    return self->drawFitted(viewport, origin, fitted->arguments, fitted->derived);
  };
  recipe->source = std::make_shared<KernelSource>(KernelSource{self, fitted});
  // Listed separately so the image can watch these textures for writes and tell whether it reads a
  // given one.
  for (const KernelArgument& a : arguments)
    if (const Image* image = std::get_if<Image>(&a)) recipe->inputs.push_back(*image);
  return Image::pending(std::move(recipe), QRectF(pixels), output.extent, output.edge);
}

gl::TextureHandle Kernel::renderToTexture(const Output& output, const QRect& pixels,
                                          const Fitted& fitted) {
  gl::GLContext* context = gl::GLContext::current();
  if (!context) return {};
  KernelPass pass;  // planned first: inputs of their own are made before we bind
  if (!pass.plan(shared_from_this(), fitted.arguments, nullptr, &fitted.derived)) return {};
  gl::TextureHandle texture =
      gl::TexturePool::shared().acquire(pixels.size(), gl::TextureTarget::Texture2D, output.format);
  if (!texture) return {};
  bool drawn = false;
  {
    // Declared first in this scope, so the caller's state comes back after the target has been
    // detached.
    SavedTarget saved(*context);
    gl::RenderTarget& target = context->cached<gl::RenderTarget>(
        QStringLiteral("image.kernelTarget"), [] { return std::make_shared<gl::RenderTarget>(); });
    // The render target is shared through the context's cache, so settings left by an earlier user
    // are reset before binding.
    target.setBlend(gl::GLContext::Blend{});
    target.setViewport(QRect());
    if (target.bind(texture))
      drawn = pass.draw(*context, QRect(QPoint(0, 0), pixels.size()), QPointF(pixels.topLeft()));
    target.detach();
  }
  // A null handle after a failed draw makes the image null and lets the half-drawn texture go.
  return drawn ? texture : gl::TextureHandle();
}

// Gives null for an image that is not pending or has no source, leaving the output parameters
// untouched. The pointers belong to the recipe and their vectors are emptied when it renders, so
// use them before that. The source is stored untyped: whatever sets it must store a KernelSource.
const std::vector<KernelArgument>* Kernel::sourceArguments(
    const Image& image, std::shared_ptr<Kernel>* kernel,
    const std::vector<KernelArgument>** derived) {
  const Image::Recipe* recipe = image.recipe();
  if (!recipe || !recipe->source) return nullptr;
  const auto* source = static_cast<const KernelSource*>(recipe->source.get());
  if (kernel) *kernel = source->kernel;
  if (derived) *derived = &source->fitted->derived;
  return &source->fitted->arguments;
}

}  // namespace image
