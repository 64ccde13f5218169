/*
 * Builds the inspector window with one stack page per box and drives its panes from the current
 * selection. A selection notice becomes a list of entries; selectTheseFiles stores the old edits,
 * copies the new files' properties into the pending map, counts the kinds and lets the resulting
 * choice decide which pane reads what and which page shows. Apply and Cancel both work on that
 * pending map and the name field. The shown box and the apply lock are what the drawing call
 * shares with the rest.
 */
#include "app/inspector/MediaInspector.h"

#include "app/inspector/MIPane.h"
#include "app/inspector/MediaInspectorHost.h"
#include "app/inspector/QKMIMoviePropertiesController.h"
#include "app/inspector/QKMIQuartzComposerController.h"
#include "app/inspector/QKMIRangeSelectorController.h"
#include "app/inspector/QKMITapFileViewController.h"
#include "app/inspector/QKMITimeWarpView.h"
#include "app/inspector/QKMIURLFileViewController.h"
#include "app/mediabin/MBFileGridView.h"
#include "framework/controls/QKButton.h"
#include "framework/media/MediaNotifications.h"
#include "framework/media/QKFile.h"
#include "framework/media/QKFolder.h"
#include "framework/media/QKPageController.h"
#include "framework/toolkit/PaletteNotifications.h"
#include "framework/toolkit/QKPaletteWindow.h"
#include "framework/toolkit/QKWindowContentView.h"
#include "platform/foundation/MainThread.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/WorkerPool.h"
#include "app/mediabin/MediaBinNotifications.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPalette>
#include <QScrollArea>
#include <QStackedWidget>
#include <QTabWidget>
#include <QVBoxLayout>

#include <thread>

const QString MediaInspector::kPaletteTitle = QStringLiteral("Media Inspector");

namespace {}

// The address of the file if there is one, else of the folder, and null for an empty entry. It
// serves to match a deletion notice by address.
const void* MIEntry::identity() const {
  return file ? static_cast<const void*>(file.get()) : static_cast<const void*>(folder.get());
}

MediaInspector::MediaInspector(MediaInspectorHost* host) : host_(host) { buildPalette(); }

MediaInspector::~MediaInspector() {
  // The button and notification closures capture this, so the lifetime ends and the observers go
  // before anything those closures touch.
  lifetime_.end();
  observers_.clear();
  // The panes' widgets live in the window; the controllers go first.
  if (timeWarpView_) timeWarpView_->prepareToBeDeleted();
  // Not reset here: it is declared before the window, so member destruction frees it after the
  // window and its widgets.
  if (rangeSelector_) rangeSelector_->prepareToBeDeleted();
  for (QKButton* button : {cancelButton_, applyButton_}) button->prepareToBeDeleted();
  // Deleted before the movie properties controller, whose pop-up button and options view it was
  // built with.
  delete qcController_;
  delete movieProps_;
  tapFileController_->prepareToBeDeleted();
  tapFileController_.reset();
  urlFileController_.reset();
  if (window_) window_->prepareToBeDeleted();
}

// --- Window ------------------------------------------------------------------------------------

