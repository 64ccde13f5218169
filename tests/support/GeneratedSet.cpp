/*
 * Makes a saved project of generated clips by driving the application's own controller. `write`
 * first puts the clip files on disk, then imports them page by page, starts the first ones on new
 * layers, takes a preset, saves and empties the program. Import and triggering can finish on later
 * turns of the main loop, so these steps wait by running that loop. Each step needs the one before
 * it to have landed, since the preset must see the layers with their clips. The first failure ends
 * the work with a reason in `error`.
 */
#include "tests/support/GeneratedSet.h"

#include "app/compositor/Compositor.h"
#include "app/compositor/Layer.h"
#include "app/compositor/VidSourceObject.h"
#include "app/shell/AppController.h"
#include "app/shell/PresetManager.h"
#include "app/shell/PresetRecords.h"
#include "framework/media/MovieProps.h"
#include "framework/media/QKFile.h"
#include "framework/media/QKFileLoader.h"
#include "framework/media/QKMovieTextureContext.h"
#include "framework/media/QKPage.h"
#include "framework/media/QKPageController.h"
#include "framework/media/QKQTFile.h"
#include "framework/media/QKQTMovie.h"
#include "platform/movie/Movie.h"
#include "platform/movie/MovieClock.h"
#include "platform/foundation/MainThread.h"
#include "platform/foundation/UserDefaults.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <unistd.h>

namespace {

bool fail(QString* error, const QString& reason) {
  if (error) *error = reason;
  return false;
}

// A hard link fails where the file system has none or the two paths lie on different ones; the
// caller then copies.
bool copyAsLink(const QString& from, const QString& to) {
  return ::link(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()) == 0;
}

bool writeClips(const QString& media, const GeneratedSetSpec& spec, const QStringList& paths,
                QString* error) {
  if (!QDir().mkpath(media)) return fail(error, QStringLiteral("cannot make ") + media);
  // At least one and at most all the paths: with 4 distinct of 100, clips 0 to 3 are written and
  // clip 6 is taken from clip 2.
  const int distinct = std::max(1, std::min(spec.distinctClips, int(paths.size())));
  for (int i = 0; i < paths.size(); ++i) {
    // Files already there are kept as they are, so a second run in the same folder skips the slow
    // part; a changed clip spec needs a fresh folder.
    if (QFileInfo::exists(paths[i])) continue;
    if (i < distinct) {
      TestClipSpec clip = spec.clip;
      // Gives 96, 112, 128 and 144 in turn; from the fifth distinct clip on the tints repeat.
      clip.chromaU = 96 + 16 * (i % 4);  // each distinct clip its own tint
      const QString written = TestClip::write(paths[i], clip);
      if (!written.isEmpty()) return fail(error, written);
    } else if (!(spec.linkCopies && copyAsLink(paths[i % distinct], paths[i])) &&
               !QFile::copy(paths[i % distinct], paths[i])) {
      return fail(error, QStringLiteral("cannot copy to ") + paths[i]);
    }
  }
  return true;
}

bool layerShows(const Layer& layer, const std::shared_ptr<QKFile>& file) {
  const VidSourceObject* source = layer.currentSource();
  return source && source->currentFile() == file;
}

bool importIntoPages(AppController& controller, const GeneratedSetSpec& spec,
                     const QStringList& paths, QString* error) {
  QKPageController* pages = controller.pageController();
  QKFileLoader* loader = controller.fileLoaderObject();
  while (int(pages->pages().size()) < spec.pages) pages->addBlankPage();
  // Rounded up so that no clip is left over: 101 clips on 5 pages make 21 a page and 17 on the
  // last. `spec.pages` must be at least 1.
  const int perPage = (spec.clips + spec.pages - 1) / spec.pages;
  for (int p = 0; p < spec.pages; ++p) {
    const QStringList onPage = paths.mid(p * perPage, perPage);
    // With few clips the rounding can leave later pages none: 6 clips on 4 pages go 2, 2, 2, 0.
    if (!onPage.isEmpty())
      loader->addTheseFilesToQueue(onPage, pages->pages()[size_t(p)].get(), -1, false);
    if (!MainThread::processUntil([&] { return !loader->loading(); }, 600))
      return fail(error, QStringLiteral("the import did not end"));
  }
  int imported = 0;
  for (const auto& page : pages->pages())
    for (const auto& file : page->contents())
      if (file && file->validFile()) {
        if (spec.prerollEvery) file->setMovieProp(MovieProps::kDoMoviePreroll, 1);
        ++imported;
      }
  // The count covers all pages, so valid files in the bin before the import also make it fail;
  // start with an empty bin.
  if (imported != spec.clips)
    return fail(error, QStringLiteral("%1 of %2 clips imported").arg(imported).arg(spec.clips));
  return true;
}

}  // namespace

