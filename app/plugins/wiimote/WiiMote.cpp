/*
 * Feeds a Wii remote's input into the data-source tree and can let the remote steer the pointer
 * and sliders. Detecting creates a WiiRemote with the plug-in as its delegate; half a second after
 * it connects, the LEDs are sent and the expansion port decides which extra set of sources is
 * installed. Buttons and accelerations are set directly on leaves kept in Sources, while the IR
 * point and the sticks go into atomics that the point holders read. In mouse mode the same button
 * and IR events also drive the hovering and dragging of a slider.
 */
#include "app/plugins/wiimote/WiiMote.h"

#include "app/plugins/manager/BuiltInPlugins.h"
#include "app/plugins/manager/PluginWindowBuilder.h"
#include "app/plugins/manager/QKPluginManager.h"
#include "app/plugins/wiimote/ColorChangePanel.h"
#include "app/plugins/wiimote/WiimoteOptionsController.h"
#include "framework/controls/QKButton.h"
#include "framework/controls/QKSliderCell.h"
#include "framework/controls/QKSliderManager.h"
#include "framework/datasource/DSFloatInfrequent.h"
#include "framework/datasource/DSPointHolder.h"
#include "framework/datasource/DSPointHolderDelegate.h"
#include "framework/datasource/DataSourceController.h"
#include "framework/datasource/DataSourceHolder.h"
#include "framework/datasource/DataSourceType.h"
#include "framework/toolkit/QKWindow.h"
#include "framework/toolkit/QKWindowContentView.h"
#include "platform/display/PointerControl.h"
#include "platform/foundation/DelayedCalls.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/MainThread.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/wiiremote/WiiRemote.h"
#include "platform/foundation/AppNotifications.h"
#include "framework/controls/SliderManagerInterface.h"
#include "framework/toolkit/SliderManagerClient.h"
#include "platform/wiiremote/WiiRemoteNotifications.h"

#include <QCheckBox>
#include <QFrame>
#include <QLabel>

#include <algorithm>
#include <atomic>
#include <cmath>

const QString WiiMote::kTypeName = QStringLiteral("WiiMote");
ZAPH_BUILT_IN_PLUGIN(WiiMote);

// What the point holders read on the tick: the IR point and the sticks.
struct WiiPointSource : DSPointHolderDelegate {
  // Holders are recognised by address alone. A slot is null until its set is installed and is
  // nulled again before the set is removed.
  std::atomic<DSPointHolder*> ir{nullptr}, chuk{nullptr}, classicL{nullptr}, classicR{nullptr};
  std::atomic<float> xIR{0}, yIR{0};
  std::array<std::atomic<float>, 6> sticks{};  // chuk x y, left x y, right x y

  float xValForPointHolder(DSPointHolder* holder) override { return component(holder, 0); }
  float yValForPointHolder(DSPointHolder* holder) override { return component(holder, 1); }
  // Axis 0 is x and 1 is y, so the classic right stick's y is sticks[5]. Only the IR point is
  // clamped here; stick values pass through as they were received.
  float component(DSPointHolder* holder, int axis) {
    if (holder == ir.load()) return std::clamp((axis ? yIR : xIR).load(), 0.0f, 1.0f);
    if (holder == chuk.load()) return sticks[0 + axis].load();
    if (holder == classicL.load()) return sticks[2 + axis].load();
    if (holder == classicR.load()) return sticks[4 + axis].load();
    // A holder found in no slot reads 0, for instance when its set has just been unsubscribed.
    return 0.0f;
  }
};

// The sources' references, by button code and sensor; the tree owns them.
// Every leaf is made here as a DSFloatInfrequent, so its set is called
// directly.
struct WiiMote::Sources {
  // Indexed by button code: 0 to 10 belong to the remote, 11 and 12 to the nunchuk, 13 to 27 to
  // the classic controller. An entry is null while its set is not installed.
  std::array<std::shared_ptr<DSFloatInfrequent>, 28> buttons;
  std::array<std::array<std::shared_ptr<DSFloatInfrequent>, 3>, 2> accel;        // remote, nunchuk
  std::array<std::array<std::shared_ptr<DSFloatInfrequent>, 3>, 2> orientation;  // by Axis
};

