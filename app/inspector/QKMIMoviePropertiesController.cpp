/*
 * Shows the stored settings of the selected media files in two panes, one for movies and one for
 * compositions, texts and images, and collects the user's edits. An edit goes first into a pending
 * map that the inspector keeps for each file; the file itself changes only when the pending maps
 * are stored. Control events arrive as a sender or a check box: values pass through
 * parameterChanged and handleParameterChanged to writeValue, while a check box writes its flag
 * first and then replays the values it governs. Tempo and length take a path of their own, because
 * each is worked out from the other for every movie. Storing validates the edits, merges them over
 * the file's properties, starts or undoes pre-rolling, and posts a notification.
 */
#include "app/inspector/QKMIMoviePropertiesController.h"

#include "app/inspector/MICheckBox.h"
#include "app/inspector/MIPropValues.h"
#include "app/inspector/MISegmentedControl.h"
#include "app/inspector/MediaInspector.h"
#include "app/inspector/QKMIPrerollOperation.h"
#include "app/inspector/QKMIRangeSelectorController.h"
#include "app/inspector/QKMITimeWarpView.h"
#include "app/sources/MovieSourceSpeedSliderControl.h"
#include "framework/controls/QKLogSliderControl.h"
#include "framework/controls/QKSliderControl.h"
#include "framework/controls/SliderSettingsDelegate.h"
#include "framework/media/CompositorInterface.h"
#include "framework/media/MovieProps.h"
#include "framework/media/QKFile.h"
#include "framework/media/QKImageFile.h"
#include "framework/media/QKQTFile.h"
#include "framework/toolkit/ThemedComboBox.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/MainThread.h"
#include "platform/foundation/NotificationCenter.h"
#include "app/sources/SourcesNotifications.h"

#include <QComboBox>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QSizeF>

#include <cmath>

namespace P = MovieProps;
using MIProps::flag;
using MIProps::number;

namespace {

// These keys share one property map with the MovieProps ones. Values already stored are found by
// these exact strings, so a changed string would leave them unread.
const QString kUseStyle = QStringLiteral("useStyle");
const QString kStyleName = QStringLiteral("styleName");
const QString kUseCustomRes = QStringLiteral("useCustomResForQtz");
const QString kHorRes = QStringLiteral("qtzHorRes");
const QString kVertRes = QStringLiteral("qtzVertRes");
const QString kCacheImage = QStringLiteral("cacheImage");

bool isMovie(const QKFile& file) { return file.qkFileType() == QKFile::kMovieKind; }
bool isComposition(const QKFile& file) { return file.qkFileType() == QKFile::kCompositionKind; }
bool isText(const QKFile& file) { return file.qkFileType() == QKFile::kTextKind; }
bool isImage(const QKFile& file) { return file.qkFileType() == QKFile::kImageKind; }
// The kinds that the second pane serves. A file has one kind, so it is counted either here or as a
// movie, never as both.
bool isRendered(const QKFile& file) { return isComposition(file) || isText(file) || isImage(file); }

// Counts a flag over the files of the relevant kinds: off, on or mixed.
struct TriState {
  int count = 0;
  int on = 0;
  void add(bool set) {
    ++count;
    on += set ? 1 : 0;
  }
  // The test for none comes first so that an empty count gives 0; otherwise 0 of 0 would read as
  // all on. With three files, 3 on gives 1, and 2 on gives -1, the mixed state.
  int state() const { return on == 0 ? 0 : on == count ? 1 : -1; }
};

// Prints six decimals with a point in every locale, so 0.5 becomes "0.500000". That is a form
// fieldFloat can read back.
QString printed(double value) { return QString::asprintf("%f", value); }

}  // namespace

// The views are built here, so the other methods use the widgets without null checks. The range
// controller, the time warp view and rangeController_'s sibling qcController_ may be null and are
// tested at each use.
QKMIMoviePropertiesController::QKMIMoviePropertiesController(MediaInspector* inspector,
                                                             WorkerPool& pool)
    : inspector_(inspector), preRollQueue_(pool) {
  buildViews();
}

// The order matters: the lifetime ends first, so that work handed to the main thread with it is no
// longer run on a controller being taken apart. Queued pre-rolls are cancelled next, and the
// widgets go last.
QKMIMoviePropertiesController::~QKMIMoviePropertiesController() {
  lifetime_.end();
  preRollQueue_.cancelAllOperations();
  // The sliders let go of the shared delegate while they still exist; deleting the panes below
  // destroys them. The cast gives the list a single element type.
  for (QKSliderControl* slider :
       {timeSlider_, static_cast<QKSliderControl*>(speedSlider_), volumeSlider_}) {
    slider->setDelegate(nullptr);
    slider->prepareToBeDeleted();
  }
  // Each pane owns the controls in its layout as Qt children, so deleting the two panes deletes
  // them all.
  delete movieOptionsView_;
  delete qtzOptionsView_;
}

// --- Views ------------------------------------------------------------------------------------

