/*
 * Maps MIDI messages, OSC messages and key events to nodes two levels deep in the data-source tree
 * and sets them on the calling thread. An input is named first, then inputSource finds its node in
 * a per-thread cache or in the tree, or has it made. The value is set before the detect
 * notification goes out. MIDI and OSC inputs with a dedicated name skip inputSource and the
 * notification. Inputs may arrive on several threads, so the pressed-key table has a mutex and
 * each notice keeps its state in one atomic word.
 */
#include "framework/datasource/DSInputNaming.h"

#include "framework/datasource/DataSourceController.h"
#include "framework/datasource/InputNotifications.h"
#include "framework/datasource/MIDIManagerInterface.h"
#include "framework/datasource/QKOSCManager.h"
#include "framework/datasource/QKSliderManagerInterface.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/midi/QKMIDIMessage.h"
#include "platform/osc/OSCMessage.h"

#include <QKeyEvent>
#include <QKeySequence>
#include <QMetaType>

#include <algorithm>
#include <array>
#include <cmath>
#include <exception>
#include <memory>

namespace {

// The node cache compares roots by address, so callers of inputSource must pass these constants
// themselves, not equal strings.
const QString kMIDI = QStringLiteral("MIDI");
const QString kOSC = QStringLiteral("OSC");
const QString kKey = QStringLiteral("Key");
const QString kDedicatedMIDI = QStringLiteral("Dedicated MIDI");
const QString kDedicatedOSC = QStringLiteral("Dedicated OSC");

// Made once: naming a message then costs a table lookup, and its path is
// shared, not built.
struct MIDINames {
  KeyPath notes[16][128];
  KeyPath controllers[16][128];
  KeyPath pitchWheels[16];
  // Fills 2 × 16 × 128 + 16 = 4112 paths. Channels are 1 to 16 in the names and 0 to 15 in the
  // indices.
  MIDINames() {
    for (int channel = 1; channel <= 16; ++channel) {
      for (int n = 0; n < 128; ++n) {
        notes[channel - 1][n] = {kMIDI, QStringLiteral("note [%1] ch. %2").arg(n).arg(channel)};
        controllers[channel - 1][n] = {kMIDI,
                                       QStringLiteral("ctrl [%1] ch. %2").arg(n).arg(channel)};
      }
      pitchWheels[channel - 1] = {kMIDI, QStringLiteral("ptch.whl. ch. %1").arg(channel)};
    }
  }
};

// Built on the first call; the language lets one thread build it while others wait, and it is only
// read afterwards.
const MIDINames& midiNames() {
  static const MIDINames names;
  return names;
}

QString errorText(const std::exception& e) { return QString::fromLocal8Bit(e.what()); }

// A path under one input root whose last name changes per message: reused on
// each input thread, so that naming a message allocates nothing.
KeyPath& scratchPath(const QString& root, const QString& name) {
  // The next call on the same thread overwrites the returned path, so it must be used before then
  // and not kept by reference.
  thread_local KeyPath path;
  if (path.size() != 2) path = {root, name};
  path[0] = root;
  path[1] = name;
  return path;
}

// Per input thread: the node each recent input went to, so that repeated
// input skips the walk down the tree. An entry is trusted only for the
// naming that made it and while its node lives and is not deleted (a node
// replaced or removed from the tree is deleted first).
struct CachedNode {
  // Serials start at 1, so the 0 of an unused entry matches no naming.
  std::uint64_t owner = 0;
  const QString* root = nullptr;
  QString name;
  // Weak, so that the cache does not keep a removed node alive.
  std::weak_ptr<DataSource> node;
};
constexpr std::size_t kCachedNodes = 64;

CachedNode& cachedNode(const QString& root, const QString& name) {
  thread_local std::array<CachedNode, kCachedNodes> cache;
  // Two names may fall on the same entry; the later one replaces the earlier, which then costs a
  // tree lookup again. The caller must therefore compare the name as well.
  return cache[(qHash(name) ^ reinterpret_cast<std::uintptr_t>(&root)) % kCachedNodes];
}

// Shared by all namings, so that one built at the address of a destroyed one still gets a serial
// of its own.
std::atomic<std::uint64_t> namingSerials{0};

bool isModifierOnly(int key) {
  switch (key) {
    case Qt::Key_Shift:
    case Qt::Key_Control:
    case Qt::Key_Meta:
    case Qt::Key_Alt:
    case Qt::Key_AltGr:
    case Qt::Key_CapsLock:
    case Qt::Key_NumLock:
    case Qt::Key_ScrollLock:
    case Qt::Key_Super_L:
    case Qt::Key_Super_R:
    case Qt::Key_Hyper_L:
    case Qt::Key_Hyper_R:
      return true;
    default:
      return false;
  }
}

// Names of the keys that type nothing readable. Chosen once: sources saved in
// projects are bound to them.
QString namedKey(int key) {
  // Qt numbers the function keys consecutively, so Key_F5 gives 4 + 1, "F5".
  if (key >= Qt::Key_F1 && key <= Qt::Key_F35)
    return QStringLiteral("F%1").arg(key - Qt::Key_F1 + 1);
  switch (key) {
    case Qt::Key_Left:
      return QStringLiteral("left arrow");
    case Qt::Key_Right:
      return QStringLiteral("right arrow");
    case Qt::Key_Up:
      return QStringLiteral("up arrow");
    case Qt::Key_Down:
      return QStringLiteral("down arrow");
    case Qt::Key_Return:
      return QStringLiteral("return");
    case Qt::Key_Enter:
      return QStringLiteral("enter");
    case Qt::Key_Tab:
    // Qt reports Shift+Tab as Backtab; both give one name, so Shift does not change the source.
    case Qt::Key_Backtab:
      return QStringLiteral("tab");
    case Qt::Key_Backspace:
      return QStringLiteral("backspace");
    case Qt::Key_Delete:
      return QStringLiteral("delete");
    case Qt::Key_Insert:
      return QStringLiteral("insert");
    case Qt::Key_Home:
      return QStringLiteral("home");
    case Qt::Key_End:
      return QStringLiteral("end");
    case Qt::Key_PageUp:
      return QStringLiteral("page up");
    case Qt::Key_PageDown:
      return QStringLiteral("page down");
    case Qt::Key_Print:
      return QStringLiteral("print screen");
    case Qt::Key_Pause:
      return QStringLiteral("pause");
    case Qt::Key_Menu:
      return QStringLiteral("menu");
    case Qt::Key_Help:
      return QStringLiteral("help");
    case Qt::Key_Clear:
      return QStringLiteral("clear");
    default:
      return {};
  }
}

bool isReadable(const QString& text) {
  return !text.isEmpty() &&
         std::all_of(text.cbegin(), text.cend(), [](QChar c) { return c.isPrint(); });
}

}  // namespace

