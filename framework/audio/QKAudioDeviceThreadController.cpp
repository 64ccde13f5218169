/*
 * Turns the backend's list of device IDs into controllers filed by name, and routes plug-ins to
 * them. fileDevices does the filing for both the first build and each rebuild; the reuse function
 * it is given decides whether an ID keeps its controller. Subscribing looks a name up in the input
 * or output dictionary and leaves the client lists to the controller found. A rebuild works on
 * local dictionaries while the old ones are still needed, retires what dropped out, then replaces
 * the members, looks up the default names and posts the change.
 */
#include "framework/audio/QKAudioDeviceThreadController.h"

#include "framework/audio/QKAudioDeviceController.h"
#include "framework/audio/QKAudioPlugin.h"
#include "platform/audio/MachineAudioBackend.h"
#include "platform/foundation/Log.h"
#include "platform/audio/AudioThreadLog.h"
#include "platform/foundation/MainThread.h"

#include <QTimer>

#include <algorithm>
#include "platform/foundation/NotificationCenter.h"
#include "framework/audio/AudioNotifications.h"
#include "platform/foundation/AppNotifications.h"

// ownBackend_ is declared before backend_, so it already exists when backend_ takes its pointer.
// It is also declared before the device lists and so destroyed after them, which matters because
// each controller keeps a reference to the backend.
QKAudioDeviceThreadController::QKAudioDeviceThreadController(AppControllerInterface* appController,
                                                             AudioBackend* backend)
    : appController_(appController),
      ownBackend_(backend ? nullptr : std::make_unique<MachineAudioBackend>()),
      backend_(backend ? backend : ownBackend_.get()) {
  prepareAudioDeviceLists();
  // The notice may come on any thread; the lists change on the main thread.
  backend_->setDevicesChangedHandler(
      [this] { MainThread::run(lifetime_, [this] { audioDevicesDidChange(); }); });
  drainTimer_ = std::make_unique<QTimer>();
  QObject::connect(drainTimer_.get(), &QTimer::timeout, [] { AudioThreadLog::drain(); });
  drainTimer_->start(1000);
  observers_.observe(
      QString::fromLatin1(AudioNotifications::NewAudioPlugin), nullptr,
      [this](const Notification& notification) {
        auto* plugin = static_cast<QKAudioPlugin*>(notification.object);
        if (!plugin) return;
        // The lock comes back empty while the constructor is still running, since no shared_ptr
        // owns the registry yet. The plug-in is then left as it was.
        if (std::shared_ptr<QKAudioDeviceThreadController> self = weak_from_this().lock())
          plugin->setAudioDeviceThreadController(std::move(self));
      });
  observers_.observe(QString::fromLatin1(AppNotifications::AppAboutToQuit), nullptr,
                     [this](const Notification&) { appAboutToQuit(); });
}

// Every callback that captures this is cut off before the members go: the observers, then the
// backend's notice, then lifetime_ for calls already posted to the main thread.
QKAudioDeviceThreadController::~QKAudioDeviceThreadController() {
  observers_.clear();
  backend_->setDevicesChangedHandler({});
  lifetime_.end();
}

QString QKAudioDeviceThreadController::nameOfDevice(std::uint32_t id, const Devices& among) const {
  // ID 0 counts as no device. An ID missing from the given dictionary also gives an empty name.
  // Otherwise the result is the filed key, suffix included, so ptrToAudioDeviceNamed accepts it.
  if (id == 0) return {};
  for (auto it = among.constBegin(); it != among.constEnd(); ++it)
    if (it.value()->deviceID() == id) return it.key();
  return {};
}

void QKAudioDeviceThreadController::fileDevices(
    Devices& inputs, Devices& outputs,
    const std::function<std::shared_ptr<QKAudioDeviceController>(std::uint32_t)>& reuse) {
  QMap<QString, int> seen;
  for (std::uint32_t id : backend_->deviceIds()) {
    std::shared_ptr<QKAudioDeviceController> device = reuse(id);
    if (!device) device = std::make_shared<QKAudioDeviceController>(*backend_, id);
    // Skipped before its name is counted, so a device without channels uses up no number.
    if (device->inputChannelCount() == 0 && device->outputChannelCount() == 0) continue;
    // Two devices of one name both stay reachable.
    const int count = ++seen[device->deviceName()];
    // Numbers follow the backend's order: if IDs 5 and 7 are both called "USB", 5 is filed as
    // "USB" and 7 as "USB (2)". One name serves both dictionaries.
    const QString name =
        count == 1 ? device->deviceName()
                   : QStringLiteral("%1 (%2)").arg(device->deviceName(), QString::number(count));
    if (device->outputChannelCount() > 0) outputs.insert(name, device);
    if (device->inputChannelCount() > 0) inputs.insert(name, device);
  }
}

