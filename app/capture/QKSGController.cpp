/*
 * Runs the list of live inputs and the palette that edits it. The list changes through
 * changeInputs, and the outline is then rebuilt from a copy of it; rows find their input again by
 * index or weak pointer. A change of recording stops the inputs, sets the flags, posts a
 * notification and starts the inputs again. The render thread walks the same list each frame, but
 * only when its mutex is free. The menu of destinations is copied on each update and feeds both
 * the pop-ups and the destinations stored in the inputs.
 */
#include "app/capture/QKSGController.h"

#include "app/capture/CaptureFileNames.h"
#include "app/capture/CaptureSettingsDialog.h"
#include "app/capture/QKSGVideoChannel.h"
#include "app/capture/QKSeqGrabber.h"
#include "app/compositor/Compositor.h"
#include "framework/controls/QKButton.h"
#include "framework/media/MediaNotifications.h"
#include "framework/media/MediaPaths.h"
#include "framework/taps/QKTapManager.h"
#include "framework/toolkit/PaletteGeometry.h"
#include "framework/toolkit/PaletteNotifications.h"
#include "framework/toolkit/QKNSOutlineView.h"
#include "framework/toolkit/QKPaletteWindow.h"
#include "framework/toolkit/QKWindowContentView.h"
#include "platform/capture/CaptureDevices.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/gl/RenderThread.h"
#include "app/compositor/CompositorNotifications.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QBoxLayout>
#include <QHeaderView>
#include <QPushButton>
#include <QStandardItemModel>

#include <algorithm>

const QString QKSGController::kPaletteTitle = QStringLiteral("Live Input Manager");
const QString QKSGController::kTestSourceVariable = QStringLiteral("ZAPH_CAPTURE_TEST_SOURCE");

namespace {
const QString kSeqSnapArrayKey = QStringLiteral("seqSnapArray");
const QString kRecordToggleKey = QStringLiteral("recordToggleButton");
constexpr int kInputRole = Qt::UserRole + 1;  // the input's index in the list
constexpr int kRowRole = Qt::UserRole + 2;    // a settings row: 0, 1 or 2

const char* const kRowTitles[] = {"Quarter-size input", "Record this?", "Add recorded files here:"};
}  // namespace

QKSGController::QKSGController(Compositor* compositor, MediaBinServices services)
    : compositor_(compositor), services_(std::move(services)) {
  buildPalette();
  observers_.observe(
      MediaNotifications::kFolderListMenuUpdated, nullptr,
      [this](const Notification& note) { folderMenuDidUpdateNotification(note.userInfo); });
}

// The observers go before the inputs, so that no menu update reaches a controller that is being
// taken down. The inputs are then stopped and removed, and the compositor drops its pointer while
// this object still exists.
QKSGController::~QKSGController() {
  lifetime_.end();
  observers_.clear();
  stopAllSeqGrabbers();
  deleteAllSequenceGrabbers();
  if (compositor_) compositor_->setCaptureRenderer(nullptr);
  // Posted while window_ is still alive, because the notification carries its pointer.
  if (window_)
    NotificationCenter::defaultCenter().post(
        QString::fromLatin1(PaletteNotifications::RemoveWindow), window_.get());
}

// --- Palette ----------------------------------------------------------------------------

// The body: the outline over the add, delete and record buttons.
void QKSGController::buildPalette() {
  window_ = std::make_unique<QKPaletteWindow>();
  auto* content = new QKWindowContentView;
  window_->setContentView(content);
  window_->setTitle(kPaletteTitle);
  window_->setDelegate(this);
  QWidget* body = content->body();

  outline_ = new QKNSOutlineView(body);
  // Column 0 holds the names and row titles, column 1 the controls. The outline owns the model.
  model_ = new QStandardItemModel(0, 2, outline_);
  outline_->setModel(model_);
  outline_->header()->hide();
  outline_->setColumnWidth(0, 160);

  addButton_ = new QPushButton(QStringLiteral("+"), body);
  QObject::connect(addButton_, &QPushButton::clicked, this, [this] { addInputButtonClicked(); });
  deleteButton_ = new QPushButton(QStringLiteral("-"), body);
  QObject::connect(deleteButton_, &QPushButton::clicked, this,
                   [this] { deleteSelectedSequenceGrabber(); });

  recordToggle_ = new QKButton(body);
  recordToggle_->setTitle(QStringLiteral("Record"));
  recordToggle_->setTitle2(QStringLiteral("Recording"));
  recordToggle_->setButtonType(1);
  recordToggle_->setTriggerOnMain(true);
  recordToggle_->setTarget(lifetime_.target());
  recordToggle_->setAction([this](QKButtonCell&) { recordToggleUsed(); });
  layOutPalette(body);
}