void QKMIMoviePropertiesController::buildViews() {
  movieOptionsView_ = new QWidget;
  qtzOptionsView_ = new QWidget;
  auto* grid = new QGridLayout(movieOptionsView_);
  grid->setContentsMargins(2, 4, 2, 4);
  grid->setVerticalSpacing(2);
  auto field = [](int width) {
    auto* edit = new QLineEdit;
    // Widths are cut to three quarters in whole pixels: 70 gives 52 and 50 gives 37.
    edit->setFixedWidth(width * 3 / 4);
    return edit;
  };

  timeSlider_ = new QKSliderControl;
  speedSlider_ = new QKLogSliderControl;
  volumeSlider_ = new QKSliderControl;
  timeSlider_->setSliderName(QStringLiteral("Time"));
  MovieSourceSpeedSliderControl::setUpDefaultSpeed(*speedSlider_);
  volumeSlider_->setSliderName(QStringLiteral("Volume"));
  // The range is set before the value, because the value is given in units of that range.
  volumeSlider_->setMinRange(0.0f);
  volumeSlider_->setMaxRange(1.0f);
  volumeSlider_->setValueWithRangedValue(1.0f, false);

  useTimeButton_ = new MICheckBox(QStringLiteral("Start"));
  useSpeedButton_ = new MICheckBox(QStringLiteral("Speed"));
  useVolumeButton_ = new MICheckBox(QStringLiteral("Volume"));
  useLoopModeButton_ = new MICheckBox(QStringLiteral("Loop"));
  timeTextField_ = field(70);
  speedTextField_ = field(70);
  volumeTextField_ = field(70);
  // The segment's index is what gets stored as the loop mode, so the order of the titles is part
  // of the stored data: reordering them would change the meaning of values already saved.
  loopModeControl_ = new MISegmentedControl(
      {QStringLiteral("Once"), QStringLiteral("Loop"), QStringLiteral("B&&F")});
  loopModeControl_->setToolTip(QStringLiteral("Once, loop, or back and forth"));
  prerollButton_ = new MICheckBox(QStringLiteral("Pre-roll"));
  ramloadButton_ = new MICheckBox(QStringLiteral("RAM"));
  ramloadAllButton_ = new MICheckBox(QStringLiteral("All"));
  ramloadTextField_ = field(50);
  useBpmSyncButton_ = new MICheckBox(QStringLiteral("BPM sync"));
  bpmTextField_ = field(70);
  durationInMeasuresTextField_ = field(70);
  qtLiveUpdatingButton_ = new MICheckBox(QStringLiteral("Live updating"));
  resolutionTextField_ = new QLabel;

  grid->setHorizontalSpacing(3);
  int row = 0;
  // Without a third widget the second one spans both remaining columns. The row counter is shared
  // with the lines after the calls, so rows must be added from top to bottom.
  auto addRow = [&](QWidget* a, QWidget* b, QWidget* c = nullptr) {
    grid->addWidget(a, row, 0);
    if (b) grid->addWidget(b, row, 1, 1, c ? 1 : 2);
    if (c) grid->addWidget(c, row, 2);
    ++row;
  };
  addRow(useTimeButton_, timeSlider_, timeTextField_);
  addRow(useSpeedButton_, speedSlider_, speedTextField_);
  addRow(useVolumeButton_, volumeSlider_, volumeTextField_);
  addRow(useLoopModeButton_, loopModeControl_);
  addRow(prerollButton_, qtLiveUpdatingButton_);
  addRow(ramloadButton_, ramloadAllButton_, ramloadTextField_);
  ramloadTextField_->setToolTip(QStringLiteral("Frames kept in memory"));
  addRow(useBpmSyncButton_, new QLabel(QStringLiteral("BPM")), bpmTextField_);
  // The blank widget fills the first column, since addRow adds its first argument without a null
  // test.
  addRow(new QWidget, new QLabel(QStringLiteral("Measures")), durationInMeasuresTextField_);
  grid->addWidget(resolutionTextField_, row++, 0, 1, 3);
  for (QKSliderControl* slider :
       {timeSlider_, static_cast<QKSliderControl*>(speedSlider_), volumeSlider_})
    slider->setMinimumSize(84, 16);
  grid->setColumnStretch(1, 1);
  // The counter now stands one past the last used row. Stretching that empty row takes up spare
  // height and keeps the controls together at the top.
  grid->setRowStretch(row, 1);

  auto* qtz = new QGridLayout(qtzOptionsView_);
  qtz->setContentsMargins(4, 4, 4, 4);
  useQtzResButton_ = new MICheckBox(QStringLiteral("Custom size"));
  qtzHozResTextField_ = field(50);
  qtzVertResTextField_ = field(50);
  qtzLiveUpdatingButton_ = new MICheckBox(QStringLiteral("Live updating"));
  useStyleButton_ = new MICheckBox(QStringLiteral("Use style"));
  textStylePopUpButton_ = new ThemedComboBox;
  textStyleField_ = new QLabel(QStringLiteral("Style"));
  cacheImageButton_ = new MICheckBox(QStringLiteral("Cache image"));
  cacheImageTextField_ = new QLabel(QStringLiteral("Keeps the decoded picture in memory"));
  qtz->addWidget(useQtzResButton_, 0, 0);
  qtz->addWidget(qtzHozResTextField_, 0, 1);
  qtz->addWidget(new QLabel(QStringLiteral("x")), 0, 2);
  qtz->addWidget(qtzVertResTextField_, 0, 3);
  qtz->addWidget(qtzLiveUpdatingButton_, 1, 0, 1, 4);
  qtz->addWidget(useStyleButton_, 2, 0);
  qtz->addWidget(textStyleField_, 2, 1);
  qtz->addWidget(textStylePopUpButton_, 2, 2, 1, 2);
  qtz->addWidget(cacheImageButton_, 3, 0);
  qtz->addWidget(cacheImageTextField_, 3, 1, 1, 3);
  qtz->setRowStretch(4, 1);

  // Wiring.
  sliderDelegate_ = SliderSettingsDelegate::forSlidersOnMainThread(
      {timeSlider_, speedSlider_, volumeSlider_}, lifetime_,
      [this](QKSliderControl* slider) { sliderDelegateChanged(slider); });
  // The delegate has to exist by now, because connectSlider hands it to each slider.
  connectSlider(timeSlider_, Sender::TimeSlider);
  connectSlider(speedSlider_, Sender::SpeedSlider);
  connectSlider(volumeSlider_, Sender::VolumeSlider);
  // The edit is taken when it is finished, not at each keystroke, so a half-typed number is not
  // parsed and logged as an error.
  auto onEdit = [this](QLineEdit* edit, Sender sender) {
    connect(edit, &QLineEdit::editingFinished, this, [this, sender] { parameterChanged(sender); });
  };
  onEdit(timeTextField_, Sender::TimeField);
  onEdit(speedTextField_, Sender::SpeedField);
  onEdit(volumeTextField_, Sender::VolumeField);
  onEdit(ramloadTextField_, Sender::RamloadField);
  onEdit(qtzHozResTextField_, Sender::HorResField);
  onEdit(qtzVertResTextField_, Sender::VertResField);
  // The two timing fields bypass parameterChanged, since an edit in one has to rewrite the other's
  // value in each movie.
  connect(bpmTextField_, &QLineEdit::editingFinished, this, [this] { fileTimingChanged(true); });
  connect(durationInMeasuresTextField_, &QLineEdit::editingFinished, this,
          [this] { fileTimingChanged(false); });
  loopModeControl_->setAction([this] { parameterChanged(Sender::LoopMode); });
  // This signal comes only from a user's choice. Refilling the menu or setting its index in
  // updateSelection therefore writes nothing back into the files.
  connect(textStylePopUpButton_, &QComboBox::activated, this,
          [this](int) { parameterChanged(Sender::StylePopUp); });
  // The clicked signal is not sent when code sets a box's state, so showing a selection does not
  // count as an edit. Listening to state changes instead would write the shown flags straight
  // back.
  for (Check check :
       {Check::UseTime, Check::UseSpeed, Check::UseVolume, Check::UseLoopMode, Check::Preroll,
        Check::Ramload, Check::RamloadAll, Check::BpmSync, Check::UseQtzRes, Check::QtLive,
        Check::QtzLive, Check::CacheImage, Check::UseStyle})
    connect(checkBox(check), &QCheckBox::clicked, this, [this, check] { buttonUsed(check); });
}