namespace {

const QString kWiiMote = QStringLiteral("WiiMote");
const QString kNunChuk = QStringLiteral("NunChuk");
const QString kClassic = QStringLiteral("Classic");
const QString kHidden = QStringLiteral("Hidden");
const QString kAccel = QStringLiteral("Accel.");
const QString kOrientation = QStringLiteral("Orientation");
const QString kSuperSnapKey = QStringLiteral("superSnap");
const QString kDetectButton = QStringLiteral("detectButton");
const QString kMote = QStringLiteral("mote");
const QString kAddress = QStringLiteral("address");
const QString kLeds = QStringLiteral("leds");

// Keys of the base set's buttons with their codes.
const struct {
  const char* key;
  int code;
} kRemoteButtons[] = {{"wiiA", 0},    {"wiiB", 1},      {"wiiUp", 7}, {"wiiDown", 8},
                      {"wiiLeft", 9}, {"wiiRight", 10}, {"Minus", 4}, {"Plus", 6},
                      {"Home", 5},    {"1", 2},         {"2", 3}};
const struct {
  // The key ends the leaf's path in the tree, while the name is what the leaf itself is created
  // with.
  const char* key;
  const char* name;
  int code;
} kClassicButtons[] = {
    {"classicX", "X", 13},         {"classicY", "Y", 14},       {"classicA", "A", 15},
    {"classicB", "B", 16},         {"classicL", "L", 17},       {"classicR", "R", 18},
    {"classicZL", "ZL", 19},       {"classicZR", "ZR", 20},     {"classicUp", "Up", 21},
    {"classicDown", "Down", 22},   {"classicLeft", "Left", 23}, {"classicRight", "Right", 24},
    {"classicMinus", "Minus", 25}, {"classicHome", "Home", 26}, {"classicPlus", "Plus", 27}};

// The order has to match WiiOrientation::Axis. The orientation leaves are installed by index 0 to
// 2 but set through the enum, and the option keys index this array by the enum too.
const char* const kAxisNames[] = {"Pitch", "Roll", "Yaw"};

// Snapshot keys of the options, in the order they are stored and read.
struct OptionKey {
  QString key;
  bool nunchuk;
  WiiOrientation::Axis axis;
  enum Field { Offset, ClipLow, ClipHigh, Invert } field;
};
// Builds the list once, on first use: 12 keys for the remote and then 12 for the nunchuk, such as
// "nunRollClipLow". Saving and loading both walk this list, so a key added here is handled by
// both.
const std::vector<OptionKey>& kOptionKeys() {
  static const std::vector<OptionKey> keys = [] {
    std::vector<OptionKey> made;
    using A = WiiOrientation::Axis;
    for (bool nunchuk : {false, true}) {
      const auto name = [nunchuk](A axis, const char* field) {
        return QString::fromLatin1(nunchuk ? "nun" : "wii") +
               QString::fromLatin1(kAxisNames[axis]) + QString::fromLatin1(field);
      };
      for (A axis : {A::Pitch, A::Roll, A::Yaw})
        made.push_back({name(axis, "Offset"), nunchuk, axis, OptionKey::Offset});
      for (A axis : {A::Pitch, A::Roll, A::Yaw}) {
        made.push_back({name(axis, "ClipLow"), nunchuk, axis, OptionKey::ClipLow});
        made.push_back({name(axis, "ClipHigh"), nunchuk, axis, OptionKey::ClipHigh});
      }
      for (A axis : {A::Pitch, A::Roll, A::Yaw})
        made.push_back({name(axis, "Invert"), nunchuk, axis, OptionKey::Invert});
    }
    return made;
  }();
  return keys;
}

// Gives a number only for values that are neither missing nor text and that convert to something
// finite, so NaN and infinity never reach the options. A stored bool passes as 0 or 1, which is
// how the invert flags are read back.
std::optional<double> finiteNumber(const QVariant& value) {
  if (value.typeId() == QMetaType::QString || !value.isValid()) return std::nullopt;
  bool ok = false;
  const double number = value.toDouble(&ok);
  if (!ok || !std::isfinite(number)) return std::nullopt;
  return number;
}

// A set of one of the plug-in's own leaves.
void setSource(const std::shared_ptr<DSFloatInfrequent>& source, float value) {
  // Input can arrive for a set that is not installed, such as nunchuk acceleration before its
  // subscription; the null reference then drops the value.
  if (source) source->setNow(value);
}

constexpr int kWindowWidth = 270;
constexpr int kBodyWidth = kWindowWidth - 2 * QKWindowContentView::kBorder;

// Drawn from the body's palette, as ZAPH's other check boxes are: a style
// sheet of its own would bring back Qt's light box.
QCheckBox* makeCheckBox(QWidget* parent, const QString& title, const QRect& frame) {
  auto* box = new QCheckBox(title, parent);
  QFont font = box->font();
  font.setPointSize(8);
  box->setFont(font);
  box->setGeometry(frame);
  return box;
}

}  // namespace

WiiMote::WiiMote(const QString& type, const QString& name, std::int32_t uniqueID)
    : QKPlugin(type, name, uniqueID),
      sources_(std::make_unique<Sources>()),
      points_(std::make_shared<WiiPointSource>()) {
  // The plug-in's own holder goes in first, because the sets are later installed on paths below
  // this name.
  if (DataSourceController* tree = dataSourceController())
    tree->setDataSource(DataSourceHolder::createWithName(name, DSType::Holder), KeyPath{name});
  observers_.observe(QString::fromLatin1(AppNotifications::PMRestoreStart), nullptr,
                     [this](const Notification&) {
                       if (optionsPanelOpen()) closeOptionsPanel();
                     });
  // Cleared before the post and not after it, so that a manager handed over while the notification
  // is being delivered is not wiped out again.
  sliderManager_ = nullptr;
  NotificationCenter::defaultCenter().post(
      QString::fromLatin1(SliderManagerClient::kFinderNotification),
      static_cast<SliderManagerClient*>(this));
}

WiiMote::~WiiMote() {
  if (!deleted()) prepareToBeDeleted();
}

