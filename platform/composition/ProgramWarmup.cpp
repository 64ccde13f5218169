/*
 * Builds a composition's programs on the GL helper thread and draws each once, so that the render
 * thread can collect them finished. warm() picks the texts still needed, marks them in linking_,
 * records the document in waiting_ and posts a Job. link() builds and draws them, then finish()
 * moves the results to linked_ and lets go of documents with nothing left under way. After that
 * ready() answers true and take() hands the entries to ProgramCache.
 */
#include "platform/composition/ProgramWarmup.h"

#include "platform/composition/CompositionDocument.h"
#include "platform/composition/CompositionGraph.h"
#include "platform/composition/ShaderSource.h"
#include "platform/gl/GLContext.h"
#include "platform/gl/RenderThread.h"

#include <algorithm>

namespace composition {

namespace {

// The helper's target: its size does not matter, its state does. The
// images are not a power of two in size, as a layer's seldom are.
constexpr int kTargetSide = 16;
constexpr int kImageWidth = 3;
constexpr int kImageHeight = 5;

// Two weak pointers belong to one group when neither orders before the other, which compares
// ownership without locking. An ended or empty group matches nothing, not even itself.
bool sameGroup(const std::weak_ptr<void>& a, const std::weak_ptr<void>& b) {
  return !a.expired() && !a.owner_before(b) && !b.owner_before(a);
}

// Leaves the texture bound to the active unit, which drawOnce relies on for its images. Only level
// 0 exists, so the minifying filter must not be a mipmap one or the texture would be incomplete.
GLuint makeTexture(gl::GLFunctions& f, int width, int height) {
  GLuint texture = 0;
  f.glGenTextures(1, &texture);
  f.glBindTexture(GL_TEXTURE_2D, texture);
  f.glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, width, height, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
  f.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
  f.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
  f.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
  f.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
  return texture;
}

}  // namespace

// Programs on their way through the helper. A job dropped unrun (the helper
// stopped) lets go of them, and the render thread compiles them itself.
class ProgramWarmup::Job {
 public:
  Job(ProgramWarmup& owner, std::vector<Program> programs)
      : owner_(owner), programs_(std::move(programs)) {}
  // Reporting the texts without results takes them out of linking_; otherwise documents waiting
  // for them would never become ready.
  ~Job() {
    if (!finished_) owner_.finish(texts(), {});
  }
  const std::vector<Program>& programs() const { return programs_; }
  std::vector<QByteArray> texts() const {
    std::vector<QByteArray> texts;
    for (const Program& program : programs_) texts.push_back(program.text);
    return texts;
  }
  void markFinished() { finished_ = true; }

