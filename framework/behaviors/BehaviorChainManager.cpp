/*
 * Holds the windows, and through them the chains, and keeps chain names, files and project
 * snapshots in step. There is no separate chain list: lookups walk a copy of windArray_, taken
 * under windowsMutex_, and ask the windows for their chains. Chain files are read once, when the
 * first window is opened or a project is loaded, and written back on quit; a rename or a project
 * load writes as well. A chain's name is the key to its file, so renaming and deleting check which
 * other chains use that file. Once a change is complete, updateChainBasedLists() makes the tables
 * reload.
 */
#include "framework/behaviors/BehaviorChainManager.h"

#include "framework/behaviors/AverageWith.h"
#include "framework/behaviors/BehaviorChainWindow.h"
#include "framework/behaviors/BehaviorFXChain.h"
#include "framework/behaviors/Crop.h"
#include "framework/behaviors/Fall.h"
#include "framework/behaviors/Invert.h"
#include "framework/behaviors/LookupCurve.h"
#include "framework/behaviors/Modulus.h"
#include "framework/behaviors/Multiply.h"
#include "framework/behaviors/NumberDelayBehavior.h"
#include "framework/behaviors/QKMinMaxBehavior.h"
#include "framework/behaviors/QKOffsetBehavior.h"
#include "framework/behaviors/QKOffsetWrapBehavior.h"
#include "framework/behaviors/QKRangedMultiplyBehavior.h"
#include "framework/behaviors/Randomize.h"
#include "framework/behaviors/Scale.h"
#include "framework/behaviors/Smooth.h"
#include "framework/behaviors/SmoothWrap.h"
#include "framework/behaviors/Snap.h"
#include "framework/behaviors/Threshold.h"
#include "framework/behaviors/Trianglize.h"
#include "framework/controls/QKSliderManager.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/PropertyList.h"
#include "framework/toolkit/QKPaletteWindow.h"
#include "platform/foundation/AppNotifications.h"
#include "framework/controls/ControlsNotifications.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>

#include <algorithm>

const QString BehaviorChainManager::kProjectSnapshotKey =
    QStringLiteral("behaviorChainManagerSnapshot");
const QString BehaviorChainManager::kFXFolder = QStringLiteral("numFX");
const QString BehaviorChainManager::kFolderName = QStringLiteral("behavior chains");
const QString BehaviorChainManager::kExtension = QStringLiteral(".sbc");

namespace {

// The maker goes to the base registry, and the dictionary records the name so that
// returnNewEffectNamed() lets it through. The name may differ from the class, as "Delay" does for
// NumberDelayBehavior.
template <typename T>
void registerBehavior(BehaviorChainManager& manager, QMap<QString, QString>& dict,
                      const QString& name, const QString& className) {
  manager.addClass([](const QString& made) { return FXObject::make<T>(made); }, name);
  dict.insert(name, className);
}

// Every slider manager made from now on starts with the behaviour chains'
// registry.
const bool behaviorChainManagerIsTheDefault = [] {
  BehaviorChainManagerInterface::setDefaultMaker(
      []() -> std::unique_ptr<BehaviorChainManagerInterface> {
        return std::make_unique<BehaviorChainManager>();
      });
  return true;
}();

}  // namespace