QStringList GeneratedSet::clipPaths(const QString& folder, const GeneratedSetSpec& spec) {
  QStringList paths;
  for (int i = 0; i < spec.clips; ++i)
    paths << QStringLiteral("%1/media/clip-%2.mov").arg(folder).arg(i, 3, 10, QLatin1Char('0'));
  return paths;
}

QString GeneratedSet::write(AppController& controller, const QString& folder,
                            const GeneratedSetSpec& spec, QString* error) {
  const QStringList paths = clipPaths(folder, spec);
  if (!writeClips(folder + QStringLiteral("/media"), spec, paths, error)) return {};
  UserDefaults& defaults = UserDefaults::standard();
  // Held so that it can be put back after the import, whether that worked or not; an unset default
  // is removed again, not stored as an invalid value.
  const QVariant prerollDefault = defaults.value(QStringLiteral("doMoviePrerollDefault"));
  defaults.setValue(QStringLiteral("doMoviePrerollDefault"), 0);  // the import pre-rolls nothing
  const bool imported = importIntoPages(controller, spec, paths, error);
  if (prerollDefault.isValid())
    defaults.setValue(QStringLiteral("doMoviePrerollDefault"), prerollDefault);
  else
    defaults.remove(QStringLiteral("doMoviePrerollDefault"));
  if (!imported) return {};

  Compositor* compositor = controller.compositorObject();
  // The first clips of the pages, in page order.
  std::vector<std::shared_ptr<QKFile>> first;
  for (const auto& page : controller.pageController()->pages())
    for (const auto& file : page->contents())
      if (file && int(first.size()) < spec.layers) first.push_back(file);
  for (const auto& file : first) {
    const std::shared_ptr<Layer> layer = compositor->createNewLayer();
    if (!layer) {
      fail(error, QStringLiteral("no layer was made"));
      return {};
    }
    layer->unlockedTriggerFile(file);
    // A trigger that meets a frame under way lands on a later turn of the
    // main loop; the preset must see it.
    if (!MainThread::processUntil([&] { return layerShows(*layer, file); }, 30)) {
      fail(error, QStringLiteral("a layer did not take its clip"));
      return {};
    }
    for (int e = 0; e < spec.effectsPerLayer; ++e) layer->addCIFXNamed(QStringLiteral("Bright"));
  }
  for (int i = 0; i < spec.emptyLayers; ++i) {
    if (!compositor->createNewLayer()) {
      fail(error, QStringLiteral("no layer was made"));
      return {};
    }
  }
  PresetManager* presets = controller.presetManager();
  presets->takeSnapshot(PresetRecords::kEverything);
  const QString project = folder + QStringLiteral("/Set.zaph");
  presets->setSavePath(project);
  presets->saveButtonUsed();
  // The save's outcome is read from the disk, before File New clears the program.
  if (!QFileInfo(project).isFile()) {
    fail(error, QStringLiteral("the project was not saved"));
    return {};
  }
  presets->newFileMenuUsed();
  // The predicate never holds, so this just runs the main loop for the given time, letting work
  // queued by File New proceed.
  MainThread::processUntil([] { return false; }, 0.2);
  defaults.setValue(QStringLiteral("startingPointTriggerPreset"), 1);
  return project;
}

// Files of other kinds and empty places fail the cast and are left out.
std::vector<std::shared_ptr<QKQTFile>> GeneratedSet::movieFiles(QKPageController& pages) {
  std::vector<std::shared_ptr<QKQTFile>> files;
  for (const auto& page : pages.pages())
    for (const auto& file : page->contents())
      if (auto movie = std::dynamic_pointer_cast<QKQTFile>(file)) files.push_back(movie);
  return files;
}

bool GeneratedSet::prerolled(const QKQTFile& file) {
  const auto qt = file.movieFile();
  const auto context = file.visualContext();
  if (!qt || !context) return false;
  Movie& movie = qt->movie();
  // Decoded, or put up already: a clip at rest keeps its frame in the
  // texture only.
  const int64_t head = movie.frameIndexAt(movie.clock().nowNanos());
  return movie.frameStore().contains(head) || context->frameIndex() == head;
}