PluginClass WiiMote::pluginClass() { return PluginClass::of<WiiMote>(&WiiMote::buildWindow); }

// --- Window ------------------------------------------------------------------------------------

std::unique_ptr<QWidget> WiiMote::buildWindow(QObject* owner) {
  PluginWindowBuilder builder(QRectF(300, 300, kWindowWidth, 178));
  auto* self = qobject_cast<WiiMote*>(owner);
  // An owner of another type gets the window without controls, and the member pointers stay null.
  if (!self) return builder.take();
  QWidget* body = builder.body();
  self->detectButton_ =
      PluginWindowBuilder::buttonAt(QStringLiteral("Detect"), QRect(4, 4, 60, 18), body);
  self->openOptionsButton_ =
      PluginWindowBuilder::buttonAt(QStringLiteral("Options"), QRect(68, 4, 60, 18), body);
  self->batteryIndicator_ = new ColorChangePanel(body);
  self->batteryIndicator_->setGeometry(kBodyWidth - 4 - 50, 4, 50, 18);
  self->textView_ = new QLabel(body);
  self->textView_->setWordWrap(true);
  self->textView_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  self->textView_->setStyleSheet(QStringLiteral("color: white; font-size: 8pt"));
  // The toggles get empty frames here because layOutStatus() below gives each its place.
  for (int i = 0; i < 4; ++i) self->leds_[i] = makeCheckBox(body, QString::number(i + 1), {});
  self->enableMouseModeToggle_ = makeCheckBox(body, QStringLiteral("1+2: mouse mode"), {});
  self->layOutStatus();
  self->buildOptionsPanel(body);
  return builder.take();
}

// The status text takes the lines its font wraps it into (two at least),
// and the toggles sit under it, each as wide as its title, in as many rows
// as the body's width asks.
void WiiMote::layOutStatus() {
  if (!textView_) return;
  // The label's font comes from its style sheet, which Qt applies on polishing. Without this call
  // the first measurement could use the default font.
  textView_->ensurePolished();
  const QFontMetrics metrics(textView_->font());
  const int width = kBodyWidth - 8;
  // The height of 10000 is only a generous limit, so that wrapping is governed by the width alone.
  const int needed =
      metrics.boundingRect(QRect(0, 0, width, 10000), Qt::TextWordWrap, textView_->text()).height();
  const int height = std::max(needed, 2 * metrics.lineSpacing());
  textView_->setGeometry(4, 26, width, height);
  int row = 26 + height + 4;
  int x = 4;
  for (QCheckBox* toggle : {leds_[0], leds_[1], leds_[2], leds_[3], enableMouseModeToggle_}) {
    toggle->ensurePolished();
    const int wide = toggle->sizeHint().width();
    // Starts a new row when the toggle would pass the right margin. The test for x > 4 keeps a
    // toggle that is too wide by itself in the current row, as moving it down would only leave an
    // empty one.
    if (x > 4 && x + wide > kBodyWidth - 4) {
      x = 4;
      row += 20;
    }
    toggle->setGeometry(x, row, wide, 18);
    x += wide + 6;
  }
}

void WiiMote::buildOptionsPanel(QWidget* body) {
  optionsPanel_ = new QFrame(body);
  optionsPanel_->setFrameShape(QFrame::Box);
  optionsPanel_->setAutoFillBackground(true);
  QPalette colours = optionsPanel_->palette();
  colours.setColor(QPalette::Window, QColor(40, 40, 40));
  optionsPanel_->setPalette(colours);
  optionsController_ = new WiimoteOptionsController(this, optionsPanel_);
  // The panel takes its size from the controller, and this must come before the Done button, whose
  // x is counted back from the panel's width.
  optionsPanel_->setGeometry(QRect(QPoint(0, 0), optionsController_->panelSize()));
  closeOptionsButton_ = PluginWindowBuilder::buttonAt(
      QStringLiteral("Done"), QRect(optionsPanel_->width() - 60, 1, 56, 16), optionsPanel_);
  optionsPanel_->hide();
}