BehaviorChainManager::BehaviorChainManager() {
  setFXFolder(kFXFolder);
  QMap<QString, QString>& d = behaviorDict_;
  registerBehavior<AverageWith>(*this, d, QStringLiteral("AverageWith"),
                                QStringLiteral("AverageWith"));
  registerBehavior<Crop>(*this, d, QStringLiteral("Crop"), QStringLiteral("Crop"));
  registerBehavior<NumberDelayBehavior>(*this, d, QStringLiteral("Delay"),
                                        QStringLiteral("NumberDelayBehavior"));
  registerBehavior<Fall>(*this, d, QStringLiteral("Fall"), QStringLiteral("Fall"));
  registerBehavior<Invert>(*this, d, QStringLiteral("Invert"), QStringLiteral("Invert"));
  registerBehavior<LookupCurve>(*this, d, QStringLiteral("LookupCurve"),
                                QStringLiteral("LookupCurve"));
  registerBehavior<QKMinMaxBehavior>(*this, d, QStringLiteral("MinMax"),
                                     QStringLiteral("QKMinMaxBehavior"));
  registerBehavior<Modulus>(*this, d, QStringLiteral("Modulus"), QStringLiteral("Modulus"));
  registerBehavior<Multiply>(*this, d, QStringLiteral("Multiply"), QStringLiteral("Multiply"));
  registerBehavior<QKOffsetBehavior>(*this, d, QStringLiteral("Offset"),
                                     QStringLiteral("QKOffsetBehavior"));
  registerBehavior<QKOffsetWrapBehavior>(*this, d, QStringLiteral("OffsetWrap"),
                                         QStringLiteral("QKOffsetWrapBehavior"));
  registerBehavior<Randomize>(*this, d, QStringLiteral("Randomize"), QStringLiteral("Randomize"));
  registerBehavior<QKRangedMultiplyBehavior>(*this, d, QStringLiteral("RangedMultiply"),
                                             QStringLiteral("QKRangedMultiplyBehavior"));
  registerBehavior<Scale>(*this, d, QStringLiteral("Scale"), QStringLiteral("Scale"));
  registerBehavior<Smooth>(*this, d, QStringLiteral("Smooth"), QStringLiteral("Smooth"));
  registerBehavior<SmoothWrap>(*this, d, QStringLiteral("SmoothWrap"),
                               QStringLiteral("SmoothWrap"));
  registerBehavior<Snap>(*this, d, QStringLiteral("Snap"), QStringLiteral("Snap"));
  registerBehavior<Threshold>(*this, d, QStringLiteral("Threshold"), QStringLiteral("Threshold"));
  registerBehavior<Trianglize>(*this, d, QStringLiteral("Trianglize"),
                               QStringLiteral("Trianglize"));
  // The first window exists from the start but is not loaded, so chains read or created before a
  // window is opened have a list to go to.
  addWindow(makeWindow());
  observers_.observe(QString::fromLatin1(AppNotifications::AppAboutToQuit), nullptr,
                     [this](const Notification&) {
                       // Marked before the save, so a repeated quit notification does not write
                       // the files again.
                       if (savedAtQuit_) return;
                       savedAtQuit_ = true;
                       saveFXChainsToDisk();
                     });
}

// Chains are prepared while their windows still hold them. The array is then emptied under the
// lock but the windows are closed outside it, because a window calling back into the manager would
// lock windowsMutex_ again, and a std::mutex must not be locked twice by one thread.
BehaviorChainManager::~BehaviorChainManager() {
  observers_.clear();
  for (const ChainPtr& chain : allChains()) chain->prepareToBeDeleted();
  std::vector<WindowPtr> windows;
  {
    const std::lock_guard<std::mutex> lock(windowsMutex_);
    windows.swap(windArray_);
  }
  for (const WindowPtr& window : windows) window->closeWindow();
}

std::shared_ptr<FXObject> BehaviorChainManager::returnNewEffectNamed(const QString& name) {
  if (!behaviorDict_.contains(name)) return nullptr;
  return FXChainManager::returnNewEffectNamed(name);
}

// --- Windows -------------------------------------------------------------------

BehaviorChainManager::WindowPtr BehaviorChainManager::makeWindow() {
  return std::make_shared<BehaviorChainWindow>(this);
}

// Returns a copy, so callers can call into the windows without holding the mutex, and the shared
// pointers keep a window alive even if it is removed meanwhile.
std::vector<BehaviorChainManager::WindowPtr> BehaviorChainManager::windArray() const {
  const std::lock_guard<std::mutex> lock(windowsMutex_);
  return windArray_;
}

void BehaviorChainManager::addWindow(WindowPtr window) {
  const std::lock_guard<std::mutex> lock(windowsMutex_);
  windArray_.push_back(std::move(window));
}

BehaviorChainManager::WindowPtr BehaviorChainManager::windowAt(int index) const {
  if (index < 0) return nullptr;
  const std::lock_guard<std::mutex> lock(windowsMutex_);
  return static_cast<std::size_t>(index) < windArray_.size() ? windArray_[std::size_t(index)]
                                                             : nullptr;
}

// The first call takes the window made in the constructor if it is not loaded yet; later calls
// find it loaded and add another. The files are read first so that the window loads with its
// chains in place, and the title is set before the window is shown.
void BehaviorChainManager::openANewWindow() {
  loadFXChainsFromDisk();
  WindowPtr window = windowAt(0);
  if (!window || window->windowLoaded()) {
    window = makeWindow();
    addWindow(window);
  }
  window->loadWindow();
  updateWindowNames();
  window->showWindow();
  mainWindow_ = window->window();
}

