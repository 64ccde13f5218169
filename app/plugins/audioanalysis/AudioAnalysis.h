/*
 * Joins a window of controls to a signal engine it owns by value, and acts as host to the view
 * that draws the spectrum. The view gets the engine, the band data source and the window's name
 * through the host overrides, so it can work against the host interface alone. Device choice, run
 * state and drawing timer are kept here, while buffers, channel weights and peaks belong to the
 * engine.
 */
#pragma once

#include "platform/foundation/Lifetime.h"

#include "app/plugins/audioanalysis/AudioAnalysisEngine.h"
#include "app/plugins/audioanalysis/QKAAWaveViewHost.h"
#include "app/plugins/manager/PluginDeclarations.h"
#include "framework/audio/QKAudioPlugin.h"
#include "platform/foundation/NotificationObservers.h"

#include <QString>
#include <QVariantMap>

#include <memory>
#include <optional>
#include <vector>

// Declared only, which is enough for the pointers below. drawingTimer_ owns its QTimer, though, so
// the source that compiles the destructor must include the full type.
class QCheckBox;
class QComboBox;
class QKButton;
class QKLogSliderControl;
class QKNSTableView;
class QSlider;
class QTableWidget;
class QTimer;
class QKAAOpenGLWaveView;

// The "AudioAnalysis" plug-in: the user picks an input device, switches the
// analysis on and draws bands on a live 40 Hz–20 kHz spectrum; each band is
// a float data source at [instance name, band name]. The options sheet
// holds the devices, the gain, the channels in the mix, pass-through to an
// output device, normalising, the preview's quality and speed, and the band
// table. Main thread only; the signal path is the engine's.
class AudioAnalysis : public QKAudioPlugin, public QKAAWaveViewHost {
  Q_OBJECT
 public:
  ZAPH_PLUGIN_TYPE(AudioAnalysis);  // kTypeName "AudioAnalysis"
  // Also the starting value of drawingTimerPeriod_.
  static constexpr float kMinTimerPeriod = 0.033f;

  // The caller owns the returned window, whatever the lifetime of the object passed as owner.
  static std::unique_ptr<QWidget> buildWindow(QObject* owner);

  ZAPH_PLUGIN_LIFE;
  void setPluginName(const QString& name) override;
  void setAudioSource(QKAudioDeviceController* device) override;
  void setAudioDest(QKAudioDeviceController* device) override;

  // --- Actions ---
  void onOffToggleUsed();
  void previewToggleUsed();
  void audioPassThruToggleUsed();
  void previewQualitySliderUsed();
  void previewFrequencySliderUsed();
  void gainSliderUsed();
  void normalizeLevelsButtonUsed();
  void inputDeviceSelected();
  void outputDeviceSelected();
  void openOptionsPanel();
  void closeOptionsPanel();

  void setRunning(bool run);
  void setPassThruAudio(bool on);
  // A pause leaves the devices and buffers attached: both engine cycles just return early.
  // Attaching or detaching the input clears the flag, so a pause set before either has to be set
  // again.
  void setPause(bool pause) { engine_.setPause(pause); }
  void fillAudioDeviceMenu(QComboBox* popUp, bool isInput);
  void drawingTimerCallback();

  // --- Host of the wave view ---
  QString instanceName() const override { return windowTitle(); }
  DataSourceController* bandSourceController() const override { return dataSourceController(); }
  // The reference points into this object, so its holder must stop using it before the plug-in is
  // destroyed.
  AudioAnalysisEngine& engine() override { return engine_; }
  bool windowCollapsed() const override;

  // --- Reads (tests, the view) ---
  QKAAOpenGLWaveView* waveView() const { return waveView_; }
  // Kept apart from the engine's own running flag, which attachInput raises and detachInput
  // lowers. Don't read one as the other.
  bool shouldBeRunning() const { return shouldBeRunning_; }
  float drawingTimerPeriod() const { return drawingTimerPeriod_; }
  QString lastSelectedInputName() const { return lastSelectedInputName_; }
  QString lastSelectedOutputName() const { return lastSelectedOutputName_; }
  QKButton* onOffToggle() const { return onOffToggle_; }
  QKButton* previewToggle() const { return previewToggle_; }
  QKButton* audioPassThruToggle() const { return audioPassThruToggle_; }
  QKButton* newAnalysisBandButton() const { return newAnalysisBandButton_; }
  QComboBox* audioInputDevices() const { return audioInputDevices_; }
  QComboBox* audioOutputDevices() const { return audioOutputDevices_; }
  QSlider* previewQualitySlider() const { return previewQualitySlider_; }
  QSlider* previewFrequencySlider() const { return previewFrequencySlider_; }
  QKLogSliderControl* inputGainSlider() const { return inputGainSlider_; }
  QWidget* optionsPanel() const { return optionsPanel_; }

 private:
  void buildBody(QWidget* body);
  void buildOptions(QWidget* body);
  // The action takes no arguments, so a method bound this way has to read the control's state for
  // itself.
  void bind(QKButton* button, void (AudioAnalysis::*action)());
  void reloadChannelTable();
  void audioHardwareChanged();
  void startTimer();
  void invalidateTimer();
  void selectTitle(QComboBox* popUp, const QString& title);
  QKAudioDeviceController* deviceNamed(const QString& name, bool isInput) const;
  QString selectedTitle(QComboBox* popUp) const;
  bool anyChannelOn() const;
  // An optional tells "no weights given" from a list of zeros, which would switch channels off.
  // Weights must reach the engine after setInputFormat, which resets each of them to 1 or 0.
  void restoreComponent(const QString& name, const QVariantMap& component,
                        std::optional<std::vector<float>>& weights);

  // Declared ahead of the other members and so destroyed after them: the timer and the observers
  // are gone while the engine still exists.
  AudioAnalysisEngine engine_;
  Lifetime lifetime_;
  bool shouldBeRunning_ = false;
  QString lastSelectedInputName_;
  QString lastSelectedOutputName_;
  float drawingTimerPeriod_ = kMinTimerPeriod;
  bool drawingTimerRefresh_ = false;
  bool drawingTimerRunning_ = false;
  std::unique_ptr<QTimer> drawingTimer_;

  // These pointers start null, so code that can run before the controls are built has to check
  // them.
  QKButton* onOffToggle_ = nullptr;
  QKButton* previewToggle_ = nullptr;
  QKButton* audioPassThruToggle_ = nullptr;
  QKButton* showOptionsButton_ = nullptr;
  QKButton* closeOptionsButton_ = nullptr;
  QKButton* newAnalysisBandButton_ = nullptr;
  QKButton* deleteAnalysisBandButton_ = nullptr;
  QCheckBox* normalizeLevelsButton_ = nullptr;
  QSlider* previewQualitySlider_ = nullptr;
  QSlider* previewFrequencySlider_ = nullptr;
  QKLogSliderControl* inputGainSlider_ = nullptr;
  QComboBox* audioInputDevices_ = nullptr;
  QComboBox* audioOutputDevices_ = nullptr;
  QTableWidget* channelTableView_ = nullptr;
  QKNSTableView* bandTable_ = nullptr;
  QWidget* optionsPanel_ = nullptr;
  QKAAOpenGLWaveView* waveView_ = nullptr;
  // Last: removed first.
  NotificationObservers observers_;
};
