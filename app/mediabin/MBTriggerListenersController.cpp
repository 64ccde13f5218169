/*
 * Maps a list of trigger listeners onto the cells of the current page. A listener's place plus the
 * transpose gives a cell, the cell gives a file, and the file goes to the queue. Triggers arrive
 * on the thread that set the source, so that path tries its locks and hands over to the main
 * thread when the pages are busy. Learning, by continuous detection or a MIDI note range, receives
 * messages on the posting thread and appends listeners on the main thread. The list has its own
 * mutex, and closing the gate stops triggers before the listeners are taken down.
 */
#include "app/mediabin/MBTriggerListenersController.h"

#include "app/mediabin/MBFileGridView.h"
#include "app/mediabin/MBFileTrigger.h"
#include "app/mediabin/MBMediaBin.h"
#include "app/mediabin/MBSharedLock.h"
#include "framework/controls/DetectPaths.h"
#include "framework/controls/QKButton.h"
#include "framework/controls/QKButtonManager.h"
#include "framework/datasource/ControlSelectionInterface.h"
#include "framework/datasource/DataSource.h"
#include "framework/datasource/DataSourceController.h"
#include "framework/datasource/DataSourceNotifications.h"
#include "framework/datasource/HardwareLearn.h"
#include "framework/datasource/InputNotifications.h"
#include "framework/datasource/KeyPath.h"
#include "framework/media/QKFile.h"
#include "framework/media/QKPage.h"
#include "framework/media/QKPageController.h"
#include "platform/foundation/MainThread.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/VariantNumbers.h"
#include "platform/midi/QKMIDIMessage.h"
#include "framework/toolkit/ButtonManagerClient.h"

#include <QColor>
#include <QKeyEvent>

#include <cmath>
#include <cstdlib>
#include <mutex>

// The order must match kCommandTitles and the handlers in makeCommandButtons, since one index runs
// through all three and commandButtons_.
const std::array<const char*, MBTriggerListenersController::kCommandCount>
    MBTriggerListenersController::kCommandKeys = {
        "rowUpButton",    "rowDownButton",  "prevPageButton", "nextPageButton",
        "playPrevButton", "playNextButton", "playRandButton"};
const QString MBTriggerListenersController::kSnapshotKey =
    QStringLiteral("triggerListenersController");
const QString MBTriggerListenersController::kItemArrayKey = QStringLiteral("itemArray");
const QString MBTriggerListenersController::kTransposeKey = QStringLiteral("transpose");
const QString MBTriggerListenersController::kEjectOnNoteOffKey =
    QStringLiteral("ejectOnNoteOffButton");
const QString MBTriggerListenersController::kNotesDisplayModeKey =
    QStringLiteral("notesDisplayModeToggle");
const QString MBTriggerListenersController::kIdleInstructions = QStringLiteral(" ");

namespace {

const QString kWaitingForKeys = QStringLiteral("waiting for keys or notes");
const QString kPressStartingNote = QStringLiteral("press starting note or type:");
const QString kPressLastNote = QStringLiteral("press last note or type:");
const char* const kCommandTitles[] = {"Row Up",    "Row Down",  "Prev Page", "Next Page",
                                      "Play Prev", "Play Next", "Play Rand"};

// Note 60 on channel 1 gives "MIDI" and "note [60] ch. 1", the form in which MIDI sources are
// named.
KeyPath noteSourcePath(int note, int channel) {
  return {QStringLiteral("MIDI"), QStringLiteral("note [%1] ch. %2").arg(note).arg(channel)};
}

// When ok comes back false, the loaders keep the present setting instead of taking the 0.
int listenerIntOf(const QVariant& value, bool* ok) {
  *ok = VariantNumbers::isNumber(value, true);
  return *ok ? value.toInt() : 0;
}

}  // namespace

MBTriggerListenersController::MBTriggerListenersController(MBMediaBin* bin, MBFileTrigger* queue,
                                                           QObject* parent)
    : QAbstractTableModel(parent),
      bin_(bin),
      queue_(queue),
      pages_(bin ? bin->pageController() : nullptr),
      random_([] { return ::random(); }),
      continuous_(this),
      rangeMIDI_(&rangeObserver_, QString::fromLatin1(InputNotifications::MIDIDetect)) {
  observers_.observe(QString::fromLatin1(InputNotifications::MIDIUseNaturalNoteNamesFlagChanged),
                     nullptr, [this](const Notification&) {
                       onMain([](MBTriggerListenersController& c) {
                         c.redrawGrid();
                         c.reloadTable();
                       });
                     });
  observers_.observe(
      QString::fromLatin1(DataSourceNotifications::HardwareLearnModeChanged), nullptr,
      [this](const Notification& n) {
        // The mode is read from the notification at once, and just the bool is carried to the main
        // thread.
        const bool mode = HardwareLearn::modeIn(n);
        onMain([mode](MBTriggerListenersController& c) { c.hardwareLearnModeUpdated(mode); });
      });
  // Posted as the ButtonManagerClient part of this object, because with several base classes that
  // part may have a different address from the whole.
  NotificationCenter::defaultCenter().post(
      QString::fromLatin1(ButtonManagerClient::kFinderNotification),
      static_cast<ButtonManagerClient*>(this));
}

