#pragma once

#include "framework/datasource/KeyPath.h"

#include <QString>
#include <memory>
#include <optional>

class DataSource;
class QKMIDIMessage;
class QKSliderCell;
struct Notification;

// A slider cell's binding to a data source: its key path and sync flag with
// the subscription (one step under the binding lock), the bound source it
// remembers, the source's rename and deletion, and hardware learn (MIDI and
// OSC detection).
//
// The cell's own steps, reached through QKSliderCell; any thread.
class SliderSourceBinding {
 public:
  // What the tick needs to know of the bound source.
  struct SourceState {
    int type;
    bool valueReceived;
  };
  static bool useThisSource(QKSliderCell& cell, const std::optional<KeyPath>& path);
  static KeyPath syncArray(const QKSliderCell& cell);
  static void setSyncFlag(QKSliderCell& cell, bool flag);
  static void switchBinding(QKSliderCell& cell, bool flag);
  static long currentTick();
  static void rememberSource(QKSliderCell& cell, DataSource* source);
  static void forgetSource(QKSliderCell& cell);
  static std::shared_ptr<DataSource> boundSource(const QKSliderCell& cell);
  static std::optional<SourceState> boundSourceState(const QKSliderCell& cell);
  static bool subscribeToSource(QKSliderCell& cell);
  static void unsubscribeFromSource(QKSliderCell& cell);
  static int dataSourceType(const QKSliderCell& cell);
  static bool validDataSourceValAvailable(const QKSliderCell& cell);
  static void dataSourceUpdated(QKSliderCell& cell, DataSource* source);
  static void setDataSourceWithVal(QKSliderCell& cell, DataSource* source);
  static void dataSourceNameChanged(QKSliderCell& cell, DataSource* source);
  static void currentDataSourceDeletedUnderMe(QKSliderCell& cell);
  static void wasThisDataSourceDeletedOutFromUnderMe(QKSliderCell& cell, const KeyPath& path);
  static void startAllDetect(QKSliderCell& cell);
  static void stopAllDetect(QKSliderCell& cell);
  static void startMIDIDetect(QKSliderCell& cell);
  static void startOSCDetect(QKSliderCell& cell);
  static void stopMIDIDetect(QKSliderCell& cell);
  static void stopOSCDetect(QKSliderCell& cell);
  static void learnFromMIDIMessage(QKSliderCell& cell, const QKMIDIMessage& message);
  static void learnFromOSCSource(QKSliderCell& cell, const QString& sourceName);
  static void learnPath(QKSliderCell& cell, const KeyPath& path);
  static void hardwareLearnModeUpdated(QKSliderCell& cell, bool hardwareLearnMode);
  static void midiDetectReceivedNotification(QKSliderCell& cell, const Notification& notification);
  static void oscDetectReceivedNotification(QKSliderCell& cell, const Notification& notification);
};