void QKSGController::layOutPalette(QWidget* body) {
  constexpr int kMargin = 4;
  constexpr QSize kSmallButton(28, 20);
  addButton_->setFixedSize(kSmallButton);
  deleteButton_->setFixedSize(kSmallButton);
  recordToggle_->setFixedSize(100, kSmallButton.height());
  auto* buttons = new QHBoxLayout;
  buttons->setSpacing(kMargin);
  buttons->addWidget(addButton_);
  buttons->addWidget(deleteButton_);
  buttons->addStretch();
  buttons->addWidget(recordToggle_);
  auto* column = new QVBoxLayout(body);
  column->setContentsMargins(kMargin, kMargin, kMargin, PaletteGeometry::kResizeCornerRoom);
  column->setSpacing(kMargin);
  column->addWidget(outline_, 1);
  column->addLayout(buttons);
}

void QKSGController::awakeFromNib() {
  window_->awakeFromNib();
  NotificationCenter::defaultCenter().post(
      QString::fromLatin1(PaletteNotifications::AddPaletteWindow), window_.get());
  // The menu is fetched before the outline is built, since installRowWidgets() fills the pop-ups
  // from localMenu_.
  updateContents();
  reloadOutline();
}

// --- Frame --------------------------------------------------------------------------------

void QKSGController::render(const gl::DisplayLink::Frame& frame) {
  std::unique_lock<std::recursive_mutex> lock(listMutex_, std::try_to_lock);
  if (!lock.owns_lock()) {  // the list is being changed: no capture work this frame
    // Counted as having inputs, so that wantsNextFrame() answers true and the skipped work gets
    // another frame.
    hadInputs_.store(true);
    return;
  }
  // With an empty list wantsNextFrame() turns false; the request in changeInputs() is what brings
  // a frame after an input is added.
  hadInputs_.store(!inputs_.empty());
  for (const std::shared_ptr<QKSeqGrabber>& input : inputs_) input->render(frame);
}

// --- Inputs ------------------------------------------------------------------------------

std::vector<std::shared_ptr<QKSeqGrabber>> QKSGController::inputs() const {
  // Returns a copy: the shared pointers keep the inputs alive, and the caller can work through
  // them without holding the mutex.
  std::lock_guard<std::recursive_mutex> lock(listMutex_);
  return inputs_;
}

// Every change of the list passes here: the frame draws the inputs it
// lists, and a change asks the render thread for one.
void QKSGController::changeInputs(const std::function<void(Inputs&)>& change) {
  {
    std::lock_guard<std::recursive_mutex> lock(listMutex_);
    change(inputs_);
  }
  // Asked for after the mutex is released, so that the frame does not find the list busy because
  // of this very change.
  gl::RenderThread::requestFrame();
}

std::shared_ptr<QKSeqGrabber> QKSGController::addInputButtonClicked() {
  std::shared_ptr<QKSeqGrabber> input = QKSeqGrabber::createGrabberWithController(*this);
  if (!input) return nullptr;
  changeInputs([&](Inputs& inputs) { inputs.push_back(input); });
  reloadOutline();
  selectInput(input);
  // Calls preview() on each input in the list, not only on the new one.
  startAllSeqGrabbers();
  return input;
}

// Differs from the button in that the settings are given and the new row is not selected.
std::shared_ptr<QKSeqGrabber> QKSGController::addInput(const CaptureSettings& settings) {
  std::shared_ptr<QKSeqGrabber> input = QKSeqGrabber::createGrabberWithController(*this, settings);
  if (!input) return nullptr;
  changeInputs([&](Inputs& inputs) { inputs.push_back(input); });
  reloadOutline();
  startAllSeqGrabbers();
  return input;
}

void QKSGController::deleteSelectedSequenceGrabber() {
  std::shared_ptr<QKSeqGrabber> input = selectedInput();
  if (!input) return;
  // Taken off the list before it is stopped, so later frames no longer reach it. Locking the mutex
  // also waits for a frame that is walking the list, and the local shared pointer keeps the input
  // alive until the end.
  changeInputs([&](Inputs& inputs) {
    inputs.erase(std::remove(inputs.begin(), inputs.end(), input), inputs.end());
  });
  reloadOutline();
  input->stop();
  input->prepareToBeDeleted();
}