 private:
  ProgramWarmup& owner_;
  std::vector<Program> programs_;
  bool finished_ = false;
};

ProgramWarmup& ProgramWarmup::shared() {
  // Never destroyed: programs it may still hold would go after the GL.
  static ProgramWarmup* warmup = new ProgramWarmup;
  return *warmup;
}

std::vector<ProgramWarmup::Program> ProgramWarmup::programsOf(const CompositionDocument& document) {
  std::vector<Program> programs;
  for (const CompositionGraph::Node& node : document.graph().nodes) {
    if (node.kind != CompositionGraph::NodeKind::Shader) continue;
    // Must be the same bytes the render thread asks ProgramCache for, since the text is the key on
    // both sides.
    Program program{ShaderSource::programTextOf(node.fragmentSource), {}};
    for (const auto& port : node.inputs)
      if (port.type == PortType::Image) program.images.push_back(port.name.toUtf8());
    programs.push_back(std::move(program));
  }
  if (!programs.empty()) programs.push_back({ShaderSource::imageProgramText(), {"image"}});
  return programs;
}

// A text is wanted again once the share group that had it has ended, as its program went with that
// group.
bool ProgramWarmup::wanted(const QByteArray& text) const {
  if (linking_.contains(text) || linked_.contains(text)) return false;
  const auto it = withRenderThread_.constFind(text);
  return it == withRenderThread_.constEnd() || it->expired();
}

void ProgramWarmup::forgetEndedGroups(Dropped& dropped) {
  for (auto it = linked_.begin(); it != linked_.end();) {
    if (!it->group.expired()) {
      ++it;
      continue;
    }
    // Only moved aside here; the caller's list frees it after the mutex is released.
    dropped.push_back(std::move(it->entry));
    it = linked_.erase(it);
  }
  for (auto it = withRenderThread_.begin(); it != withRenderThread_.end();)
    it = it->expired() ? withRenderThread_.erase(it) : std::next(it);
}

void ProgramWarmup::warm(std::shared_ptr<const CompositionDocument> document) {
  if (!document) return;
  const std::vector<Program> programs = programsOf(*document);
  std::vector<Program> toLink;
  Dropped dropped;  // let go after the mutex
  {
    std::lock_guard<std::mutex> lock(mutex_);
    forgetEndedGroups(dropped);
    // Keyed by address: a second warm() of a document still under way changes nothing.
    if (waiting_.contains(document.get())) return;
    Waiting waiting{document, {}};
    for (const Program& program : programs) {
      // Another document's job already has this text, so wait for it without linking it twice.
      if (linking_.contains(program.text)) {
        waiting.texts.push_back(program.text);
      } else if (wanted(program.text)) {
        waiting.texts.push_back(program.text);
        toLink.push_back(program);
      }
    }
    if (waiting.texts.empty()) return;
    // Marked before the job is posted, so a warm() on another thread in between sees these texts
    // as taken.
    for (const QByteArray& text : waiting.texts) linking_.insert(text);
    waiting_.insert(document.get(), std::move(waiting));
  }
  // A document waiting only for programs already on their way needs no job.
  if (toLink.empty()) return;
  // Posted with the mutex released: a job dropped at once runs its destructor, whose finish()
  // locks the same mutex.
  auto job = std::make_shared<Job>(*this, std::move(toLink));
  gl::RenderThread::instance().postToHelper([this, job] { link(*job); });
}

// A document never warmed, or one with nothing to link, has no waiting_ entry and counts as ready.
bool ProgramWarmup::ready(const CompositionDocument& document) {
  std::unique_lock<std::mutex> lock(mutex_, std::try_to_lock);
  return lock.owns_lock() && !waiting_.contains(&document);
}

std::shared_ptr<ProgramCache::Entry> ProgramWarmup::take(const QByteArray& programText,
                                                         const std::weak_ptr<void>& group) {
  Linked linked;
  {
    std::unique_lock<std::mutex> lock(mutex_, std::try_to_lock);
    // Null makes ProgramCache compile the text itself rather than wait for the lock.
    if (!lock.owns_lock()) return nullptr;
    auto it = linked_.find(programText);
    if (it == linked_.end()) return nullptr;
    // Moved out so that an entry of another group is destroyed after the lock is gone.
    linked = std::move(it.value());
    linked_.erase(it);
    if (sameGroup(linked.group, group)) withRenderThread_.insert(programText, group);
  }
  // One of an earlier share group goes here, on the render thread.
  return sameGroup(linked.group, group) ? linked.entry : nullptr;
}

// With the mutex busy the note is dropped; the cost is that a later warm() may link the text once
// more.
void ProgramWarmup::noteCompiled(const QByteArray& programText, const std::weak_ptr<void>& group) {
  std::unique_lock<std::mutex> lock(mutex_, std::try_to_lock);
  if (lock.owns_lock()) withRenderThread_.insert(programText, group);
}

void ProgramWarmup::link(Job& job) {
  gl::GLContext* context = gl::GLContext::current();
  std::vector<std::pair<QByteArray, Linked>> linked;
  for (const Program& program : job.programs()) {
    auto entry = std::make_shared<ProgramCache::Entry>();
    entry->program.build(*context, ShaderSource::vertexSource(), program.text, &entry->error);
    if (entry->program.isValid()) drawOnce(*entry, program);
    // A program that failed to build is handed over too, with its error, so the render thread does
    // not compile it again.
    linked.emplace_back(program.text, Linked{std::move(entry), context->shareGroupLifetime()});
  }
  // Everything made here is complete before the render thread uses it.
  context->functions().glFinish();
  // Set before finish(), or the destructor would report the same texts a second time.
  job.markFinished();
  finish(job.texts(), std::move(linked));
}

void ProgramWarmup::drawOnce(ProgramCache::Entry& entry, const Program& program) {
  gl::GLContext& context = *gl::GLContext::current();
  gl::GLFunctions& f = context.functions();
  const GLuint target = makeTexture(f, kTargetSide, kTargetSide);
  GLuint framebuffer = 0;
  f.glGenFramebuffers(1, &framebuffer);
  f.glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
  f.glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, target, 0);
  f.glViewport(0, 0, kTargetSide, kTargetSide);
  f.glEnable(GL_BLEND);
  f.glBlendFuncSeparate(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
  // Has to come before the loop, as glUniform1i writes to the program in use.
  f.glUseProgram(entry.program.name());
  std::vector<GLuint> images;
  for (const QByteArray& name : program.images) {
    const int unit = int(images.size());
    // The unit is selected first, so makeTexture binds the image there: with two images, the first
    // lands on unit 0 and the second on unit 1.
    f.glActiveTexture(GLenum(GL_TEXTURE0 + unit));
    images.push_back(makeTexture(f, kImageWidth, kImageHeight));
    f.glUniform1i(entry.program.uniform(name.constData()), unit);
  }
  // The vertex stage works from gl_VertexID and reads no attributes, but a core profile still
  // needs a vertex array bound to draw.
  f.glBindVertexArray(context.emptyVertexArray());
  f.glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
  f.glBindVertexArray(0);
  f.glUseProgram(0);
  f.glActiveTexture(GL_TEXTURE0);
  f.glDisable(GL_BLEND);
  f.glBindFramebuffer(GL_FRAMEBUFFER, 0);
  f.glDeleteFramebuffers(1, &framebuffer);
  if (!images.empty()) f.glDeleteTextures(GLsizei(images.size()), images.data());
  f.glDeleteTextures(1, &target);
  // The calls above went straight to the GL, so whatever state the context remembers may no longer
  // hold.
  context.invalidateStateCache();
}

void ProgramWarmup::finish(const std::vector<QByteArray>& texts,
                           std::vector<std::pair<QByteArray, Linked>> linked) {
  // Declared before the lock so that it is destroyed after it: the last reference to a document
  // may go here.
  Dropped dropped;
  std::lock_guard<std::mutex> lock(mutex_);
  // Results go in before the marks come off, under one lock, so wanted() never finds a finished
  // text in neither list.
  for (auto& [text, made] : linked) linked_.insert(text, std::move(made));
  for (const QByteArray& text : texts) linking_.remove(text);
  for (auto it = waiting_.begin(); it != waiting_.end();) {
    const auto& own = it->texts;
    // A document with texts A and B stays while either is in linking_, even when the two came from
    // different jobs.
    if (std::any_of(own.begin(), own.end(),
                    [this](const QByteArray& text) { return linking_.contains(text); })) {
      ++it;
      continue;
    }
    dropped.push_back(std::move(it->document));
    it = waiting_.erase(it);
  }
}

}  // namespace composition