void MediaInspector::buildPalette() {
  // The first frame is also the smallest a resize gives: the size at which a
  // movie's whole pane shows.
  window_ = std::make_unique<QKPaletteWindow>(QRectF(0, 0, 260, 600));
  auto* content = new QKWindowContentView;
  window_->setContentView(content);
  window_->setTitle(kPaletteTitle);
  window_->setDelegate(this);

  fileNameTextField_ = new QLabel;
  editableTextField_ = new QLineEdit;
  cancelButton_ = new QKButton;
  applyButton_ = new QKButton;
  cancelButton_->setTitle(QStringLiteral("Cancel"));
  applyButton_->setTitle(QStringLiteral("Apply"));
  // The buttons get only a weak reference to the lifetime as their target, so they do not keep the
  // inspector alive.
  const std::weak_ptr<const void> target = lifetime_.target();
  for (QKButton* button : {cancelButton_, applyButton_}) {
    button->setTriggerOnMain(true);
    button->setTarget(target);
    button->setFixedSize(44, 16);
  }
  applyButton_->setAction(
      [this](QKButtonCell&) { MainThread::run(lifetime_, [this] { applyChanges(); }); });
  cancelButton_->setAction(
      [this](QKButtonCell&) { MainThread::run(lifetime_, [this] { cancelAndReload(); }); });

  // The order matters: the time-warp view takes the range selector in its constructor and is then
  // handed back to it, and the composition controller takes two widgets of the movie properties
  // controller, which must exist first.
  movieProps_ = new QKMIMoviePropertiesController(this, WorkerPool::shared());
  rangeSelector_ = std::make_unique<QKMIRangeSelectorController>(this);
  timeWarpView_ = new QKMITimeWarpView(this, rangeSelector_.get());
  rangeSelector_->setTimeWarpView(timeWarpView_);
  movieProps_->setRangeController(rangeSelector_.get());
  movieProps_->setTimeWarpView(timeWarpView_);
  qcController_ = new QKMIQuartzComposerController(this, movieProps_->textStylePopUpButton(),
                                                   movieProps_->qtzOptionsView());
  movieProps_->setCompositionPane(qcController_);
  panes_.composition = qcController_;
  panes_.movieProperties = movieProps_;
  panes_.rangeSelector = rangeSelector_.get();
  panes_.timeWarp = timeWarpView_;
  tapFileController_ = std::make_unique<QKMITapFileViewController>(this);
  urlFileController_ = std::make_unique<QKMIURLFileViewController>(this);
  panes_.tap = tapFileController_.get();
  panes_.web = urlFileController_.get();

  mediaTypeBox_ = new QStackedWidget;
  // Each box is entered both in the map, where showBox looks it up, and in the stack. A box
  // without an entry here leaves the old page showing.
  auto addContainer = [this](Box box, QWidget* view) {
    containers_.insert(box, view);
    mediaTypeBox_->addWidget(view);
  };
  auto* empty = new QLabel(QStringLiteral("Select files in a media bin to inspect them."));
  empty->setAlignment(Qt::AlignCenter);
  addContainer(Box::Empty, empty);
  auto* multiple = new QLabel(QStringLiteral("Files of several kinds are selected."));
  multiple->setAlignment(Qt::AlignCenter);
  addContainer(Box::Multiple, multiple);

  auto* movieContainer = new QWidget;
  auto* movieColumn = new QVBoxLayout(movieContainer);
  movieColumn->setContentsMargins(0, 0, 0, 0);
  movieColumn->addWidget(rangeSelector_->view(), 1);
  movieOptionsTabView_ = new QTabWidget;
  // The tabs ask for all the options' room; only the whole pane scrolls,
  // and only in a palette made smaller than its first size.
  movieOptionsTabView_->addTab(movieProps_->movieOptionsView(), QStringLiteral("Options"));
  movieOptionsTabView_->addTab(timeWarpView_->editorView(), QStringLiteral("Time Warp"));
  movieColumn->addWidget(movieOptionsTabView_, 1);
  addContainer(Box::Movie, movieContainer);
  addContainer(Box::Composition, qcController_->view());
  addContainer(Box::Web, urlFileController_->view());
  addContainer(Box::Tap, tapFileController_->view());

  // A compact face: the palette column is 260 points wide.
  QFont small = content->body()->font();
  // Set on the body before its children are added; they inherit the font from it.
  small.setPixelSize(10);
  content->body()->setFont(small);
  QPalette colors = content->body()->palette();
  colors.setColor(QPalette::WindowText, QColor(225, 225, 225));
  colors.setColor(QPalette::Window, QColor(62, 62, 62));
  colors.setColor(QPalette::Button, QColor(80, 80, 80));
  colors.setColor(QPalette::ButtonText, QColor(225, 225, 225));
  // On the inspector's own widgets, not the body, whose colours the palette
  // remakes from the theme on every redraw.
  for (QWidget* w :
       {static_cast<QWidget*>(fileNameTextField_), static_cast<QWidget*>(editableTextField_)})
    w->setPalette(colors);
  auto* column = new QVBoxLayout(content->body());
  column->setContentsMargins(4, 2, 4, 4);
  column->setSpacing(2);
  auto* nameRow = new QHBoxLayout;
  nameRow->addWidget(fileNameTextField_, 1);
  nameRow->addWidget(editableTextField_, 1);
  nameRow->addWidget(cancelButton_);
  nameRow->addWidget(applyButton_);
  column->addLayout(nameRow);
  // Below its natural height the pane scrolls rather than overlaps.
  auto* scroller = new QScrollArea;
  scroller->setWidget(mediaTypeBox_);
  // The stack fills the viewport while there is room, and scroll bars appear only when the
  // viewport is smaller than the stack's minimum size.
  scroller->setWidgetResizable(true);
  scroller->setFrameShape(QFrame::NoFrame);
  scroller->viewport()->setAutoFillBackground(false);
  for (QWidget* w : {static_cast<QWidget*>(scroller), static_cast<QWidget*>(mediaTypeBox_)})
    w->setPalette(colors);
  column->addWidget(scroller, 1);
  setNameFields({});
}

