/*
 * Lets the user set how movies, compositions, text files, web pages and images are loaded, and
 * keeps the settings in the user defaults. The constructor builds the controls, then two tables
 * saying what they store, then the connections. `awakeFromNib` prepares sliders and pop-ups,
 * writes missing defaults and shows the stored values. After that a changed value goes through
 * `handleParameterChanged`, which finds its row, reads the value and stores it if the row's gate
 * allows. A check box goes through `buttonUsed`, which stores the flag and then sends the controls
 * listed with it down the same path.
 */
#include "app/prefs/FileLoadingPrefsController.h"

#include "app/inspector/MICheckBox.h"
#include "app/inspector/MISegmentedControl.h"
#include "app/prefs/PrefsController.h"
#include "app/prefs/PrefsDefaults.h"
#include "app/prefs/PrefsHost.h"
#include "app/sources/MovieSourceSpeedSliderControl.h"
#include "framework/controls/QKLogSliderControl.h"
#include "framework/controls/QKSliderControl.h"
#include "framework/controls/SliderSettingsDelegate.h"
#include "framework/media/QKURLFile.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/MainThread.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/UserDefaults.h"
#include "framework/media/MediaNotifications.h"

#include <QComboBox>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QTabWidget>
#include <QToolTip>
#include <QVBoxLayout>

namespace {

// Fixed six decimals: 1.5 is shown as "1.500000" and 120 as "120.000000".
QString printed(double value) { return QString::asprintf("%f", value); }
QString printedInteger(qint64 value) { return QString::asprintf("%lld", value); }

// The kind of stored value a key must hold to count as present.
enum class Type { Number, String, Dictionary };

bool present(const QString& key, Type type) {
  switch (type) {
    case Type::Number:
      return PrefsDefaults::hasNumber(key);
    case Type::String:
      return PrefsDefaults::hasString(key);
    case Type::Dictionary:
      return PrefsDefaults::hasDictionary(key);
  }
  return false;
}

std::optional<qint64> storedInteger(const QString& key) { return PrefsDefaults::integer(key); }

// The keys written when absent, in order; the style and slider keys take
// their values from the pane's controls.
struct AbsentDefault {
  const char* key;
  int value;
};
// Flags are 0 or 1. `loopModeDefault` is a segment index, so 1 selects "Loop". `bpmDefault` and
// the numbers behind the time, speed and volume fields are in none of these tables, so they can
// still be absent after the defaults are written.
constexpr AbsentDefault kFlagsAndNumbers[] = {
    {"useMovieTimeDefault", 0},
    {"useMovieSpeedDefault", 0},
    {"useMovieVolumeDefault", 0},
    {"useMovieLoopModeDefault", 0},
    {"doMoviePrerollDefault", 0},
    {"ramloadDefault", 0},
    {"ramloadAllDefault", 0},
    {"bpmSyncOnOffDefault", 0},
    {"useCustomResForQtzDefault", 1},
    {"useCustomResForTextDefault", 1},
    {"useCustomResForImageDefault", 1},
    {"qtAllowLiveUpdatingDefault", 1},
    {"qtzAllowLiveUpdatingDefault", 1},
    {"textAllowLiveUpdatingDefault", 1},
    {"imageAllowLiveUpdatingDefault", 1},
    {"loopModeDefault", 1},
    {"ramloadRangeDefault", 1},
    {"qtzHorResDefault", 640},
    {"qtzVertResDefault", 480},
    {"textHorResDefault", 640},
    {"textVertResDefault", 480},
};
// Kept apart from the first table because `checkUserDefaults` writes the text style and the slider
// snapshots between the two.
constexpr AbsentDefault kWebAndImages[] = {
    {"loadThumbnailsForRemoteURLFilesDefault", 0},
    {"useCustomResForURLDefault", 1},
    {"urlHorResDefault", 640},
    {"urlVertResDefault", 480},
};
constexpr AbsentDefault kImageNumbers[] = {
    {"cacheImagesDefault", 0},
    {"maxImageCacheSizeDefault", 1280},
    {"imageHorResDefault", 640},
    {"imageVertResDefault", 480},
};
const QString kUrlStringKey = QStringLiteral("urlStringDefault");
const QString kUrlStringValue = QStringLiteral("about:blank");
const QString kTextStyleKey = QStringLiteral("textFileStyleNameDefault");
const QString kImageStyleKey = QStringLiteral("imageFileStyleNameDefault");

// Touches only keys without a stored number, so a user's choice survives however often the
// defaults are checked.
void writeAbsent(const AbsentDefault& entry) {
  const QString key = QLatin1String(entry.key);
  if (!present(key, Type::Number)) UserDefaults::standard().setValue(key, entry.value);
}

}  // namespace

// The order matters: `buildTables` looks up widgets that `buildControls` registered, and the
// connections use the finished controls. Nothing is read from the defaults until `awakeFromNib`.
FileLoadingPrefsController::FileLoadingPrefsController(PrefsController* prefsController,
                                                       QWidget* parent)
    : QWidget(parent), prefsController_(prefsController) {
  setObjectName(QStringLiteral("File Loading"));
  buildControls();
  buildTables();
  connectControls();
}

// The slider delegate and actions are tied to `lifetime_`, so it ends before the sliders are taken
// apart. The sliders are children and are deleted only later, by the base class, so they must drop
// the delegate here.
FileLoadingPrefsController::~FileLoadingPrefsController() {
  lifetime_.end();
  // The cast gives the braced list a single element type; without it the log slider's own pointer
  // type would keep the list from being deduced.
  for (QKSliderControl* slider :
       {timeSlider_, static_cast<QKSliderControl*>(speedSlider_), volumeSlider_}) {
    slider->setDelegate(nullptr);
    slider->prepareToBeDeleted();
  }
}