void QKSGController::deleteAllSequenceGrabbers() {
  Inputs gone;
  // The swap keeps the mutex only for a moment; the inputs are prepared and released after it is
  // free.
  changeInputs([&](Inputs& inputs) { gone.swap(inputs); });
  if (gone.empty()) return;
  reloadOutline();
  // stop() is not called here: the callers in this file run stopAllSeqGrabbers() first.
  for (const auto& input : gone) input->prepareToBeDeleted();
}

// Under the render lock: no frame runs while the inputs stop.
void QKSGController::stopAllSeqGrabbers() {
  if (compositor_) compositor_->lockForRender();
  {
    std::lock_guard<std::recursive_mutex> lock(listMutex_);
    for (const auto& input : inputs_) input->stop();
  }
  if (compositor_) compositor_->unlockRender();
}

void QKSGController::startAllSeqGrabbers() {
  std::lock_guard<std::recursive_mutex> lock(listMutex_);
  for (const auto& input : inputs_) input->preview();
}

// --- Recording ---------------------------------------------------------------------------

void QKSGController::recordToggleUsed() {
  stopAllSeqGrabbers();
  // The toggle already holds its new value when this runs. A value other than 0 or 1 leaves the
  // recording state alone, but the inputs are still stopped and started.
  const int value = recordToggle_->intValue();
  if (value == 0) {
    recording_ = false;
    NotificationCenter::defaultCenter().post(
        QString::fromLatin1(CompositorNotifications::SGStopRecording));
  } else if (value == 1) {
    // Both flags are set before the notification, so an observer that asks the controller gets the
    // new state. recordingStartedFromMainButton_ keeps its value after a stop and so tells
    // something only while recording() is true.
    recording_ = true;
    recordingStartedFromMainButton_ = true;
    NotificationCenter::defaultCenter().post(
        QString::fromLatin1(CompositorNotifications::SGStartRecording));
  }
  updateRecordButtonState();
  startAllSeqGrabbers();
}

void QKSGController::startRecordingFromRightClick() {
  // Does nothing when the toggle is already on, so a running recording keeps its record of how it
  // was started.
  if (recordToggle_->intValue() != 0) return;
  stopAllSeqGrabbers();
  recording_ = true;
  recordingStartedFromMainButton_ = false;
  NotificationCenter::defaultCenter().post(
      QString::fromLatin1(CompositorNotifications::SGStartRecording));
  updateRecordButtonState();
  startAllSeqGrabbers();
}

void QKSGController::stopRecordingFromExternalSource() {
  if (recordToggle_->intValue() != 1) return;
  // The value goes first, because recordToggleUsed() reads it to choose between starting and
  // stopping.
  recordToggle_->setIntValue(0);
  recordToggleUsed();
}

void QKSGController::updateRecordButtonState() {
  // Set silently, so that showing the state does not count as using the toggle.
  recordToggle_->setIntValue(recording_ ? 1 : 0, false);
  // The "Record this?" boxes are enabled or disabled only when the rows are built, hence the
  // rebuild.
  reloadOutline();
}

// --- Persistence -------------------------------------------------------------------------

QVariantMap QKSGController::createSnapshot() const {
  QVariantList inputs;
  {
    // Held while the inputs write their snapshots; a frame that comes meanwhile skips its capture
    // work.
    std::lock_guard<std::recursive_mutex> lock(listMutex_);
    for (const auto& input : inputs_) inputs.append(input->createSnapshot());
  }
  QVariantMap snapshot{{kSeqSnapArrayKey, inputs}};
  if (recordToggle_) snapshot.insert(kRecordToggleKey, recordToggle_->createSnapshot());
  return snapshot;
}

void QKSGController::loadSnapshot(const QVariantMap& snapshot) {
  stopAllSeqGrabbers();
  deleteAllSequenceGrabbers();
  const QVariant list = snapshot.value(kSeqSnapArrayKey);
  // The old inputs are gone by now, so a snapshot without a list leaves none, and the toggle is
  // not loaded.
  if (list.typeId() != QMetaType::QVariantList) return;
  for (const QVariant& entry : list.toList()) {
    if (entry.typeId() != QMetaType::QVariantMap) {
      Log::line(QStringLiteral("\t\terror: seqPtr was NIL"));
      continue;
    }
    std::shared_ptr<QKSeqGrabber> input = QKSeqGrabber::createEmptyGrabberWithController(*this);
    // Loaded before it joins the list, so no frame sees an input that is half set up.
    input->loadSnapshot(entry.toMap());
    changeInputs([&](Inputs& inputs) { inputs.push_back(input); });
  }
  // The toggle takes its bindings and looks back, but a project saved while
  // recording opens not recording: the value is set back to 0 silently.
  const QVariant toggle = snapshot.value(kRecordToggleKey);
  if (toggle.typeId() == QMetaType::QVariantMap) {
    recordToggle_->loadSnapshot(toggle.toMap());
    // The value comes from recording_, which a load does not change, and not from the snapshot.
    recordToggle_->setIntValue(recording_ ? 1 : 0, false);
  }
  startAllSeqGrabbers();
  reloadOutline();
}

