/*
 * Plays a composition's graph: values set from outside are kept per node input, and a render
 * evaluates the needed nodes in index order, then draws the rendered node into the caller's
 * target. Building comes first: it compiles the programs, fills in the default values and marks
 * which nodes are needed. During a frame each node gathers its inputs from the outputs of earlier
 * nodes or from its own kept values, and leaves its results in its node state for later nodes and
 * for the output getters. The getters return nothing until a render has run. Rendering needs a
 * current GL context and puts the caller's framebuffer, viewport and blending back.
 */
#include "platform/composition/GraphRenderer.h"

#include "platform/composition/CompositionDocument.h"
#include "platform/composition/CompositionFormat.h"
#include "platform/composition/ShaderSource.h"
#include "platform/composition/TextImage.h"
#include "platform/foundation/Log.h"
#include "platform/gl/TexturePool.h"
#include "platform/image/ImageContext.h"

#include <cmath>

namespace composition {

namespace {

using Kind = CompositionGraph::NodeKind;

// Binds `texture` to unit `unit` for sampler `uniform` and sets its helper.
void bindImage(gl::GLFunctions& f, GLint uniform, GLint rows, int unit,
               const gl::TextureHandle& texture) {
  // Unit 0 is `GL_TEXTURE0`, unit 1 the next constant, and so on; the sampler itself is given the
  // plain unit number.
  f.glActiveTexture(GLenum(GL_TEXTURE0 + unit));
  f.glBindTexture(GL_TEXTURE_2D, texture ? texture.name() : 0);
  f.glUniform1i(uniform, unit);
  // The helper reads as offset, factor and a third number that is 0 only when no texture is bound.
  // For a flipped texture y = 1 gives 1 - 1 = 0, and y = 0 gives row coordinate 1.
  if (!texture)
    f.glUniform3f(rows, 0, 0, 0);
  else if (texture.isFlipped())  // first row at the top: p.y = 1 reads row 0
    f.glUniform3f(rows, 1, -1, 1);
  else
    f.glUniform3f(rows, 0, 1, 1);
}

QHash<QString, int> numbersOf(const QStringList& keys) {
  QHash<QString, int> numbers;
  numbers.reserve(keys.size());
  // `insert` replaces an earlier entry, so walking backwards leaves the lowest position. For the
  // keys a, b, a it stores a as 2, b as 1, then a as 0.
  for (int i = int(keys.size()) - 1; i >= 0; --i) numbers.insert(keys[i], i);  // the first wins
  return numbers;
}

// Sends one plain value to the program in use. A value that doesn't hold the port's own type sends
// nothing, which is why inputs are converted with `PortValue::as` before they get here.
void setUniform(gl::GLFunctions& f, GLint location, PortType type, const PortValue& value) {
  // A negative location means that the linked program has no such active uniform, as when the
  // shader never uses the port.
  if (location < 0) return;
  switch (type) {
    case PortType::Number:
      if (const double* d = value.get<double>()) f.glUniform1f(location, float(*d));
      break;
    case PortType::Boolean:
      if (const bool* b = value.get<bool>()) f.glUniform1i(location, *b ? 1 : 0);
      break;
    case PortType::Index:
      if (const auto* i = value.get<PortValue::Index>()) f.glUniform1i(location, i->value);
      break;
    case PortType::Structure:
      if (const QPointF* p = value.get<QPointF>())
        f.glUniform2f(location, float(p->x()), float(p->y()));
      break;
    case PortType::Color:
      if (const QColor* c = value.get<QColor>())
        f.glUniform4f(location, c->redF(), c->greenF(), c->blueF(), c->alphaF());
      break;
    // Strings have no uniform form, and images are bound to texture units by `bindImage`.
    case PortType::String:
    case PortType::Image:
      break;
  }
}

}  // namespace

// `graph_` refers into the document, so `document_` must be held for as long as the renderer
// lives. Members are initialised in the order of their declaration: the document has to come
// before the graph, and the key lists before the number tables made from them.
GraphRenderer::GraphRenderer(std::shared_ptr<const CompositionDocument> document)
    : document_(std::move(document)),
      graph_(document_->graph()),
      inputKeys_(document_->inputKeys()),
      outputKeys_(document_->outputKeys()),
      inputNumbers_(numbersOf(inputKeys_)),
      outputNumbers_(numbersOf(outputKeys_)) {}

GraphRenderer::~GraphRenderer() = default;

// The constructor alone leaves a renderer without node states, so a caller gets one only after
// `build` succeeds.
std::shared_ptr<GraphRenderer> GraphRenderer::make(
    std::shared_ptr<const CompositionDocument> document, QString* error) {
  std::shared_ptr<GraphRenderer> renderer(new GraphRenderer(std::move(document)));
  if (!renderer->build(error)) return nullptr;
  return renderer;
}

// Fills `nodes_` and `frameInputs_` so that both share the graph's node indices. On failure it
// sets `error` and returns early, leaving the renderer half built for `make` to drop.
bool GraphRenderer::build(QString* error) {
  ProgramCache* cache = ProgramCache::forCurrentContext();
  if (!cache) {
    *error = QStringLiteral("no GL context is current");
    return false;
  }
  nodes_.resize(graph_.nodes.size());
  frameInputs_.resize(graph_.nodes.size());
  for (size_t n = 0; n < graph_.nodes.size(); ++n) {
    const CompositionGraph::Node& node = graph_.nodes[n];
    NodeState& state = nodes_[n];
    // A default that can't become the port's type leaves an empty value, so `values` still has one
    // entry per input.
    for (const auto& port : node.inputs)
      state.values.push_back(
          PortValue::fromVariant(port.defaultValue).as(port.type).value_or(PortValue()));
    state.outputs.resize(node.outputs.size());
    state.uploaded.resize(node.inputs.size());
    // Other kinds have no program, and their `uniforms` and `rows` stay empty; only shader nodes
    // may index them.
    if (node.kind != Kind::Shader) continue;
    state.program = cache->program(ShaderSource::programTextOf(node.fragmentSource));
    if (!state.program->program.isValid()) {
      *error = QStringLiteral("shader %1 does not compile: %2")
                   .arg(node.path, state.program->error.trimmed());
      return false;
    }
    gl::ShaderProgram& program = state.program->program;
    state.time = program.uniform(kTimeUniform);
    // Locations are looked up once and pushed for every input, image or not, so that index i means
    // the same port here as in `node.inputs`.
    for (const auto& port : node.inputs) {
      state.uniforms.push_back(program.uniform(port.name.toUtf8().constData()));
      state.rows.push_back(program.uniform(ShaderSource::rowsUniform(port.name).constData()));
    }
  }
  // A published input's own default replaces the one its node's port was given above, so this loop
  // must come second. The document's inputs and the graph's run in parallel.
  for (size_t i = 0; i < graph_.inputs.size(); ++i) {
    const auto& endpoint = graph_.inputs[i];
    const auto& port = graph_.nodes[endpoint.node].inputs[endpoint.port];
    nodes_[endpoint.node].values[endpoint.port] =
        PortValue::fromVariant(document_->inputs()[i].defaultValue)
            .as(port.type)
            .value_or(PortValue());
  }
  blit_ = cache->program(ShaderSource::imageProgramText());
  if (!blit_->program.isValid()) {
    *error = QStringLiteral("the image program does not compile: %1").arg(blit_->error);
    return false;
  }
  blitRows_ = blit_->program.uniform("image_rows");
  markNeeded();
  return true;
}

// Decides what a frame has to evaluate. With node 0 read by 1 and 1 read by the rendered shader 2,
// node 2 marks 1 and then 1 marks 0. The shaders among 0 and 1 get textures, while 2 draws
// directly unless an output or another node also reads it.
void GraphRenderer::markNeeded() {
  const auto readsImage = [&](int node) {
    NodeState& state = nodes_[node];
    state.needed = true;
    if (graph_.nodes[node].kind == Kind::Shader) state.drawsToTexture = true;
  };
  for (const auto& endpoint : graph_.outputs) readsImage(endpoint.node);
  // Only `needed` is set here: being the rendered node is no reason to draw into a texture first.
  if (graph_.rendered.node >= 0) nodes_[graph_.rendered.node].needed = true;
  // Readers come after what they read: walk back from the end.
  for (int n = int(graph_.nodes.size()) - 1; n >= 0; --n) {
    if (!nodes_[n].needed) continue;
    for (const auto& source : graph_.nodes[n].sources)
      if (source.node >= 0) readsImage(source.node);
  }
}

std::optional<PortType> GraphRenderer::inputType(const QString& key) const {
  const int number = inputPort(key);
  if (number < 0) return std::nullopt;
  return document_->inputs()[number].type;
}

std::optional<PortType> GraphRenderer::outputType(const QString& key) const {
  const int number = outputPort(key);
  if (number < 0) return std::nullopt;
  return document_->outputs()[number].type;
}

bool GraphRenderer::setValue(const QString& key, const PortValue& value) {
  const int number = inputPort(key);
  if (number < 0) {
    Log::limited(
        QStringLiteral("composition.setValue.key"),
        QStringLiteral("\t\terr: composition %1 has no input %2").arg(document_->path(), key));
    return false;
  }
  return setInput(number, value);
}

bool GraphRenderer::setValue(int port, const PortValue& value) {
  if (!acceptsInputPort(port, int(graph_.inputs.size()), document_->path())) return false;
  return setInput(port, value);
}

// Converts before storing, so a refused value leaves the previous one in place. A Number port
// given true keeps 1.0. `number` must already be a valid position; both `setValue` overloads check
// it.
bool GraphRenderer::setInput(int number, const PortValue& value) {
  const auto& endpoint = graph_.inputs[number];
  const auto& port = graph_.nodes[endpoint.node].inputs[endpoint.port];
  std::optional<PortValue> taken = value.as(port.type);
  if (!taken) {
    Log::limited(QStringLiteral("composition.setValue.type"),
                 QStringLiteral("\t\terr: composition %1 ignored a value of the wrong type for "
                                "%2 (a %3)")
                     .arg(document_->path(), inputKeys_[number], portClassName(port.type)));
    return false;
  }
  nodes_[endpoint.node].values[endpoint.port] = std::move(*taken);
  return true;
}

// CPU images, image files and rendered text all pass through here, so the counter covers all
// three.
gl::TextureHandle GraphRenderer::upload(const QImage& image) {
  ++uploadCount_;
  return uploader_.upload(image);
}

// Turns an image input's kept value into a texture and writes it back, so later frames take the
// first branch until a new value is set.
gl::TextureHandle GraphRenderer::prepareImage(int node, int input, QSize size) {
  PortValue& value = nodes_[node].values[input];
  if (const auto* texture = value.get<gl::TextureHandle>()) return *texture;
  if (const QImage* cpu = value.get<QImage>()) {
    // The last upload is remembered apart from the value, because setting the same image again
    // overwrites the texture kept there. A matching cache key then brings the old texture back.
    auto& [key, texture] = nodes_[node].uploaded[input];
    if (!texture || key != cpu->cacheKey()) {
      key = cpu->cacheKey();
      texture = upload(*cpu);
    }
    // `cpu` points into `value`, so this assignment must come after its last use; the same holds
    // for `filtered` below.
    value = PortValue::texture(texture);
    return texture;
  }
  if (const image::Image* filtered = value.get<image::Image>()) {
    gl::TextureHandle texture;
    // A null filter image becomes an empty handle, which is later bound as no texture.
    if (filtered->isNull()) {
      texture = {};
    } else if (!filtered->isInfinite() && filtered->region() == filtered->extent() &&
               filtered->extent().topLeft() == QPointF(0, 0) && !filtered->isPending()) {
      texture = filtered->texture().withFlipped(!filtered->rowsBottomUp());
    } else {
      // The texture can be used as it is only when the image is finite, starts at the origin,
      // fills its whole extent and isn't pending. Otherwise a copy is made, and an infinite image,
      // having no extent to copy, is cut to the render size from (0, 0).
      const QRectF bounds =
          filtered->isInfinite() ? QRectF(QPointF(0, 0), QSizeF(size)) : filtered->extent();
      const image::Image copy = image::ImageContext::copy(*filtered, bounds);
      texture = copy.texture().withFlipped(!copy.rowsBottomUp());
    }
    value = PortValue::texture(texture);
    return texture;
  }
  return {};
}

// Fills one value per input for this frame. A connection wins over the port's own kept value, and
// a source's output is already up to date because sources come earlier in the graph.
void GraphRenderer::gatherInputs(int n, QSize size, std::vector<PortValue>& inputs) {
  const CompositionGraph::Node& node = graph_.nodes[n];
  NodeState& state = nodes_[n];
  inputs.resize(node.inputs.size());
  for (size_t i = 0; i < node.inputs.size(); ++i) {
    const auto& source = node.sources[i];
    if (source.node >= 0) {
      inputs[i] =
          nodes_[source.node].outputs[source.port].as(node.inputs[i].type).value_or(PortValue());
    } else {
      // This rewrites `state.values[i]` in place, so it has to run before the value is copied.
      if (node.inputs[i].type == PortType::Image) prepareImage(n, int(i), size);
      inputs[i] = state.values[i];
    }
  }
}

void GraphRenderer::evaluate(int n, double time, QSize size) {
  const CompositionGraph::Node& node = graph_.nodes[n];
  NodeState& state = nodes_[n];
  std::vector<PortValue>& inputs = frameInputs_[n];
  gatherInputs(n, size, inputs);
  switch (node.kind) {
    case Kind::Splitter:
    case Kind::Value:
      state.outputs[0] = inputs[0];
      break;
    case Kind::ImageFile:
      // The file's image doesn't change, so its texture from the first evaluation is kept for
      // later frames.
      if (!state.outputs[0].get<gl::TextureHandle>())
        state.outputs[0] = PortValue::texture(upload(node.image));
      break;
    case Kind::Text:
      state.outputs[0] = PortValue::texture(textTexture(n, inputs, size));
      break;
    case Kind::Shader:
      // A shader that nothing reads as an image stops here with its inputs gathered;
      // `drawRendered` draws it afterwards from `frameInputs_`.
      if (state.drawsToTexture)
        state.outputs[0] = PortValue::texture(shaderTexture(n, inputs, time, size));
      break;
  }
}

// Expects the text, font family, point size and colour in that order; a missing size becomes 24
// and a missing colour white. The texture is made again when the identity changes or when there is
// no usable texture yet.
gl::TextureHandle GraphRenderer::textTexture(int n, const std::vector<PortValue>& inputs,
                                             QSize size) {
  NodeState& state = nodes_[n];
  const QString* string = inputs[0].get<QString>();
  const QString* family = inputs[1].get<QString>();
  const double* points = inputs[2].get<double>();
  const QColor* colour = inputs[3].get<QColor>();
  const TextImage text{string ? *string : QString(), family ? *family : QString(),
                       points ? *points : 24.0, colour ? *colour : QColor(Qt::white), size};
  const QString key = text.identity();
  const auto* current = state.outputs[0].get<gl::TextureHandle>();
  if (current && *current && key == state.shownText) return *current;
  state.shownText = key;
  return upload(text.render());
}

// Draws into whatever target is bound, so both callers set that up first. The program must be in
// use before its uniforms are set.
bool GraphRenderer::drawShader(int n, const std::vector<PortValue>& inputs, double time) {
  gl::GLContext* context = gl::GLContext::current();
  NodeState& state = nodes_[n];
  const CompositionGraph::Node& node = graph_.nodes[n];
  gl::GLFunctions& f = context->functions();
  f.glUseProgram(state.program->program.name());
  if (state.time >= 0) f.glUniform1f(state.time, float(time));
  // Units count image inputs only: for a number followed by two images, inputs 1 and 2 take units
  // 0 and 1.
  int unit = 0;
  for (size_t i = 0; i < node.inputs.size(); ++i) {
    if (node.inputs[i].type != PortType::Image) {
      setUniform(f, state.uniforms[i], node.inputs[i].type, inputs[i]);
      continue;
    }
    gl::TextureHandle texture;
    if (const auto* t = inputs[i].get<gl::TextureHandle>()) texture = *t;
    // GL leaves sampling a texture while drawing into it undefined, so such an input is bound as
    // no image and the draw goes on.
    if (texture && texture.storage() == context->drawingInto()) {
      Log::limited(QStringLiteral("composition.feedback"),
                   QStringLiteral("\t\terr: composition %1 reads the texture it draws into")
                       .arg(document_->path()));
      texture = {};
    }
    bindImage(f, state.uniforms[i], state.rows[i], unit++, texture);
  }
  context->noteWriting();
  // A core profile draws only with a vertex array bound, even when no attributes are read.
  f.glBindVertexArray(context->emptyVertexArray());
  f.glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
  // Leaves unit 0 active, whichever unit the last image used.
  f.glActiveTexture(GL_TEXTURE0);
  return true;
}

// A node with a size of its own keeps it whatever the target: a 256 by 256 node stays so in a 1920
// by 1080 render. If no texture can be had or bound, readers get an empty handle.
gl::TextureHandle GraphRenderer::shaderTexture(int n, const std::vector<PortValue>& inputs,
                                               double time, QSize size) {
  const QSize own = graph_.nodes[n].size.isEmpty() ? size : graph_.nodes[n].size;
  gl::TextureHandle texture = gl::TexturePool::shared().acquire(own);
  if (!texture || !target_.bind(texture)) return {};
  drawShader(n, inputs, time);
  target_.detach();
  return texture;
}

bool GraphRenderer::renderAtTime(double seconds, Compositing compositing) {
  gl::GLContext* context = gl::GLContext::current();
  if (!context) {
    Log::limited(QStringLiteral("composition.render.context"),
                 QStringLiteral("\t\terr: composition rendered without a GL context"));
    return false;
  }
  const double time = std::isfinite(seconds) ? seconds : 0.0;
  // Taken before any node runs, because drawing intermediate images binds other targets.
  const GLuint framebuffer = context->boundFramebuffer();
  const gl::Texture* drawingInto = context->drawingInto();
  const QRect viewport = context->viewport();
  const gl::GLContext::Blend blend = context->blend();
  // An empty viewport still gives the nodes a size of at least one pixel each way.
  const QSize size = viewport.size().isEmpty() ? QSize(1, 1) : viewport.size();
  for (int n = 0; n < int(graph_.nodes.size()); ++n)
    if (nodes_[n].needed) evaluate(n, time, size);
  // Shader nodes may have left their own target bound, and the final image belongs in the
  // caller's.
  context->bindFramebuffer(framebuffer, drawingInto);
  context->setViewport(viewport);
  const bool drawn = drawRendered(time, compositing);
  // Programs, blending and textures were set by direct GL calls, so what the context has cached is
  // dropped before the caller's state is put back.
  context->invalidateStateCache();
  context->bindFramebuffer(framebuffer, drawingInto);
  context->setViewport(viewport);
  context->setBlend(blend);
  // Set even when the final draw failed, since the nodes have been evaluated and their outputs can
  // be read.
  rendered_ = true;
  return drawn;
}

bool GraphRenderer::drawRendered(double time, Compositing compositing) {
  const auto& endpoint = graph_.rendered;
  if (endpoint.node < 0) return true;  // a composition of outputs only
  gl::GLContext* context = gl::GLContext::current();
  gl::GLFunctions& f = context->functions();
  if (compositing == Compositing::Over) {
    f.glEnable(GL_BLEND);
    // Colour is weighted by its alpha, but alpha itself by one. Red at alpha 0.5 over opaque blue
    // gives (0.5, 0, 0.5) with alpha 0.5 + 1 × 0.5 = 1, so an opaque target stays opaque.
    f.glBlendFuncSeparate(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
  } else {
    f.glDisable(GL_BLEND);
  }
  const NodeState& state = nodes_[endpoint.node];
  // This node has made no texture, so its program runs now, with the inputs `evaluate` gathered
  // this frame.
  if (graph_.nodes[endpoint.node].kind == Kind::Shader && !state.drawsToTexture)
    return drawShader(endpoint.node, frameInputs_[endpoint.node], time);
  const auto* texture = state.outputs[endpoint.port].get<gl::TextureHandle>();
  if (!texture || !*texture) {
    Log::limited(QStringLiteral("composition.render.image"),
                 QStringLiteral("\t\terr: composition %1 made no image").arg(document_->path()));
    return false;
  }
  f.glUseProgram(blit_->program.name());
  bindImage(f, blit_->program.uniform("image"), blitRows_, 0, *texture);
  context->noteWriting();
  f.glBindVertexArray(context->emptyVertexArray());
  f.glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
  return true;
}

QVariant GraphRenderer::valueForOutputKey(const QString& key) const {
  // An unknown key arrives as port -1 and fails the range check there.
  return valueForOutput(outputPort(key));
}

QVariant GraphRenderer::valueForOutput(int port) const {
  if (!portInRange(port, int(graph_.outputs.size())) || !rendered_) return {};
  const auto& endpoint = graph_.outputs[port];
  // Image outputs come back as an invalid variant; `imageForOutputKey` is the way to read them.
  return nodes_[endpoint.node].outputs[endpoint.port].toVariant();
}

gl::TextureHandle GraphRenderer::imageForOutputKey(const QString& key) const {
  const int number = outputPort(key);
  if (number < 0 || !rendered_) return {};
  const auto& endpoint = graph_.outputs[number];
  const auto* texture = nodes_[endpoint.node].outputs[endpoint.port].get<gl::TextureHandle>();
  return texture ? *texture : gl::TextureHandle();
}

}  // namespace composition
