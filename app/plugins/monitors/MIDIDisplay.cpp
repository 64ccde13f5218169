/*
 * Shows incoming MIDI messages in three labels of a small palette window, with a button to switch
 * the display on and off. The button and a restored snapshot both go through toggleOnState, which
 * keeps the stored state, the observation and the button in step. While on,
 * midiDetectReceivedNotification puts a message in the inbox on the input thread, and refresh
 * takes it out and formats it on the main thread. The widgets come from buildWindow, so
 * awakeFromNib wires the button only if that has made one.
 */
#include "app/plugins/monitors/MIDIDisplay.h"

#include "app/plugins/manager/BuiltInPlugins.h"
#include "app/plugins/monitors/MIDIMonitorText.h"
#include "framework/controls/QKButton.h"
#include "framework/datasource/InputNotifications.h"
#include "framework/toolkit/PaletteGeometry.h"
#include "framework/toolkit/QKWindow.h"
#include "framework/toolkit/QKWindowContentView.h"
#include "platform/foundation/MainThread.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

#include <mutex>
#include <optional>

const QString MIDIDisplay::kTypeName = QStringLiteral("MIDIDisplay");
ZAPH_BUILT_IN_PLUGIN(MIDIDisplay);

// What the MIDI thread leaves for the main thread: the latest shown message.
struct MIDIDisplayInbox {
  std::mutex mutex;
  // Holds at most one message: a newer one overwrites one not yet shown, and refresh leaves it
  // empty.
  std::optional<QKMIDIMessage> latest;  // under mutex
};

namespace {

const QString kDisplayComponentArray = QStringLiteral("componentArray");
const QString kDisplayComponentName = QStringLiteral("componentName");
const QString kSettings = QStringLiteral("settings");
const QString kDetectState = QStringLiteral("detectState");

QLabel* makeField(QWidget* parent) {
  auto* label = new QLabel(QStringLiteral(" "), parent);
  label->setStyleSheet(QStringLiteral("color: white; font-size: 11px"));
  return label;
}

}  // namespace

MIDIDisplay::MIDIDisplay(const QString& type, const QString& name, std::int32_t uniqueID)
    : QKPlugin(type, name, uniqueID),
      inbox_(std::make_shared<MIDIDisplayInbox>()),
      detect_(this, QString::fromLatin1(InputNotifications::MIDIDetect)) {}

MIDIDisplay::~MIDIDisplay() {
  // Tears down here only when prepareToBeDeleted has not run yet. Called from a destructor, it
  // resolves to this class's version, not to one in a subclass.
  if (!deleted()) prepareToBeDeleted();
}

PluginClass MIDIDisplay::pluginClass() {
  return PluginClass::of<MIDIDisplay>(&MIDIDisplay::buildWindow);
}

std::unique_ptr<QWidget> MIDIDisplay::buildWindow(QObject* owner) {
  auto window = std::make_unique<QKWindow>(QRectF(340, 340, 150, 92));
  auto* content = new QKWindowContentView;
  window->setContentView(content);
  auto* self = qobject_cast<MIDIDisplay*>(owner);
  // An owner of another type gets the bare window, and the widget pointers stay null.
  if (!self) return window;
  QWidget* body = content->body();
  auto* column = new QVBoxLayout(body);
  column->setContentsMargins(6, 2, 6, 4);
  column->setSpacing(1);
  self->typeTextField_ = makeField(body);
  self->valueTextField_ = makeField(body);
  self->channelTextField_ = makeField(body);
  column->addWidget(self->typeTextField_);
  column->addWidget(self->valueTextField_);
  column->addWidget(self->channelTextField_);
  self->onOffButton_ = new QKButton(body);
  self->onOffButton_->setButtonType(1);
  self->onOffButton_->setTitle(QStringLiteral("on"));
  self->onOffButton_->setTitle2(QStringLiteral("on"));
  self->onOffButton_->setFixedHeight(16);
  // The window's resize corner keeps the bottom right to itself.
  auto* row = new QHBoxLayout;
  row->addWidget(self->onOffButton_, 1);
  row->addSpacing(PaletteGeometry::kResizeCornerRoom);
  column->addLayout(row);
  return window;
}

void MIDIDisplay::awakeFromNib() {
  QKPlugin::awakeFromNib();
  if (!onOffButton_) return;
  onOffButton_->setTarget(lifetime_.target());
  // The state is read at once and travels as a plain number, so the posted call does not need the
  // cell. It moves to the main thread because toggleOnState may write to the button widget.
  onOffButton_->setAction([this](QKButtonCell& sender) {
    const int state = sender.intValue();
    MainThread::run(lifetime_, [this, state] { toggleOnState(state); });
  });
}