void QKSGController::clearOutInPrepForLoad() {
  stopAllSeqGrabbers();
  deleteAllSequenceGrabbers();
  startAllSeqGrabbers();
}

// --- What the inputs ask -------------------------------------------------------------------

QStringList QKSGController::tapNames() const {
  return compositor_ && compositor_->tapManager() ? compositor_->tapManager()->sTapKeyArray()
                                                  : QStringList();
}

long QKSGController::firstPageId() const {
  // Without the service a new input's page is 0.
  return services_.firstPageId ? services_.firstPageId() : 0;
}

QString QKSGController::recordingFolder() const {
  // The "media" folder lies beside the bundle: /Apps/Show.app gives /Apps/media. It is used when
  // the user's default is empty.
  const QString mediaFolder =
      QFileInfo(MediaPaths::applicationBundlePath()).dir().filePath(QStringLiteral("media"));
  return CaptureFileNames::folder(
      UserDefaults::standard().stringValue(QString::fromLatin1(CaptureFileNames::kFolderDefault)),
      mediaFolder);
}

std::optional<CaptureSettings> QKSGController::firstFreeDevice() const {
  // A chooser, when set, decides alone; its nullopt is final and no camera is tried.
  if (deviceChooser_) return deviceChooser_();
  QStringList used;
  // Devices are told apart by path, and an input in the list holds its device whether or not it
  // records.
  for (const auto& input : inputs()) used.append(input->settings().devicePath);
  for (const CaptureDevices::Device& device : CaptureDevices::list()) {
    if (used.contains(device.path)) continue;
    CaptureSettings settings;
    settings.devicePath = device.path;
    settings.deviceName = device.name;
    return settings;
  }
  // Reached only when no camera is free. Inputs that already use the test pattern are not counted,
  // so it can be given out again.
  if (qEnvironmentVariableIsSet(kTestSourceVariable.toLatin1().constData()))
    return CaptureSettings::testPattern();
  return std::nullopt;
}

// --- The window ----------------------------------------------------------------------------

std::shared_ptr<QKSeqGrabber> QKSGController::selectedInput() const {
  if (!outline_ || !outline_->selectionModel()) return nullptr;
  const QModelIndexList rows = outline_->selectionModel()->selectedRows();
  if (rows.isEmpty()) return nullptr;
  QModelIndex index = rows.first().siblingAtColumn(0);
  // The selection may be one of the settings rows; only the input's own row carries kInputRole, so
  // go up to it.
  if (index.parent().isValid()) index = index.parent();
  const QVariant position = index.data(kInputRole);
  std::lock_guard<std::recursive_mutex> lock(listMutex_);
  // The stored index dates from the last rebuild and the list may have shrunk since, so it is
  // checked under the mutex.
  if (!position.isValid() || position.toInt() < 0 || position.toInt() >= int(inputs_.size()))
    return nullptr;
  return inputs_[size_t(position.toInt())];
}

void QKSGController::selectInput(const std::shared_ptr<QKSeqGrabber>& input) {
  const auto list = inputs();
  const auto it = std::find(list.begin(), list.end(), input);
  if (it == list.end() || !outline_) return;
  // Row numbers equal list positions, because reloadOutline() adds one top row per input in list
  // order.
  outline_->setCurrentIndex(model_->index(int(it - list.begin()), 0));
}

void QKSGController::reloadOutline() {
  if (!model_) return;
  // All rows are built anew, and the selection and the cells' widgets go with the old ones. A
  // caller that wants a row selected must do it afterwards, as addInputButtonClicked() does.
  model_->removeRows(0, model_->rowCount());
  const auto list = inputs();
  for (size_t i = 0; i < list.size(); ++i) {
    auto* name = new QStandardItem(list[i]->tapName());
    name->setData(int(i), kInputRole);
    name->setEditable(false);
    auto* data = new QStandardItem;
    data->setEditable(false);
    for (int row = 0; row < 3; ++row) {
      auto* title = new QStandardItem(QString::fromLatin1(kRowTitles[row]));
      title->setData(row, kRowRole);
      title->setEditable(false);
      auto* cell = new QStandardItem;
      cell->setEditable(false);
      name->appendRow({title, cell});
    }
    model_->appendRow({name, data});
  }
  installRowWidgets();
  outline_->expandAll();
}

