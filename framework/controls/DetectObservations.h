#pragma once

#include "framework/datasource/DataSourceNotifications.h"
#include "framework/datasource/InputNotifications.h"
#include "platform/foundation/ObserverSwitch.h"

#include <QString>

#include <functional>

// The four detect observations a control learns from, switched together:
// the MIDI, key, OSC and button detect notifications. The handler runs on
// the posting thread with the notification and the name it was posted
// under (`DetectPaths::named` and `DetectPaths::learnt` read the path it
// names). Any thread may switch, as with one ObserverSwitch.
class DetectObservations {
 public:
  using Handler = std::function<void(const Notification&, const QString& name)>;

  explicit DetectObservations(const void* observer)
      : switches_{
            {observer, name(0)}, {observer, name(1)}, {observer, name(2)}, {observer, name(3)}} {}

  void turnOn(const Handler& handler) {
    for (int i = 0; i < kKinds; ++i)
      switches_[i].turnOn([handler, name = name(i)](const Notification& n) { handler(n, name); });
  }
  void turnOff() {
    for (ObserverSwitch& each : switches_) each.turnOff();
  }
  // For good: the owner is going away.
  void close() {
    for (ObserverSwitch& each : switches_) each.close();
  }

 private:
  static constexpr int kKinds = 4;
  static QString name(int kind) {
    static const char* const names[kKinds] = {
        InputNotifications::MIDIDetect, InputNotifications::KeyDetect,
        InputNotifications::OSCDetect, DataSourceNotifications::ButtonDetect};
    return QString::fromLatin1(names[kind]);
  }

  ObserverSwitch switches_[kKinds];
};