void MediaInspector::awakeFromNib() {
  window_->awakeFromNib();
  qcController_->awakeFromNib();
  window_->show();
  tapFileController_->awakeFromNib();
  observers_.observe(QString::fromLatin1(MediaBinNotifications::MBVisiblePagesChanged), nullptr,
                     [this](const Notification& n) { pageSelectionChanged(n); });
  // The deleted object travels to the main thread as a bare address. It may be gone by then, so it
  // is compared and never dereferenced.
  observers_.observe(MediaNotifications::kFileFolderDeleted, nullptr,
                     [this](const Notification& n) {
                       const void* object = n.object;
                       MainThread::run(lifetime_, [this, object] { fileFolderDeleted(object); });
                     });
  NotificationCenter::defaultCenter().post(
      QString::fromLatin1(PaletteNotifications::AddPaletteWindow), window_.get());
  // Hidden by hand because updateApplyButtons does nothing until there has been a first selection.
  cancelButton_->hide();
  applyButton_->hide();
  movieOptionsTabView_->setCurrentIndex(0);
  showBox(Box::Empty);
}

bool MediaInspector::collapsed() const {
  return window_->contentView() && window_->contentView()->collapsed();
}

// --- Selection -----------------------------------------------------------------------------------

const std::vector<MIEntry>& MediaInspector::currentlyInspectedArray() const {
  // A lasting empty vector lets the method return a reference even before the first selection.
  static const std::vector<MIEntry> none;
  return selection_ ? *selection_ : none;
}

// Folders are left out, so the result can be shorter than the selection and its indexes need not
// match.
std::vector<std::shared_ptr<QKFile>> MediaInspector::inspectedFiles() const {
  std::vector<std::shared_ptr<QKFile>> files;
  for (const MIEntry& entry : currentlyInspectedArray())
    if (entry.file) files.push_back(entry.file);
  return files;
}

// A file with ID 12 has the key "12". Every reader of the pending map must form its key this way.
QString MediaInspector::pendingKey(const QKFile& file) {
  return QString::asprintf("%d", int(file.uniqueFileId()));
}

// The pointer leads into the pending map. Do not keep it across a selection change, Cancel or
// deletion, all of which clear the map.
QVariantMap* MediaInspector::pendingPropsFor(const QKFile& file) {
  auto it = pending_.find(pendingKey(file));
  return it == pending_.end() ? nullptr : &it.value();
}

// Selecting the same entries again only refreshes the buttons, so pending edits survive a repeated
// notice. The first call goes through even with an empty list, because no selection at all differs
// from an empty one.
void MediaInspector::selectTheseFiles(const std::vector<MIEntry>& entries) {
  if (!(selection_ && *selection_ == entries)) {
    // Must run while the old selection and its pending edits are still in place, since those are
    // what it stores.
    applyChanges();
    // These panes drop the old file now; showChoice gives them a new one only if the new selection
    // calls for it.
    for (MIPane* pane : {panes_.composition, panes_.rangeSelector, panes_.timeWarp})
      if (pane) pane->readFile(nullptr);
    pending_.clear();
    counts_ = {};
    selection_ = entries;
    for (const MIEntry& entry : entries) countEntry(entry);
    // Called once the selection, pending map and counts all describe the new entries, so the panes
    // never see a mix of old and new.
    for (MIPane* pane : {panes_.movieProperties, panes_.web})
      if (pane) pane->updateSelection();
    showChoice(MIPaneChoice::choose(counts_, int(entries.size())));
  }
  updateApplyButtons();
}