// A slider reports in two ways. Its action, a move of the value, is passed to the main thread and
// goes through parameterChanged, which may drop it; its delegate reports changed settings, which
// go straight to handleParameterChanged and are not dropped.
void QKMIMoviePropertiesController::connectSlider(QKSliderControl* slider, Sender sender) {
  slider->setDelegate(sliderDelegate_);
  slider->setTarget(lifetime_.target());
  slider->setAction([this, sender](QKSliderCell&) {
    MainThread::run(lifetime_, [this, sender] { parameterChanged(sender); });
  });
}

// Gives no sender for a slider that is not one of the three, and the caller then ignores the
// change.
std::optional<QKMIMoviePropertiesController::Sender> QKMIMoviePropertiesController::senderForSlider(
    const QKSliderControl* slider) const {
  if (slider == timeSlider_) return Sender::TimeSlider;
  if (slider == speedSlider_) return Sender::SpeedSlider;
  if (slider == volumeSlider_) return Sender::VolumeSlider;
  return std::nullopt;
}

// A binding, mark, behaviour or envelope change is stored even while the
// slider follows a data source.
void QKMIMoviePropertiesController::sliderDelegateChanged(QKSliderControl* slider) {
  // Going around parameterChanged skips its sync flag test, and also its call that passes the
  // volume on to the range controller.
  if (const auto sender = senderForSlider(slider)) handleParameterChanged(*sender);
}

// The callers use the result without a null test, so a new Check value needs a case here before it
// is wired up. Leaving out a default lets the compiler warn about a forgotten one.
MICheckBox* QKMIMoviePropertiesController::checkBox(Check check) const {
  switch (check) {
    case Check::UseTime:
      return useTimeButton_;
    case Check::UseSpeed:
      return useSpeedButton_;
    case Check::UseVolume:
      return useVolumeButton_;
    case Check::UseLoopMode:
      return useLoopModeButton_;
    case Check::Preroll:
      return prerollButton_;
    case Check::Ramload:
      return ramloadButton_;
    case Check::RamloadAll:
      return ramloadAllButton_;
    case Check::BpmSync:
      return useBpmSyncButton_;
    case Check::UseQtzRes:
      return useQtzResButton_;
    case Check::QtLive:
      return qtLiveUpdatingButton_;
    case Check::QtzLive:
      return qtzLiveUpdatingButton_;
    case Check::CacheImage:
      return cacheImageButton_;
    case Check::UseStyle:
      return useStyleButton_;
  }
  return nullptr;
}

// --- Showing the selection ---------------------------------------------------------------------

