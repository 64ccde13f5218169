/*
 * Finds composition files by name in the search folders and decides from their published inputs
 * whether they can serve as effects or comp modes. The two validity checks share one routine and
 * differ only in the Kind record they pass. Name lookups go through namedEntries, so they match
 * the names given out there rather than the raw entries. The default comp mode combines lookup and
 * validation, and its result is kept behind a mutex together with a stamp of the folders and files
 * it rests on.
 */
#include "framework/render/QCUtils.h"

#include "framework/render/QKQCComposition.h"
#include "framework/render/AppFolders.h"
#include "platform/composition/CompositionFormat.h"
#include "platform/foundation/LocalNames.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/NamesApart.h"
#include "platform/foundation/Paths.h"
#include "platform/foundation/StorableText.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <mutex>
#include <optional>
#include <utility>

#include <sys/stat.h>
#include <time.h>

const QString QCUtils::kEffectsFolder = QStringLiteral("qcFX");
const QString QCUtils::kCompModesFolder = QStringLiteral("qcCompModes");
const QString QCUtils::kPluginsFolder = QStringLiteral("plugins");
const QString QCUtils::kDefaultCompMode =
    QStringLiteral("Crossfade.") + QLatin1String(composition::kCompositionExtension);

// What one kind of composition must publish, and where it may lie without.
struct QCUtils::Kind {
  QString folder;
  bool (*accepts)(const QStringList& inputKeys);
  QString missingInputs;  // for the warning about a file accepted without them
  // When set, a failed read of the path as given is logged even if one of the folders then
  // supplies the file.
  bool logUnreadable;
};

namespace {

bool hasImageInput(const QStringList& keys) {
  return std::any_of(keys.begin(), keys.end(),
                     [](const QString& key) { return QCUtils::imageInputKeys().contains(key); });
}

bool hasCompModeInputs(const QStringList& keys) {
  return std::all_of(QCUtils::compModeInputKeys().begin(), QCUtils::compModeInputKeys().end(),
                     [&](const QString& key) { return keys.contains(key); });
}

// Whether the file lies directly in one of the folders.
bool liesDirectlyIn(const QString& file, const QStringList& folders) {
  // Canonical paths resolve symbolic links, so a folder reached by two routes still matches. A
  // missing parent gives an empty path, which must not match the equally empty path of a missing
  // folder.
  const QString parent = QFileInfo(file).absoluteDir().canonicalPath();
  return !parent.isEmpty() && std::any_of(folders.begin(), folders.end(), [&](const QString& f) {
    return QDir(f).canonicalPath() == parent;
  });
}

}  // namespace

const QStringList& QCUtils::imageInputKeys() {
  static const QStringList keys = {
      QStringLiteral("inputImage"),         QStringLiteral("InputImage"),
      QStringLiteral("inputimage"),         QStringLiteral("input image"),
      QStringLiteral("Input Image"),        QStringLiteral("input_image"),
      QStringLiteral("Input_Image"),        QStringLiteral("_protocolInput_Image"),
      QStringLiteral("protocolInput_Image")};
  return keys;
}

const QStringList& QCUtils::compModeInputKeys() {
  static const QStringList keys = {QStringLiteral("foreground"), QStringLiteral("background"),
                                   QStringLiteral("opacity")};
  return keys;
}

bool QCUtils::isValidQCFXAtPath(const QString& path) {
  static const Kind kind{kEffectsFolder, hasImageInput, QStringLiteral("a supported image input"),
                         false};
  return isValidAtPath(path, kind);
}

bool QCUtils::isValidQCCompModeAtPath(const QString& path) {
  static const Kind kind{kCompModesFolder, hasCompModeInputs,
                         QStringLiteral("the foreground, background and opacity inputs"), true};
  return isValidAtPath(path, kind);
}