void QKAudioDeviceThreadController::prepareAudioDeviceLists() {
  Devices inputs;
  Devices outputs;
  // Answering null for every ID gives each device a new controller; only audioDevicesDidChange
  // carries existing ones over.
  fileDevices(inputs, outputs, [](std::uint32_t) { return nullptr; });
  inputs_ = inputs;
  outputs_ = outputs;
  readDefaultNames();
}

// A JACK server coming or going changes the defaults too.
void QKAudioDeviceThreadController::readDefaultNames() {
  // The lookup goes through the dictionaries, so they must be filled before this runs.
  defaultInputName_ = nameOfDevice(backend_->defaultInputDevice(), inputs_);
  defaultOutputName_ = nameOfDevice(backend_->defaultOutputDevice(), outputs_);
}

// If the IDs go from 3 and 5 to 5 and 8, device 5 keeps its controller, 8 gets a new one and 3 is
// retired.
void QKAudioDeviceThreadController::audioDevicesDidChange() {
  Devices inputs;
  Devices outputs;
  fileDevices(inputs, outputs,
              [this](std::uint32_t id) -> std::shared_ptr<QKAudioDeviceController> {
                for (const Devices* devices : {&inputs_, &outputs_})
                  for (const auto& device : *devices)
                    if (device->deviceID() == id && !device->deleted()) return device;
                return nullptr;
              });
  // Every controller no longer listed is retired (once, though it may be in
  // both dictionaries).
  for (const Devices* devices : {&inputs_, &outputs_})
    for (const auto& device : *devices) {
      // Controllers are compared by pointer against both new dictionaries, so a device filed under
      // a different name still counts as kept.
      bool kept = false;
      for (const auto& now : inputs) kept = kept || now == device;
      for (const auto& now : outputs) kept = kept || now == device;
      if (!kept) {
        // A device in both old dictionaries comes through here twice. Only its entry in retired_
        // is checked for duplicates, so this call has to bear repeating.
        device->prepareToBeDeleted();
        // Kept (stopped, without buffers) for as long as the registry
        // lives, so a plug-in still naming it never holds a dangling device.
        if (std::find(retired_.begin(), retired_.end(), device) == retired_.end())
          retired_.push_back(device);
      }
    }
  // Replaced only now, because the reuse function and the loop above read the old lists, and
  // before the post, so that observers find the new ones.
  inputs_ = inputs;
  outputs_ = outputs;
  readDefaultNames();
  NotificationCenter::defaultCenter().post(
      QString::fromLatin1(AudioNotifications::AudioHardwareChanged), this);
}

void QKAudioDeviceThreadController::subscribeMe(QKAudioPlugin* plugin, const QString& name,
                                                bool isInput) {
  if (!plugin) return;
  QKAudioDeviceController* current = isInput ? plugin->audioSource() : plugin->audioDest();
  if (current && current == ptrToAudioDeviceNamed(name, isInput)) {
    Log::line(QStringLiteral("\t\terr: already subscribed to device %1").arg(name));
    return;
  }
  if (QKAudioDeviceController* device = ptrToAudioDeviceNamed(name, isInput)) {
    device->subscribeObject(plugin, isInput);
    return;
  }
  if (isInput)
    plugin->setAudioSource(nullptr);
  else
    plugin->setAudioDest(nullptr);
}

// The device comes from the plug-in's own pointer, not from a name, since a rebuild can turn "USB
// (2)" into "USB".
void QKAudioDeviceThreadController::unsubscribeMe(QKAudioPlugin* plugin, bool isInput) {
  if (!plugin) return;
  if (QKAudioDeviceController* device = isInput ? plugin->audioSource() : plugin->audioDest())
    device->unsubscribeObject(plugin, isInput);
}

QKAudioDeviceController* QKAudioDeviceThreadController::ptrToAudioDeviceNamed(const QString& name,
                                                                              bool isInput) const {
  const Devices& devices = isInput ? inputs_ : outputs_;
  const auto found = devices.constFind(name);
  return found == devices.constEnd() ? nullptr : found->get();
}

QKAudioDeviceController* QKAudioDeviceThreadController::ptrToAudioDeviceWithId(
    std::uint32_t id) const {
  // Retired devices are not searched. A device with both sides is the same controller in either
  // dictionary.
  for (const Devices* devices : {&inputs_, &outputs_})
    for (const auto& device : *devices)
      if (device->deviceID() == id) return device.get();
  return nullptr;
}

void QKAudioDeviceThreadController::appAboutToQuit() {
  for (const auto& device : inputs_) device->prepareToQuit();
  for (const auto& device : outputs_) device->prepareToQuit();
}

void QKAudioDeviceThreadController::prepareToBeDeleted() {
  observers_.clear();
  for (const auto& device : inputs_) device->prepareToBeDeleted();
  for (const auto& device : outputs_) device->prepareToBeDeleted();
}