MBTriggerListenersController::~MBTriggerListenersController() { prepareToBeDeleted(); }

void MBTriggerListenersController::onMain(std::function<void(MBTriggerListenersController&)> work) {
  // The work is tied to lifetime_, so anything queued here must not count on running once
  // prepareToBeDeleted has ended it.
  MainThread::post(lifetime_, [this, work = std::move(work)] { work(*this); });
}

// --- Wiring ---------------------------------------------------------------------------------

void MBTriggerListenersController::setGridView(MBFileGridView* grid) {
  grid_ = grid;
  // The count is also kept here so that setTranspose has a width to work with while there is no
  // grid.
  if (grid) gridColumns_.store(grid->numberOfColumns());
}

void MBTriggerListenersController::makeCommandButtons(QWidget* parent) {
  using Handler = void (MBTriggerListenersController::*)();
  static const Handler handlers[kCommandCount] = {
      &MBTriggerListenersController::rowUpButtonUsed,
      &MBTriggerListenersController::rowDownButtonUsed,
      &MBTriggerListenersController::prevPageButtonUsed,
      &MBTriggerListenersController::nextPageButtonUsed,
      &MBTriggerListenersController::playPrevButtonUsed,
      &MBTriggerListenersController::playNextButtonUsed,
      &MBTriggerListenersController::playRandButtonUsed};
  for (int i = 0; i < kCommandCount; ++i) {
    auto* button = new QKButton(parent);
    button->setTitle(QString::fromLatin1(kCommandTitles[i]));
    button->setTitle2(QString::fromLatin1(kCommandTitles[i]));
    button->setTarget(lifetime_.target());
    const Handler handler = handlers[i];
    // The handler runs through a weak hold on the lifetime, so a click that comes in after the end
    // does not reach this controller.
    button->setAction([this, handler, alive = lifetime_.weak()](QKButtonCell&) {
      alive.run([this, handler] { (this->*handler)(); });
    });
    button->setTriggerOnMain(true);
    button->awakeFromNib();
    commandButtons_[size_t(i)] = button;
  }
}

// --- Options --------------------------------------------------------------------------------

void MBTriggerListenersController::setEjectOnNoteOff(int value) {
  // 0 and 1 are kept and any other number becomes -1. In triggerCell 1 ejects on release, -1 just
  // forgets the file, and 0 leaves the decision to the kind of source.
  ejectOnNoteOff_.store(value == 0 || value == 1 ? value : -1);
  Q_EMIT optionsChanged();
}

void MBTriggerListenersController::setFilesOnly(bool on) {
  filesOnly_.store(on);
  Q_EMIT optionsChanged();
  redrawGrid();
}

void MBTriggerListenersController::setGridColumns(int columns) {
  if (grid_) {
    grid_->setNumberOfColumns(columns);
    // Read back from the grid, which may settle on another number than the one asked for.
    columns = grid_->numberOfColumns();
  }
  gridColumns_.store(columns);
  Q_EMIT optionsChanged();
}

void MBTriggerListenersController::setNotesDisplayMode(int value) {
  notesDisplayMode_ = value;
  Q_EMIT optionsChanged();
}

void MBTriggerListenersController::setShowShortcutNames(bool on) {
  showShortcutNames_ = on;
  if (grid_) {
    grid_->setShowShortcutNames(on);
    grid_->update();
  }
  Q_EMIT optionsChanged();
}

// --- Listeners ------------------------------------------------------------------------------

int MBTriggerListenersController::count() const {
  const std::lock_guard<std::mutex> lock(itemsMutex_);
  return int(itemArray_.size());
}

// Returns a copy, so callers can work on the listeners without holding itemsMutex_, and a listener
// stays alive even if it is removed meanwhile.
std::vector<MBTriggerListener::Ptr> MBTriggerListenersController::listeners() const {
  const std::lock_guard<std::mutex> lock(itemsMutex_);
  return itemArray_;
}

MBTriggerListener::Ptr MBTriggerListenersController::listenerAt(int index) const {
  if (index < 0) return nullptr;
  const std::lock_guard<std::mutex> lock(itemsMutex_);
  return size_t(index) < itemArray_.size() ? itemArray_[size_t(index)] : nullptr;
}

QString MBTriggerListenersController::listenerName(int index) const {
  const MBTriggerListener::Ptr listener = listenerAt(index);
  // An unbound listener gives an empty name, the same as an index outside the list.
  return listener && listener->syncFlag() ? listener->humanReadableName() : QString();
}