void WiiMote::awakeFromNib() {
  // There is no level to show until a remote connects, so the indicator stays hidden until
  // wiiRemoteConnected().
  if (batteryIndicator_) batteryIndicator_->hide();
  QKPlugin::awakeFromNib();
  subscribeBaseSet();
  // The detect button stands for the whole window: buildWindow() creates the other two buttons
  // along with it, so they are not tested separately.
  if (detectButton_) {
    // Wraps a method as a button action that passes the work on to the main thread under
    // lifetime_, since these methods change widgets and the remote.
    const auto onMain = [this](void (WiiMote::*action)()) {
      return [this, action](QKButtonCell&) {
        MainThread::run(lifetime_, [this, action] { (this->*action)(); });
      };
    };
    detectButton_->setTarget(lifetime_.target());
    detectButton_->setAction(onMain(&WiiMote::detectButtonUsed));
    openOptionsButton_->setTarget(lifetime_.target());
    openOptionsButton_->setAction(onMain(&WiiMote::openOptionsPanel));
    closeOptionsButton_->setTarget(lifetime_.target());
    closeOptionsButton_->setAction(onMain(&WiiMote::closeOptionsPanel));
    for (QCheckBox* led : leds_)
      connect(led, &QCheckBox::clicked, this, [this] { ledButtonUsed(); });
  }
  observers_.observe(QString::fromLatin1(WiiRemoteNotifications::WiiRemoteExpansionPortChanged),
                     nullptr, [this](const Notification&) { wiiRemoteExpansionPortChanged(); });
  observers_.observe(QString::fromLatin1(AppNotifications::AppAboutToQuit), nullptr,
                     [this](const Notification&) {
                       if (mote_) mote_->disconnect();
                     });
  observers_.observe(QString::fromLatin1(SliderManagerInterface::kDeleteSliderNotification),
                     nullptr, [this](const Notification& n) {
                       // A drag must not go on with a slider that is being deleted, so mouse mode
                       // ends if the notification names the one last hovered. Other sliders'
                       // deletions are ignored.
                       const auto hovered = lastMouseoverSlider_.lock();
                       if (hovered && n.object == static_cast<void*>(hovered.get()))
                         clearMouseMode();
                     });
}

void WiiMote::prepareToBeDeleted() {
  if (deleted()) return;
  // Observers go first, so that an expansion change or slider deletion announced during the
  // teardown cannot install a set or touch state that is being taken apart.
  observers_.clear();
  unsubscribeBaseSet();
  if (currentExpPort_ == 1) unsubscribeNunchukSet();
  if (currentExpPort_ == 2) unsubscribeClassicSet();
  // Removes the holder made in the constructor, after the sets below it have been unsubscribed.
  if (DataSourceController* tree = dataSourceController())
    tree->setDataSource(nullptr, KeyPath{windowTitle()});
  dropMote(true);
  for (QKButton* button : {detectButton_, openOptionsButton_, closeOptionsButton_})
    if (button) button->prepareToBeDeleted();
  lifetime_.end();
  // Drops the pending calls keyed by the plug-in, namely the half-second step after connecting and
  // the end of a vibration, both of which capture `this`.
  delayedCalls().cancel(this);
  QKPlugin::prepareToBeDeleted();
}

void WiiMote::setPluginName(const QString& name) {
  if (DataSourceController* tree = dataSourceController())
    tree->changeNameFrom(KeyPath{windowTitle()}, KeyPath{name});
  QKPlugin::setPluginName(name);
}

DelayedCalls& WiiMote::delayedCalls() {
  // Uses the plug-in's own queue if one was set, and the shared main-thread queue otherwise.
  // Scheduling and cancelling both go through here, so they act on the same queue.
  return delayedCalls_ ? *delayedCalls_ : DelayedCalls::mainThread();
}

void WiiMote::setPointerControl(std::unique_ptr<PointerControl> pointer) {
  pointer_ = std::move(pointer);
}

void WiiMote::setStatus(const QString& text) {
  if (!textView_) return;
  textView_->setText(text);
  // A new text may wrap into more or fewer lines, which moves the toggles below it.
  layOutStatus();
}

QString WiiMote::statusText() const { return textView_ ? textView_->text() : QString(); }

QPointF WiiMote::irPoint() const { return {xIR_, yIR_}; }

bool WiiMote::optionsPanelOpen() const { return optionsPanel_ && !optionsPanel_->isHidden(); }

void WiiMote::openOptionsPanel() {
  if (!optionsPanel_) return;
  optionsController_->updateUI();
  optionsPanel_->raise();
  optionsPanel_->show();
}

void WiiMote::closeOptionsPanel() {
  if (optionsPanel_) optionsPanel_->hide();
}

// --- Connection --------------------------------------------------------------------------------

void WiiMote::dropMote(bool disconnect) {
  if (!mote_) return;
  // The caller passes false when the link is already lost and there is nothing left to disconnect.
  if (disconnect) mote_->disconnect();
  mote_->setDelegate(nullptr);
  mote_.reset();
}

void WiiMote::detectButtonUsed() {
  // Only one remote is held at a time, so a new search first lets go of the current one.
  dropMote(true);
  mote_ = std::make_unique<WiiRemote>(backend_ ? backend_ : WiiRemote::defaultBackend());
  // The delegate is set before the search starts, so that a result reported straight away still
  // reaches the plug-in.
  mote_->setDelegate(this);
  setStatus(QStringLiteral("Searching for WiiMotes..."));
  mote_->startSearching();
}

void WiiMote::wiiRemoteConnected() {
  if (!mote_) return;
  setStatus(QStringLiteral("Discovered a WiiMote- connecting"));
  const QString address = mote_->address();
  // A connection that reports no address is treated as failed: the remote is dropped and the user
  // is asked to detect again.
  if (address.isEmpty()) {
    Log::line(QStringLiteral("\t\terr: mote's address is nil- closing"));
    dropMote(true);
    setStatus(QStringLiteral("Connection unstable- try detecting again"));
    return;
  }
  setStatus(QStringLiteral("Connected to WiiRemote %1").arg(address));
  if (batteryIndicator_) batteryIndicator_->show();
  mote_->setMotionSensorEnabled(true);
  mote_->setIRSensorEnabled(true);
  // The calls keyed by the plug-in are cancelled as it is deleted.
  delayedCalls().callLater(this, 0.5, [this] { wiiRemoteDiscoveredMainThread(); });
}