// --- Controls ---------------------------------------------------------------------------------

void FileLoadingPrefsController::buildControls() {
  // Registers the field under its name, which is how `field` finds it again. It is created without
  // a parent and gets one when its layout is attached to a page.
  auto newField = [this](const QString& name, int width) {
    auto* edit = new QLineEdit;
    edit->setObjectName(name);
    edit->setFixedWidth(width);
    fields_.emplace_back(name, edit);
    return edit;
  };
  // Does the same for check boxes. The names are lookup keys for `checkBox`, so renaming one here
  // means renaming it in `buildTables` and `updatePrefsUI` too.
  auto newBox = [this](const QString& name, const QString& title) {
    auto* box = new MICheckBox(title);
    box->setObjectName(name);
    boxes_.emplace_back(name, box);
    return box;
  };
  auto newPage = [](QTabWidget* tabs, const QString& title) {
    auto* page = new QWidget;
    auto* grid = new QGridLayout(page);
    grid->setContentsMargins(6, 6, 6, 6);
    grid->setVerticalSpacing(4);
    // Qt reads a single & in a tab title as a shortcut mark, so titles passed here double it to
    // show one.
    tabs->addTab(page, title);
    return grid;
  };
  // Puts the box in column 0 and "width x height" across columns 1 and 2. The trailing stretch
  // keeps the two fields together at the left.
  auto sizeRow = [&](QGridLayout* grid, int row, MICheckBox* box, QLineEdit* w, QLineEdit* h) {
    grid->addWidget(box, row, 0);
    auto* pair = new QHBoxLayout;
    pair->addWidget(w);
    pair->addWidget(new QLabel(QStringLiteral("x")));
    pair->addWidget(h);
    pair->addStretch(1);
    grid->addLayout(pair, row, 1, 1, 2);
  };

  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  auto* tabs = new QTabWidget(this);
  layout->addWidget(tabs);

  // Movies.
  QGridLayout* movies = newPage(tabs, QStringLiteral("Movies"));
  timeSlider_ = new QKSliderControl;
  speedSlider_ = new QKLogSliderControl;
  volumeSlider_ = new QKSliderControl;
  for (QKSliderControl* slider :
       {timeSlider_, static_cast<QKSliderControl*>(speedSlider_), volumeSlider_})
    slider->setMinimumSize(120, 16);
  // Captured by reference and advanced by `sliderRow`, so time, speed and volume take rows 0 to 2
  // and the loop mode starts at row 3.
  int row = 0;
  auto sliderRow = [&](MICheckBox* box, QKSliderControl* slider, QLineEdit* edit) {
    movies->addWidget(box, row, 0);
    movies->addWidget(slider, row, 1);
    movies->addWidget(edit, row, 2);
    ++row;
  };
  sliderRow(newBox(QStringLiteral("useTimeButton"), QStringLiteral("Start time")), timeSlider_,
            newField(QStringLiteral("timeTextField"), 70));
  sliderRow(newBox(QStringLiteral("useSpeedButton"), QStringLiteral("Speed")), speedSlider_,
            newField(QStringLiteral("speedTextField"), 70));
  sliderRow(newBox(QStringLiteral("useVolumeButton"), QStringLiteral("Volume")), volumeSlider_,
            newField(QStringLiteral("volumeTextField"), 70));
  // The segment's index is what gets stored: 0 once, 1 loop, 2 back and forth. Reordering the
  // titles would change the meaning of values already stored.
  loopModeControl_ = new MISegmentedControl(
      {QStringLiteral("Once"), QStringLiteral("Loop"), QStringLiteral("B&&F")});
  loopModeControl_->setToolTip(QStringLiteral("Play once, loop, or loop back and forth"));
  movies->addWidget(newBox(QStringLiteral("useLoopModeButton"), QStringLiteral("Loop mode")), row,
                    0);
  movies->addWidget(loopModeControl_, row++, 1, 1, 2);
  // Pre-roll and live updating share row 4; only the second call advances `row`.
  movies->addWidget(newBox(QStringLiteral("prerollButton"), QStringLiteral("Pre-roll")), row, 0);
  movies->addWidget(newBox(QStringLiteral("qtLiveUpdatingButton"), QStringLiteral("Live updating")),
                    row++, 1);
  movies->addWidget(newBox(QStringLiteral("ramloadButton"), QStringLiteral("RAM load")), row, 0);
  auto* ram = new QHBoxLayout;
  ram->addWidget(newField(QStringLiteral("ramloadTextField"), 60));
  ram->addWidget(new QLabel(QStringLiteral("frames")));
  ram->addWidget(newBox(QStringLiteral("ramloadAllButton"), QStringLiteral("All")));
  ram->addStretch(1);
  movies->addLayout(ram, row++, 1, 1, 2);
  movies->addWidget(newBox(QStringLiteral("useBpmSyncButton"), QStringLiteral("BPM sync")), row, 0);
  auto* bpm = new QHBoxLayout;
  bpm->addWidget(newField(QStringLiteral("bpmTextField"), 60));
  bpm->addWidget(new QLabel(QStringLiteral("BPM")));
  bpm->addStretch(1);
  movies->addLayout(bpm, row++, 1, 1, 2);
  movies->setColumnStretch(1, 1);
  // `row` is now 7, one past the last used row, so the empty row takes the spare height and the
  // controls stay at the top.
  movies->setRowStretch(row, 1);

  // Compositions and text files.
  QGridLayout* qtz = newPage(tabs, QStringLiteral("QTZ && Text"));
  qtz->addWidget(new QLabel(QStringLiteral("Compositions")), 0, 0, 1, 3);
  // The field names say "Hoz" while the stored keys say "Hor". Both are used as exact lookup
  // strings, so neither spelling can be changed on one side only.
  sizeRow(qtz, 1, newBox(QStringLiteral("useQtzResButton"), QStringLiteral("Size")),
          newField(QStringLiteral("qtzHozResTextField"), 60),
          newField(QStringLiteral("qtzVertResTextField"), 60));
  qtz->addWidget(newBox(QStringLiteral("qtzLiveUpdatingButton"), QStringLiteral("Live updating")),
                 2, 0, 1, 3);
  qtz->addWidget(new QLabel(QStringLiteral("Text files")), 3, 0, 1, 3);
  sizeRow(qtz, 4, newBox(QStringLiteral("useTextResButton"), QStringLiteral("Size")),
          newField(QStringLiteral("textHozResTextField"), 60),
          newField(QStringLiteral("textVertResTextField"), 60));
  // The pop-ups are reached through their own members and not through `fields_`, so their object
  // names play no part in lookups here.
  textStylePopUpButton_ = new QComboBox;
  textStylePopUpButton_->setObjectName(QStringLiteral("textStylePopUpButton"));
  qtz->addWidget(newBox(QStringLiteral("useTextStyleButton"), QStringLiteral("Style")), 5, 0);
  qtz->addWidget(textStylePopUpButton_, 5, 1, 1, 2);
  qtz->addWidget(newBox(QStringLiteral("textLiveUpdatingButton"), QStringLiteral("Live updating")),
                 6, 0, 1, 3);
  qtz->setColumnStretch(2, 1);
  qtz->setRowStretch(7, 1);

  // Web pages and images.
  QGridLayout* web = newPage(tabs, QStringLiteral("Web && Images"));
  web->addWidget(new QLabel(QStringLiteral("Web pages")), 0, 0, 1, 3);
  sizeRow(web, 1, newBox(QStringLiteral("useURLResButton"), QStringLiteral("Size")),
          newField(QStringLiteral("urlHozResTextField"), 60),
          newField(QStringLiteral("urlVertResTextField"), 60));
  web->addWidget(new QLabel(QStringLiteral("Address")), 2, 0);
  QLineEdit* address = newField(QStringLiteral("urlStringTextField"), 220);
  // Undoes the fixed width from `newField`: the address may shrink to 160 and grow with the page,
  // while the numeric fields keep their width.
  address->setMinimumWidth(160);
  address->setMaximumWidth(QWIDGETSIZE_MAX);
  web->addWidget(address, 2, 1, 1, 2);
  web->addWidget(newBox(QStringLiteral("createThumbsForRemoteFilesButton"),
                        QStringLiteral("Thumbnails for remote pages")),
                 3, 0, 1, 3);
  web->addWidget(new QLabel(QStringLiteral("Images")), 4, 0, 1, 3);
  sizeRow(web, 5, newBox(QStringLiteral("useImageResButton"), QStringLiteral("Size")),
          newField(QStringLiteral("imageHozResTextField"), 60),
          newField(QStringLiteral("imageVertResTextField"), 60));
  web->addWidget(newBox(QStringLiteral("cacheImagesButton"), QStringLiteral("Cache up to")), 6, 0);
  auto* cache = new QHBoxLayout;
  cache->addWidget(newField(QStringLiteral("maxImageCacheSizeTextField"), 60));
  cache->addWidget(new QLabel(QStringLiteral("pixels")));
  cache->addStretch(1);
  web->addLayout(cache, 6, 1, 1, 2);
  imageStylePopUpButton_ = new QComboBox;
  imageStylePopUpButton_->setObjectName(QStringLiteral("imageStylePopUpButton"));
  web->addWidget(newBox(QStringLiteral("useImageStyleButton"), QStringLiteral("Style")), 7, 0);
  web->addWidget(imageStylePopUpButton_, 7, 1, 1, 2);
  web->addWidget(newBox(QStringLiteral("imageLiveUpdatingButton"), QStringLiteral("Live updating")),
                 8, 0, 1, 3);
  web->setColumnStretch(2, 1);
  web->setRowStretch(9, 1);
}