void MediaInspector::countEntry(const MIEntry& entry) {
  if (entry.file) {
    // Pending edits start from the file's present properties. A file without any gets no entry,
    // and pendingPropsFor answers null for it.
    if (entry.file->hasMovieProps())
      pending_.insert(pendingKey(*entry.file), entry.file->movieProps());
    switch (entry.file->qkFileType()) {
      case QKFile::kMovieKind:
        ++counts_.movies;
        break;
      case QKFile::kCompositionKind:
        ++counts_.compositions;
        break;
      case QKFile::kTapKind:
        ++counts_.taps;
        break;
      case QKFile::kTextKind:
        ++counts_.texts;
        break;
      case QKFile::kWebKind:
        ++counts_.webs;
        break;
      case QKFile::kImageKind:
        ++counts_.images;
        break;
      // Other kinds are not counted, so the counts can add up to less than the selection; the
      // choice is therefore given the number of entries as well.
      default:
        break;
    }
  } else if (entry.folder) {
    ++counts_.folders;
  }
}

// Needs a selection to be set, as it dereferences it unchecked. A single entry shows its name in
// the editable field, and several show a title in the plain label.
void MediaInspector::showChoice(const MIPaneChoice& choice) {
  const std::vector<MIEntry>& entries = *selection_;
  const bool single = entries.size() == 1;
  fileNameTextField_->setVisible(!single);
  editableTextField_->setVisible(single);
  const std::shared_ptr<QKFile> first = entries.empty() ? nullptr : entries.front().file;
  // An empty title falls back to the first entry's file name. For a folder or an empty selection
  // there is no first file, and the title stays as it is.
  setNameFields(choice.title.isEmpty() && first ? first->name() : choice.title);
  switch (choice.kind) {
    case MIPaneChoice::Kind::Composition:
      // A composition is read only when it is alone, whereas for texts and images the first file
      // stands for the whole selection.
      if (single && panes_.composition) panes_.composition->readFile(first);
      break;
    case MIPaneChoice::Kind::Text:
    case MIPaneChoice::Kind::Image:
      if (first && panes_.composition) panes_.composition->readFile(first);
      break;
    case MIPaneChoice::Kind::Movie:
      if (single) {
        if (rangeSelector_) rangeSelector_->pausePreview();
        // A collapsed palette skips the reading; QKWindowContentViewCollapsedStateChanged makes up
        // for it when the palette is opened.
        if (!collapsed()) readMovie(first);
      } else {
        // With several movies nothing is read into the range and time-warp panes, so the Options
        // tab is brought forward.
        movieOptionsTabView_->setCurrentIndex(0);
      }
      break;
    case MIPaneChoice::Kind::Web:
      if (panes_.web) panes_.web->updateSelection();
      break;
    case MIPaneChoice::Kind::Tap:
      if (panes_.tap) panes_.tap->updateSelection();
      break;
    default:
      break;
  }
  showBox(choice.box);
}

void MediaInspector::readMovie(const std::shared_ptr<QKFile>& file) {
  if (panes_.rangeSelector) panes_.rangeSelector->readFile(file);
  if (panes_.timeWarp) panes_.timeWarp->readFile(file);
}

void MediaInspector::setNameFields(const QString& text) {
  fileNameTextField_->setText(text);
  editableTextField_->setText(text);
}

void MediaInspector::showBox(Box box) {
  // Stored before the lookup, because wantsFrames and draw go by this value and not by the stack's
  // current page.
  shownBox_.store(box);
  QWidget* view = containers_.value(box);
  if (!view) return;
  // A stack is as tall as its tallest page; only the shown pane counts, so
  // a short pane does not scroll.
  for (int i = 0; i < mediaTypeBox_->count(); ++i) {
    QWidget* page = mediaTypeBox_->widget(i);
    // An ignored size policy takes a page's size hint out of the stack's own, which leaves the
    // shown page to set the height.
    page->setSizePolicy(page == view ? QSizePolicy::Preferred : QSizePolicy::Ignored,
                        page == view ? QSizePolicy::Preferred : QSizePolicy::Ignored);
  }
  mediaTypeBox_->setCurrentWidget(view);
  mediaTypeBox_->updateGeometry();
}

void MediaInspector::updateApplyButtons() {
  if (!selection_) return;
  // One folder among the entries is enough to hide both buttons: three files and a folder show
  // none.
  const bool show = !selection_->empty() && counts_.folders == 0;
  cancelButton_->setVisible(show);
  applyButton_->setVisible(show);
}

// Visibility is asked relative to the window, so the answer is also right while the window itself
// is hidden.
QString MediaInspector::nameText() const {
  return editableTextField_->isVisibleTo(window_.get()) ? editableTextField_->text()
                                                        : fileNameTextField_->text();
}

