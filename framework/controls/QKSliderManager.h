#pragma once

#include "framework/controls/ControlManagerConnections.h"
#include "framework/controls/QKSMInterfaceManager.h"
#include "framework/controls/SliderManagerInterface.h"
#include "framework/datasource/KeyPath.h"
#include "framework/datasource/QKSliderManagerInterface.h"
#include "platform/threading/Published.h"

#include <QPointF>
#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

class BehaviorChainManagerInterface;
class QKButtonCell;
class QKSliderCell;
struct Notification;

// The one registry of every live slider. It gives each new slider its
// unique ID (counted up from 0, never reused), its manager and the current
// soft-takeover settings; keeps the selection that the slider inspector
// edits and applies the inspector's edits to it; holds the slider
// appearance dictionary, the switch that locks the marks and the
// hardware-learn mode; owns the registry of behaviour chains; and on every
// data-source tick lets every slider evaluate its continuous behaviours.
//
// Threads: sliders register and leave on the main thread; the tick thread
// evaluates; MIDI and OSC threads may place sources (rebinding sliders).
// The registry mutex is held only to copy or change the list: every call to
// a slider, to the inspector or to a menu is made outside it, so a slider's
// work (output, rebinding, its own deletion) can never deadlock against the
// registry. The tick takes no mutex: it walks a copy published at each
// change (read-copy-update). Inspector refreshes are queued for the main
// thread and coalesced; nothing here waits for the main thread. Lock order:
// the registry mutex is a leaf; the tick reads the published copy inside its
// read section.
class QKSliderManager : public SliderManagerInterface,
                        public QKSliderManagerInterface,
                        public ControlManagerConnections<QKSMInterfaceManager> {
 public:
  using SliderPtr = std::shared_ptr<QKSliderCell>;
  using SliderList = std::vector<SliderPtr>;

  // The palette buttons saved in a palette-shortcut snapshot, in order.
  static const QStringList& paletteSnapshotKeys();

  QKSliderManager();
  ~QKSliderManager() override;
  QKSliderManager(const QKSliderManager&) = delete;
  QKSliderManager& operator=(const QKSliderManager&) = delete;

  // --- Connections (ControlManagerConnections; palette buttons by
  // "midiDetectButton" and the keys of paletteSnapshotKeys) ---------------------------
  DataSourceController* dataSourceController() const override {
    return ControlManagerConnections::dataSourceController();
  }
  // Replaces the registry of behaviour chains (a BehaviorChainManager from
  // the start).
  void setBehaviorChainManager(std::unique_ptr<BehaviorChainManagerInterface> manager);
  BehaviorChainManagerInterface& behaviorChainManager() const { return *behaviorChainManager_; }

  // --- Registry ----------------------------------------------------------------
  void deleteThisSlider(QKSliderCell* slider) override;
  SliderList registeredSliders() const;

  // --- Settings pushed to every slider -------------------------------------------------
  void setSoftTakeoverMode(int mode);
  void setSoftTakeoverTolerance(float tolerance);
  void setSoftTakeoverSpeed(float speed);
  int softTakeoverMode() const { return softTakeoverMode_.load(); }
  float softTakeoverTolerance() const { return softTakeoverTolerance_.load(); }
  float softTakeoverSpeed() const { return softTakeoverSpeed_.load(); }
  void setLockInterestingPoints(bool locked);
  bool lockInterestingPoints() const override { return lockInterestingPoints_.load(); }
  void setHardwareLearnMode(bool mode) override;
  bool hardwareLearnMode() const override { return hardwareLearnMode_.load(); }

  // --- Messages to every slider ----------------------------------------------------------
  void programChangeReceived() override;
  void wasThisDataSourceDeletedOutFromUnderAnySliders(const KeyPath& path) override;
  void colorsUpdated();
  // Once per tick on the tick thread, after the tick's values were pushed.
  void evaluateContinuousBehaviors() override;

  // --- Behaviour chains ---------------------------------------------------------------------
  std::shared_ptr<BehaviorChainInterface> findBehaviorChainNamed(
      const QString& name) const override;
  // A chain took a new name: sliders using it, and sliders without a chain
  // that wait for a chain of that name, use it.
  void behaviorNameChanged(const std::shared_ptr<BehaviorChainInterface>& chain);
  // A chain was deleted: the sliders using it drop it.
  void behaviorDeleted(const BehaviorChainInterface* chain);

  // --- Selection (main thread) ------------------------------------------------------------------
  void selectOnlyThisSlider(QKSliderCell* slider) override;
  void selectThisSliderToo(QKSliderCell* slider) override;
  void deselectThisSlider(QKSliderCell* slider) override;
  void deselectAllSliders() override;
  std::vector<QKSliderCell*> selectedSliderArray() override;
  SliderList selectedSliders() const override;

  // --- Edits of the selected sliders, in selection order
  // -------------------------------------------
  void selectedSlidersUseThisSource(const KeyPath& path);
  void setSelectedSlidersSyncFlag(bool flag);
  void selectedSlidersStartMIDIDetect();
  void selectedSlidersStartOSCDetect();
  void selectedSlidersUseThisBehavior(const std::shared_ptr<BehaviorChainInterface>& chain);
  void setSelectedSlidersBehaviorFlag(bool flag);
  void selectedSlidersSetSyncToggle(bool shown);
  void selectedSlidersSetBehavToggle(bool shown);

  // --- Other operations
  // ------------------------------------------------------------------------------
  void reloadDSContextualMenu() override;
  // The slider under a point in screen coordinates: the only selected
  // slider when it covers the point, else the first registered one that does.
  SliderPtr visibleSliderAtPoint(const QPointF& point) const;
  // Three levels ("selected"/"unselected", "sync"/"unsync", "HLM"/"non-HLM")
  // down to a leaf of ten entries.
  QVariantMap sliderColorDict() const override;
  // Replaces the dictionary (a theme switch); an empty one is ignored.
  void setSliderColorDict(const QVariantMap& dictionary);
  static QVariantMap defaultSliderColorDict();
  // The padlock shipped with the program (resources/images/padlock.png).
  QImage padlockImage() const override;

  void putPaletteSnapInDict(QVariantMap& dictionary) const;
  void matchThisPaletteShortcutSnapshot(const QVariantMap& dictionary);

  // --- Inspector requests (any thread; queued and coalesced)
  // --------------------------------------------
  void updateWithLockedStatus(bool lockedStatus) override;
  void updateValueRelatedOnly() override;

 private:
  void newSliderNotification(const Notification& notification);
  void sliderManagerFinderNotification(const Notification& notification);
  void forEachRegistered(const std::function<void(QKSliderCell&)>& message) const;
  void forEachSelected(const std::function<void(QKSliderCell&)>& edit);
  bool anySelected(const SliderList& sliders) const;

  std::atomic<long> idCount_{0};
  std::atomic<bool> lockInterestingPoints_{true};
  std::atomic<bool> hardwareLearnMode_{false};
  std::atomic<int> softTakeoverMode_{3};
  std::atomic<float> softTakeoverTolerance_{0.05f};
  std::atomic<float> softTakeoverSpeed_{0.03f};
  std::unique_ptr<BehaviorChainManagerInterface> behaviorChainManager_;

  // A copy of the registry made at each change, published for the tick's
  // walk; the old one is retired (on the main thread), so a deleted slider
  // is let go once no tick walks it.
  [[nodiscard]] ReadGate::Retired publishWalkListLocked();

  mutable std::mutex sliderArrayLock_;  // guards sliderArray_
  SliderList sliderArray_;
  Published<const SliderList> walkList_;
  // The chains' count of raised flags at the tick's last clearing pass
  // (tick thread).
  std::uint64_t evaluationsClearedAt_ = 0;

  mutable std::mutex stateMutex_;  // guards the selection and the colour dictionary
  SliderList selectedSliderArray_;
  QVariantMap sliderColorDict_;

  // Checked by its own work queued for later.
  std::shared_ptr<QKSliderManager*> liveness_;
};