// Returns null for an unknown name. `updatePrefsUI` uses the result unchecked, so the names it
// passes must match those given in `buildControls`.
QLineEdit* FileLoadingPrefsController::field(const QString& name) const {
  for (const auto& [fieldName, edit] : fields_)
    if (fieldName == name) return edit;
  return nullptr;
}

MICheckBox* FileLoadingPrefsController::checkBox(const QString& name) const {
  for (const auto& [boxName, box] : boxes_)
    if (boxName == name) return box;
  return nullptr;
}

// What each control stores, and what each check box gates and enables.
void FileLoadingPrefsController::buildTables() {
  // The lookups run once, here, and the rows keep the resulting pointers. A control must therefore
  // be registered before its row is written.
  const auto f = [this](const char* name) { return field(QLatin1String(name)); };
  const auto size = [](const char* name) { return PrefsNumberRule::size(QLatin1String(name)); };
  const auto number = [](const char* name) { return PrefsNumberRule::number(QLatin1String(name)); };
  const QString useTime = QStringLiteral("useMovieTimeDefault");
  const QString useSpeed = QStringLiteral("useMovieSpeedDefault");
  const QString useVolume = QStringLiteral("useMovieVolumeDefault");
  const QString qtzRes = QStringLiteral("useCustomResForQtzDefault");
  const QString textRes = QStringLiteral("useCustomResForTextDefault");
  const QString urlRes = QStringLiteral("useCustomResForURLDefault");
  const QString imageRes = QStringLiteral("useCustomResForImageDefault");
  // A row holds the sender, the gate flag's key, the key to store under, the kind, the number
  // rule, and for slider pairs the slider and its text field. An empty gate means the value is
  // stored whatever the flags say. Number and Integer rows need a rule, Number rows also a slider,
  // and SliderSnapshot rows both slider and field, because `valueOf` uses these unchecked. A
  // slider and its field are separate senders with separate keys.
  valueRows_ = {
      {timeSlider_, useTime, QStringLiteral("timeSliderDefault"), Kind::SliderSnapshot,
       std::nullopt, timeSlider_, f("timeTextField")},
      {f("timeTextField"), useTime, QStringLiteral("startTimeDefault"), Kind::Number,
       number("Start time"), timeSlider_},
      {speedSlider_, useSpeed, QStringLiteral("speedSliderDefault"), Kind::SliderSnapshot,
       std::nullopt, speedSlider_, f("speedTextField")},
      {f("speedTextField"), useSpeed, QStringLiteral("speedDefault"), Kind::Number, number("Speed"),
       speedSlider_},
      {volumeSlider_, useVolume, QStringLiteral("volumeSliderDefault"), Kind::SliderSnapshot,
       std::nullopt, volumeSlider_, f("volumeTextField")},
      {f("volumeTextField"), useVolume, QStringLiteral("volumeDefault"), Kind::Number,
       number("Volume"), volumeSlider_},
      {loopModeControl_, QStringLiteral("useMovieLoopModeDefault"),
       QStringLiteral("loopModeDefault"), Kind::Segment, std::nullopt},
      {f("ramloadTextField"), QStringLiteral("ramloadDefault"),
       QStringLiteral("ramloadRangeDefault"), Kind::Integer,
       PrefsNumberRule::frames(QStringLiteral("RAM load frames"))},
      {f("qtzHozResTextField"), qtzRes, QStringLiteral("qtzHorResDefault"), Kind::Integer,
       size("Composition width")},
      {f("qtzVertResTextField"), qtzRes, QStringLiteral("qtzVertResDefault"), Kind::Integer,
       size("Composition height")},
      {f("textHozResTextField"), textRes, QStringLiteral("textHorResDefault"), Kind::Integer,
       size("Text width")},
      {f("textVertResTextField"), textRes, QStringLiteral("textVertResDefault"), Kind::Integer,
       size("Text height")},
      {f("bpmTextField"),
       {},
       QStringLiteral("bpmDefault"),
       Kind::Integer,
       PrefsNumberRule::tempo(QStringLiteral("Tempo"))},
      {textStylePopUpButton_, {}, kTextStyleKey, Kind::Title, std::nullopt},
      {f("urlHozResTextField"), urlRes, QStringLiteral("urlHorResDefault"), Kind::Integer,
       size("Web page width")},
      {f("urlVertResTextField"), urlRes, QStringLiteral("urlVertResDefault"), Kind::Integer,
       size("Web page height")},
      {f("urlStringTextField"), {}, kUrlStringKey, Kind::Text, std::nullopt},
      {f("maxImageCacheSizeTextField"),
       {},
       QStringLiteral("maxImageCacheSizeDefault"),
       Kind::Integer,
       size("Image cache size")},
      {imageStylePopUpButton_, {}, kImageStyleKey, Kind::Title, std::nullopt},
      {f("imageHozResTextField"), imageRes, QStringLiteral("imageHorResDefault"), Kind::Integer,
       size("Image width")},
      {f("imageVertResTextField"), imageRes, QStringLiteral("imageVertResDefault"), Kind::Integer,
       size("Image height")},
  };

  const auto box = [this](const char* name) { return checkBox(QLatin1String(name)); };
  // Builds the enabling function for one slider and its field. The pointers are captured by value
  // because the function is kept in the table after this method returns.
  const auto movieEnabling = [this](QKSliderControl* slider, QLineEdit* edit) {
    return [this, slider, edit](bool on) { enableMovieControls(slider, edit, on); };
  };
  // Looked up beforehand because the two RAM load rows share these three controls in their
  // enabling functions.
  MICheckBox* ramloadAll = box("ramloadAllButton");
  MICheckBox* ramload = box("ramloadButton");
  QLineEdit* ramloadField = f("ramloadTextField");
  // A row holds the box, its flag's key, an optional function that enables controls, and the
  // controls to process again after the flag is stored. That last list matters because edits made
  // while a gate is off are not stored: turning the gate on has to pick them up. The style boxes
  // list their pop-ups too, though the pop-ups have no gate.
  checkRows_ = {
      {box("useTimeButton"),
       useTime,
       movieEnabling(timeSlider_, f("timeTextField")),
       {timeSlider_}},
      {box("useSpeedButton"),
       useSpeed,
       movieEnabling(speedSlider_, f("speedTextField")),
       {speedSlider_}},
      {box("useVolumeButton"),
       useVolume,
       movieEnabling(volumeSlider_, f("volumeTextField")),
       {volumeSlider_}},
      {box("useLoopModeButton"),
       QStringLiteral("useMovieLoopModeDefault"),
       [this](bool on) { loopModeControl_->setEnabled(on); },
       {loopModeControl_}},
      {box("prerollButton"), QStringLiteral("doMoviePrerollDefault"), {}, {}},
      {ramload,
       QStringLiteral("ramloadDefault"),
       [ramloadAll, ramloadField](bool on) {
         // "All" can be used only while RAM loading is on, and the frame count only if "All" is
         // not ticked as well. With RAM load 1 and All 1, the box is enabled and the field is not.
         ramloadAll->setEnabled(on);
         ramloadField->setEnabled(on && ramloadAll->state() != 1);
       },
       {ramloadField}},
      {ramloadAll,
       QStringLiteral("ramloadAllDefault"),
       [ramloadAll, ramload, ramloadField](bool) {
         if (ramloadAll->state() != 1 && ramload->state() == 1) ramloadField->setEnabled(true);
       },
       {ramloadField}},
      {box("useBpmSyncButton"), QStringLiteral("bpmSyncOnOffDefault"), {}, {}},
      {box("useQtzResButton"), qtzRes, {}, {f("qtzHozResTextField"), f("qtzVertResTextField")}},
      {box("qtLiveUpdatingButton"), QStringLiteral("qtAllowLiveUpdatingDefault"), {}, {}},
      {box("qtzLiveUpdatingButton"), QStringLiteral("qtzAllowLiveUpdatingDefault"), {}, {}},
      {box("textLiveUpdatingButton"), QStringLiteral("textAllowLiveUpdatingDefault"), {}, {}},
      {box("useTextResButton"), textRes, {}, {f("textHozResTextField"), f("textVertResTextField")}},
      {box("createThumbsForRemoteFilesButton"),
       QStringLiteral("loadThumbnailsForRemoteURLFilesDefault"),
       {},
       {}},
      {box("useURLResButton"), urlRes, {}, {f("urlHozResTextField"), f("urlVertResTextField")}},
      {box("cacheImagesButton"), QStringLiteral("cacheImagesDefault"), {}, {}},
      {box("useImageResButton"),
       imageRes,
       {},
       {f("imageHozResTextField"), f("imageVertResTextField")}},
      {box("imageLiveUpdatingButton"), QStringLiteral("imageAllowLiveUpdatingDefault"), {}, {}},
      {box("useImageStyleButton"),
       QStringLiteral("useImageStyleDefault"),
       {},
       {imageStylePopUpButton_}},
      {box("useTextStyleButton"),
       QStringLiteral("useTextStyleDefault"),
       {},
       {textStylePopUpButton_}},
  };
}