MBTriggerListener::Ptr MBTriggerListenersController::makeListener() {
  // The gate is the listener's target, so the cell keeps it alive while
  // the action runs.
  TriggerGate* const gate = gate_.get();
  return MBTriggerListener::createWithTarget(gate_, [this, gate](QKButtonCell& sender) {
    // Deletion closes the gate and waits for a trigger under way; a
    // trigger arriving meanwhile is dropped rather than made to wait.
    std::shared_lock<std::shared_mutex> lock(gate->mutex, std::try_to_lock);
    if (!lock.owns_lock() || !gate->open) return;
    triggerCell(static_cast<MBTriggerListener&>(sender));
  });
}

void MBTriggerListenersController::appendListener(const MBTriggerListener::Ptr& listener) {
  const std::lock_guard<std::mutex> lock(itemsMutex_);
  itemArray_.push_back(listener);
}

// The list is emptied under the mutex, but the listeners are taken down after it is released, so
// none of their code runs while itemsMutex_ is held.
void MBTriggerListenersController::removeAllListeners() {
  std::vector<MBTriggerListener::Ptr> gone;
  {
    const std::lock_guard<std::mutex> lock(itemsMutex_);
    gone.swap(itemArray_);
  }
  for (const auto& listener : gone) listener->prepareToBeDeleted();
}

// --- Triggering -----------------------------------------------------------------------------

void MBTriggerListenersController::triggerCell(MBTriggerListener& listener) {
  // While controls are being learnt, a press teaches and does not play.
  if (continuousDetectSetup_.load()) return;
  const int eject = ejectOnNoteOff_.load();
  // Any value other than 1 is a release. With the eject setting at 1 it ejects the file this
  // listener triggered last, and at -1 it just forgets it; neither goes on to trigger.
  if (listener.intValue() != 1) {
    if (eject != 0) {
      if (eject == 1) queue_->ejectThisFile(listener.lastTriggeredUniqueId());
      listener.setLastTriggeredUniqueId(-1);
      return;
    }
    // With the eject setting at 0, a release from a source of non-zero type ends here. For type 0
    // it goes on and triggers like a press.
    if (listener.dataSourceType() != 0) {
      listener.setLastTriggeredUniqueId(-1);
      return;
    }
  }
  int index = -1;
  {
    // The mutex is tried and not waited for, so this thread is not held up by a change to the
    // list; a trigger that arrives at that moment is dropped.
    const std::unique_lock<std::mutex> lock(itemsMutex_, std::try_to_lock);
    if (!lock.owns_lock()) return;
    // The place is searched for on each trigger because removing a listener shifts those behind
    // it.
    for (size_t i = 0; i < itemArray_.size(); ++i)
      if (itemArray_[i].get() == &listener) {
        index = int(i);
        break;
      }
  }
  if (index < 0) return;
  // The listener at place 3 with a transpose of 8 plays cell 11.
  const int cell = index + transpose_.load();
  long fileId = -1;
  // The cell number is fixed now and the file is looked up later on the main thread. The weak
  // pointer lets the listener be removed in between, in which case nothing is triggered.
  if (!lookUpCell(cell, &fileId)) {
    // The pages are being changed: the main thread finishes this trigger.
    onMain([weak = listener.weak_from_this(), cell](MBTriggerListenersController& c) {
      if (const auto held = weak.lock())
        c.triggerFile(static_cast<MBTriggerListener&>(*held), c.fileIdForCell(cell));
    });
    return;
  }
  triggerFile(listener, fileId);
}

void MBTriggerListenersController::triggerFile(MBTriggerListener& listener, long fileId) {
  // An empty cell triggers nothing and leaves the last triggered file as it was.
  if (fileId < 0) return;
  queue_->triggerThisFile(fileId);
  listener.setLastTriggeredUniqueId(fileId);
}

// On the main thread the page lock is waited for, so -1 means there is no file to play. On another
// thread it can also mean that the pages were busy.
long MBTriggerListenersController::fileIdForCell(int cell) const {
  long fileId = -1;
  lookUpCell(cell, &fileId);
  return fileId;
}

// The page lock is waited for on the main thread and only tried elsewhere:
// false, and `fileId` untouched, while the main thread changes the pages.
bool MBTriggerListenersController::lookUpCell(int cell, long* fileId) const {
  // True means the lookup was completed, not that a file was found: callers set fileId to -1 first
  // and test it afterwards.
  if (!pages_ || !bin_ || cell < 0) return true;
  const auto guard = lockSharedOrTryOffMain(pages_->pagesLock());
  if (!guard.owns_lock()) return false;
  const auto page = pages_->lockedPageForUniqueId(bin_->currentPageId());
  if (!page) return true;
  const QKPage::Cells& contents = page->contents();
  int index = cell;
  // In this mode cells count files and skip gaps: on a page of A, empty, B, cell 1 is B at
  // contents index 2. The range is checked before the index is converted.
  if (filesOnly_.load()) {
    if (cell >= int(page->filesOnlyContents().size())) return true;
    index = page->convertFilesOnlyIndexToContentsIndex(cell);
  }
  if (index < 0 || index >= int(contents.size())) return true;
  const QKPage::Cell& entry = contents[size_t(index)];
  // A cell whose file is not valid counts as empty.
  if (entry && entry->validFile()) *fileId = entry->uniqueFileId();
  return true;
}