DSInputNaming::MIDISource DSInputNaming::midiSource(const QKMIDIMessage& message) {
  const MIDINames& names = midiNames();
  // The clamp and the 7-bit masks keep every table index in range: channel 0 is read as 1 and
  // gives index 0, channel 20 is read as 16 and gives index 15.
  const int channel = std::clamp(message.channel(), 1, 16) - 1;
  const int data1 = message.data1() & 0x7F;
  const int data2 = message.data2() & 0x7F;
  switch (message.type()) {
    case 0x90:
      // A note on with velocity 0 gives 0, the same as a note off; velocity 127 gives 1.
      return {names.notes[channel][data1], static_cast<float>(data2) / 127.0f};
    case 0x80:
      return {names.notes[channel][data1], 0.0f};
    case 0xB0:
      return {names.controllers[channel][data1], static_cast<float>(data2) / 127.0f};
    case 0xE0:
      // The two data bytes form one 14-bit number, low byte first: 0 and 64 give 8192 / 16383,
      // just over 0.5, and 127 and 127 give exactly 1.
      return {names.pitchWheels[channel], static_cast<float>(data1 + 128 * data2) / 16383.0f};
    default:
      return {};
  }
}

// The controller is kept by reference and must outlive this object. The MIDI notice carries the
// message, the OSC notice the node.
DSInputNaming::DSInputNaming(DataSourceController& controller)
    : dsc_(controller),
      serial_(++namingSerials),
      midiDetect_(InputNotifications::MIDIDetect, InputNotifications::MessageKey),
      oscDetect_(InputNotifications::OSCDetect, InputNotifications::DataSourceKey),
      keyDetectName_(QString::fromLatin1(InputNotifications::KeyDetect)) {}

DSInputNaming::DetectNotice::DetectNotice(const char* notification, const char* userInfoKey)
    : name(QString::fromLatin1(notification)), key(QString::fromLatin1(userInfoKey)) {}