// The path is tried as given, then under each folder in turn, and the first readable file decides:
// later folders are not tried if that file is refused.
bool QCUtils::isValidAtPath(const QString& path, const Kind& kind) {
  if (path.isEmpty()) return false;
  const QStringList folders = Paths::namedFolderSearchList(kind.folder);
  QString readPath = path;
  std::optional<QVariantMap> file = QKQCComposition::readFile(path);
  if (!file && kind.logUnreadable) Log::line(QStringLiteral("\t\terr: no qcComp at: %1").arg(path));
  for (int i = 0; !file && i < folders.size(); ++i) {
    readPath = folders[i] + QLatin1Char('/') + path;
    file = QKQCComposition::readFile(readPath);
  }
  // Without a dictionary under "rootPatch" the file is refused even inside the kind's own folder;
  // the leniency below covers only missing inputs.
  if (!file || file->value(QStringLiteral("rootPatch")).typeId() != QMetaType::QVariantMap)
    return false;
  const QStringList keys =
      QKQCComposition::publishedKeys(QKQCComposition::rootState(*file).value_or(QVariantMap()),
                                     QStringLiteral("publishedInputPorts"));
  if (kind.accepts(keys)) return true;
  // The path that was actually read is tested, since a bare name such as "Blur.qtz" gains its
  // folder only in the loop above.
  if (!liesDirectlyIn(readPath, folders)) return false;
  Log::line(QStringLiteral("err: %1 was found in %2 folder, but may not work properly when loaded "
                           "because it did not have %3")
                .arg(QFileInfo(readPath).fileName(), kind.folder, kind.missingInputs));
  return true;
}

QString QCUtils::categoryForQCFXAtPath(const QString& path) {
  const std::optional<QVariantMap> file = QKQCComposition::readFile(path);
  if (!file) return {};
  const QVariant category = file->value(QStringLiteral("category"));
  return category.typeId() == QMetaType::QString ? category.toString() : QString();
}

QStringList QCUtils::searchFolders(const QString& folderName) {
  QStringList folders;
  for (const QString& folder : Paths::namedFolderSearchList(folderName))
    folders << folder + QLatin1Char('/');
  const QString custom = AppFolders::pathToCustomUserFolder();
  if (!custom.isEmpty()) folders << custom + QLatin1Char('/') + folderName + QLatin1Char('/');
  return folders;
}

std::vector<QCUtils::NamedEntry> QCUtils::namedEntries(const QString& folder,
                                                       QStringList* refused) {
  const QStringList entries = LocalNames::entries(folder, refused);
  const QMap<QString, QString> apart = NamesApart::of(entries);
  std::vector<NamedEntry> named;
  named.reserve(size_t(entries.size()));
  for (const QString& entry : entries)
    named.push_back({apart.value(entry, StorableText::cleaned(entry)), entry});
  return named;
}

QString QCUtils::pathNamed(const QString& name, const QString& folderName) {
  if (name.isEmpty()) return {};
  // Folders are searched in order and the first match wins. The comparison uses the given-out
  // name, but the path is built from the entry on disk, which may be spelled differently.
  for (const QString& folder : searchFolders(folderName))
    for (const NamedEntry& named : namedEntries(folder))
      if (named.name == name) return folder + named.entry;
  return {};
}

QString QCUtils::pathForQCFXNamed(const QString& name) { return pathNamed(name, kEffectsFolder); }

QString QCUtils::pathForQCCompModeNamed(const QString& name) {
  return pathNamed(name, kCompModesFolder);
}

QString QCUtils::pathForQCPluginNamed(const QString& name) {
  return pathNamed(name, kPluginsFolder);
}

namespace {
qint64 nanoseconds(const timespec& time) { return qint64(time.tv_sec) * 1000000000 + time.tv_nsec; }
}  // namespace

// A path's size and modification time, to the nanosecond, or a mark that it
// is not there: a stat, no time-zone lookup.
void QCUtils::Stamp::add(const QString& path) {
  struct stat info {};
  text += path;
  // An absent path still adds its own line, so its later appearance changes the text. It leaves
  // newestNs alone and so cannot hold back settled().
  if (::stat(QFile::encodeName(path).constData(), &info) != 0) {
    text += QStringLiteral(" -\n");
    return;
  }
  const qint64 modified = nanoseconds(info.st_mtim);
  text += QStringLiteral(" %1 %2\n").arg(qint64(info.st_size)).arg(modified);
  newestNs = std::max(newestNs, modified);
}