// The data column's cells: "Settings", the two check boxes and the
// destination pop-up.
void QKSGController::installRowWidgets() {
  const auto list = inputs();
  for (size_t i = 0; i < list.size(); ++i) {
    // The slots hold weak pointers, so a row does not keep a deleted input alive, and a late click
    // on it does nothing.
    const std::weak_ptr<QKSeqGrabber> weak = list[i];
    const QModelIndex inputIndex = model_->index(int(i), 0);
    auto* settings = new QPushButton(QStringLiteral("Settings"));
    QObject::connect(settings, &QPushButton::clicked, this, [this, weak] {
      if (auto input = weak.lock()) settingsButtonUsed(input);
    });
    outline_->setIndexWidget(model_->index(int(i), 1), settings);

    auto* quarter = new QCheckBox;
    quarter->setChecked(list[i]->videoChannel() && list[i]->videoChannel()->quarterSizeState());
    QObject::connect(quarter, &QCheckBox::toggled, this, [weak](bool on) {
      if (auto input = weak.lock())
        if (input->videoChannel()) input->videoChannel()->setQuarterSizeState(on);
    });
    // Child rows follow the order of kRowTitles: 0 is the quarter size, 1 the record box, 2 the
    // destination.
    outline_->setIndexWidget(model_->index(0, 1, inputIndex), quarter);

    auto* record = new QCheckBox;
    record->setChecked(list[i]->recordFlag());
    record->setEnabled(!recording_);  // the flag holds still while recording
    QObject::connect(record, &QCheckBox::toggled, this, [weak](bool on) {
      if (auto input = weak.lock()) input->setRecordFlag(on);
    });
    outline_->setIndexWidget(model_->index(1, 1, inputIndex), record);

    auto* destination = new QComboBox;
    destination->setFont(QKPageListMenu::font());
    // Each menu item takes exactly one place in the pop-up, separators included, so a pop-up index
    // is also an index into localMenu_. Leaving an item out here would shift each later choice.
    for (const QKPageListMenu::Item& item : localMenu_) {
      if (item.separator) {
        destination->insertSeparator(destination->count());
        continue;
      }
      // The indent is added only to the shown text, two spaces a level: an indentation of 2 gives
      // four spaces.
      destination->addItem(QString(item.indentation * 2, u' ') + item.title, item.tag);
    }
    destination->setCurrentIndex(
        CaptureDestinations::popUpIndex(localMenu_, list[i]->destination()));
    // activated comes only from the user's choice, so setting the index in code does not write
    // back to the input.
    QObject::connect(destination, &QComboBox::activated, this, [this, weak](int index) {
      auto input = weak.lock();
      if (!input || index < 0 || index >= int(localMenu_.size())) return;
      // A heading gives nullopt, and the input keeps its destination.
      if (auto chosen = CaptureDestinations::destinationOfItem(localMenu_[size_t(index)])) {
        input->setAutoAddTagVal(chosen->tag);
        input->setAutoAddBinName(chosen->binName);
      }
    });
    outline_->setIndexWidget(model_->index(2, 1, inputIndex), destination);
  }
}

void QKSGController::updateContents() {
  // Without the service the menu is empty, and popUpIndex() then gives -1, no choice, for each
  // input.
  localMenu_ =
      services_.destinationMenu ? services_.destinationMenu() : std::vector<QKPageListMenu::Item>();
}

void QKSGController::folderMenuDidUpdateNotification(const QVariantMap& reason) {
  // The menu is renewed first, since the bins must be those left after the change. The outline
  // comes last, so that its pop-ups show the new menu and the new destinations together.
  updateContents();
  const QStringList bins = CaptureDestinations::binTitles(localMenu_);
  for (const auto& input : inputs())
    if (auto after = CaptureDestinations::afterMenuUpdate(input->destination(), reason, bins)) {
      input->setAutoAddTagVal(after->tag);
      input->setAutoAddBinName(after->binName);
    }
  reloadOutline();
}

void QKSGController::settingsButtonUsed(const std::shared_ptr<QKSeqGrabber>& input) {
  CaptureSettingsDialog dialog(input->settings(), window_.get());
  // exec() runs its own event loop, so the input may leave the list while the dialog is open; the
  // caller's shared pointer keeps it alive for the change.
  if (dialog.exec() != QDialog::Accepted) return;
  input->changeSettings(dialog.chosen());
}