void QKMIMoviePropertiesController::updateSelection() {
  // Flags are merged over the whole selection into off, on or mixed, while a single value comes
  // from the last file that supplies it. The time slider is first freed from any earlier lock; the
  // lock is only set up again for one movie selected alone.
  timeSlider_->unlockMe();
  TriState liveQt, liveQtz, useTime, useSpeed, useVolume, useLoop, bpmSync, preroll, ramload,
      ramloadAll, useRes, cacheImage, useStyle;
  int movies = 0;
  int texts = 0;
  int images = 0;
  int ramloadOn = 0;
  double tempo = 0.0;
  double measures = 0.0;
  // These stay empty when no movie supplies them, and the matching field then keeps the text it
  // had.
  std::optional<double> start, speed, volume;
  // What the controls show when no selected file has the value: the third loop segment, 10 frames,
  // and 320 by 240.
  int loopSegment = 2;
  int ramFrames = 10;
  int hor = 320;
  int vert = 240;
  QString style;
  std::optional<QVariantMap> timeSnap, speedSnap, volumeSnap;
  std::shared_ptr<QKFile> lastMovie;

  for (const std::shared_ptr<QKFile>& file : inspector_->inspectedFiles()) {
    // Pending edits win over stored properties, so choosing the same files again before storing
    // shows what the user entered and not the old values.
    const QVariantMap* pending = inspector_->pendingPropsFor(*file);
    const QVariantMap props = pending ? *pending : file->movieProps();
    if (isMovie(*file)) {
      ++movies;
      lastMovie = file;
      liveQt.add(MIProps::boolValue(props, P::kAllowLiveUpdating));
      useTime.add(flag(props, P::kUseMovieTime) == 1);
      useSpeed.add(flag(props, P::kUseMovieSpeed) == 1);
      useVolume.add(flag(props, P::kUseMovieVolume) == 1);
      useLoop.add(flag(props, P::kUseMovieLoopMode) == 1);
      bpmSync.add(flag(props, P::kBpmSyncOnOff) == 1);
      // A movie without the key pre-rolls when applied, so it shows as on.
      preroll.add(!props.contains(P::kDoMoviePreroll) || flag(props, P::kDoMoviePreroll) == 1);
      ramload.add(flag(props, P::kRamload) == 1);
      ramloadAll.add(flag(props, P::kRamloadAll) == 1);
      ramloadOn += flag(props, P::kRamload) == 1 ? 1 : 0;
      if (auto v = number(props, P::kBeatsPerMinute)) tempo = *v;
      if (auto v = number(props, P::kDurationInMeasures)) measures = *v;
      // Only a movie whose flag is on supplies the number. With one movie at speed 1 in use and a
      // later one at speed 2 not in use, the field shows 1.
      if (flag(props, P::kUseMovieTime) == 1)
        if (auto v = number(props, P::kStartTime)) start = *v;
      if (flag(props, P::kUseMovieSpeed) == 1)
        if (auto v = number(props, P::kSpeed)) speed = *v;
      if (flag(props, P::kUseMovieVolume) == 1)
        if (auto v = number(props, P::kVolume)) volume = *v;
      if (auto v = number(props, P::kLoopMode)) loopSegment = int(*v);
      if (auto v = number(props, P::kRamloadDurationInFrames)) ramFrames = int(*v);
      // Slider snapshots are taken whether or not the flag is on, so a disabled slider still shows
      // its stored setting.
      if (auto m = MIProps::map(props, P::kTimeSlider)) timeSnap = *m;
      if (auto m = MIProps::map(props, P::kSpeedSlider)) speedSnap = *m;
      if (auto m = MIProps::map(props, P::kVolumeSlider)) volumeSnap = *m;
    }
    if (isRendered(*file)) {
      liveQtz.add(MIProps::boolValue(props, P::kAllowLiveUpdating));
      useRes.add(flag(props, kUseCustomRes) == 1);
      if (auto v = number(props, kHorRes)) hor = int(*v);
      if (auto v = number(props, kVertRes)) vert = int(*v);
    }
    if (isText(*file) || isImage(*file)) {
      useStyle.add(flag(props, kUseStyle) == 1);
      // The type is tested because toString would also turn a stored number into text, which would
      // then be looked up as a style title.
      if (props.value(kStyleName).typeId() == QMetaType::QString)
        style = props.value(kStyleName).toString();
      texts += isText(*file) ? 1 : 0;
    }
    if (isImage(*file)) {
      ++images;
      cacheImage.add(flag(props, kCacheImage) == 1);
    }
  }

  bpmTextField_->setText(printed(tempo));
  durationInMeasuresTextField_->setText(printed(measures));
  qtLiveUpdatingButton_->setState(liveQt.state());
  qtzLiveUpdatingButton_->setState(liveQtz.state());

  // Mixed counts as enabled, so the controls stay usable when only some of the movies use the
  // value. When the state is off the old text stays, greyed out.
  auto showValue = [](MICheckBox* box, int state, QKSliderControl* slider, QLineEdit* edit,
                      std::optional<double> value) {
    box->setState(state);
    slider->setEnabled(state != 0);
    edit->setReadOnly(state == 0);
    edit->setEnabled(state != 0);
    if (state != 0 && value) edit->setText(printed(*value));
  };
  showValue(useTimeButton_, useTime.state(), timeSlider_, timeTextField_, start);
  // Both counts are needed: a movie selected together with an image also gives one movie, but the
  // selection is then not a single file.
  if (movies == 1 && inspector_->inspectedFiles().size() == 1 && rangeController_) {
    rangeController_->timeSlider()->lockThisSliderToMe(timeSlider_->cellPtr());
  }
  if (movies == 1 && inspector_->inspectedFiles().size() == 1) {
    const QVariantMap props = lastMovie->movieProps();
    const QKTime duration = P::time(props.value(P::kOriginalDuration));
    const QSizeF size = MIProps::size(props, P::kResolution);
    // A missing or invalid duration may have a scale of 0, which must not be divided by; it is
    // shown as 0 seconds.
    const qint64 seconds = duration.scale > 0 ? duration.value / duration.scale : 0;
    resolutionTextField_->setText(QString::asprintf("Duration:\n%f seconds\nDimensions:\n%ld x %ld",
                                                    double(seconds), long(size.width()),
                                                    long(size.height())));
    resolutionTextField_->show();
  } else {
    resolutionTextField_->hide();
    timeSlider_->unlockMe();
  }
  if (timeSnap) timeSlider_->loadSnapshot(*timeSnap);
  showValue(useSpeedButton_, useSpeed.state(), speedSlider_, speedTextField_, speed);
  showValue(useVolumeButton_, useVolume.state(), volumeSlider_, volumeTextField_, volume);
  if (speedSnap) speedSlider_->loadSnapshot(*speedSnap);
  if (volumeSnap) volumeSlider_->loadSnapshot(*volumeSnap);

  useLoopModeButton_->setState(useLoop.state());
  loopModeControl_->setEnabled(useLoop.state() != 0);
  // Without this test a selection that has no movies would move the control to the default
  // segment.
  if (movies > 0) loopModeControl_->setSelectedSegment(loopSegment);
  useBpmSyncButton_->setState(bpmSync.state());
  prerollButton_->setState(preroll.state());

  ramloadButton_->setState(ramload.state());
  ramloadAllButton_->setEnabled(ramload.state() != 0);
  ramloadAllButton_->setState(ramloadAll.state());
  // The frame count can be edited when at least one movie loads into memory and not all of them
  // load whole. With two such movies, one of them set to All, the field stays open, and
  // writeRamloadRange uses the count only for the other.
  ramloadTextField_->setReadOnly(!(ramloadOn > 0 && ramloadAll.state() != 1));
  ramloadTextField_->setText(QString::number(ramFrames));

  qtzHozResTextField_->setText(QString::number(hor));
  qtzVertResTextField_->setText(QString::number(vert));
  useQtzResButton_->setState(useRes.state());

  // The menu must be refilled before the style is looked up in it. A stored style that the new
  // list lacks is not selected, and nothing is written to the file because of it.
  refreshStyleMenu(images > 0, texts > 0);
  if (!style.isEmpty()) {
    const int index = textStylePopUpButton_->findText(style);
    if (index >= 0) textStylePopUpButton_->setCurrentIndex(index);
  }
  const bool styled = texts > 0 || images > 0;
  useStyleButton_->setVisible(styled);
  textStylePopUpButton_->setVisible(styled);
  textStyleField_->setVisible(styled);
  cacheImageButton_->setVisible(images > 0);
  cacheImageTextField_->setVisible(images > 0);
  cacheImageButton_->setState(cacheImage.state());
  useStyleButton_->setState(useStyle.state());
}