void WiiMote::wiiRemoteDiscoveredMainThread() {
  // The remote may have been lost or dropped during the half second before this call.
  if (!mote_) return;
  clearMouseMode();
  // Sends the state of the check boxes, which could be changed or loaded while no remote was there
  // to receive it.
  ledButtonUsed();
  wiiRemoteExpansionPortChanged();
}

void WiiMote::wiiRemoteExpansionPortChanged() {
  if (!mote_) return;
  const int type = mote_->expansionPortType();
  // A repeated notification for the same extension stops here, so a set is not installed twice.
  // The type is kept when the connection is lost, so a remote that returns with the same extension
  // finds its set still in place.
  if (type == currentExpPort_) return;
  // The old set leaves before the new one enters: changing from 1 to 2 removes the NunChuk branch
  // and then installs Classic. Any other type installs nothing.
  if (currentExpPort_ == 1) unsubscribeNunchukSet();
  if (currentExpPort_ == 2) unsubscribeClassicSet();
  currentExpPort_ = type;
  if (type == 1) subscribeNunchukSet();
  if (type == 2) subscribeClassicSet();
}

void WiiMote::ledButtonUsed() {
  if (!mote_) return;
  // The remote takes all four lights in one call, so every box is read even if just one was
  // clicked; a box that was not built counts as off.
  const auto on = [this](int i) { return leds_[i] && leds_[i]->isChecked(); };
  mote_->setLEDEnabled(on(0), on(1), on(2), on(3));
}

void WiiMote::wiiRemoteDisconnected() {
  setStatus(QStringLiteral("Lost connection with WiiRemote"));
  dropMote(false);
  if (batteryIndicator_) batteryIndicator_->hide();
}

void WiiMote::wiiRemoteDiscoveryError(const QString& text) {
  // An empty text keeps the status already on show.
  if (!text.isEmpty()) setStatus(text);
  if (batteryIndicator_) batteryIndicator_->hide();
}

void WiiMote::wiiRemoteConnectionError(const QString& text) {
  if (!text.isEmpty()) setStatus(text);
  if (batteryIndicator_) batteryIndicator_->hide();
}

void WiiMote::batteryLevelChanged(float level) {
  if (batteryIndicator_) batteryIndicator_->setVal(level);
}

// --- Sets of sources ---------------------------------------------------------------------------

void WiiMote::installHolder(const KeyPath& path, int type) {
  // The controller is used unchecked here and in the other install helpers; the subscribe methods
  // return early when there is none.
  dataSourceController()->setDataSource(DataSourceHolder::createWithName(path.last(), type), path);
}

void WiiMote::installLeaf(const KeyPath& path, const QString& name, int type,
                          std::shared_ptr<DSFloatInfrequent>* field) {
  // The caller's field keeps a reference to the new leaf, so that input can set it without looking
  // up its path again.
  auto leaf = DSFloatInfrequent::createWithName(name, type);
  dataSourceController()->setDataSource(leaf, path);
  *field = leaf;
}

std::shared_ptr<DSPointHolder> WiiMote::installPoint(const KeyPath& path) {
  auto point = DSPointHolder::createWithName(path.last());
  // The delegate is attached before the holder enters the tree, so a tick cannot find the holder
  // without one.
  point->setDelegate(points_);
  dataSourceController()->setDataSource(point, path);
  return point;
}

void WiiMote::subscribeBaseSet() {
  if (!dataSourceController()) return;
  const QString t = windowTitle();
  // Each holder is installed before anything below it, from the set's top down to its leaves.
  installHolder({t, kWiiMote}, DSType::Holder);
  installHolder({t, kWiiMote, kAccel}, DSType::UntickedHolder);
  for (int axis = 0; axis < 3; ++axis) {
    // Counts up from the letter X, giving X, Y and Z for 0, 1 and 2, the order in which
    // accelerationChanged() sets them.
    const QString name = QString(QChar('X' + axis));
    installLeaf({t, kWiiMote, kAccel, name}, name, DSType::FloatInfrequent,
                &sources_->accel[0][axis]);
  }
  installHolder({t, kWiiMote, kOrientation}, DSType::Holder);
  for (int axis : {0, 1, 2}) {
    const QString name = QString::fromLatin1(kAxisNames[axis]);
    installLeaf({t, kWiiMote, kOrientation, name}, name, DSType::FloatInfrequent,
                &sources_->orientation[0][axis]);
  }
  // Only the address is kept, for comparison in component(); the tree is what keeps the holder
  // alive.
  points_->ir.store(installPoint({t, kWiiMote, QStringLiteral("IR")}).get());
  installHolder({t, kWiiMote, kHidden}, DSType::InputHolder);
  for (const auto& button : kRemoteButtons) {
    const QString key = QString::fromLatin1(button.key);
    // Filed under its button code, which is the index buttonChanged() uses.
    installLeaf({t, kWiiMote, kHidden, key}, key, DSType::ButtonFloat,
                &sources_->buttons[button.code]);
  }
}

