/*
 * Gives tests a controllable environment for a data source tree: managers, a clock, an application
 * controller, an external synch object and a subscriber. The slider, button, MIDI and synch fakes
 * write one line of text per recorded call into a CallLog that the test owns, so calls to
 * different objects can be compared as one ordered list. On the subscriber side, callTo wraps a
 * RecordingTarget in a DataSourceCall, and a delivery then stores the value and the thread before
 * it runs an optional hook. The log is held by raw pointer, so it must outlive the objects that
 * write to it. Public fields are set by the test and handed back unchanged.
 */
#pragma once

#include "framework/datasource/AppControllerInterface.h"
#include "framework/datasource/DataSource.h"
#include "framework/datasource/DataSourceTarget.h"
#include "framework/datasource/ExternalSynchObject.h"
#include "framework/datasource/MIDIManagerInterface.h"
#include "framework/datasource/MasterClockInterface.h"
#include "framework/datasource/QKButtonManagerInterface.h"
#include "framework/datasource/QKSliderManagerInterface.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/NotificationCenter.h"
#include "tests/support/LogCapture.h"
#include "tests/support/NotificationCounter.h"

#include <QStringList>

#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include <ostream>

// The program's root level.
inline const QString kZaph = QStringLiteral("ZAPH");

// GoogleTest finds this overload by argument-dependent lookup, so a failed comparison shows the
// text in quotes instead of a list of characters.
inline void PrintTo(const QString& text, std::ostream* os) {
  *os << '"' << text.toStdString() << '"';
}

// A shared, thread-safe record of calls, in the order they happened.
class CallLog {
 public:
  void add(const QString& entry) {
    std::lock_guard<std::mutex> lock(mutex_);
    entries_.append(entry);
  }
  // Returns a copy taken under the lock, so a test can walk the list while other threads still
  // append.
  QStringList entries() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return entries_;
  }
  void clear() {
    std::lock_guard<std::mutex> lock(mutex_);
    entries_.clear();
  }

 private:
  mutable std::mutex mutex_;
  QStringList entries_;
};

// A subscriber that records what it receives.
class RecordingTarget : public DataSourceTarget {
 public:
  // The log may be null, and the target then keeps only its own records. The name is the text
  // added to the log on a delivery.
  explicit RecordingTarget(CallLog* log = nullptr, QString name = QStringLiteral("target"))
      : log_(log), name_(std::move(name)) {}

  // Reads the value when the delivery happens, not when it was set. The lock ends before the log
  // and the hook are used, because the mutex is not recursive and a hook may call values() or
  // cause another delivery to this target.
  void received(DataSource* source) {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      // Both vectors grow under one lock, so the same index in values() and threads() describes
      // the same delivery.
      values_.push_back(source->value());
      threads_.push_back(std::this_thread::get_id());
    }
    if (log_) log_->add(name_);
    // Runs last, so a hook that throws still leaves the value recorded.
    if (onReceive) onReceive(source);
  }
  void dataSourceNameChanged(DataSource* source) override {
    std::lock_guard<std::mutex> lock(mutex_);
    // The bar separates names that may contain slashes themselves: ZAPH with the child /fader/1
    // gives "name ZAPH|/fader/1".
    events_.append(QStringLiteral("name ") + source->pathArray().join(QLatin1Char('|')));
  }
  void dataSourceTypeChanged(DataSource* source) override {
    std::lock_guard<std::mutex> lock(mutex_);
    events_.append(QStringLiteral("type %1").arg(source->sourceType()));
  }
  void currentDataSourceDeletedUnderMe() override {
    std::lock_guard<std::mutex> lock(mutex_);
    events_.append(QStringLiteral("deleted"));
  }

  std::vector<float> values() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return values_;
  }
  std::vector<std::thread::id> threads() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return threads_;
  }
  QStringList events() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return events_;
  }
  // Matches whole entries only: "name" does not count "name ZAPH|leaf".
  int count(const QString& event) const { return static_cast<int>(events().count(event)); }

  // Read without the mutex, so set it before another thread can deliver.
  std::function<void(DataSource*)> onReceive;

 private:
  CallLog* log_;
  QString name_;
  mutable std::mutex mutex_;
  std::vector<float> values_;
  std::vector<std::thread::id> threads_;
  QStringList events_;
};

// The call does not keep the target alive; the caller must hold it for as long as deliveries are
// expected.
inline std::shared_ptr<DataSourceCall> callTo(const std::shared_ptr<RecordingTarget>& target) {
  return DataSourceCall::createWithTarget(target, &RecordingTarget::received);
}

