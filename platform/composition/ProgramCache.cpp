/*
 * Finds or makes the shader program for a fragment text, one cache per share group, preferring one
 * that ProgramWarmup linked ahead over building it here.
 */
#include "platform/composition/ProgramCache.h"

#include "platform/composition/ProgramWarmup.h"
#include "platform/composition/ShaderSource.h"

namespace composition {

struct ProgramCacheFactory {
  static std::shared_ptr<ProgramCache> make(gl::GLContext& context) {
    return std::shared_ptr<ProgramCache>(new ProgramCache(context));
  }
};

ProgramCache* ProgramCache::forCurrentContext() {
  gl::GLContext* current = gl::GLContext::current();
  if (!current) return nullptr;
  // Stored on the share root, so contexts of one group reach the same entries.
  gl::GLContext& root = *current->shareRoot();
  return &root.cached<ProgramCache>(QStringLiteral("composition.programs"),
                                    [&root] { return ProgramCacheFactory::make(root); });
}

std::shared_ptr<ProgramCache::Entry> ProgramCache::program(const QByteArray& fragmentSource) {
  // Held by reference and filled in place: nothing before the return may insert into entries_, as
  // a rehash would leave it dangling.
  std::shared_ptr<Entry>& entry = entries_[fragmentSource];
  if (!entry) entry = ProgramWarmup::shared().take(fragmentSource, context_.shareGroupLifetime());
  if (!entry) {
    entry = std::make_shared<Entry>();
    entry->program.build(context_, ShaderSource::vertexSource(), fragmentSource, &entry->error);
    ProgramWarmup::shared().noteCompiled(fragmentSource, context_.shareGroupLifetime());
  }
  return entry;
}

}  // namespace composition