// Posted per message: whether anyone listens is asked again only when the
// observers changed, and the user info is made only when someone does.
template <class Value>
void DSInputNaming::DetectNotice::post(const Value& value) {
  NotificationCenter& center = NotificationCenter::defaultCenter();
  // Read before hasObservers is asked: if the generation moves in between, the answer is filed
  // under the old one and the next message asks again.
  const std::uint64_t now = center.observerGeneration();
  std::uint64_t cached = observedAt.load(std::memory_order_acquire);
  if (cached >> 1 != now) {
    // Generation 5 with an observer is stored as 11, without one as 10; shifting either right by
    // one gives 5 again.
    cached = (now << 1) | (center.hasObservers(name) ? 1 : 0);
    observedAt.store(cached, std::memory_order_release);
  }
  if (cached & 1) center.post(name, nullptr, {{key, QVariant::fromValue(value)}});
}

std::shared_ptr<DataSource> DSInputNaming::inputSource(const QString& root, const QString& name,
                                                       const KeyPath* path,
                                                       const OSCMessage* admitting,
                                                       OSCInPort* port) {
  CachedNode& cached = cachedNode(root, name);
  // Serial, root and name must all match, as different inputs can share an entry. A deleted node
  // may still be held elsewhere, hence the isDeleted test after the lock.
  if (cached.owner == serial_ && cached.root == &root && cached.name == name) {
    if (auto node = cached.node.lock(); node && !node->isDeleted()) return node;
  }
  const KeyPath& at = path ? *path : scratchPath(root, name);
  std::shared_ptr<DataSource> node;
  if (admitting && port) {
    // An address already in the tree is looked up first, so the port's limit on new addresses does
    // not stop it. A refusal returns before the cache is written, so the next message asks again.
    node = dsc_.dataSourceForKeyArray(at);
    const QKOSCManager* osc = dsc_.oscManager();
    if (!node && osc && !osc->admitsNewAddress(*admitting, *port)) return nullptr;
  }
  if (!node) node = dsc_.inputSourceForKeyArray(at);
  // A null node may be stored too; its lock then fails and the next input searches again.
  cached = {serial_, &root, name, node};
  return node;
}

void DSInputNaming::midiMsgReceived(const QKMIDIMessage& message) {
  try {
    const MIDISource source = midiSource(message);
    if (!source.path.isEmpty()) {
      const MIDIManagerInterface* midi = dsc_.midiManager();
      const QString dedicated = midi ? midi->dedicatedNameFor(source.path.last()) : QString();
      if (!dedicated.isEmpty()) {
        const auto node = dsc_.dataSourceForKeyArray(scratchPath(kDedicatedMIDI, dedicated));
        if (node && node->takesValue()) node->setValue(source.value);
        // Leaves before the detect notification, even when the dedicated node is missing or takes
        // no value.
        return;
      }
      const auto node = inputSource(kMIDI, source.path.last(), &source.path);
      if (node && node->takesValue()) node->setValue(source.value);
    }
    // Also reached by message kinds without a path, which set no node but are still announced.
    midiDetect_.post(message);
  } catch (const std::exception& e) {
    Log::line(QStringLiteral("\t\tcaught exception while processing midi msg %1: %2")
                  .arg(message.description(), errorText(e)));
  }
}

void DSInputNaming::receivedOSCMessage(const OSCMessage* message, OSCInPort* port) {
  if (!message || message->address().isEmpty() || !message->value()) return;
  try {
    const QKOSCManager* osc = dsc_.oscManager();
    const QString dedicated = osc ? osc->dedicatedNameFor(message->address()) : QString();
    // A dedicated address needs no admission, as its node is looked up and not made here.
    const auto node = dedicated.isEmpty()
                          ? inputSource(kOSC, message->address(), nullptr, message, port)
                          : dsc_.dataSourceForKeyArray(scratchPath(kDedicatedOSC, dedicated));
    if (!node) return;
    const OSCValue& v = *message->value();
    float value = 0.0f;
    switch (v.type()) {
      case OSCValue::Int:
      case OSCValue::Int64:
        // An integer acts as a switch: 5 becomes 1 and -3 becomes 0.
        value = static_cast<float>(std::clamp(v.intValue(), 0, 1));
        break;
      case OSCValue::Float:
      case OSCValue::Double:
        // Tested before the clamp, which would let a NaN through because its comparisons are all
        // false.
        if (std::isnan(v.doubleValue())) {
          // Not a value: a control set to it would stick, so it is dropped.
          Log::limited(QStringLiteral("osc-nan"),
                       QStringLiteral("\t\terr: dropped a NaN sent to OSC address %1")
                           .arg(message->address()));
          return;
        }
        value = static_cast<float>(std::clamp(v.doubleValue(), 0.0, 1.0));
        break;
      case OSCValue::Bool:
        value = v.boolValue() ? 1.0f : 0.0f;
        break;
      default:
        return;  // the node stays, nothing is set
    }
    if (node->takesValue()) node->setValue(value);
    // Left out for dedicated addresses, and not reached by a NaN or an unsupported type, which
    // return above.
    if (dedicated.isEmpty()) oscDetect_.post(node);
  } catch (const std::exception& e) {
    Log::line(QStringLiteral("\t\tcaught exception while receiving osc val/address: %1")
                  .arg(errorText(e)));
  }
}