void WiiMote::subscribeNunchukSet() {
  if (!dataSourceController()) return;
  const QString t = windowTitle();
  installHolder({t, kNunChuk}, DSType::Holder);
  installHolder({t, kNunChuk, kAccel}, DSType::UntickedHolder);
  for (int axis = 0; axis < 3; ++axis) {
    const QString name = QString(QChar('X' + axis));
    installLeaf({t, kNunChuk, kAccel, name}, name, DSType::FloatInfrequent,
                &sources_->accel[1][axis]);
  }
  installHolder({t, kNunChuk, kOrientation}, DSType::UntickedHolder);
  for (int axis : {0, 1, 2}) {
    const QString name = QString::fromLatin1(kAxisNames[axis]);
    installLeaf({t, kNunChuk, kOrientation, name}, name, DSType::FloatInfrequent,
                &sources_->orientation[1][axis]);
  }
  points_->chuk.store(installPoint({t, kNunChuk, QStringLiteral("JoyStick")}).get());
  installHolder({t, kNunChuk, kHidden}, DSType::InputHolder);
  // The nunchuk has only two buttons, so they are written out instead of coming from a table: Z is
  // code 11 and C is code 12. unsubscribeNunchukSet() resets the same two entries.
  installLeaf({t, kNunChuk, kHidden, QStringLiteral("Z")}, QStringLiteral("Z"), DSType::ButtonFloat,
              &sources_->buttons[11]);
  installLeaf({t, kNunChuk, kHidden, QStringLiteral("C")}, QStringLiteral("C"), DSType::ButtonFloat,
              &sources_->buttons[12]);
}

void WiiMote::subscribeClassicSet() {
  if (!dataSourceController()) return;
  const QString t = windowTitle();
  installHolder({t, kClassic}, DSType::Holder);
  // The left stick must go to classicL, since component() reads sticks 2 and 3 for it and 4 and 5
  // for classicR.
  points_->classicL.store(installPoint({t, kClassic, QStringLiteral("L Joystick")}).get());
  points_->classicR.store(installPoint({t, kClassic, QStringLiteral("R Joystick")}).get());
  installHolder({t, kClassic, kHidden}, DSType::InputHolder);
  for (const auto& button : kClassicButtons)
    installLeaf({t, kClassic, kHidden, QString::fromLatin1(button.key)},
                QString::fromLatin1(button.name), DSType::ButtonFloat,
                &sources_->buttons[button.code]);
}

void WiiMote::removeSet(const QString& top) {
  // Setting null at the top of a set takes it out of the tree, so the caller gives up its own
  // references first.
  dataSourceController()->setDataSource(nullptr, KeyPath{windowTitle(), top});
}

void WiiMote::unsubscribeBaseSet() {
  if (!dataSourceController()) return;
  // The references are reset before the branch is removed, so later input finds null and is
  // dropped instead of being written to leaves outside the tree.
  for (const auto& button : kRemoteButtons) sources_->buttons[button.code].reset();
  sources_->accel[0] = {};
  sources_->orientation[0] = {};
  // Nulled before the holder can be destroyed; otherwise a later holder at the same address could
  // be mistaken for the IR point.
  points_->ir.store(nullptr);
  removeSet(kWiiMote);
}

void WiiMote::unsubscribeNunchukSet() {
  if (!dataSourceController()) return;
  sources_->buttons[11].reset();
  sources_->buttons[12].reset();
  sources_->accel[1] = {};
  sources_->orientation[1] = {};
  points_->chuk.store(nullptr);
  removeSet(kNunChuk);
}

void WiiMote::unsubscribeClassicSet() {
  if (!dataSourceController()) return;
  for (const auto& button : kClassicButtons) sources_->buttons[button.code].reset();
  points_->classicL.store(nullptr);
  points_->classicR.store(nullptr);
  removeSet(kClassic);
}

// --- Input -------------------------------------------------------------------------------------