// If several files have a compositor, the last one supplies the names. One menu serves both kinds
// and images take precedence, so a text selected together with an image gets the image sources.
void QKMIMoviePropertiesController::refreshStyleMenu(bool images, bool texts) {
  if (!images && !texts) return;
  CompositorInterface* compositor = nullptr;
  for (const auto& file : inspector_->inspectedFiles())
    if (file->compositor()) compositor = file->compositor();
  const QStringList names = !compositor ? QStringList()
                            : images    ? compositor->imageSourcesNames()
                                        : compositor->fontSynthNames();
  // Clearing drops the current choice, so the caller selects the style afterwards. If no names
  // follow, the index stays at -1, which handleParameterChanged takes as nothing to write.
  textStylePopUpButton_->clear();
  textStylePopUpButton_->addItems(names);
  textStylePopUpButton_->setToolTip(
      !names.isEmpty() ? QString()
      : images ? QStringLiteral("There are no valid QTZ images sources in the image sources folder")
               : QStringLiteral("There are no valid QTZ text sources in the fontsynths folder"));
}

// --- Edits --------------------------------------------------------------------------------------

void QKMIMoviePropertiesController::parameterChanged(Sender sender) {
  // With no files there is no pending map to write to, and the range controller is not told
  // either.
  if (inspector_->inspectedFiles().empty()) return;
  switch (sender) {
    case Sender::TimeSlider:
      // The flag is set while the slider follows a data source. Its moves are then not edits, and
      // storing them would overwrite the setting with whatever value was passing.
      if (timeSlider_->cell()->syncFlag()) return;
      break;
    case Sender::SpeedSlider:
      if (speedSlider_->cell()->syncFlag()) return;
      break;
    case Sender::VolumeSlider:
      // This comes before the flag test, so the range controller hears of the volume even while a
      // data source drives the slider.
      if (rangeController_) rangeController_->setVolume(volumeSlider_);
      if (volumeSlider_->cell()->syncFlag()) return;
      break;
    default:
      break;
  }
  handleParameterChanged(sender);
}

// Returns nothing for text that is not a finite number and leaves that text in the field. The
// finite test is needed because "inf" and "nan" parse without error.
std::optional<float> QKMIMoviePropertiesController::fieldFloat(QLineEdit* field) const {
  bool ok = false;
  const float value = field->text().trimmed().toFloat(&ok);
  if (ok && std::isfinite(value)) return value;
  Log::line(QStringLiteral("\t\terr: inspector: \"%1\" is not a number; the value is kept")
                .arg(field->text()));
  return std::nullopt;
}