// Removes a window but not its chains, which go to the first other window: of three, closing the
// first hands them to the second, closing the third to the first. Refuses null, a window not in
// the list and the last window, so at least one list remains for addChainToList().
bool BehaviorChainManager::removeBehaviorChainWindow(BehaviorChainWindow* window) {
  if (!window) return false;
  const std::vector<WindowPtr> windows = windArray();
  WindowPtr leaving;
  WindowPtr heir;
  for (const WindowPtr& candidate : windows) {
    if (candidate.get() == window)
      leaving = candidate;
    else if (!heir)
      heir = candidate;
  }
  if (!leaving) return false;
  if (!heir) {
    Log::line(QStringLiteral("\t\terr: the last behaviour chain window stays"));
    return false;
  }
  for (const ChainPtr& chain : leaving->chains()) {
    leaving->removeChainFromMyList(chain);
    heir->addChainToMyList(chain);
  }
  {
    const std::lock_guard<std::mutex> lock(windowsMutex_);
    std::erase_if(windArray_, [window](const WindowPtr& w) { return w.get() == window; });
  }
  leaving->closeWindow();
  if (mainWindow_ == leaving->window()) {
    const WindowPtr last = windArray().back();
    mainWindow_ = last->window();
  }
  leaving.reset();
  updateWindowNames();
  return true;
}

// Titles follow the position, so they are dealt out anew: when the second of three windows goes,
// "Window 3" becomes "Window 2".
void BehaviorChainManager::updateWindowNames() {
  const std::vector<WindowPtr> windows = windArray();
  for (std::size_t i = 0; i < windows.size(); ++i)
    windows[i]->setWindowTitle(i == 0 ? BehaviorChainWindow::kFirstWindowTitle
                                      : QStringLiteral("Window %1").arg(i + 1));
  updateChainBasedLists();
}

QWidget* BehaviorChainManager::mainWindow() const { return mainWindow_.data(); }

void BehaviorChainManager::displayChainNamed(const QString& name) {
  if (name.isEmpty()) return;
  const ChainPtr chain = findBehaviorChainNamed(name);
  if (!chain) return;
  if (const WindowPtr window = windowHolding(chain.get())) window->selectChain(chain);
}

BehaviorChainManager::WindowPtr BehaviorChainManager::windowHolding(
    const BehaviorFXChain* chain) const {
  for (const WindowPtr& window : windArray())
    if (window->rowOfChain(chain) >= 0) return window;
  return nullptr;
}

// --- Chain lists -------------------------------------------------------------

int BehaviorChainManager::chainListCount() const {
  const std::lock_guard<std::mutex> lock(windowsMutex_);
  return static_cast<int>(windArray_.size());
}

std::vector<BehaviorChainManager::ChainPtr> BehaviorChainManager::chainList(int index) const {
  const WindowPtr window = windowAt(index);
  return window ? window->chains() : std::vector<ChainPtr>();
}

// Window by window, in each window's row order; the menu, the name list and the project snapshot
// come out in this order.
std::vector<BehaviorChainManager::ChainPtr> BehaviorChainManager::allChains() const {
  std::vector<ChainPtr> all;
  for (const WindowPtr& window : windArray()) {
    const std::vector<ChainPtr> list = window->chains();
    all.insert(all.end(), list.begin(), list.end());
  }
  return all;
}

// An index without a window falls back to the first one, so index 5 with two windows adds to
// window 0. The change is not announced here; the callers do that once they are done.
void BehaviorChainManager::addChainToList(const ChainPtr& chain, int listIndex) {
  if (!chain) return;
  WindowPtr window = windowAt(listIndex);
  if (!window) window = windowAt(0);
  if (window) window->addChainToMyList(chain);
}

bool BehaviorChainManager::nameInUse(const QString& name) const {
  return findBehaviorChainNamed(name) != nullptr;
}

// With "untitled 1" and "untitled 3" taken, 2 is the first free number. The loop ends because the
// set is finite.
QString BehaviorChainManager::newChainName() const {
  QSet<QString> used;
  for (const ChainPtr& chain : allChains()) used.insert(chain->chainName());
  for (long number = 1;; ++number) {
    const QString name = QStringLiteral("untitled %1").arg(number);
    if (!used.contains(name)) return name;
  }
}

