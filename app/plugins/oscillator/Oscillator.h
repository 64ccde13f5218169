#pragma once

#include "platform/foundation/Lifetime.h"

#include "app/plugins/manager/PluginDeclarations.h"
#include "app/plugins/oscillator/OscillatorPhase.h"
#include "framework/toolkit/QKPlugin.h"
#include "platform/foundation/NotificationObservers.h"

#include <QString>

#include <atomic>
#include <memory>

class BlackTranslucentPanel;
class DataSource;
class DSFloatFrequent;
class QKButton;
class QKLogSliderControl;
class QKSingleSplineOpenGLView;
class QLineEdit;
class TitleBarOnlyCollapsedLevelView;
class LifetimeCallTarget;

// The "Oscillator" plug-in: a value from 0 to 1 read off an editable wave
// whose phase runs with the master clock, in cycles per measure, published
// at ["Oscillators", instance name] every data-source tick. Five presets
// redraw the wave (triangle, cosine, sine, saw, square); the loop mode stops
// after one cycle, loops or bounces; the direction flips; the phase pauses
// and re-aligns with the clock. The frequency shows as a fraction of whole
// numbers, which can be typed.
//
// The tick runs on the data-source thread, under the plug-in's lifetime
// (ended first as the plug-in goes, so no tick reaches it or its window
// after), and reads the wave view and the level meter through what they
// offer any thread; controls and snapshots run on the main thread, but for
// button and slider actions a bound source fires, which run where the
// source pushes.
class Oscillator : public QKPlugin {
  Q_OBJECT
 public:
  ZAPH_PLUGIN_TYPE(Oscillator);     // kTypeName "Oscillator"
  static const QString kGroupName;  // "Oscillators"
  enum Preset { Triangle, Cosine, Sine, Saw, Square };

  ZAPH_PLUGIN_LIFE;
  void setPluginName(const QString& name) override;

  // The tick: advance, evaluate, publish.
  void setDataSourceWithVal(DataSource* source);

  // --- Controls ---
  void waveTypeButtonClicked(Preset preset);
  void loopModeButtonUsed(int mode, int value);
  void flipDirectionButtonUsed();
  void pauseButtonUsed(int value);
  void resyncWithClockButtonUsed();
  void frequencySliderUsed(float frequency);
  // Ignored for measures of 0 or less.
  void textFieldUsed(long cycles, long measures);
  // The frequency as reduced whole numbers: cycles over measures.
  static std::pair<long, long> convertFreqToCycles(float frequency);

  // Replaces the wave of `spline` by a preset.
  static void applyPreset(class QKSingleSpline& spline, Preset preset);

  const OscillatorPhase& phase() const { return phase_; }
  OscillatorPhase& phase() { return phase_; }
  float frequency() const { return frequency_.load(); }
  QKSingleSplineOpenGLView* waveformView() const { return waveformView_; }
  QKLogSliderControl* frequencySlider() const { return frequencySlider_; }
  QKButton* pauseButton() const { return pauseButton_; }
  QKButton* presetButton(Preset preset) const;
  TitleBarOnlyCollapsedLevelView* titleBarLevelView() const { return titleBarLevelView_; }

  // The options sheet, over the window's body; closed by a preset's recall
  // and by any plug-in's deletion.
  void optionsButtonClicked();
  void closeOptionsPanelClicked();
  bool optionsPanelShown() const;
  QString cyclesText() const;
  QString measuresText() const;

 private:
  static std::unique_ptr<QWidget> buildWindow(QObject* owner);
  double clockReading() const;
  void showFraction(float frequency);
  void waveChanged();
  void useButtonImages();
  void buildOptionsPanel(QWidget* body);

  OscillatorPhase phase_;
  std::atomic<float> frequency_{1.0f};
  std::shared_ptr<LifetimeCallTarget> ticker_;  // the source's set call

  QKSingleSplineOpenGLView* waveformView_ = nullptr;
  QKButton* presetButtons_[5] = {};
  QKButton* loopModeButtons_[3] = {};  // stop, loop, reverse loop
  QKButton* flipDirectionButton_ = nullptr;
  QKButton* pauseButton_ = nullptr;
  QKButton* resyncWithClockButton_ = nullptr;
  QKLogSliderControl* frequencySlider_ = nullptr;
  QLineEdit* cyclesTextField_ = nullptr;
  QLineEdit* measuresTextField_ = nullptr;
  QKButton* optionsPanelButton_ = nullptr;
  QKButton* closeOptionsButton_ = nullptr;
  BlackTranslucentPanel* optionsPanel_ = nullptr;
  // What the tick reads of the window: published once the window is set up.
  std::atomic<QKSingleSplineOpenGLView*> tickWaveformView_{nullptr};
  std::atomic<TitleBarOnlyCollapsedLevelView*> tickLevelView_{nullptr};
  TitleBarOnlyCollapsedLevelView* titleBarLevelView_ = nullptr;
  Lifetime lifetime_;
  NotificationObservers observers_;
};