void WiiMote::buttonChanged(int code, bool pressed, WiiRemote*) {
  // The code indexes the 28 entries of `buttons`, so anything outside 0 to 27 is refused.
  if (!dataSourceController() || code < 0 || code > 27) return;
  const float value = pressed ? 1.0f : 0.0f;
  if (code == 2 || code == 3) {
    // Looks at the other button's state from earlier events. Holding 1 and then pressing 2 arrives
    // as code 3 with oneButton_ set, which toggles mouse mode if the box is ticked. Releases never
    // toggle it.
    const bool otherHeld = code == 2 ? twoButton_ : oneButton_;
    if (pressed && otherHeld && enableMouseModeToggle_ && enableMouseModeToggle_->isChecked())
      setMouseMode(!mouseMode_);
    (code == 2 ? oneButton_ : twoButton_) = pressed;
    setSource(sources_->buttons[code], value);
    return;
  }
  setSource(sources_->buttons[code], value);
  if (code == 0) aButton_ = pressed;
  if (code == 1) bButton_ = pressed;
  if (!mouseMode_) return;
  switch (code) {
    case 0:
      // The first press of A only enters edit mode. Its release then finds edit mode on and leaves
      // the drag off, so the value starts to follow the remote at the second press and stops when
      // that one is released.
      if (!editSliderMode_) {
        if (pressed) {
          dragValFlag_ = dragMinEnvFlag_ = dragMaxEnvFlag_ = false;
          editSliderMode_ = true;
        }
      } else {
        dragValFlag_ = pressed;
      }
      break;
    case 1:
      // B returns to hovering. The drag flags may stay as they are, since irMouseStep() ignores
      // them outside edit mode and entering it clears them.
      if (pressed && editSliderMode_) editSliderMode_ = false;
      break;
    case 4:
      // Minus moves the lower envelope limit for as long as it is held, and plus does the same for
      // the upper one. Pressing either cancels the other two drags.
      if (!editSliderMode_) break;
      dragMinEnvFlag_ = pressed;
      if (pressed) dragValFlag_ = dragMaxEnvFlag_ = false;
      break;
    case 6:
      if (!editSliderMode_) break;
      dragMaxEnvFlag_ = pressed;
      if (pressed) dragValFlag_ = dragMinEnvFlag_ = false;
      break;
    default:
      break;
  }
}

void WiiMote::setMouseMode(bool on) {
  if (on == mouseMode_) return;
  // Clears in both directions, so the mode starts without a remembered slider or drag. The
  // assignment has to follow, because clearMouseMode() switches the mode off.
  clearMouseMode();
  mouseMode_ = on;
}

void WiiMote::clearMouseMode() {
  lastMouseoverSlider_.reset();
  mouseMode_ = editSliderMode_ = false;
  dragValFlag_ = dragMinEnvFlag_ = dragMaxEnvFlag_ = false;
}

void WiiMote::turnOffForceFeedback() {
  // Reset even when the remote has gone, as a flag left on would keep later hovers from vibrating.
  forceFeedbackToggle_ = false;
  if (mote_) mote_->setForceFeedbackEnabled(false);
}

void WiiMote::irPointMovedX(float x, float y, WiiRemote*) {
  // A coordinate of exactly 100 or -100 is not taken as a position. Each axis is tested by itself,
  // so one can keep its last value while the other moves.
  if (std::fabs(x) != 100.0f) xIR_ = x;
  if (std::fabs(y) != 100.0f) yIR_ = y;
  points_->xIR.store(xIR_);
  points_->yIR.store(yIR_);
  if (mouseMode_) irMouseStep();
}

void WiiMote::irMouseStep() {
  if (!editSliderMode_) {
    // The system's pointer control is created at first use, unless setPointerControl() has already
    // supplied one.
    if (!pointer_) pointer_ = PointerControl::system();
    const QSize display = pointer_->mainDisplayPixels();
    const double w = display.width(), h = display.height();
    // Scales the point to pixels and keeps it on the display: on 1920 by 1080, x 0.5 and y 0.25
    // give 960 and 270, and an x of 1.2 stops at 1920.
    const double px = std::max(std::min(w * xIR_, w), 0.0);
    const double py = std::max(std::min(h * yIR_, h), 0.0);
    // The refusal is reported once only, since IR events keep coming and would overwrite every
    // other status.
    if (!pointer_->moveTo(QPoint(int(px), int(py))) && !pointerRefusedShown_) {
      pointerRefusedShown_ = true;
      setStatus(
          QStringLiteral("This display does not let ZAPH move the pointer (Wayland): mouse "
                         "mode follows no slider"));
    }
    std::shared_ptr<QKSliderCell> found;
    // The lookup counts y from the bottom of the display, so 270 from the top of 1080 becomes 810.
    if (sliderFinder_)
      found = sliderFinder_(QPointF(px, h - py));
    else if (sliderManager_)
      found = sliderManager_->visibleSliderAtPoint(QPointF(px, h - py));
    // Staying on the same slider does nothing, so it is selected and felt once per visit. Finding
    // none keeps the previous slider, which can therefore still be edited after the pointer has
    // slipped off it.
    if (!found || found == lastMouseoverSlider_.lock()) return;
    lastMouseoverSlider_ = found;
    found->selectJustMe();
    // A vibration of 0.07 seconds marks the new slider. While it lasts the flag is set, so
    // reaching another slider does not start or schedule a second one.
    if (!forceFeedbackToggle_ && mote_) {
      mote_->setForceFeedbackEnabled(true);
      forceFeedbackToggle_ = true;
      delayedCalls().callLater(this, 0.07, [this] { turnOffForceFeedback(); });
    }
    return;
  }
  // Edit mode works on the slider hovered last, held weakly; if it has been destroyed or none was
  // ever found, the movement does nothing.
  const auto slider = lastMouseoverSlider_.lock();
  if (!slider) return;
  // The value is tested first, so pressing A while minus or plus is still held moves the value and
  // not the limit.
  if (dragValFlag_)
    slider->setValue(xIR_);
  else if (dragMinEnvFlag_)
    slider->setMinEnvNumber(xIR_);
  else if (dragMaxEnvFlag_)
    slider->setMaxEnvNumber(xIR_);
}