void FileLoadingPrefsController::connectControls() {
  // One delegate serves the three sliders and reports to `sliderDelegateChanged`. It has to exist
  // before `connectSlider` hands it out below.
  sliderDelegate_ = SliderSettingsDelegate::forSlidersOnMainThread(
      {timeSlider_, speedSlider_, volumeSlider_}, lifetime_,
      [this](QKSliderControl* slider) { sliderDelegateChanged(slider); });
  for (QKSliderControl* slider :
       {timeSlider_, static_cast<QKSliderControl*>(speedSlider_), volumeSlider_})
    connectSlider(slider);
  for (const auto& [name, edit] : fields_) {
    // A plain copy for the lambda to capture, since a structured binding itself cannot be captured
    // before C++20.
    QLineEdit* sender = edit;
    connect(edit, &QLineEdit::editingFinished, this, [this, sender] {
      // editingFinished also comes when the focus leaves an unchanged field.
      if (sender->isModified()) parameterChanged(sender);
      // Return followed by a loss of focus finishes editing twice; clearing the mark makes the
      // second one a no-op. Text set by the program does not count as modified either, so showing
      // stored values never stores them through here.
      sender->setModified(false);
    });
  }
  loopModeControl_->setAction([this] { parameterChanged(loopModeControl_); });
  // `activated` reports the user's choices only, so selecting an entry from code does not come
  // back as a change.
  for (QComboBox* popUp : {textStylePopUpButton_, imageStylePopUpButton_})
    connect(popUp, &QComboBox::activated, this, [this, popUp](int) { parameterChanged(popUp); });
  for (const auto& [name, box] : boxes_) {
    MICheckBox* sender = box;
    connect(box, &QCheckBox::clicked, this, [this, sender] { buttonUsed(sender); });
  }
}