// --- The bank and the pages -----------------------------------------------------------------

long MBTriggerListenersController::currentPageId() const {
  return bin_ ? bin_->currentPageId() : -1;
}

// Gives 0 without a page controller and -1 without a current page. setTranspose tells the two
// apart and stores no new transpose in the second case.
int MBTriggerListenersController::cellCountOfCurrentPage(bool filesOnly) const {
  if (!pages_) return 0;
  const std::shared_lock<std::shared_mutex> guard(pages_->pagesLock());
  const auto page = pages_->lockedPageForUniqueId(currentPageId());
  if (!page) return -1;
  return filesOnly ? int(page->filesOnlyContents().size()) : int(page->contents().size());
}

// Moves the bank of listeners over the page and turns pages at either end. Both ends are measured
// in cells, and the result stored is 0 or more.
void MBTriggerListenersController::setTranspose(int t) {
  const int columns = grid_ ? grid_->numberOfColumns() : gridColumns_.load();
  const int cells = cellCountOfCurrentPage(false);
  if (cells >= 0) {
    // Past the last cell the next page is shown instead: on a page of 20 cells, t = 24 turns the
    // page. Testing t > 0 lets 0 stand on an empty page.
    if (t > 0 && t >= cells) {
      nextPageButtonUsed();
      return;
    }
    transpose_.store(t);
  }
  const int n = count();
  if (transpose_.load() < 0) {
    // A partial step back stops at the top: with 8 listeners, going from 3 to -5 gives 0. A full
    // step from 0 gives -8 and goes to the previous page.
    if (n == 0 || transpose_.load() > -n) {
      transpose_.store(0);
    } else {
      gotoPrevPage();
      // Counted after gotoPrevPage, so this is the length of the page just reached. The bank is
      // then placed at its end.
      const int k = std::max(0, cellCountOfCurrentPage(false));
      int end = 0;
      if (filesOnly_.load())
        end = std::max(0, cellCountOfCurrentPage(true)) - n;
      else if (columns > 0)
        end = int(float(columns) * std::ceil(float(k) / float(columns))) - n;
      transpose_.store(end);
    }
  }
  // A bank larger than the page would start before it: 4 cells in 4 columns with 8 listeners give
  // -4, which becomes 0.
  if (transpose_.load() < 0) transpose_.store(0);
  tellGrid();
}

void MBTriggerListenersController::justSetTranspose(int transpose) {
  // Takes the number as it is, with no range check and no page turn.
  transpose_.store(transpose);
  redrawGrid();
}

// One step is the whole bank: with 16 listeners the transpose moves by 16, and setTranspose
// handles the page ends.
void MBTriggerListenersController::rowUpButtonUsed() { setTranspose(transpose() - count()); }

void MBTriggerListenersController::rowDownButtonUsed() { setTranspose(transpose() + count()); }

void MBTriggerListenersController::showPage(long pageId) { bin_->showPage(pageId, this); }

void MBTriggerListenersController::gotoPrevPage() {
  if (!bin_) return;
  const std::vector<long> visible = bin_->visiblePageIds();
  // With no visible page there is no current page either, so the id becomes -1.
  if (visible.empty()) {
    bin_->setCurrentPageId(-1);
    return;
  }
  const auto found = std::find(visible.begin(), visible.end(), bin_->currentPageId());
  // Index 0 serves two cases: the first page has none before it, and a current page that is
  // missing from the visible list, such as one just hidden, falls back to the first.
  size_t j = 0;
  if (found != visible.end() && found != visible.begin()) j = size_t(found - visible.begin()) - 1;
  transpose_.store(0);
  showPage(visible[j]);
}

void MBTriggerListenersController::prevPageButtonUsed() {
  // gotoPrevPage does not tell the grid itself, because setTranspose also calls it and still has
  // to place the bank before the grid is told.
  gotoPrevPage();
  tellGrid();
}

void MBTriggerListenersController::nextPageButtonUsed() {
  if (!bin_) return;
  const std::vector<long> visible = bin_->visiblePageIds();
  if (visible.empty()) return;
  const auto found = std::find(visible.begin(), visible.end(), bin_->currentPageId());
  size_t j = 0;
  // From a page that is not in the visible list this goes to the first one. On the last page both
  // the page and the transpose stay as they are.
  if (found == visible.end()) {
    transpose_.store(0);
  } else {
    j = size_t(found - visible.begin());
    if (j + 1 < visible.size()) {
      ++j;
      transpose_.store(0);
    }
  }
  showPage(visible[j]);
  tellGrid();
}

// Free means valid, not playing, and not waiting in the layer queue.
bool MBTriggerListenersController::isFree(const QKFile& file) const {
  QString layer;
  return file.validFile() && !queue_->fileIsPlaying(file, &layer) &&
         queue_->layerForFileIdInLayerQueueArray(file.uniqueFileId()).isEmpty();
}

