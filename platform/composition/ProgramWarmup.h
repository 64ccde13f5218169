#pragma once

#include "platform/composition/ProgramCache.h"

#include <QByteArray>
#include <QHash>
#include <QSet>

#include <memory>
#include <mutex>
#include <vector>

namespace composition {

class CompositionDocument;

// Links a composition's shader programs ahead of its first frame, on the GL
// helper thread (gl::RenderThread::postToHelper), and draws each once into
// a small target in the state a layer draws it in (source-over blending
// into RGBA8, images on their units): where the GL draws on the CPU, that
// first draw is when the driver compiles the program's code, which would
// otherwise hold up the frame for a large part of a second.
//
// The render thread never waits for it: `ready` answers false while a
// document's programs are with the helper, and an owner that chooses to
// wait draws the document at a later frame (one that does not compiles on
// the render thread as before). A program the helper linked is taken over
// by the share group's ProgramCache with its compiler log, so one that does
// not compile is reported as it would be when compiled on the render
// thread. Without a helper thread (the render thread stopped) nothing is
// handed over.
//
// One mutex guards the lists, held briefly; the render thread only tries it
// (a busy mutex counts as not ready for that frame), and nothing is freed
// under it.
class ProgramWarmup {
 public:
  static ProgramWarmup& shared();

  // Any thread: hands the programs of `document` that the render thread
  // has not got yet to the helper thread.
  void warm(std::shared_ptr<const CompositionDocument> document);
  // Render thread: false while programs of `document` are with the helper.
  bool ready(const CompositionDocument& document);
  // Render thread: the program linked ahead for `programText` in the share
  // group `group` (gl::GLContext::shareGroupLifetime), taken out; null when
  // there is none (or the mutex is busy).
  std::shared_ptr<ProgramCache::Entry> take(const QByteArray& programText,
                                            const std::weak_ptr<void>& group);
  // Render thread: `programText` was compiled for `group` by the render
  // thread itself, so it is not linked ahead again.
  void noteCompiled(const QByteArray& programText, const std::weak_ptr<void>& group);

  // The programs of `document`: each shader node's text, then the image
  // program's, each with the names of its image uniforms in the order of
  // their texture units.
  struct Program {
    QByteArray text;
    std::vector<QByteArray> images;
  };
  static std::vector<Program> programsOf(const CompositionDocument& document);

 private:
  struct Linked {
    std::shared_ptr<ProgramCache::Entry> entry;
    std::weak_ptr<void> group;
  };
  // A document whose programs are (partly) with the helper, held so that
  // its address is not reused meanwhile.
  struct Waiting {
    std::shared_ptr<const CompositionDocument> document;
    std::vector<QByteArray> texts;
  };
  class Job;
  using Dropped = std::vector<std::shared_ptr<const void>>;

  ProgramWarmup() = default;
  bool wanted(const QByteArray& text) const;  // mutex held
  void forgetEndedGroups(Dropped& dropped);   // mutex held
  // Helper thread.
  void link(Job& job);
  static void drawOnce(ProgramCache::Entry& entry, const Program& program);
  // Any thread: the helper is done with `texts` (`linked`: what it made).
  void finish(const std::vector<QByteArray>& texts,
              std::vector<std::pair<QByteArray, Linked>> linked);

  std::mutex mutex_;
  QHash<const CompositionDocument*, Waiting> waiting_;
  QSet<QByteArray> linking_;  // with the helper
  QHash<QByteArray, Linked> linked_;
  QHash<QByteArray, std::weak_ptr<void>> withRenderThread_;  // in a ProgramCache
};

}  // namespace composition