void DSInputNaming::oscDictReceived(const QMap<QString, QList<OSCMessage>>& messages) {
  try {
    for (auto it = messages.cbegin(); it != messages.cend(); ++it) {
      Log::line(QStringLiteral("\t\tOSC dict: %1 (%2 messages)")
                    .arg(it.key(), QString::number(it.value().size())));
      // No port is passed, so admitsNewAddress is not asked for these. A standard exception in one
      // message is caught inside the call, and the rest still go through.
      for (const OSCMessage& message : it.value()) receivedOSCMessage(&message);
    }
  } catch (const std::exception& e) {
    Log::line(
        QStringLiteral("\t\tcaught exception while receiving OSC dict: %1").arg(errorText(e)));
  }
}

QString DSInputNaming::keyName(const QKeyEvent& event) {
  const int key = event.key();
  if (key == Qt::Key_Escape || isModifierOnly(key)) return {};
  // Typed text comes first, so "a" and "A" are two sources. A control character fails the test and
  // falls through to the key's own name.
  if (isReadable(event.text())) return event.text();
  QString name = namedKey(key);
  if (name.isEmpty() && key != 0 && key != Qt::Key_unknown)
    name = QKeySequence(key).toString(QKeySequence::PortableText).toLower();
  // Last resort for a key Qt cannot name: scan code 86 gives "key 86".
  if (name.isEmpty() && event.nativeScanCode() != 0)
    name = QStringLiteral("key %1").arg(event.nativeScanCode());
  return name;
}

// Sets a key's node to 1 on press and 0 on release. A key without a scan code is identified by
// Qt's key with bit 32 set, which no 32-bit scan code can equal.
void DSInputNaming::keyDown(const QKeyEvent* event) {
  if (!event || event->key() == Qt::Key_Escape || event->isAutoRepeat()) return;
  const bool press = event->type() == QEvent::KeyPress;
  if (!press && event->type() != QEvent::KeyRelease) return;
  // The physical key: Shift changes the text and Qt's key, not the scan code.
  const quint64 identity = event->nativeScanCode() != 0
                               ? event->nativeScanCode()
                               : (quint64{1} << 32) | static_cast<quint32>(event->key());
  QString name;
  {
    // Held for the table only: setting the node runs its subscribers, which must not find this
    // mutex locked if they come back here.
    std::lock_guard<std::mutex> lock(keysMutex_);
    if (press) {
      name = keyName(*event);
      if (!name.isEmpty()) pressedKeys_.insert(identity, name);
    } else {
      // Pressed with Shift as "A" and released after Shift as "a", the key still yields "A", so
      // that node returns to 0. Taking the entry also clears it for the next press.
      name = pressedKeys_.take(identity);
    }
  }
  if (name.isEmpty() && !press) name = keyName(*event);  // pressed before we listened
  if (name.isEmpty()) return;
  const auto node = inputSource(kKey, name);
  if (node && node->takesValue()) node->setValue(press ? 1.0f : 0.0f);
  // Observers get the caller's event by pointer, not a copy, so it is good only while the caller
  // keeps it.
  NotificationCenter::defaultCenter().post(keyDetectName_, const_cast<QKeyEvent*>(event));
}

void DSInputNaming::programChangeReceived() {
  // Without a slider manager the program change is dropped.
  if (auto* sliders = dsc_.sliderManager()) sliders->programChangeReceived();
}