// A slider reports in two ways: through the delegate, and through this action, which is passed to
// the main thread under `lifetime_` before it touches the pane.
void FileLoadingPrefsController::connectSlider(QKSliderControl* slider) {
  slider->setDelegate(sliderDelegate_);
  slider->setTarget(lifetime_.target());
  slider->setAction([this, slider](QKSliderCell&) {
    MainThread::run(lifetime_, [this, slider] { parameterChanged(slider); });
  });
}

// --- Waking -----------------------------------------------------------------------------------

void FileLoadingPrefsController::awakeFromNib() {
  // The sliders get their names and ranges, and the pop-ups their items, before `updatePrefsUI`
  // runs: it takes missing defaults from these controls and selects styles by searching the items.
  setUpSliders();
  // Without a host both lists are empty, and the pop-ups explain in their tool tips that no
  // sources were found.
  PrefsHost* host = prefsController_ ? prefsController_->host() : nullptr;
  setUpStylePopUp(textStylePopUpButton_, host ? host->fontSynthNames() : QStringList(),
                  QStringLiteral("There are no valid QTZ text sources in the fontsynths folder"));
  setUpStylePopUp(imageStylePopUpButton_, host ? host->imageSourcesNames() : QStringList(),
                  QStringLiteral("There are no valid QTZ images sources in the image sources "
                                 "folder"));
  updatePrefsUI();
}

void FileLoadingPrefsController::setUpSliders() {
  timeSlider_->setSliderName(QStringLiteral("Time"));
  MovieSourceSpeedSliderControl::setUpDefaultSpeed(*speedSlider_);
  volumeSlider_->setSliderName(QStringLiteral("Volume"));
  // The range 0 to 1 is what the volume field and its stored number are expressed in, as they use
  // the slider's ranged value.
  volumeSlider_->setMinRange(0.0f);
  volumeSlider_->setMaxRange(1.0f);
}