BehaviorChainManager::ChainPtr BehaviorChainManager::createNewChain(int listIndex) {
  auto chain = std::make_shared<BehaviorFXChain>(this);
  chain->setChainName(newChainName());
  addChainToList(chain, listIndex);
  updateChainBasedLists();
  return chain;
}

BehaviorChainManager::ChainPtr BehaviorChainManager::findBehaviorChainNamed(
    const QString& name) const {
  for (const WindowPtr& window : windArray())
    for (const ChainPtr& chain : window->chains())
      if (chain->chainName() == name) return chain;
  return nullptr;
}

// The notification goes out while the chain is still whole and in its window, so observers can let
// go of it before it is taken apart. A chain in no window is ignored.
void BehaviorChainManager::deleteChain(const ChainPtr& chain) {
  if (!chain) return;
  const WindowPtr window = windowHolding(chain.get());
  if (!window) return;
  NotificationCenter::defaultCenter().post(
      QString::fromLatin1(ControlsNotifications::SMBehaviorChainDeleted),
      static_cast<BehaviorChainInterface*>(chain.get()));
  // The removal must come before the file check below: with this chain out of allChains(), a match
  // found by fileListedFor() can only be another chain, whose file must not be moved.
  if (!window->removeChainFromMyList(chain)) return;
  chain->prepareToBeDeleted();
  // Another chain's file stays where it is.
  if (fileListedFor(chain->chainName(), nullptr))
    files_.hideShipped(chain->chainName());
  else
    files_.moveToDeleted(chain->chainName());
  updateChainBasedLists();
}

// The new file is written first, and the old one goes only after that, so a failed write leaves
// the chain's name and the old file as they were. Asking for the name the chain already has is
// refused too, since nameInUse() finds the chain itself.
bool BehaviorChainManager::renameChain(const ChainPtr& chain, const QString& name) {
  // A name whose file is another chain's is in use too.
  if (!chain || name.isEmpty() || nameInUse(name) || fileListedFor(name, chain.get())) return false;
  const QString oldName = chain->chainName();
  // The chain still bears its old name here, so the new one is put into the dictionary by hand.
  QVariantMap dict = fileDictFor(*chain);
  dict.insert(kPresetNameKey, name);
  if (files_.writeIfChanged(name, dict, true,
                            QStringLiteral("\t\terror writing fx chain to disk at ")) ==
      ChainFileFolder::Outcome::Failed) {
    Log::line(QStringLiteral("\t\terr: the chain \"%1\" keeps its name").arg(oldName));
    return false;
  }
  QString error;
  // The old name's file may be the one just written, or another chain's.
  const bool oldFileInUse = files_.shareAFile(oldName, name) || fileListedFor(oldName, chain.get());
  const QString oldPath = oldFileInUse ? QString() : files_.userFilePath(oldName, &error);
  if (!oldPath.isEmpty() && QFileInfo::exists(oldPath)) {
    // A file loaded in part holds data the chain did not take in, so it is moved aside, not
    // deleted. A file that cannot be removed is logged and does not undo the rename.
    if (loadedInPart_.contains(oldName))
      files_.moveAside(oldPath, ChainFileFolder::kReplacedFolder);
    else if (!QFile::remove(oldPath))
      Log::line(QStringLiteral("\t\terr: the old chain file %1 cannot be removed").arg(oldPath));
  }
  loadedInPart_.remove(oldName);
  files_.hideShipped(oldName);
  chain->setChainName(name);
  NotificationCenter::defaultCenter().post(
      QString::fromLatin1(ControlsNotifications::SMBehaviorNameChange),
      static_cast<BehaviorChainInterface*>(chain.get()));
  updateChainBasedLists();
  return true;
}

std::vector<BehaviorChainManager::MenuItem> BehaviorChainManager::getBehaviorChainMenuItemArray()
    const {
  QFont font(QStringLiteral("Lucida Grande"));
  font.setPointSizeF(9.0);
  std::vector<MenuItem> items;
  for (const ChainPtr& chain : allChains()) items.push_back({chain->chainName(), font});
  return items;
}

QStringList BehaviorChainManager::chainNames() const {
  QStringList names;
  for (const ChainPtr& chain : allChains()) names.append(chain->chainName());
  return names;
}