void MIDIDisplay::prepareToBeDeleted() {
  if (deleted()) return;
  // Shut down from the source inwards: first the detection, then the lifetime that the main-thread
  // calls are posted with, then the button, and the base class last.
  detect_.close();
  lifetime_.end();
  if (onOffButton_) onOffButton_->prepareToBeDeleted();
  QKPlugin::prepareToBeDeleted();
}

void MIDIDisplay::toggleOnState(int state) {
  // States are compared as given, before they are reduced to on or off. Going from 0 to 2
  // therefore stores 2 and turns the detection off once more, while the button stays at 0.
  if (state == detectState_.load()) return;
  detectState_.store(state);
  if (state == 1)
    detect_.turnOn([this](const Notification& n) { midiDetectReceivedNotification(n); });
  else
    detect_.turnOff();
  // Written only when the button differs, as when a snapshot restores 1 while the button still
  // shows 0.
  if (onOffButton_ && onOffButton_->intValue() != (state == 1 ? 1 : 0))
    onOffButton_->setIntValue(state == 1 ? 1 : 0, false);
}

// MIDI input thread.
void MIDIDisplay::midiDetectReceivedNotification(const Notification& notification) {
  const QVariant message =
      notification.userInfo.value(QString::fromLatin1(InputNotifications::MessageKey));
  if (!message.canConvert<QKMIDIMessage>()) return;
  const auto midi = message.value<QKMIDIMessage>();
  // Tested before storing, so that a message without fields cannot overwrite a displayable one
  // still waiting in the inbox.
  if (!MIDIMonitorText::isShown(midi)) return;
  {
    std::lock_guard<std::mutex> lock(inbox_->mutex);
    inbox_->latest = midi;
  }
  // Asked for after the message is stored, so the refresh finds this message or a newer one. If an
  // earlier refresh has already taken it, the inbox is empty and refresh returns without touching
  // the labels.
  MainThread::coalesce(inbox_.get(), lifetime_, [this] { refresh(); });
}

void MIDIDisplay::refresh() {
  std::optional<QKMIDIMessage> latest;
  {
    std::lock_guard<std::mutex> lock(inbox_->mutex);
    // Swapping with an empty optional takes the message and clears the inbox in one step.
    // Formatting and label writes follow outside the lock, so the MIDI thread does not wait for
    // them.
    latest.swap(inbox_->latest);
  }
  if (!latest) return;
  const auto fields = MIDIMonitorText::forMessage(*latest, MIDIMonitorText::naturalNamesWanted());
  if (!fields || !typeTextField_) return;
  typeTextField_->setText(fields->type);
  valueTextField_->setText(fields->value);
  channelTextField_->setText(fields->channel);
}

QString MIDIDisplay::channelText() const {
  return channelTextField_ ? channelTextField_->text() : QString();
}
QString MIDIDisplay::typeText() const {
  return typeTextField_ ? typeTextField_->text() : QString();
}
QString MIDIDisplay::valueText() const {
  return valueTextField_ ? valueTextField_->text() : QString();
}

// --- Snapshot --------------------------------------------------------------------------------

QVariantMap MIDIDisplay::createSnapshot() const {
  // The settings are a list of named maps, here with a single entry, and the base class's snapshot
  // is nested under its own key so that the two sets of keys cannot collide.
  const QVariantList components{
      QVariantMap{{kDisplayComponentName, kSettings}, {kDetectState, detectState_.load()}}};
  return {{kSuperSnap, QKPlugin::createSnapshot()}, {kDisplayComponentArray, components}};
}

void MIDIDisplay::loadSnapshot(const QVariantMap& snapshot) {
  const QVariant super = snapshot.value(kSuperSnap);
  if (super.typeId() == QMetaType::QVariantMap) QKPlugin::loadSnapshot(super.toMap());
  const QVariant components = snapshot.value(kDisplayComponentArray);
  if (components.typeId() != QMetaType::QVariantList) return;
  // Entries that are not maps or carry another name are skipped, and a missing or non-numeric
  // state leaves the switch alone. A number other than 1 restores as off. With several settings
  // entries, the last valid one wins.
  for (const QVariant& entry : components.toList()) {
    if (entry.typeId() != QMetaType::QVariantMap) continue;
    const QVariantMap component = entry.toMap();
    if (component.value(kDisplayComponentName) != kSettings) continue;
    bool ok = false;
    const int state = component.value(kDetectState).toInt(&ok);
    if (ok) toggleOnState(state == 1 ? 1 : 0);
  }
}