// Replaces the whole list, so waking again does not add the titles twice. Signals are blocked
// because filling an empty combo box selects its first item and would announce a change nobody
// made.
void FileLoadingPrefsController::setUpStylePopUp(QComboBox* popUp, const QStringList& titles,
                                                 const QString& emptyTip) {
  const QSignalBlocker quiet(popUp);
  popUp->clear();
  popUp->addItems(titles);
  popUp->setToolTip(titles.isEmpty() ? emptyTip : QString());
}

// Picks the preferred title and falls back to the first item. If the title is not among "A" and
// "B", findText gives -1, the selection becomes index 0 and "A" is stored. An empty pop-up stores
// nothing, so the key stays absent and the next check tries again.
void FileLoadingPrefsController::writeAbsentStyle(QComboBox* popUp, const QString& key,
                                                  const QString& title) {
  if (present(key, Type::String)) return;
  const QSignalBlocker quiet(popUp);
  popUp->setCurrentIndex(popUp->findText(title));
  if (popUp->currentIndex() < 0 && popUp->count() > 0) popUp->setCurrentIndex(0);
  if (popUp->currentIndex() >= 0) UserDefaults::standard().setValue(key, popUp->currentText());
}

// The default is whatever the slider holds at this point, so it must already be set up. An empty
// snapshot is not stored, which leaves the key absent.
void FileLoadingPrefsController::writeAbsentSlider(QKSliderControl* slider, const QString& key) {
  if (present(key, Type::Dictionary)) return;
  // The speed slider is first put at normal speed, 1.0, and given its marked points, so that the
  // snapshot below is taken after both.
  if (slider == speedSlider_) {
    speedSlider_->setValueWithRangedValue(1.0f, false);
    for (float point : {0.45f, 0.5f, 0.55f}) speedSlider_->addInterestingPoint(point);
  }
  const QVariantMap snapshot = slider->createSnapshot();
  if (!snapshot.isEmpty()) UserDefaults::standard().setValue(key, snapshot);
}

// Fills in only what is missing, so it can run at every refresh. The pop-ups and sliders must be
// ready, since the style and snapshot defaults are read from them.
void FileLoadingPrefsController::checkUserDefaults() {
  for (const AbsentDefault& entry : kFlagsAndNumbers) writeAbsent(entry);
  writeAbsentStyle(textStylePopUpButton_, kTextStyleKey, QStringLiteral("DefaultFontsynth"));
  writeAbsentSlider(timeSlider_, QStringLiteral("timeSliderDefault"));
  writeAbsentSlider(speedSlider_, QStringLiteral("speedSliderDefault"));
  writeAbsentSlider(volumeSlider_, QStringLiteral("volumeSliderDefault"));
  for (const AbsentDefault& entry : kWebAndImages) writeAbsent(entry);
  if (!present(kUrlStringKey, Type::String))
    UserDefaults::standard().setValue(kUrlStringKey, kUrlStringValue);
  for (const AbsentDefault& entry : kImageNumbers) writeAbsent(entry);
  writeAbsentStyle(imageStylePopUpButton_, kImageStyleKey, QStringLiteral("<Built-In Player>"));
  // These two flags start at 1, so a fresh set of defaults uses the chosen image and text styles.
  writeAbsent({"useImageStyleDefault", 1});
  writeAbsent({"useTextStyleDefault", 1});
}

// --- Showing ----------------------------------------------------------------------------------

void FileLoadingPrefsController::enableMovieControls(QKSliderControl* slider, QLineEdit* edit,
                                                     bool on) {
  slider->setEnabled(on);
  edit->setEnabled(on);
}

// Only shows the style and never stores it. A stored name that is no longer in the list makes
// findText return -1, and the first item is shown while the stored name stays as it is.
void FileLoadingPrefsController::showStyleName(QComboBox* popUp, const QString& key,
                                               const QString& missingLog) {
  const QSignalBlocker quiet(popUp);
  if (present(key, Type::String)) {
    popUp->setCurrentIndex(popUp->findText(UserDefaults::standard().stringValue(key)));
  } else {
    // As `checkUserDefaults` has just run, a missing name normally means the pop-up had no items
    // to take one from.
    Log::line(missingLog);
    popUp->setCurrentIndex(-1);
  }
  if (popUp->currentIndex() < 0 && popUp->count() > 0) popUp->setCurrentIndex(0);
}