// The page's files are copied under the page lock and the queue is asked
// after it is let go (the queue's lock comes before the pages').
std::vector<std::shared_ptr<QKFile>> MBTriggerListenersController::filesOfCurrentPage() const {
  const std::shared_lock<std::shared_mutex> guard(pages_->pagesLock());
  const auto page = pages_->lockedPageForUniqueId(bin_->currentPageId());
  return page ? page->filesOnlyContents() : QKPage::Cells();
}

// Starts from the file playing on the current layer and triggers the first free file in the given
// direction, going round the page once. Without a current layer, or when no file is free, nothing
// happens.
void MBTriggerListenersController::triggerFirstFree(bool backwards) {
  if (!pages_ || !bin_) return;
  const QString onDeck = queue_->currentLayer();
  if (onDeck.isEmpty()) return;
  const QKPage::Cells files = filesOfCurrentPage();
  const int m = int(files.size());
  if (m == 0) return;
  // Used when none of the page's files plays on that layer: forwards the search begins at file 0,
  // backwards m makes it begin at the last file.
  int start = backwards ? m : 0;
  for (int i = 0; i < m; ++i) {
    QString layer;
    if (queue_->fileIsPlaying(*files[size_t(i)], &layer) && layer == onDeck) {
      start = i;
      break;
    }
  }
  for (int k = 0; k < m; ++k) {
    // With 5 files and file 3 playing, forwards tries 3, 4, 0, 1, 2 and backwards 2, 1, 0, 4, 3.
    // The extra + m is needed because % of a negative number is negative or zero in C++. The
    // playing file itself fails isFree.
    const int i = backwards ? ((start - 1 - k) % m + m) % m : (start + k) % m;
    if (isFree(*files[size_t(i)])) {
      queue_->triggerThisFile(files[size_t(i)]->uniqueFileId());
      return;
    }
  }
}

void MBTriggerListenersController::playPrevButtonUsed() { triggerFirstFree(true); }

void MBTriggerListenersController::playNextButtonUsed() { triggerFirstFree(false); }

void MBTriggerListenersController::playRandButtonUsed() {
  if (!pages_ || !bin_) return;
  // random() gives 0 to 2^31 - 1, so u runs from 0 up to 1; the largest values round up to 1 as a
  // float.
  const float u = float(double(random_()) / 2147483648.0);
  std::vector<long> free;
  for (const auto& file : filesOfCurrentPage())
    if (isFree(*file)) free.push_back(file->uniqueFileId());
  if (free.empty()) return;
  const long count = long(free.size());
  // With 5 free files and u = 0.6, 2.4 rounds to index 2. The two limits keep the index inside the
  // list whatever random_ returns.
  long k = std::lroundf(u * float(count - 1));
  if (k >= count) k = count - 1;
  if (k < 0) k = 0;
  queue_->triggerThisFile(free[size_t(k)]);
}

void MBTriggerListenersController::redrawGrid() {
  if (grid_) grid_->update();
}

void MBTriggerListenersController::tellGrid() {
  if (!grid_) return;
  // transposeChanged tells the grid that the bank or page has moved; redrawGrid is enough when
  // just the labels change.
  grid_->transposeChanged();
  grid_->update();
}

// --- Learning -------------------------------------------------------------------------------

void MBTriggerListenersController::addListenerWithSyncArray(const std::optional<KeyPath>& path) {
  const MBTriggerListener::Ptr listener = makeListener();
  // A listener without a path, or whose path does not bind, is still appended unbound and takes up
  // a cell.
  if (path && listener->useThisSource(*path)) listener->setSyncFlag(true);
  appendListener(listener);
  reloadTable();
}

void MBTriggerListenersController::removeItemsAtIndexes(const std::set<int>& indexes) {
  std::vector<MBTriggerListener::Ptr> gone;
  {
    const std::lock_guard<std::mutex> lock(itemsMutex_);
    auto& items = itemArray_;
    // Goes from the highest index down, so an erase does not shift those still to come: for 1 and
    // 3, 3 is erased first. Indexes outside the list are passed over.
    for (auto it = indexes.rbegin(); it != indexes.rend(); ++it)
      if (*it >= 0 && *it < int(items.size())) {
        gone.push_back(items[size_t(*it)]);
        items.erase(items.begin() + *it);
      }
  }
  // As in removeAllListeners, the listeners are taken down after the mutex is released.
  for (const auto& listener : gone) listener->prepareToBeDeleted();
  reloadTable();
  redrawGrid();
}

void MBTriggerListenersController::clearAllShortcuts() {
  // Forgotten so that the control learnt last can be learnt again into the empty list.
  lastDetectedSource_.clear();
  // A range setup under way is ended too, since its first listener is about to be removed.
  if (autoMidiSetupStage_ != 0) {
    autoMidiSetupStage_ = 0;
    stopRangeObservation();
    setInstructions(kIdleInstructions);
  }
  setRangeFieldsShown(false);
  removeAllListeners();
  reloadTable();
  redrawGrid();
}