void WiiMote::joyStickChanged(int code, float x, float y, WiiRemote*) {
  if (code < 0 || code > 2) return;
  // Code 0 is the nunchuk stick, 1 the classic left and 2 the classic right. Each takes two
  // neighbouring entries, so code 2 writes 4 and 5, matching component().
  points_->sticks[2 * code].store(x);
  points_->sticks[2 * code + 1].store(y);
}

void WiiMote::accelerationChanged(int code, float x, float y, float z, WiiRemote*) {
  // Code 0 is the remote and 1 the nunchuk, which is also the first index of the accel and
  // orientation arrays.
  if (code != 0 && code != 1) return;
  (code == 0 ? acc_ : chukAcc_) = {x, y, z};
  const auto& accel = sources_->accel[code];
  setSource(accel[0], x);
  setSource(accel[1], y);
  setSource(accel[2], z);
  // Each device has its own axis options, but smoothers are passed for the remote alone; the
  // nunchuk's angles are computed without them.
  const std::array<float, 3> angles = WiiOrientation::compute(
      x, y, z, code == 0 ? wiiOptions_ : nunOptions_, code == 0 ? &wiiSmoothers_ : nullptr);
  const auto& orientation = sources_->orientation[code];
  setSource(orientation[WiiOrientation::Pitch], angles[WiiOrientation::Pitch]);
  setSource(orientation[WiiOrientation::Roll], angles[WiiOrientation::Roll]);
  setSource(orientation[WiiOrientation::Yaw], angles[WiiOrientation::Yaw]);
}

// --- Snapshot ------------------------------------------------------------------------------

QVariantMap WiiMote::createSnapshot() const {
  QVariantMap snapshot{{kSuperSnapKey, QKPlugin::createSnapshot()}};
  if (detectButton_) {
    const QVariantMap detect = detectButton_->createSnapshot();
    if (!detect.isEmpty()) snapshot.insert(kDetectButton, detect);
  }
  if (mote_) snapshot.insert(kMote, QVariantMap{{kAddress, mote_->address()}});
  for (const OptionKey& option : kOptionKeys()) {
    // A reference to the one axis that the key names, taken from the nunchuk's options or the
    // remote's.
    const WiiOrientation::AxisOptions& axis =
        (option.nunchuk ? nunOptions_ : wiiOptions_)[option.axis];
    const QString key = option.key;
    switch (option.field) {
      case OptionKey::Offset:
        snapshot.insert(key, double(axis.offset));
        break;
      case OptionKey::ClipLow:
        snapshot.insert(key, double(axis.clipLow));
        break;
      case OptionKey::ClipHigh:
        snapshot.insert(key, double(axis.clipHigh));
        break;
      case OptionKey::Invert:
        snapshot.insert(key, axis.invert);
        break;
    }
  }
  QVariantMap leds;
  // Stored as 1 or 0 under led1 to led4, so the keys count from one while the array counts from
  // zero.
  for (int i = 0; i < 4; ++i)
    leds.insert(QStringLiteral("led%1").arg(i + 1), leds_[i] && leds_[i]->isChecked() ? 1 : 0);
  snapshot.insert(kLeds, leds);
  return snapshot;
}

void WiiMote::loadSnapshot(const QVariantMap& snapshot) {
  QKPlugin::loadSnapshot(snapshot.value(kSuperSnapKey).toMap());
  const QVariant detect = snapshot.value(kDetectButton);
  if (detectButton_ && detect.typeId() == QMetaType::QVariantMap)
    detectButton_->cell()->loadSnapshot(detect.toMap(), false);
  for (const OptionKey& option : kOptionKeys()) {
    const std::optional<double> number = finiteNumber(snapshot.value(option.key));
    // A missing or unusable entry keeps the option's current value, so a snapshot with only some
    // of the keys changes only those.
    if (!number) continue;
    WiiOrientation::AxisOptions& axis = (option.nunchuk ? nunOptions_ : wiiOptions_)[option.axis];
    switch (option.field) {
      case OptionKey::Offset:
        axis.offset = float(*number);
        break;
      case OptionKey::ClipLow:
        axis.clipLow = float(*number);
        break;
      case OptionKey::ClipHigh:
        axis.clipHigh = float(*number);
        break;
      case OptionKey::Invert:
        axis.invert = *number != 0;
        break;
    }
  }
  const QVariant leds = snapshot.value(kLeds);
  if (leds.typeId() == QMetaType::QVariantMap) {
    const QVariantMap states = leds.toMap();
    for (int i = 0; i < 4; ++i) {
      const std::optional<double> state =
          finiteNumber(states.value(QStringLiteral("led%1").arg(i + 1)));
      // Within a stored map, a box whose entry is missing or not a number is unticked. Without the
      // map all four stay as they are.
      if (leds_[i]) leds_[i]->setChecked(state && int(*state) == 1);
    }
    // setChecked() does not emit clicked, so the connection made in awakeFromNib() stays quiet and
    // the lights have to be sent from here.
    ledButtonUsed();
  }
  // Comes last, once all the options hold their loaded values.
  if (optionsController_) optionsController_->updateUI();
}