// A file system stamps times from a coarse clock: a change in the same tick
// as an earlier one leaves the time as it was. What changed that recently
// is looked at again next time.
bool QCUtils::Stamp::settled() const {
  constexpr qint64 kTickNs = 100000000;
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  // With the clock at 5.00 s, a newest time of 4.85 s is settled and one of 4.95 s is not. A time
  // ahead of the clock is unsettled too, until the clock is more than 0.1 s past it.
  return newestNs < nanoseconds(now) - kTickNs;
}

// Every effect's mix asks for the default when it is made: the answer is
// kept while the comp-mode folders (whose times change as entries come, go
// or are renamed) and the files the answer was read from are as they were,
// so that an effect made costs a few stats, not a listing or a read.
QString QCUtils::defaultQCCompModePath() {
  static std::mutex mutex;
  static std::optional<KeptDefault> kept;
  const QStringList folders = compModeFolderCandidates();
  std::optional<KeptDefault> last;
  {
    // The lock covers only the copy, so the stats and reads below run unlocked. Two threads may
    // then search at once, and the last to finish decides what is kept.
    const std::lock_guard<std::mutex> lock(mutex);
    last = kept;
  }
  // The folder list is compared first because a changed custom folder alters where to look. The
  // paths are then stamped in the order used when the answer was found, folders before files,
  // since the texts are compared whole.
  if (last && last->folders == folders) {
    Stamp now;
    for (const QString& path : folders + last->filesRead) now.add(path);
    if (now.text == last->stamp.text) return last->answer;
  }
  // Stamped before they are read: a change meanwhile is seen next time.
  KeptDefault found{folders, {}, {}, {}};
  for (const QString& folder : folders) found.stamp.add(folder);
  found.answer = findDefaultQCCompMode(found);
  const std::lock_guard<std::mutex> lock(mutex);
  // An answer resting on a very recent change is returned but not kept, and any older one is
  // dropped, so the next call searches again. An empty answer is kept like any other.
  if (found.stamp.settled())
    kept = found;
  else
    kept.reset();
  return found.answer;
}

QStringList QCUtils::compModeFolderCandidates() {
  QStringList folders;
  for (const QString& base : {Paths::userDataDir(), Paths::resourcesDir()})
    folders << base + QLatin1Char('/') + kCompModesFolder;
  const QString custom = AppFolders::pathToCustomUserFolder();
  if (!custom.isEmpty()) folders << custom + QLatin1Char('/') + kCompModesFolder;
  return folders;
}

QString QCUtils::findDefaultQCCompMode(KeptDefault& reading) {
  const auto valid = [&reading](const QString& name) {
    const QString path = pathForQCCompModeNamed(name);
    if (path.isEmpty()) return false;
    // A file is noted and stamped before it is validated, so refused ones count as well: a later
    // change to one of them must alter the stamp and bring a new search.
    reading.filesRead << path;
    reading.stamp.add(path);
    return isValidQCCompModeAtPath(path);
  };
  if (valid(kDefaultCompMode)) return kDefaultCompMode;
  QStringList names;
  for (const QString& folder : Paths::namedFolderSearchList(kCompModesFolder))
    names << QDir(folder).entryList(QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot);
  names.removeDuplicates();
  // Ignoring case puts "blend.qtz" before "Zoom.qtz". Names that differ only in case are ordered
  // by code unit, "Add.qtz" before "add.qtz", so the choice does not depend on the order of
  // listing.
  std::sort(names.begin(), names.end(), [](const QString& a, const QString& b) {
    const int folded = a.compare(b, Qt::CaseInsensitive);
    return folded != 0 ? folded < 0 : a < b;
  });
  for (const QString& name : names)
    if (valid(name)) return name;
  return {};
}