std::shared_ptr<BehaviorChainInterface> BehaviorChainManager::findChainNamed(
    const QString& name) const {
  return findBehaviorChainNamed(name);
}

void BehaviorChainManager::updateChainBasedLists() {
  NotificationCenter::defaultCenter().post(QString::fromLatin1(kChainsChangedNotification),
                                           static_cast<BehaviorChainManagerInterface*>(this));
}

// On the tick: tries the locks and allocates nothing.
bool BehaviorChainManager::resetChainEvalFlags() {
  // Walks windArray_ itself, since windArray() would wait for the lock and copy the vector. False
  // means that some flags may not have been reset.
  const std::unique_lock<std::mutex> lock(windowsMutex_, std::try_to_lock);
  if (!lock.owns_lock()) return false;
  bool done = true;
  // The call stands before the && so that one window's failure does not skip the rest.
  for (const WindowPtr& window : windArray_) done = window->resetChainEvalFlags() && done;
  return done;
}

// --- Files ---------------------------------------------------------------------

QVariantMap BehaviorChainManager::fileDictFor(const BehaviorFXChain& chain) const {
  return {{kPresetNameKey, chain.chainName()}, {kPresetSnapshotKey, chain.createSnapshot()}};
}

// Different names can lead to one file, so a name that nameInUse() finds free may still be taken
// on disk. Passing a chain as the exception leaves its own file out of the check.
bool BehaviorChainManager::fileListedFor(const QString& name, const BehaviorFXChain* except) const {
  for (const ChainPtr& chain : allChains())
    if (chain.get() != except && files_.shareAFile(chain->chainName(), name)) return true;
  return false;
}

namespace {

struct ChainFile {
  QString path;
  QString name;
  QVariantList snapshot;
  QVariant value;  // the whole file
};

// The file's chain, or why it is skipped (logged).
std::optional<ChainFile> readChainFile(const QString& path) {
  const PropertyList::Result read = PropertyList::read(path);
  QString why;
  const QVariantMap dict = read.value.toMap();
  const QVariant name = dict.value(FXChainManager::kPresetNameKey);
  const QVariant snapshot = dict.value(FXChainManager::kPresetSnapshotKey);
  if (!read.ok())
    why = read.error;
  else if (read.value.typeId() != QMetaType::QVariantMap)
    why = QStringLiteral("not a dictionary");
  else if (name.typeId() != QMetaType::QString || name.toString().isEmpty())
    why = QStringLiteral("no name");
  else if (snapshot.typeId() != QMetaType::QVariantList)
    why = QStringLiteral("no snapshot array");
  if (!why.isEmpty()) {
    Log::line(QStringLiteral("\t\terr: the chain file %1 was skipped: %2").arg(path, why));
    return std::nullopt;
  }
  return ChainFile{path, name.toString(), snapshot.toList(), read.value};
}

}  // namespace

// Works in two passes: the scan picks one file per name, then each pick is restored into a chain.
// The lists are announced once, at the end.
void BehaviorChainManager::loadFXChainsFromDisk() {
  if (filesRead_) return;
  // Set before reading, so a second or nested call returns at once and cannot load old contents
  // over edited chains.
  filesRead_ = true;
  // Per name, the file at the name's own path wins; otherwise the first read.
  std::vector<ChainFile> chosen;
  QMap<QString, std::size_t> byName;
  for (const QString& folder : files_.searchFolders()) {
    // Names first taken from this folder. A file at its own path replaces only a pick from the
    // same folder; an earlier folder's pick stays, even against a better placed file in a later
    // one.
    QSet<QString> namesOfFolder;
    for (const QString& path : files_.chainFilesIn(folder)) {
      std::optional<ChainFile> file = readChainFile(path);
      if (!file || !files_.admits(folder, file->name)) continue;
      const bool ownPath = QFileInfo(path).fileName() == files_.fileNameFor(file->name);
      const auto known = byName.constFind(file->name);
      if (known == byName.constEnd()) {
        byName.insert(file->name, chosen.size());
        chosen.push_back(*file);
        namesOfFolder.insert(file->name);
        continue;
      }
      ChainFile& kept = chosen[*known];
      if (ownPath && namesOfFolder.contains(file->name)) {
        Log::line(QStringLiteral("\t\terr: the chain file %1 was skipped: %2 holds \"%3\"")
                      .arg(kept.path, path, file->name));
        // Replaced in its slot, so the position in byName stays right and the chain keeps its
        // place in the order.
        kept = *file;
      } else {
        Log::line(QStringLiteral("\t\terr: the chain file %1 was skipped: %2 holds \"%3\"")
                      .arg(path, kept.path, file->name));
      }
    }
  }
  for (const ChainFile& file : chosen) {
    const ChainPtr chain = restoreChain(file.name, file.snapshot);
    QString error;
    const QString ownPath = files_.userFilePath(file.name, &error);
    // Marks the user's own file if the restored chain would not write back all it holds; later
    // saves then keep that file aside. The paths are cleaned first, so "a//b" and "a/b" count as
    // the same.
    if (QFile::encodeName(QDir::cleanPath(file.path)) ==
            QFile::encodeName(QDir::cleanPath(ownPath)) &&
        !ChainFileFolder::holdsAsWritten(file.value, fileDictFor(*chain)))
      loadedInPart_.insert(file.name);
  }
  updateChainBasedLists();
}