class FakeSliderManager : public QKSliderManagerInterface {
 public:
  explicit FakeSliderManager(CallLog* log) : log_(log) {}
  void evaluateContinuousBehaviors() override {
    log_->add(QStringLiteral("sliders evaluate"));
    if (onEvaluate) onEvaluate();
  }
  void wasThisDataSourceDeletedOutFromUnderAnySliders(const KeyPath& path) override {
    log_->add(QStringLiteral("sliders placed ") + path.join(QLatin1Char('|')));
  }
  void reloadDSContextualMenu() override { log_->add(QStringLiteral("sliders reload")); }
  void programChangeReceived() override { log_->add(QStringLiteral("sliders program")); }
  void selectOnlyThisSlider(QKSliderCell*) override { log_->add(QStringLiteral("sliders only")); }
  void selectThisSliderToo(QKSliderCell*) override { log_->add(QStringLiteral("sliders too")); }
  // Ignores which cell is passed and drops the last one, so a loop that deselects until the
  // selection is empty comes to an end.
  void deselectThisSlider(QKSliderCell*) override {
    log_->add(QStringLiteral("sliders deselect"));
    if (!selected.empty()) selected.pop_back();
  }
  // Only logs; the selected list stays as the test set it.
  void deselectAllSliders() override { log_->add(QStringLiteral("sliders none")); }
  std::vector<QKSliderCell*> selectedSliderArray() override { return selected; }
  void setHardwareLearnMode(bool mode) override {
    // The bool is formatted as a number, so switching the mode on logs "sliders learn 1".
    log_->add(QStringLiteral("sliders learn %1").arg(mode));
  }

  std::vector<QKSliderCell*> selected;
  std::function<void()> onEvaluate;

 private:
  CallLog* log_;
};

class FakeButtonManager : public QKButtonManagerInterface {
 public:
  explicit FakeButtonManager(CallLog* log) : log_(log) {}
  void wasThisDataSourceDeletedOutFromUnderAnyButtons(const KeyPath& path) override {
    log_->add(QStringLiteral("buttons placed ") + path.join(QLatin1Char('|')));
  }
  void reloadDSContextualMenu() override { log_->add(QStringLiteral("buttons reload")); }
  void selectThisButton(QKButtonCell*) override { log_->add(QStringLiteral("buttons select")); }
  void deselectThisButton(QKButtonCell*) override {
    log_->add(QStringLiteral("buttons deselect"));
    // Drops the last button whichever cell is passed, as the slider fake does.
    if (!selected.empty()) selected.pop_back();
  }
  void deselectAllButtons() override { log_->add(QStringLiteral("buttons none")); }
  std::vector<QKButtonCell*> selectedButtonArray() override { return selected; }
  void setHardwareLearnMode(bool mode) override {
    log_->add(QStringLiteral("buttons learn %1").arg(mode));
  }
  std::vector<KeyPath> detectionButtonSyncArrays() const override { return {}; }

  std::vector<QKButtonCell*> selected;

 private:
  CallLog* log_;
};

class FakeMIDIManager : public MIDIManagerInterface {
 public:
  explicit FakeMIDIManager(CallLog* log) : log_(log) {}
  void bang() override { log_->add(QStringLiteral("midi bang")); }

 private:
  CallLog* log_;
};

// A clock that counts the readings taken of it.
class FakeMeasuresClock : public MasterClockInterface {
 public:
  // Ignores the message, so the clock moves only when a test changes the reading.
  void midiClockReceived(const QKMIDIMessage&, double) override {}
  double measures() const override {
    ++readings;
    return reading;
  }
  double reading = 0.0;
  // Mutable because measures() is const yet has to count.
  mutable int readings = 0;
};

class FakeAppController : public AppControllerInterface {
 public:
  MIDIManagerInterface* midiManager() override { return midi; }
  QKOSCManager* oscManager() override { return nullptr; }
  DataSourceController* dataSourceController() override { return nullptr; }
  MasterClockInterface* masterClock() override { return clock; }
  // Null until a test sets it, and not owned, like the clock below.
  MIDIManagerInterface* midi = nullptr;
  MasterClockInterface* clock = nullptr;
};

// The name starts each log line, so several synch objects can share one log: "one" logs "one tick"
// where "two" logs "two tick".
class FakeExternalSynch : public ExternalSynchObject {
 public:
  FakeExternalSynch(CallLog* log, QString name) : log_(log), name_(std::move(name)) {}
  void DSCProc() override {
    log_->add(name_ + QStringLiteral(" tick"));
    if (onTick) onTick();
  }
  void wasThisDataSourceDeletedOutFromUnderMe(const KeyPath& path) override {
    log_->add(name_ + QStringLiteral(" placed ") + path.join(QLatin1Char('|')));
  }
  std::function<void()> onTick;

 private:
  CallLog* log_;
  QString name_;
};