void MBTriggerListenersController::stopRangeObservation() { rangeMIDI_.turnOff(); }

void MBTriggerListenersController::setInstructions(const QString& text) {
  instructions_ = text;
  Q_EMIT learningChanged();
}

void MBTriggerListenersController::setRangeFieldsShown(bool shown) {
  rangeFieldsShown_ = shown;
  Q_EMIT learningChanged();
}

void MBTriggerListenersController::doContinuousDetect(bool on) {
  // Everything is reset first, so turning detection on while it is already on starts it afresh.
  // The range observer is turned off as well: the two ways of learning do not run together.
  continuousDetectSetup_.store(false);
  setInstructions(kIdleInstructions);
  continuous_.turnOff();
  rangeMIDI_.turnOff();
  lastDetectedSource_.clear();
  if (!on || lifetime_.ended()) return;
  setInstructions(kWaitingForKeys);
  // Set before observing starts, because continuousDetected drops its work without the flag. It
  // also silences triggerCell.
  continuousDetectSetup_.store(true);
  continuous_.turnOn(
      [this](const Notification& n, const QString& name) { detectContinuous(n, name); });
}

// On the posting thread: only the message is read here.
void MBTriggerListenersController::detectContinuous(const Notification& n, const QString& name) {
  // An OSC control resting at 0 (a released pad) teaches nothing.
  if (name == QLatin1String(InputNotifications::OSCDetect)) {
    const QVariant value = n.userInfo.value(QString::fromLatin1(InputNotifications::DataSourceKey));
    const auto node = value.value<std::shared_ptr<DataSource>>();
    if (!node || node->value() == 0.0f) return;
  }
  const std::optional<KeyPath> path = DetectPaths::learnt(n, name);
  if (!path) return;
  onMain([path = *path](MBTriggerListenersController& c) { c.continuousDetected(path); });
}

void MBTriggerListenersController::continuousDetected(const KeyPath& path) {
  // Detection may have been turned off while this call waited for the main thread.
  if (!continuousDetectSetup_.load()) return;
  const QString joined = path.join(QLatin1Char('/'));
  // Just the previous source is compared, so a control that sends many messages in a row adds one
  // listener, while A, B, A adds three.
  if (lastDetectedSource_.isEmpty() || joined != lastDetectedSource_) {
    addListenerWithSyncArray(path);
    redrawGrid();
  }
  lastDetectedSource_ = joined;
}

void MBTriggerListenersController::continuousDetectButtonUsed(int value) {
  // The range setup is ended first because ending it blanks the instructions that
  // doContinuousDetect then sets.
  doAutoMidiSetup(false);
  doContinuousDetect(value != 0);
}

// The stage is 0 when idle, 1 while waiting for the first note and 2 while waiting for the last.
// Turning it off keeps the listeners added so far.
void MBTriggerListenersController::doAutoMidiSetup(bool on) {
  lastDetectedSource_.clear();
  if (!on) {
    autoMidiSetupStage_ = 0;
    stopRangeObservation();
    setInstructions(kIdleInstructions);
    setRangeFieldsShown(false);
    return;
  }
  if (autoMidiSetupStage_ != 0 || lifetime_.ended()) return;
  // A range replaces all existing shortcuts. This must come before the fields are shown, since
  // clearAllShortcuts hides them.
  clearAllShortcuts();
  autoMidiSetupStage_ = 1;
  setRangeFieldsShown(true);
  setInstructions(kPressStartingNote);
  rangeMIDI_.turnOn([this](const Notification& n) { detectRange(n); });
}

void MBTriggerListenersController::detectRange(const Notification& n) {
  const std::optional<QKMIDIMessage> message = DetectPaths::soundingNoteOn(n);
  if (!message) return;
  const int note = message->data1();
  const int channel = message->channel();
  onMain([note, channel](MBTriggerListenersController& c) {
    // A note queued before the observer was turned off is ignored here.
    if (c.rangeMIDI_.isOn()) c.doMidiRangeSetup(note, channel);
  });
}

void MBTriggerListenersController::autoMidiRangeSetupButtonUsed() {
  // Continuous detection is stopped first because doContinuousDetect also turns off the range
  // observer that doAutoMidiSetup turns on.
  doContinuousDetect(false);
  doAutoMidiSetup(true);
}