// A chain of that name in any window is reused and its contents replaced where it sits; only a new
// one goes to the first window. Posts nothing itself, so callers announce the lists after their
// loop.
BehaviorChainManager::ChainPtr BehaviorChainManager::restoreChain(const QString& name,
                                                                  const QVariant& snapshot) {
  ChainPtr chain = findBehaviorChainNamed(name);
  if (!chain) {
    chain = std::make_shared<BehaviorFXChain>(this);
    chain->setChainName(name);
    addChainToList(chain, 0);
  }
  chain->loadSnapshot(snapshot);
  return chain;
}

// A file loaded in part is kept aside when its chain is written. Success clears the mark, as the
// file now matches the chain; failure leaves it for the next save.
bool BehaviorChainManager::writeThisFXChainDictToDisk(const QVariantMap& dict) {
  const QString name = dict.value(kPresetNameKey).toString();
  if (files_.writeIfChanged(name, dict, loadedInPart_.contains(name),
                            QStringLiteral("\t\terror writing fx chain to disk at ")) ==
      ChainFileFolder::Outcome::Failed)
    return false;
  loadedInPart_.remove(name);
  return true;
}

bool BehaviorChainManager::saveFXChainsToDisk() {
  bool ok = true;
  // The write stands before the &&, so one failed file does not stop the others.
  for (const ChainPtr& chain : allChains())
    ok = writeThisFXChainDictToDisk(fileDictFor(*chain)) && ok;
  return ok;
}

// --- Projects ------------------------------------------------------------------

QVariantList BehaviorChainManager::createSnapshot() const {
  // Windows are not recorded, so on loading, a chain not yet in the lists goes to the first
  // window.
  QVariantList snapshot;
  for (const ChainPtr& chain : allChains()) snapshot.append(fileDictFor(*chain));
  return snapshot;
}

// An invalid variant is passed over silently, while a value of another type is logged. Chains the
// project does not name stay in their lists.
void BehaviorChainManager::loadSnapshot(const QVariant& snapshot) {
  if (snapshot.typeId() != QMetaType::QVariantList) {
    if (snapshot.isValid())
      Log::line(QStringLiteral("\t\terr: the behaviour chain snapshot is not an array"));
    return;
  }
  // Must come first: read later, the files would load over the project's chains of the same names.
  loadFXChainsFromDisk();
  // Files are written only after the whole array is loaded, so a name listed twice is saved with
  // its last contents.
  std::vector<ChainPtr> restored;
  for (const QVariant& entry : snapshot.toList()) {
    const QVariantMap dict = entry.toMap();
    const QVariant name = dict.value(kPresetNameKey);
    const QVariant chainSnapshot = dict.value(kPresetSnapshotKey);
    if (entry.typeId() != QMetaType::QVariantMap || name.typeId() != QMetaType::QString ||
        name.toString().isEmpty() || chainSnapshot.typeId() != QMetaType::QVariantList) {
      Log::line(QStringLiteral(
          "\t\terr: a behaviour chain entry without a name or a snapshot was skipped"));
      continue;
    }
    restored.push_back(restoreChain(name.toString(), chainSnapshot));
  }
  // The user's own files are kept aside, never overwritten, when they differ.
  for (const ChainPtr& chain : restored)
    files_.writeIfChanged(chain->chainName(), fileDictFor(*chain), true,
                          QStringLiteral("\t\terror writing fx chain to disk at "));
  updateChainBasedLists();
}