// Writes the missing defaults first, so that most of the reads below find a value, then copies the
// stored values into the controls. A key that is still absent leaves its control as it was.
void FileLoadingPrefsController::updatePrefsUI() {
  checkUserDefaults();
  UserDefaults& defaults = UserDefaults::standard();
  // The snapshot and the typed number are separate keys and are checked separately, so one can be
  // shown without the other. The snapshot restores the slider; the number goes only into the
  // field.
  const auto sliderAndField = [&](QKSliderControl* slider, const char* sliderKey,
                                  const char* fieldName, const char* fieldKey) {
    if (present(QLatin1String(sliderKey), Type::Dictionary))
      slider->loadSnapshot(defaults.dictionaryValue(QLatin1String(sliderKey)));
    if (present(QLatin1String(fieldKey), Type::Number))
      field(QLatin1String(fieldName))
          ->setText(printed(defaults.doubleValue(QLatin1String(fieldKey))));
  };
  sliderAndField(timeSlider_, "timeSliderDefault", "timeTextField", "startTimeDefault");
  sliderAndField(speedSlider_, "speedSliderDefault", "speedTextField", "speedDefault");
  sliderAndField(volumeSlider_, "volumeSliderDefault", "volumeTextField", "volumeDefault");
  // The stored number is used directly as the segment index.
  if (const auto mode = storedInteger(QStringLiteral("loopModeDefault")))
    loopModeControl_->setSelectedSegment(int(*mode));
  // A missing key leaves the field's text alone instead of showing 0.
  const auto showInteger = [&](const char* fieldName, const char* key) {
    if (const auto value = storedInteger(QLatin1String(key)))
      field(QLatin1String(fieldName))->setText(printedInteger(*value));
  };
  showInteger("ramloadTextField", "ramloadRangeDefault");
  showInteger("qtzHozResTextField", "qtzHorResDefault");
  showInteger("qtzVertResTextField", "qtzVertResDefault");
  showInteger("textHozResTextField", "textHorResDefault");
  showInteger("textVertResTextField", "textVertResDefault");
  // No default is written for the tempo, so the field can stay blank until one is entered. It is
  // stored as a whole number but shown with decimals, like "120.000000".
  if (present(QStringLiteral("bpmDefault"), Type::Number))
    field(QStringLiteral("bpmTextField"))
        ->setText(printed(defaults.doubleValue(QStringLiteral("bpmDefault"))));
  showStyleName(textStylePopUpButton_, kTextStyleKey,
                QStringLiteral("\t\terr- user default fontsynth unspecified"));
  showStyleName(imageStylePopUpButton_, kImageStyleKey,
                QStringLiteral("\t\terr- user default image source unspecified"));

  // Shows the stored flag and returns it, or nothing if the key has no number. Any value other
  // than 0 comes back as on.
  const auto showBox = [&](const char* boxName, const char* key) -> std::optional<bool> {
    const auto value = storedInteger(QLatin1String(key));
    if (!value) return std::nullopt;
    checkBox(QLatin1String(boxName))->setState(int(*value));
    return *value != 0;
  };
  // The condition tests whether a flag was stored, not whether it is on; `*on` holds the flag. A
  // stored 0 therefore enters the branch and disables the controls.
  if (const auto on = showBox("useTimeButton", "useMovieTimeDefault"))
    enableMovieControls(timeSlider_, field(QStringLiteral("timeTextField")), *on);
  if (const auto on = showBox("useSpeedButton", "useMovieSpeedDefault"))
    enableMovieControls(speedSlider_, field(QStringLiteral("speedTextField")), *on);
  if (const auto on = showBox("useVolumeButton", "useMovieVolumeDefault"))
    enableMovieControls(volumeSlider_, field(QStringLiteral("volumeTextField")), *on);
  if (const auto on = showBox("useLoopModeButton", "useMovieLoopModeDefault"))
    loopModeControl_->setEnabled(*on);
  showBox("prerollButton", "doMoviePrerollDefault");
  if (const auto on = showBox("ramloadButton", "ramloadDefault")) {
    field(QStringLiteral("ramloadTextField"))->setEnabled(*on);
    checkBox(QStringLiteral("ramloadAllButton"))->setEnabled(*on);
  }
  showBox("ramloadAllButton", "ramloadAllDefault");
  // From here on the results of `showBox` are ignored, because these boxes have no enabling
  // function. Their size fields and pop-ups stay usable while the box is off; for the sizes the
  // flag only decides whether edits are stored.
  showBox("useBpmSyncButton", "bpmSyncOnOffDefault");
  showBox("useQtzResButton", "useCustomResForQtzDefault");
  showBox("useTextResButton", "useCustomResForTextDefault");
  showBox("useImageResButton", "useCustomResForImageDefault");
  showBox("qtLiveUpdatingButton", "qtAllowLiveUpdatingDefault");
  showBox("qtzLiveUpdatingButton", "qtzAllowLiveUpdatingDefault");
  showBox("textLiveUpdatingButton", "textAllowLiveUpdatingDefault");
  showBox("imageLiveUpdatingButton", "imageAllowLiveUpdatingDefault");
  showBox("useTextStyleButton", "useTextStyleDefault");
  showBox("createThumbsForRemoteFilesButton", "loadThumbnailsForRemoteURLFilesDefault");
  showBox("useURLResButton", "useCustomResForURLDefault");
  showInteger("urlHozResTextField", "urlHorResDefault");
  showInteger("urlVertResTextField", "urlVertResDefault");
  if (present(kUrlStringKey, Type::String))
    field(QStringLiteral("urlStringTextField"))->setText(defaults.stringValue(kUrlStringKey));
  showBox("cacheImagesButton", "cacheImagesDefault");
  showInteger("maxImageCacheSizeTextField", "maxImageCacheSizeDefault");
  showInteger("imageHozResTextField", "imageHorResDefault");
  showInteger("imageVertResTextField", "imageVertResDefault");
  showBox("useImageStyleButton", "useImageStyleDefault");
}

// --- Storing ----------------------------------------------------------------------------------

const FileLoadingPrefsController::ValueRow* FileLoadingPrefsController::valueRow(
    const QObject* sender) const {
  // The returned pointer stays valid because the table is filled once, in the constructor. Null
  // means the sender stores no value.
  for (const ValueRow& row : valueRows_)
    if (row.sender == sender) return &row;
  return nullptr;
}

const FileLoadingPrefsController::CheckRow* FileLoadingPrefsController::checkRow(
    const QObject* sender) const {
  for (const CheckRow& row : checkRows_)
    if (row.box == sender) return &row;
  return nullptr;
}

