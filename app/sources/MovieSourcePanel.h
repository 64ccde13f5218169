#pragma once

#include "framework/controls/QKButton.h"
#include "framework/controls/QKLogSliderControl.h"
#include "framework/controls/QKSliderControl.h"

#include <QComboBox>
#include <QPointer>
#include <QString>
#include <QVariantMap>

#include <memory>

class MovieSource;
class QKSliderCellDelegate;
class QWidget;

// A movie source's panel, built in code: the transport's sliders (speed,
// time, volume, scratch, jump length), its buttons and the jump unit's
// pop-up, their actions on the source and the sliders' delegates, and their
// entries in the source's snapshot. The panel widget is the source's view;
// the source reads and moves its controls through the accessors (the
// controls' cells hold the values the source plays by).
//
// Main thread, but the controls' actions, which run on whichever thread
// moves the control and reach the source under its lifetime.
class MovieSourcePanel {
 public:
  // Builds the panel and hands it to the source as its view.
  explicit MovieSourcePanel(MovieSource& source);
  MovieSourcePanel(const MovieSourcePanel&) = delete;
  MovieSourcePanel& operator=(const MovieSourcePanel&) = delete;

  // The controls act on the source, and the panel and the sliders' delegates
  // reach it, once it is shared (`MovieSource::create`); once only.
  void connectControls();
  void prepareToBeDeleted();

  // The controls' entries of the source's snapshot, and one control's load.
  void addToSnapshot(QVariantMap& snapshot) const;
  void loadControl(const QVariantMap& snapshot, const QString& key);
  // The pop-up shows the jump unit (quietly: with its signals blocked).
  void showJumpUnit(int unit);
  void showJumpUnitQuietly(int unit);

  QKLogSliderControl* speedSlider() const { return speedSlider_; }
  QKSliderControl* timeSlider() const { return timeSlider_; }
  QKSliderControl* volumeSlider() const { return volumeSlider_; }
  QKSliderControl* scratchSlider() const { return scratchSlider_; }
  QKLogSliderControl* relJumpSlider() const { return relJumpSlider_; }
  QKButton* pauseToggle() const { return pauseToggle_; }
  QKButton* muteButton() const { return muteButton_; }
  QKButton* reverseButton() const { return reverseButton_; }
  QKButton* loopButton(int mode) const;
  QComboBox* jumpUnitPopUp() const { return jumpUnits_; }

 private:
  static QKButton* makeButton(const QString& key, const QString& title, int type, QWidget* parent);

  MovieSource& source_;
  QPointer<QKLogSliderControl> speedSlider_, relJumpSlider_;
  QPointer<QKSliderControl> timeSlider_, volumeSlider_, scratchSlider_;
  QPointer<QKButton> pauseToggle_, muteButton_, reverseButton_, onceButton_, loopButton_,
      rLoopButton_, nextFrameButton_, prevFrameButton_, nextMarkerButton_, prevMarkerButton_,
      setInButton_, setOutButton_, resetInButton_, resetOutButton_, createWarpButton_,
      clearWarpButton_, ejectButton_;
  QPointer<QComboBox> jumpUnits_;
  std::shared_ptr<QKSliderCellDelegate> timeDelegate_;
  std::shared_ptr<QKSliderCellDelegate> scratchDelegate_;
};