void QKMIMoviePropertiesController::handleParameterChanged(Sender sender) {
  // A typed value ends the slider's tie to its data source. If the flag stayed set,
  // parameterChanged would go on dropping the slider's later moves.
  auto fromField = [this](QLineEdit* field, QKSliderControl* slider) -> std::optional<float> {
    const auto value = fieldFloat(field);
    if (!value) return std::nullopt;
    slider->cell()->setSyncFlag(false);
    slider->setValueWithRangedValue(*value, true);
    return value;
  };
  // Takes whole numbers from 0 up, so "320" passes while "-1" and "12.5" are logged and leave the
  // pending size alone.
  auto intField = [](QLineEdit* field) -> std::optional<int> {
    bool ok = false;
    const int value = field->text().trimmed().toInt(&ok);
    if (ok && value >= 0) return value;
    Log::line(
        QStringLiteral("\t\terr: inspector: \"%1\" is not a size in pixels; the value is kept")
            .arg(field->text()));
    return std::nullopt;
  };
  switch (sender) {
    case Sender::TimeSlider:
      timeTextField_->setText(printed(timeSlider_->cell()->rangedValue()));
      // A slider stores its whole snapshot under one key, whereas the field stores a plain number
      // under another. The text is updated first so that both controls show the same value.
      return writeValue(sender, P::kUseMovieTime, P::kTimeSlider, timeSlider_->createSnapshot());
    case Sender::TimeField:
      if (auto v = fromField(timeTextField_, timeSlider_))
        writeValue(sender, P::kUseMovieTime, P::kStartTime, double(*v));
      return;
    case Sender::SpeedSlider:
      speedTextField_->setText(printed(speedSlider_->cell()->rangedValue()));
      return writeValue(sender, P::kUseMovieSpeed, P::kSpeedSlider, speedSlider_->createSnapshot());
    case Sender::SpeedField:
      if (auto v = fromField(speedTextField_, speedSlider_))
        writeValue(sender, P::kUseMovieSpeed, P::kSpeed, double(*v));
      return;
    case Sender::VolumeSlider:
      volumeTextField_->setText(printed(volumeSlider_->cell()->rangedValue()));
      return writeValue(sender, P::kUseMovieVolume, P::kVolumeSlider,
                        volumeSlider_->createSnapshot());
    case Sender::VolumeField:
      if (auto v = fromField(volumeTextField_, volumeSlider_))
        writeValue(sender, P::kUseMovieVolume, P::kVolume, double(*v));
      return;
    case Sender::LoopMode:
      // A negative index means that no segment is selected, so there is no mode to store.
      if (loopModeControl_->selectedSegment() < 0) return;
      writeValue(sender, P::kUseMovieLoopMode, P::kLoopMode, loopModeControl_->selectedSegment());
      if (rangeController_) rangeController_->loopModeControlUsed(loopModeControl_);
      return;
    case Sender::RamloadField:
      return writeRamloadRange();
    case Sender::HorResField:
      // The empty flag key tells writeValue that no check box governs this value.
      if (auto v = intField(qtzHozResTextField_)) writeValue(sender, {}, kHorRes, *v);
      return;
    case Sender::VertResField:
      if (auto v = intField(qtzVertResTextField_)) writeValue(sender, {}, kVertRes, *v);
      return;
    case Sender::StylePopUp:
      // No style to choose: nothing is written (never an empty or stale title).
      if (textStylePopUpButton_->currentIndex() < 0) return;
      writeValue(sender, {}, kStyleName, textStylePopUpButton_->currentText());
      // The parameters are stored before the current file is read again; the other way round, the
      // reading would come before the edits had been written.
      if (qcController_) {
        qcController_->storeParamsForSelectedFiles();
        qcController_->readFile(qcController_->currentFile());
      }
      return;
  }
}

// Changes only the pending maps, and in a mixed selection only those of the files that the value
// applies to. A file without a pending map is passed over.
void QKMIMoviePropertiesController::writeValue(Sender sender, const QString& useKey,
                                               const QString& valueKey, const QVariant& value) {
  const bool resolution = sender == Sender::HorResField || sender == Sender::VertResField;
  for (const std::shared_ptr<QKFile>& file : inspector_->inspectedFiles()) {
    QVariantMap* pending = inspector_->pendingPropsFor(*file);
    if (!pending) continue;
    bool takes = false;
    // A movie takes a value only if the flag that governs it is 1 in its own pending map. With
    // Speed on for one movie and off for another, a new speed reaches just the first. Sizes and
    // styles never go to a movie, and compositions take sizes but no style.
    if (isMovie(*file))
      takes = !resolution && sender != Sender::StylePopUp &&
              (useKey.isEmpty() || flag(*pending, useKey) == 1);
    else if (isComposition(*file))
      takes = resolution;
    else if (isText(*file) || isImage(*file))
      takes = resolution || sender == Sender::StylePopUp;
    if (takes) pending->insert(valueKey, value);
  }
}