// A slider whose sync flag is set is skipped: nothing is stored and its text field is not
// rewritten. Other senders go straight on.
void FileLoadingPrefsController::parameterChanged(QObject* sender) {
  for (QKSliderControl* slider :
       {timeSlider_, static_cast<QKSliderControl*>(speedSlider_), volumeSlider_})
    if (sender == slider && slider->syncFlag()) return;
  handleParameterChanged(sender);
}

// Delegate reports skip the sync flag test that slider actions go through in `parameterChanged`.
void FileLoadingPrefsController::sliderDelegateChanged(QKSliderControl* slider) {
  handleParameterChanged(slider);
}

// Puts back what the field should show after refused input: the stored number if there is one,
// otherwise the slider's current value for a Number row, otherwise nothing. The tempo is the one
// Integer row printed with decimals, to match `updatePrefsUI`.
void FileLoadingPrefsController::showStoredText(QLineEdit* edit, const ValueRow& row) {
  UserDefaults& defaults = UserDefaults::standard();
  if (row.kind == Kind::Integer && present(row.key, Type::Number)) {
    edit->setText(row.key == QLatin1String("bpmDefault")
                      ? printed(defaults.doubleValue(row.key))
                      : printedInteger(defaults.integerValue(row.key)));
  } else if (row.kind == Kind::Number && present(row.key, Type::Number)) {
    edit->setText(printed(defaults.doubleValue(row.key)));
  } else if (row.kind == Kind::Number && row.slider) {
    edit->setText(printed(row.slider->rangedValue()));
  } else {
    edit->clear();
  }
  // The text is now the pane's own, so leaving the field must not treat it as an edit.
  edit->setModified(false);
}

// Restores the field before explaining, so the tip appears beneath the value that remains in
// force. The tip is skipped for a field that is not visible, such as one on another tab; the log
// line is written either way.
void FileLoadingPrefsController::refuse(QLineEdit* edit, const ValueRow& row,
                                        const QString& reason) {
  Log::line(QStringLiteral("\t\terr: %1").arg(reason));
  showStoredText(edit, row);
  if (edit->isVisible())
    QToolTip::showText(edit->mapToGlobal(QPoint(0, edit->height())), reason, edit);
}

// Reads the sender's value in the form it is stored in, and also updates the partner control of a
// slider or its field. Returns nothing only when a typed number is refused; by then the field has
// been restored.
std::optional<QVariant> FileLoadingPrefsController::valueOf(const ValueRow& row) {
  switch (row.kind) {
    case Kind::SliderSnapshot:
      // Written before the gate is looked at, so the field follows the slider even while the
      // setting is off.
      row.sliderField->setText(printed(row.slider->rangedValue()));
      return row.slider->createSnapshot();
    case Kind::Segment:
      return qint64(loopModeControl_->selectedSegment());
    case Kind::Title:
      return static_cast<QComboBox*>(row.sender)->currentText();
    case Kind::Text:
      return static_cast<QLineEdit*>(row.sender)->text();
    case Kind::Number:
    case Kind::Integer:
      break;
  }
  // The casts here rely on the table: Number and Integer rows have line edits as senders, Title
  // rows combo boxes.
  auto* edit = static_cast<QLineEdit*>(row.sender);
  QString reason;
  const std::optional<double> number = row.rule->read(edit->text(), &reason);
  if (!number) {
    refuse(edit, row, reason);
    return std::nullopt;
  }
  // Conversion drops a fraction that the rule lets through: 120.7 would be stored as 120.
  if (row.kind == Kind::Integer) return qint64(*number);
  // The flag is cleared before the slider moves, because `parameterChanged` ignores a slider while
  // it is set. The slider takes the number as a float; the defaults get the full double.
  row.slider->setSyncFlag(false);
  row.slider->setValueWithRangedValue(float(*number));
  return *number;
}

// The value is read before the gate is tested, so bad input is refused and slider pairs stay in
// step even while the setting is off. Only the storing depends on the gate, which must be exactly
// 1; an absent flag counts as 0.
void FileLoadingPrefsController::handleParameterChanged(QObject* sender) {
  const ValueRow* row = valueRow(sender);
  if (!row) return;
  const std::optional<QVariant> value = valueOf(*row);
  if (!value) return;
  if (!row->gate.isEmpty() && storedInteger(row->gate).value_or(0) != 1) return;
  UserDefaults::standard().setValue(row->key, *value);
}

void FileLoadingPrefsController::buttonUsed(QObject* sender) {
  auto* box = qobject_cast<MICheckBox*>(sender);
  const CheckRow* row = checkRow(sender);
  // A sender that is not a check box, or has no row, is logged and changes nothing.
  if (!box || !row) {
    Log::line(QStringLiteral("\t\terr- unrecognized button param"));
    return;
  }
  int state = box->state();
  // A press can land on the mixed state, -1. It is turned into on, because the gates compare the
  // stored flag with 1.
  if (state == -1) {
    box->setState(1);
    state = 1;
  }
  if (row->enabling) row->enabling(state == 1);
  // The flag must be stored before the follow-ups run, since they read it as their gate. Say 1920
  // was typed as the composition width while the box was off: it passed the rule but was not
  // stored. Ticking the box stores 1, the follow-up reads the field again, finds the gate at 1 and
  // stores 1920. Unticking stores 0, and the follow-ups then stop at the gate, keeping the last
  // stored size.
  UserDefaults::standard().setValue(row->key, qint64(state));
  for (QObject* followUp : row->followUps) parameterChanged(followUp);
  // Posted only when the box is turned on, and after the flag is stored, so an observer that reads
  // the setting sees the new value.
  if (box == checkBox(QStringLiteral("createThumbsForRemoteFilesButton")) && state == 1)
    NotificationCenter::defaultCenter().post(MediaNotifications::kURLFileReloadThumbnails, this);
}