// Takes the first and then the last note of a range, played or typed. Returns false for a note
// outside 0 to 127, a channel outside 1 to 16, or a call while no setup is running; the stage is
// then unchanged.
bool MBTriggerListenersController::doMidiRangeSetup(int note, int channel) {
  if (note < 0 || note > 127 || channel < 1 || channel > 16) return false;
  if (autoMidiSetupStage_ == 1) {
    // The first note gets its listener at once; stage 2 adds the others behind it.
    addListenerWithSyncArray(noteSourcePath(note, channel));
    firstCellNote_ = note;
    autoMidiSetupStage_ = 2;
    setInstructions(kPressLastNote);
    redrawGrid();
    return true;
  }
  if (autoMidiSetupStage_ != 2) return false;
  stopRangeObservation();
  autoMidiSetupStage_ = 0;
  // The range may run downwards: 60 then 64 adds 61 to 64, and 60 then 57 adds 59, 58, 57. The
  // added notes use the channel of the last note. The same note twice leaves one listener.
  const int step = note > firstCellNote_ ? 1 : -1;
  if (note != firstCellNote_)
    for (int n = firstCellNote_ + step; n != note + step; n += step) {
      const MBTriggerListener::Ptr listener = makeListener();
      if (listener->useThisSource(noteSourcePath(n, channel))) listener->setSyncFlag(true);
      appendListener(listener);
    }
  // Notes are appended directly and the table is reset once, not once for each note.
  reloadTable();
  setInstructions(kIdleInstructions);
  setRangeFieldsShown(false);
  redrawGrid();
  return true;
}

bool MBTriggerListenersController::midiRangeTextFieldUsed(const QString& note,
                                                          const QString& channel) {
  bool noteOk = false, channelOk = false;
  // Blank or non-numeric text fails the conversion and leaves the setup waiting.
  const int n = note.trimmed().toInt(&noteOk);
  const int c = channel.trimmed().toInt(&channelOk);
  if (!noteOk || !channelOk) return false;
  return doMidiRangeSetup(n, c);
}

// --- Hardware learn -------------------------------------------------------------------------

void MBTriggerListenersController::hardwareLearnModeUpdated(bool mode) {
  // A repeated mode is ignored, since doContinuousDetect(true) would restart detection and forget
  // the last source.
  if (mode == hardwareLearnMode_.load()) return;
  hardwareLearnMode_.store(mode);
  if (selected_.load()) doContinuousDetect(mode);
  redrawGrid();
}

void MBTriggerListenersController::select() {
  // The exchange lets just the first of several calls go on. Outside learn mode the selection is
  // noted and detection starts when the mode is turned on.
  if (selected_.exchange(true) || !hardwareLearnMode_.load()) return;
  // Off the main thread the queued call reads selected() when it runs, so a deselect that came in
  // between wins.
  if (MainThread::isMainThread())
    doContinuousDetect(true);
  else
    onMain([](MBTriggerListenersController& c) { c.doContinuousDetect(c.selected()); });
}

void MBTriggerListenersController::deselect() {
  if (!selected_.exchange(false) || !hardwareLearnMode_.load()) return;
  if (MainThread::isMainThread())
    doContinuousDetect(false);
  else
    onMain([](MBTriggerListenersController& c) { c.doContinuousDetect(c.selected()); });
}

void MBTriggerListenersController::setButtonManager(QKButtonManager* manager) {
  buttonManager_.store(manager);
  // A manager already in learn mode turns the mode on here, as its notification may have gone out
  // earlier. The mode is turned off through hardwareLearnModeUpdated.
  if (manager && manager->hardwareLearnMode()) hardwareLearnMode_.store(true);
}

// --- Snapshots ------------------------------------------------------------------------------

QVariantMap MBTriggerListenersController::createSnapshot() const {
  // The files-only mode, the column count and the showing of shortcut names are not part of this
  // snapshot.
  QVariantMap snapshot{{kNotesDisplayModeKey, notesDisplayMode_},
                       {kEjectOnNoteOffKey, ejectOnNoteOff_.load()},
                       {kTransposeKey, transpose_.load()}};
  for (int i = 0; i < kCommandCount; ++i)
    if (QKButton* button = commandButtons_[size_t(i)])
      snapshot.insert(QString::fromLatin1(kCommandKeys[size_t(i)]), button->createSnapshot());
  QVariantList items;
  for (const auto& listener : listeners()) items << listener->createSnapshot();
  // No key is written for an empty list; loadSnapshot clears the listeners in that case too.
  if (!items.isEmpty()) snapshot.insert(kItemArrayKey, items);
  return snapshot;
}

void MBTriggerListenersController::loadSnapshot(const QVariantMap& snapshot) {
  bool ok = false;
  int value = listenerIntOf(snapshot.value(kNotesDisplayModeKey), &ok);
  if (ok) setNotesDisplayMode(value);
  value = listenerIntOf(snapshot.value(kEjectOnNoteOffKey), &ok);
  if (ok) setEjectOnNoteOff(value);
  value = listenerIntOf(snapshot.value(kTransposeKey), &ok);
  // Stored directly, because setTranspose could turn the page while the snapshot is being loaded.
  if (ok) transpose_.store(value);
  for (int i = 0; i < kCommandCount; ++i) {
    const QVariant button = snapshot.value(QString::fromLatin1(kCommandKeys[size_t(i)]));
    if (button.typeId() == QMetaType::QVariantMap && commandButtons_[size_t(i)])
      commandButtons_[size_t(i)]->loadSnapshot(button.toMap());
  }
  // Listeners are replaced, not merged. Entries that do not bind are appended as well, so the ones
  // behind them keep their cells.
  removeAllListeners();
  for (const QVariant& entry : snapshot.value(kItemArrayKey).toList()) {
    const MBTriggerListener::Ptr listener = makeListener();
    listener->loadSnapshot(entry.toMap());
    appendListener(listener);
  }
  reloadTable();
  tellGrid();
}

