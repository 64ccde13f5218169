/*
 * Routes incoming MIDI: clock messages go to the master clock, the others to the data-source
 * controller's input naming. The controller may not exist yet when this object is made, so it is
 * fetched on demand and cached. Poll objects join and leave through notifications, and a mutex
 * guards their list while bang walks it. Around a setup change the enable states of the sources
 * are saved to the user defaults and loaded again.
 */
#include "framework/datasource/MIDIManager.h"

#include "framework/datasource/AppControllerInterface.h"
#include "framework/datasource/DSInputNaming.h"
#include "framework/datasource/DataSourceController.h"
#include "framework/datasource/InputNotifications.h"
#include "framework/datasource/MIDIPollObject.h"
#include "framework/datasource/MasterClockInterface.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/UserDefaults.h"

#include <cmath>

namespace {
void postMIDINotification(const char* name, void* object) {
  NotificationCenter::defaultCenter().post(QString::fromLatin1(name), object);
}
}  // namespace

MIDIManager::MIDIManager(AppControllerInterface* appController, Options options)
    : QKMIDIManager(options),
      appController_(appController),
      dedicated_(QString::fromLatin1(kDedicatedDefaultsKey), QString::fromLatin1(kRawRoot),
                 QString::fromLatin1(kDedicatedRoot)) {
  generalInit();
}

MIDIManager::~MIDIManager() {
  closeAll();  // no input reaches this object once it is going
  // The observers capture this object, so they are removed before its members go.
  NotificationCenter::defaultCenter().removeObserver(this);
}

void MIDIManager::generalInit() {
  if (appController_) dataSourceController_.store(appController_->dataSourceController());
  auto& center = NotificationCenter::defaultCenter();
  center.addObserver(this, QString::fromLatin1(InputNotifications::MIDIRegisterForPoll), nullptr,
                     [this](const Notification& note) {
                       registerForPoll(static_cast<MIDIPollObject*>(note.object));
                     });
  center.addObserver(this, QString::fromLatin1(InputNotifications::MIDIUnregisterForPoll), nullptr,
                     [this](const Notification& note) {
                       unregisterForPoll(static_cast<MIDIPollObject*>(note.object));
                     });
  // Called last, so the poll observers are already in place when the base class sets itself up.
  QKMIDIManager::generalInit();
}

QString MIDIManager::naturalNameForMIDINoteValue(int note) {
  static const char* const names[] = {"A",  "A#", "B", "C",  "C#", "D",
                                      "D#", "E",  "F", "F#", "G",  "G#"};
  // The names start at A, hence the shift by 3: note 60 gives 63 % 12 = 3, "C". In C++ the
  // remainder of a negative number is negative, so 12 is added and the remainder taken again to
  // stay within 0 to 11.
  const int index = ((note + 3) % 12 + 12) % 12;
  // The octave steps up at C, not at A: note 59 gives ceil(24 / 12) = 2, so "B2", and note 60
  // gives ceil(25 / 12), so "C3".
  const long octave = static_cast<long>(std::ceil((note - 35) / 12.0));
  return QStringLiteral("%1%2").arg(QString::fromLatin1(names[index])).arg(octave);
}

QString MIDIManager::receivingNodeName() const { return QStringLiteral("To ZAPH"); }
QString MIDIManager::sendingNodeName() const { return QStringLiteral("From ZAPH"); }

DataSourceController* MIDIManager::controller() {
  DataSourceController* dsc = dataSourceController_.load();
  // A null answer is not final: later calls ask the app controller again until it has a controller
  // to give.
  if (!dsc && appController_) {
    dsc = appController_->dataSourceController();
    dataSourceController_.store(dsc);
  }
  return dsc;
}

void MIDIManager::receivedMIDI(const QKMIDIMessageArray& messages, double time) {
  if (messages.empty()) return;
  DataSourceController* dsc = controller();
  if (!dsc) return;  // too early: nothing to name the messages into yet
  for (const QKMIDIMessage& message : messages) {
    if (message.isClockMessage()) {
      // Without a master clock the message is dropped here; it does not fall through to the input
      // naming.
      if (MasterClockInterface* clock = appController_ ? appController_->masterClock() : nullptr)
        clock->midiClockReceived(message, time);
    } else {
      dsc->inputNaming().midiMsgReceived(message);
    }
  }
}

void MIDIManager::setupChanged() {
  // The states are stored before the base class rebuilds its setup and loaded before the second
  // notification, so its observers run after the saved states have been applied.
  saveSourceEnableStatesToDefaults();
  postMIDINotification(InputNotifications::MIDISetupAboutToChange, this);
  QKMIDIManager::setupChanged();
  loadSourceEnableStatesFromDefaults();
  postMIDINotification(InputNotifications::MIDISetupChanged, this);
}

void MIDIManager::registerForPoll(MIDIPollObject* object) {
  if (!object) return;
  const std::lock_guard<std::mutex> guard(pollMutex_);
  // Duplicates are kept: an object registered twice is banged twice per tick, and one
  // unregistering removes both entries.
  pollObjects_.push_back(object);
}

void MIDIManager::unregisterForPoll(MIDIPollObject* object) {
  // Waits for a bang under way, so once this returns the object is no longer called from the list.
  const std::lock_guard<std::mutex> guard(pollMutex_);
  std::erase(pollObjects_, object);
}

std::size_t MIDIManager::pollObjectCount() const {
  const std::lock_guard<std::mutex> guard(pollMutex_);
  return pollObjects_.size();
}

void MIDIManager::bang() {
  // The tick does not wait for a thread that is editing the list; it gives up this round instead.
  const std::unique_lock<std::mutex> guard(pollMutex_, std::try_to_lock);
  if (!guard.owns_lock()) return;  // being changed: the next tick bangs
  // Runs with the mutex held, so an object must not register or unregister on this thread from
  // inside its bang.
  for (MIDIPollObject* object : pollObjects_) object->bang();
}

QString MIDIManager::dedicatedNameFor(const QString& sourceName) const {
  return dedicated_.dedicatedNameFor(sourceName);
}

void MIDIManager::saveSourceEnableStatesToDefaults() {
  // With no sources present the stored states are left as they are, so they survive a time without
  // devices.
  if (sources().empty()) return;
  const QVariantMap snapshot = createSnapshot();
  const QVariant states = snapshot.value(QStringLiteral("src"));
  if (!states.isValid()) return;
  UserDefaults::standard().setValue(QString::fromLatin1(kSourcesEnabledDefaultsKey), states);
  UserDefaults::standard().synchronize();
}

void MIDIManager::loadSourceEnableStatesFromDefaults() {
  const QVariant states =
      UserDefaults::standard().value(QString::fromLatin1(kSourcesEnabledDefaultsKey));
  // Wrapped under the same key the save took it from, so the snapshot loaded holds the source
  // states and nothing else.
  if (states.isValid()) loadSnapshot({{QStringLiteral("src"), states}});
}

void MIDIManager::saveDedicatedToDefaults() { dedicated_.saveToDefaults(); }

// While there is no controller yet this passes null, and the load returns without touching table
// or tree.
void MIDIManager::loadDedicatedFromDefaults() { dedicated_.loadFromDefaults(controller()); }