// Reads the field's own hidden flag, which does not depend on whether its parents are on screen.
bool MediaInspector::nameEditable() const { return !editableTextField_->isHidden(); }

bool MediaInspector::applyButtonsVisible() const { return !applyButton_->isHidden(); }

// --- Apply and cancel ----------------------------------------------------------------------------

void MediaInspector::applyChanges() {
  while (!threadLock_.try_lock()) std::this_thread::yield();
  // Runs with the apply lock held, so no frame is drawn from the composition pane while the panes
  // store their values. The lock is not recursive: nothing called from here may apply again.
  for (MIPane* pane : {panes_.tap, panes_.composition, panes_.web, panes_.movieProperties})
    if (pane) pane->storeParamsForSelectedFiles();
  const QString typed = editableTextField_->text();
  // Renames only a single selected file, and only to a name that is neither empty nor the present
  // one. With "a" stored, typing "b" renames, while clearing the field leaves "a".
  if (selection_ && selection_->size() == 1 && !typed.isEmpty() && selection_->front().file &&
      typed != selection_->front().file->name())
    selection_->front().file->setName(typed);
  threadLock_.unlock();
}

void MediaInspector::cancelAndReload() {
  if (!selection_) return;
  // The copy is needed because selectTheseFiles takes a reference and the original is emptied
  // next.
  const std::vector<MIEntry> copy = *selection_;
  // With the selection emptied, the list differs from the copy, so selectTheseFiles does a full
  // reload, and the apply inside it finds no single file to rename. The typed name is thus dropped
  // and the pending map is filled afresh from the files. If nothing was selected, only the buttons
  // are refreshed.
  selection_->clear();
  pending_.clear();
  selectTheseFiles(copy);
}

void MediaInspector::draw() {
  // The lock stays held through the pane's drawing, so an apply that starts meanwhile spins until
  // this frame's drawing is done.
  if (!threadLock_.try_lock()) return;
  if (shownBox_.load(std::memory_order_relaxed) == Box::Composition && panes_.composition)
    panes_.composition->draw();
  threadLock_.unlock();
}

// --- Notifications -------------------------------------------------------------------------------

void MediaInspector::pageSelectionChanged(const Notification& notification) {
  // The same notification is posted for other reasons too; only a change of the selected files
  // matters here.
  if (notification.userInfo.value(MediaBinNotifications::kReasonKey).toString() !=
      MediaBinNotifications::kSelectedFilesChanged)
    return;
  const MBFileGridView* grid = MBFileGridView::gridForPoster(notification.object);
  if (!grid) return;
  selectFileIds(grid->selectedIdsArray());
}

// IDs that lead to no file are skipped, and without a page controller that is all of them, which
// selects nothing. Entries made here hold files, never folders.
void MediaInspector::selectFileIds(const std::vector<long>& ids) {
  QKPageController* pages = host_ ? host_->pageController() : nullptr;
  std::vector<MIEntry> entries;
  for (long id : ids)
    if (auto file = pages ? pages->fileForUniqueId(id) : nullptr) entries.push_back({file, {}});
  selectTheseFiles(entries);
}

void MediaInspector::fileFolderDeleted(const void* object) {
  if (!selection_ || !object) return;
  bool inspected = false;
  // The selection holds shared references, so an inspected object is still alive here and its
  // address cannot have been reused by another.
  for (const MIEntry& entry : *selection_) inspected = inspected || entry.identity() == object;
  if (!inspected) return;
  // Cleared first, because selectTheseFiles applies before it switches and would otherwise find
  // the edits still pending. The whole selection is dropped, even if just one of several entries
  // was deleted.
  pending_.clear();
  selectTheseFiles({});
}

// Called for both collapsing and opening. It acts only for a single selected movie, the one case
// in which showChoice puts off reading.
void MediaInspector::QKWindowContentViewCollapsedStateChanged(QKWindowContentView* view) {
  if (!selection_ || counts_.movies != 1 || selection_->size() != 1) return;
  const std::shared_ptr<QKFile> file = selection_->front().file;
  if (!file || file->qkFileType() != QKFile::kMovieKind) return;
  // Already loaded: reading it again would restart the range and time-warp panes on a file they
  // hold.
  if (panes_.rangeSelector && panes_.rangeSelector->currentFile() == file) return;
  if (rangeSelector_) rangeSelector_->pausePreview();
  setNameFields(file->name());
  if (view && !view->collapsed()) readMovie(file);
}