// Reads the older layout: its highlight buttons become the row buttons, and it also carries the
// column count and the showing of shortcut names. Missing or non-numeric values leave the present
// settings.
void MBTriggerListenersController::loadOldSnapshot(const QVariantMap& c) {
  static const std::pair<const char*, Command> buttons[] = {{"playNextButton", kPlayNext},
                                                            {"playPrevButton", kPlayPrev},
                                                            {"playRandButton", kPlayRand},
                                                            {"highlightUpButton", kRowUp},
                                                            {"highlightDownButton", kRowDown}};
  for (const auto& [key, command] : buttons) {
    const QVariant button = c.value(QString::fromLatin1(key));
    if (button.typeId() == QMetaType::QVariantMap && commandButtons_[command])
      commandButtons_[command]->loadSnapshot(button.toMap());
  }
  bool ok = false;
  int value = listenerIntOf(c.value(kTransposeKey), &ok);
  if (ok) transpose_.store(value);
  value = listenerIntOf(c.value(kNotesDisplayModeKey), &ok);
  if (ok) setNotesDisplayMode(value);
  value = listenerIntOf(c.value(QStringLiteral("displayShortcutsToggleButton")), &ok);
  if (ok) setShowShortcutNames(value != 0);
  value = listenerIntOf(c.value(QStringLiteral("optimalColumnsSlider")), &ok);
  if (ok) setGridColumns(value);
  // Also ends a range setup under way, which would otherwise append to the loaded list.
  clearAllShortcuts();
  for (const QVariant& entry : c.value(QStringLiteral("triggerCells")).toList()) {
    const MBTriggerListener::Ptr listener = makeListener();
    // The listener's own loader accepts the older pair of strings.
    listener->loadSnapshot(entry.toMap());
    appendListener(listener);
  }
  reloadTable();
  tellGrid();
}

void MBTriggerListenersController::prepareToBeDeleted() {
  if (lifetime_.ended()) return;
  // The selection is given up through the data source controller where possible; if that reports
  // false, the flag is cleared here.
  if (selected_.load()) {
    QKButtonManager* manager = buttonManager_.load();
    if (!ControlSelectionInterface::deselectAltUIItemIn(
            manager ? manager->dataSourceController() : nullptr, this))
      selected_.store(false);
  }
  // Both ways of learning are stopped while the lifetime still lasts; once it has ended neither
  // can be turned on again.
  doContinuousDetect(false);
  doAutoMidiSetup(false);
  lifetime_.end();
  for (auto& button : commandButtons_)
    if (button) button->prepareToBeDeleted();
  {
    // Waits for triggers under way to finish, then closes the gate, so later ones return at once.
    // The listeners are removed after this, when no trigger can be using the list.
    std::unique_lock<std::shared_mutex> lock(gate_->mutex);
    gate_->open = false;
  }
  removeAllListeners();
  continuous_.close();
  rangeMIDI_.close();
  observers_.clear();
}

// --- Table ----------------------------------------------------------------------------------

void MBTriggerListenersController::reloadTable() {
  beginResetModel();
  endResetModel();
}

int MBTriggerListenersController::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : count();
}

int MBTriggerListenersController::columnCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : 2;
}

QVariant MBTriggerListenersController::data(const QModelIndex& index, int role) const {
  if (!index.isValid()) return {};
  if (role == Qt::ForegroundRole) return QColor::fromRgbF(0.58f, 0.58f, 0.58f, 1.0f);
  if (role != Qt::DisplayRole) return {};
  // Cells are shown counting from 1, while rows and listener places count from 0.
  if (index.column() == kCellIndexColumn) return index.row() + 1;
  if (index.column() != kShortcutColumn) return {};
  const MBTriggerListener::Ptr listener = listenerAt(index.row());
  const KeyPath path = listener ? listener->syncArray() : KeyPath();
  // Shown for an unbound listener, and for a row whose listener has been removed since. MIDI
  // sources get their short name below, and others their whole path, since the last component
  // alone could be ambiguous.
  if (!listener || !listener->syncFlag() || path.size() < 2) return QStringLiteral("None");
  if (path.first() == QLatin1String("MIDI")) return listener->humanReadableName();
  return KeyPathAdditions::joined(path);
}

QVariant MBTriggerListenersController::headerData(int section, Qt::Orientation orientation,
                                                  int role) const {
  if (orientation != Qt::Horizontal || role != Qt::DisplayRole) return {};
  return section == kCellIndexColumn ? QStringLiteral("Cell") : QStringLiteral("Shortcut");
}