// Turns the frame count and the two memory flags into a time range for each movie. The text is
// checked once, before the loop, so a bad count changes no file.
void QKMIMoviePropertiesController::writeRamloadRange() {
  bool ok = false;
  const int frames = ramloadTextField_->text().trimmed().toInt(&ok);
  if (!ok || frames < 0) {
    Log::line(
        QStringLiteral("\t\terr: inspector: \"%1\" is not a number of frames; the value is kept")
            .arg(ramloadTextField_->text()));
    return;
  }
  for (const std::shared_ptr<QKFile>& file : inspector_->inspectedFiles()) {
    QVariantMap* pending = inspector_->pendingPropsFor(*file);
    if (!pending || !isMovie(*file)) continue;
    const QKTimeRange active = P::range(file->movieProp(P::kActive));
    QKTimeRange range;
    // With loading off the range keeps the active start but has no length.
    if (flag(*pending, P::kRamload) != 1) {
      range = {active.start, QKTime{0, active.duration.scale, 0}};
    } else if (flag(*pending, P::kRamloadAll) == 1) {
      // Loading everything covers the full duration from 0 and not just the active part.
      range = {QKTime{0, active.start.scale, 0}, P::time(pending->value(P::kDuration))};
    } else {
      // Frames become time units through the movie's frame rate, or 30 if none is known. Ten
      // frames at 25 per second with a scale of 600 give 10 * 600 / 25 = 240 units, or 0.4 s; at
      // 30 they give 200.
      const double rate = number(*pending, P::kOriginalFrameRate).value_or(0.0);
      const float fps = rate > 0.0 ? float(rate) : 30.0f;
      // The count is stored in this case only, so switching to All or turning loading off keeps
      // the count set before.
      pending->insert(P::kRamloadDurationInFrames, frames);
      const auto value = int64_t(float(frames) * float(active.duration.scale) / fps);
      range = {active.start, QKTime{value, active.duration.scale, 0}};
    }
    pending->insert(P::kRamloadRange, P::fromRange(range));
  }
}

// Brings the dependent controls in line with the box, writes the flag to the pending maps, and
// then sends the values that the flag governs through parameterChanged again.
void QKMIMoviePropertiesController::buttonUsed(Check check) {
  MICheckBox* box = checkBox(check);
  int state = box->state();
  // A mixed box that is used becomes on, so all selected files end up with the same flag instead
  // of staying mixed.
  if (state < 0) {
    box->setState(1);
    state = 1;
  }
  std::vector<Sender> replay;
  QString key;
  switch (check) {
    case Check::UseTime:
      key = P::kUseMovieTime;
      timeSlider_->setEnabled(state);
      timeTextField_->setEnabled(state);
      timeTextField_->setReadOnly(!state);
      replay = {Sender::TimeSlider};
      break;
    case Check::UseSpeed:
      key = P::kUseMovieSpeed;
      speedSlider_->setEnabled(state);
      speedTextField_->setEnabled(state);
      speedTextField_->setReadOnly(!state);
      replay = {Sender::SpeedSlider};
      break;
    case Check::UseVolume:
      key = P::kUseMovieVolume;
      volumeSlider_->setEnabled(state);
      volumeTextField_->setEnabled(state);
      volumeTextField_->setReadOnly(!state);
      replay = {Sender::VolumeSlider};
      break;
    case Check::UseLoopMode:
      key = P::kUseMovieLoopMode;
      loopModeControl_->setEnabled(state);
      replay = {Sender::LoopMode};
      break;
    case Check::Preroll:
      key = P::kDoMoviePreroll;
      break;
    case Check::Ramload:
      key = P::kRamload;
      ramloadAllButton_->setEnabled(state);
      // Two boxes decide whether the count can be edited: RAM must be on and All must not be. Here
      // a box set to All keeps the field as it is; the All case below makes the same test from its
      // own side.
      if (ramloadAllButton_->state() != 1) ramloadTextField_->setReadOnly(!state);
      replay = {Sender::RamloadField};
      break;
    case Check::RamloadAll:
      key = P::kRamloadAll;
      ramloadTextField_->setReadOnly(!(state != 1 && ramloadButton_->state() != 0));
      replay = {Sender::RamloadField};
      break;
    case Check::BpmSync:
      key = P::kBpmSyncOnOff;
      break;
    case Check::UseQtzRes:
      key = kUseCustomRes;
      replay = {Sender::HorResField, Sender::VertResField};
      break;
    // The two panes have a box each for one shared key, so both cases write the same flag.
    case Check::QtLive:
    case Check::QtzLive:
      key = P::kAllowLiveUpdating;
      break;
    case Check::CacheImage:
      key = kCacheImage;
      break;
    case Check::UseStyle:
      key = kUseStyle;
      replay = {Sender::StylePopUp};
      break;
  }
  // The controls have already been enabled or disabled at this point; only the writing needs a
  // selection.
  if (inspector_->inspectedFiles().empty()) return;
  // The flag has to go in first, since writeValue reads it from the pending map. Ticking Speed
  // writes 1, and the replay then stores the slider's setting; unticking writes 0, and the replay
  // leaves the movie's old speed in place.
  writeFlag(key, state);
  for (Sender sender : replay) parameterChanged(sender);
}

// Unlike writeValue this does not look at the file's kind: every selected file with a pending map
// gets the flag, as the number 0 or 1.
void QKMIMoviePropertiesController::writeFlag(const QString& key, int state) {
  for (const std::shared_ptr<QKFile>& file : inspector_->inspectedFiles())
    if (QVariantMap* pending = inspector_->pendingPropsFor(*file)) pending->insert(key, state);
}

// --- Tempo and length ---------------------------------------------------------------------------

void QKMIMoviePropertiesController::fileTimingChanged(bool fromTempo) {
  // Ties tempo and length together, a measure lasting 240 / tempo seconds. For an active range of
  // 8 s, a tempo of 120 gives 2 s a measure and so 4 measures; entering 4 measures gives 4 * 240 /
  // 8 = 120 back.
  if (inspector_->inspectedFiles().empty()) return;
  QLineEdit* source = fromTempo ? bpmTextField_ : durationInMeasuresTextField_;
  const auto entered = fieldFloat(source);
  if (!entered) return;
  // The entered tempo is a divisor below, and a length of 0 or less would give a tempo that is not
  // above 0.
  if (*entered <= 0.0f) {
    Log::line(QStringLiteral("\t\terr: inspector: a %1 must be above 0; the value is kept")
                  .arg(fromTempo ? QStringLiteral("tempo") : QStringLiteral("length")));
    return;
  }
  std::optional<float> shown;
  bool differ = false;
  for (const std::shared_ptr<QKFile>& file : inspector_->inspectedFiles()) {
    QVariantMap* pending = inspector_->pendingPropsFor(*file);
    // Only a movie has a range to measure; an empty range has no tempo.
    if (!pending || !isMovie(*file)) continue;
    // The range is read from the pending map, so a change to it that is not stored yet already
    // counts.
    const QKTime duration = P::range(pending->value(P::kActive)).duration;
    if (duration.scale <= 0 || duration.value <= 0) continue;
    const float seconds = float(duration.value) / float(duration.scale);
    const float tempo = fromTempo ? *entered : *entered * 240.0f / seconds;
    const float measures = fromTempo ? seconds / (240.0f / *entered) : *entered;
    pending->insert(P::kBeatsPerMinute, double(tempo));
    pending->insert(P::kDurationInMeasures, double(measures));
    const float other = fromTempo ? measures : tempo;
    // Once two movies disagree the mark stays set. At 120, ranges of 8 s and 4 s give 4 and 2
    // measures, so there is no single number to show.
    if (shown && *shown != other) differ = true;
    shown = other;
  }
  // Done after the loop, so that the grid and the markers are rebuilt once every movie has its new
  // tempo.
  if (timeWarpView_ && timeWarpView_->currentFile()) {
    timeWarpView_->prepareTimeGridPaths();
    timeWarpView_->updateWarpMarkers();
  }
  if (!shown) return;
  QLineEdit* other = fromTempo ? durationInMeasuresTextField_ : bpmTextField_;
  // The "xx" is not a number, so if it is ever submitted as an edit fieldFloat rejects it and no
  // movie changes.
  other->setText(differ ? QStringLiteral("xx") : printed(*shown));
}

// --- Apply
// -----------------------------------------------------------------------------------------

bool QKMIMoviePropertiesController::validProps(const QVariantMap& props, QString* reason) {
  return MIProps::validate(props, reason);
}

// Moves the pending edits into the files. Each file is judged alone: one that fails validation is
// logged and skipped, and the rest are still stored. The pending maps are not cleared here.
void QKMIMoviePropertiesController::storeParamsForSelectedFiles() {
  for (const std::shared_ptr<QKFile>& file : inspector_->inspectedFiles()) {
    const QVariantMap* pending = inspector_->pendingPropsFor(*file);
    if (!pending) continue;
    // Only the edits are checked: a value stored long ago that is not what
    // the pane writes (read as absent when shown) does not block them.
    const QVariantMap stored = file->movieProps();
    // Holds the keys that are new or whose value differs from the stored one. It serves only the
    // check; storeFile gets the whole pending map, where equal values change nothing.
    QVariantMap edits;
    for (auto it = pending->cbegin(); it != pending->cend(); ++it)
      if (!stored.contains(it.key()) || stored.value(it.key()) != it.value())
        edits.insert(it.key(), it.value());
    QString reason;
    if (!validProps(edits, &reason)) {
      Log::line(QStringLiteral("\t\terr: inspector: the settings of \"%1\" were not applied: %2")
                    .arg(file->name(), reason));
      continue;
    }
    storeFile(file, *pending);
  }
}

// Pending values replace stored ones, and stored keys that the pending map lacks are kept. What
// follows depends on the file's class.
void QKMIMoviePropertiesController::storeFile(const std::shared_ptr<QKFile>& file,
                                              const QVariantMap& pending) {
  QVariantMap merged = file->movieProps();
  for (auto it = pending.cbegin(); it != pending.cend(); ++it) merged.insert(it.key(), it.value());
  if (auto movie = std::dynamic_pointer_cast<QKQTFile>(file)) {
    // The range is handed over separately from the properties, and only if the pending map holds
    // one.
    if (pending.contains(P::kRamloadRange))
      movie->setRamloadRange(P::range(pending.value(P::kRamloadRange)));
    movie->setMovieProps(merged);
    // A missing key counts as on, the same rule updateSelection uses for the check box, so what is
    // shown is what happens.
    const bool preroll =
        !merged.contains(P::kDoMoviePreroll) || flag(merged, P::kDoMoviePreroll) == 1;
    // A movie that already has a visual context is not queued again. With pre-roll off, the
    // undoing is posted only if there is a movie file or a context to release.
    if (preroll && !movie->visualContext()) {
      preRollQueue_.addOperation(QKMIPrerollOperation::initWithQTFile(movie));
    } else if (!preroll && (movie->movieFile() || movie->visualContext())) {
      // The posted work may run after the movie is gone. The weak pointer does not keep the movie
      // alive for it, and the work then does nothing.
      const std::weak_ptr<QKQTFile> weak = movie;
      MainThread::post([weak] {
        if (auto alive = weak.lock()) alive->unPreRollOnMainThread();
      });
    }
  } else if (auto image = std::dynamic_pointer_cast<QKImageFile>(file)) {
    // The properties go in first, so that the cache step runs with the new settings.
    image->setMovieProps(merged);
    image->prepareImageCacheIfNeeded();
  } else {
    file->setMovieProps(merged);
  }
  // Posted last and for every kind of file, so an observer that reads the file finds the merged
  // properties. Pre-rolling may still be under way at that time, as it was only queued.
  NotificationCenter::defaultCenter().post(
      QString::fromLatin1(SourcesNotifications::FileMoviePropsUpdated),
      static_cast<QKFile*>(file.get()));
}
