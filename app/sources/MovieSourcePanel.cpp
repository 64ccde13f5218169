/*
 * Builds the movie transport's widgets and ties them to the source in two steps. The constructor
 * makes and places the controls and hands the panel to the source; connectControls then sets
 * targets, actions and delegates, and has to wait until a shared_ptr owns the source. An action
 * reads its control's cell and passes the value on, either straight from the calling thread or
 * through MainThread, and runs under the source's lifetime. Object names are the link to
 * snapshots: addToSnapshot and loadControl look the controls up in the panel by those names.
 */
#include "app/sources/MovieSourcePanel.h"

#include "app/sources/MovieSource.h"
#include "app/sources/MovieSourceScratchCell.h"
#include "app/sources/MovieSourceScratchView.h"
#include "app/sources/MovieSourceSpeedSliderControl.h"
#include "app/sources/MovieSourceTimeSliderControl.h"
#include "app/sources/VidSourceObjectPanel.h"
#include "framework/controls/QKButton.h"
#include "framework/controls/QKButtonCell.h"
#include "framework/controls/QKLogSliderControl.h"
#include "framework/controls/QKSliderCell.h"
#include "framework/controls/QKSliderCellDelegate.h"
#include "framework/controls/QKSliderControl.h"
#include "framework/media/MediaNotifications.h"
#include "platform/foundation/MainThread.h"
#include "platform/foundation/NotificationCenter.h"

#include <QComboBox>
#include <QSignalBlocker>
#include <QWidget>

namespace {

// The keys of the controls in a snapshot, in the order they are written.
const QStringList& controlKeys() {
  // Each string has to equal the object name given to a control in the constructor or in
  // makeButton, because the lookup goes by name. A key that matches no child of the panel is
  // skipped without a message. The eject button and the unit pop-up have no key, so addToSnapshot
  // writes nothing for them.
  static const QStringList keys{"scratchSlider",
                                "speedSlider",
                                "reverseSpeedButton",
                                "timeSlider",
                                "volumeSlider",
                                "pauseToggleControl",
                                "nextMarkerButton",
                                "prevMarkerButton",
                                "prevFrameButton",
                                "nextFrameButton",
                                "playOnceButton",
                                "loopButton",
                                "rLoopButton",
                                "setInpointButton",
                                "setOutpointButton",
                                "resetInpointButton",
                                "resetOutpointButton",
                                "createWarpPointButton",
                                "clearAllWarpPointsButton",
                                "muteButton",
                                "relJumpSlider"};
  return keys;
}

}  // namespace

// Forwards a slider's notices to the source: the time slider's envelopes,
// marks and binding, the scratch slider's binding.
class MovieSourceSliderDelegate : public QKSliderCellDelegate {
 public:
  // One class serves both sliders: with timeSlider false the envelope and mark notices are dropped
  // and just the binding notice gets through. The source is held weakly, so a delegate never keeps
  // it alive.
  MovieSourceSliderDelegate(std::weak_ptr<VidSourceObject> source, bool timeSlider)
      : source_(std::move(source)), timeSlider_(timeSlider) {}
  void QKSliderMinEnvChanged(QKSliderCell&) override { envelopes(); }
  void QKSliderMaxEnvChanged(QKSliderCell&) override { envelopes(); }
  void QKSliderInterestingPointsChanged(QKSliderCell&) override {
    if (!timeSlider_) return;
    if (auto s = movie()) s->sliderInterestingPointsChanged();
  }
  // There is no timeSlider_ test here, since both sliders report their binding; the cell is passed
  // along so that the source can tell which one changed.
  void QKSliderSyncFlagChanged(QKSliderCell& cell) override {
    if (auto s = movie()) s->sliderSyncFlagChanged(cell);
  }

 private:
  // The cast is unchecked, so the weak pointer must come from a MovieSource, as it does in
  // connectControls. The result is null once the source is gone, which is why each caller tests
  // it.
  std::shared_ptr<MovieSource> movie() const {
    return std::static_pointer_cast<MovieSource>(source_.lock());
  }
  // Changes of the minimum and of the maximum end in the same call, which carries neither the side
  // nor the value.
  void envelopes() {
    if (!timeSlider_) return;
    if (auto s = movie()) s->timeEnvelopesChanged();
  }
  std::weak_ptr<VidSourceObject> source_;
  bool timeSlider_;
};

// The key does double duty: it picks the frame from the table and becomes the object name that
// snapshots search for. The constructor passes type 1 for the buttons whose state lasts, such as
// the loop modes, pause, mute and reverse, and 0 for those that just trigger a step.
QKButton* MovieSourcePanel::makeButton(const QString& key, const QString& title, int type,
                                       QWidget* parent) {
  // Positions are in the panel's own coordinates and must stay inside its 360 by 184 size; the
  // last button, for example, starts at 276 and is 82 wide, so it ends at 358. A key without an
  // entry would get an empty rectangle.
  static const QMap<QString, QRectF> frames{{"ejectButton", {0, 0, 44, 20}},
                                            {"playOnceButton", {48, 0, 44, 20}},
                                            {"loopButton", {94, 0, 44, 20}},
                                            {"rLoopButton", {140, 0, 44, 20}},
                                            {"pauseToggleControl", {190, 0, 50, 20}},
                                            {"muteButton", {244, 0, 50, 20}},
                                            {"reverseSpeedButton", {298, 0, 60, 20}},
                                            {"prevFrameButton", {0, 136, 30, 20}},
                                            {"nextFrameButton", {32, 136, 30, 20}},
                                            {"prevMarkerButton", {64, 136, 30, 20}},
                                            {"nextMarkerButton", {96, 136, 30, 20}},
                                            {"setInpointButton", {0, 160, 42, 20}},
                                            {"setOutpointButton", {44, 160, 42, 20}},
                                            {"resetInpointButton", {88, 160, 50, 20}},
                                            {"resetOutpointButton", {140, 160, 50, 20}},
                                            {"createWarpPointButton", {196, 160, 78, 20}},
                                            {"clearAllWarpPointsButton", {276, 160, 82, 20}}};
  QKButton* button = QKButton::createWithFrame(frames.value(key), parent);
  button->setButtonType(type);
  button->setTitle(title);
  // Both titles start out equal, so the text is the same in either state unless the caller sets a
  // different second title, as the constructor does for the pause toggle.
  button->setTitle2(title);
  button->setObjectName(key);
  button->awakeFromNib();
  return button;
}

// No action is set here, because actions need shared_from_this, which works only after a
// shared_ptr owns the source.
MovieSourcePanel::MovieSourcePanel(MovieSource& source) : source_(source) {
  auto* panel = new VidSourceObjectPanel;
  panel->setObjectName(QStringLiteral("MovieSource"));
  panel->resize(360, 184);
  // The range is set before the value, since the value is given in the units of that range.
  // Returning the control with its own type lets the result go into the more specific slider
  // members without a cast.
  auto slider = [&](auto* control, const QString& name, float min, float max, float value) {
    control->setSliderName(name);
    control->setMinRange(min);
    control->setMaxRange(max);
    control->setValueWithRangedValue(value, false);
    return control;
  };
  speedSlider_ =
      slider(MovieSourceSpeedSliderControl::createWithFrame(QRectF(0, 24, 360, 24), panel),
             QStringLiteral("Speed"), -10.0f, 10.0f, 1.0f);
  for (float mark : {-2.0f, -1.0f, 0.0f, 1.0f, 2.0f})
    speedSlider_->addInterestingPointWithRangedValue(mark);
  speedSlider_->setFillValue(0.5f);
  timeSlider_ = slider(MovieSourceTimeSliderControl::createWithFrame(QRectF(0, 52, 360, 24), panel),
                       QStringLiteral("Movie Time"), 0.0f, 1.0f, 0.0f);
  volumeSlider_ = slider(QKSliderControl::createWithFrame(QRectF(0, 80, 176, 24), panel),
                         QStringLiteral("Volume"), 0.0f, 1.0f, 1.0f);
  // This range applies to the value that the slider's action hands to the source's scratchTo. A
  // drag by hand moves the movie through the cell's scratch target instead.
  scratchSlider_ = slider(MovieSourceScratchView::createWithFrame(QRectF(182, 80, 176, 24), panel),
                          QStringLiteral("Scratch"), -4.0f, 4.0f, 0.0f);
  relJumpSlider_ = slider(QKLogSliderControl::createWithFrame(QRectF(130, 108, 150, 24), panel),
                          QStringLiteral("Frames"), 1.0f, 60.0f, 1.0f);
  ejectButton_ = makeButton("ejectButton", "eject", 0, panel);
  onceButton_ = makeButton("playOnceButton", "once", 1, panel);
  loopButton_ = makeButton("loopButton", "loop", 1, panel);
  rLoopButton_ = makeButton("rLoopButton", "r.loop", 1, panel);
  pauseToggle_ = makeButton("pauseToggleControl", "paused", 1, panel);
  pauseToggle_->setTitle2(QStringLiteral("playing"));
  muteButton_ = makeButton("muteButton", "mute", 1, panel);
  reverseButton_ = makeButton("reverseSpeedButton", "reverse", 1, panel);
  prevFrameButton_ = makeButton("prevFrameButton", "<", 0, panel);
  nextFrameButton_ = makeButton("nextFrameButton", ">", 0, panel);
  prevMarkerButton_ = makeButton("prevMarkerButton", "|<", 0, panel);
  nextMarkerButton_ = makeButton("nextMarkerButton", ">|", 0, panel);
  setInButton_ = makeButton("setInpointButton", "in", 0, panel);
  setOutButton_ = makeButton("setOutpointButton", "out", 0, panel);
  resetInButton_ = makeButton("resetInpointButton", "reset in", 0, panel);
  resetOutButton_ = makeButton("resetOutpointButton", "reset out", 0, panel);
  createWarpButton_ = makeButton("createWarpPointButton", "add marker", 0, panel);
  clearWarpButton_ = makeButton("clearAllWarpPointsButton", "clear markers", 0, panel);
  for (QKButton* onMain : {createWarpButton_.data(), clearWarpButton_.data(), pauseToggle_.data()})
    onMain->setTriggerOnMain(true);
  // For this toggle 1 means playing: its action pauses on any other value. The panel therefore
  // starts in the playing state, with the loop button down.
  pauseToggle_->setIntValue(1, false);
  loopButton_->setIntValue(1, false);
  // The buttons got their names in makeButton; the sliders get theirs here, and these must match
  // controlKeys.
  speedSlider_->setObjectName(QStringLiteral("speedSlider"));
  timeSlider_->setObjectName(QStringLiteral("timeSlider"));
  volumeSlider_->setObjectName(QStringLiteral("volumeSlider"));
  scratchSlider_->setObjectName(QStringLiteral("scratchSlider"));
  relJumpSlider_->setObjectName(QStringLiteral("relJumpSlider"));
  jumpUnits_ = new QComboBox(panel);
  jumpUnits_->setObjectName(QStringLiteral("relJumpUnitsPopUpButton"));
  // The order of the items is the numbering of the units: the index goes unchanged to setJumpUnit,
  // and showJumpUnit uses a unit as an index. Reordering the items would change what each choice
  // means.
  jumpUnits_->addItems(
      {QStringLiteral("Frames"), QStringLiteral("Seconds"), QStringLiteral("Beats")});
  jumpUnits_->setGeometry(284, 108, 74, 24);
  panel->keepControlsAcrossWidth();
  source_.setView(panel);
}

// The controls act under the source's lifetime; the panel and the sliders'
// delegates reach it through a weak reference made once it is shared.
void MovieSourcePanel::connectControls() {
  // The time slider's delegate doubles as the mark that the wiring is done. Without this test a
  // second call would connect the pop-up again, and each choice would then act twice.
  if (timeDelegate_) return;
  auto weak = source_.weak_from_this();
  static_cast<VidSourceObjectPanel*>(source_.panel())->setMyObject(weak);
  // A control acts only while its target, the source, lives.
  const std::weak_ptr<void> target = std::static_pointer_cast<void>(source_.shared_from_this());
  // The search is recursive and matches subclasses too, so the speed, time, scratch and jump
  // sliders all get the target, even the jump slider, which is given no action here.
  for (QKSliderControl* slider : source_.panel()->findChildren<QKSliderControl*>())
    slider->setTarget(target);
  for (QKButton* button : source_.panel()->findChildren<QKButton*>())
    button->setTarget(std::weak_ptr<const void>(target));
  // The actions run on whichever thread moves the control, while the source lives.
  const Lifetime::Weak alive = source_.lifetime_.weak();
  // The lambda holds a bare `this`, so members are touched only inside alive.run; the other
  // actions follow the same pattern. If the slider widget is already gone, the speed falls back to
  // 1.
  speedSlider_->setAction([this, alive](QKSliderCell&) {
    alive.run(
        [this] { source_.setSpeed(speedSlider_ ? speedSlider_->cell()->rangedValue() : 1.0f); });
  });
  // Unlike the speed, a time has no neutral value, so nothing is sent when the slider is gone.
  timeSlider_->setAction([this, alive](QKSliderCell&) {
    alive.run([this] {
      if (timeSlider_) source_.setTime(timeSlider_->cell()->rangedValue());
    });
  });
  // Shared by the volume slider and the mute button. Either one sends the slider's value again;
  // the mute state itself is not passed. The value is read before the hand-over, so the main
  // thread gets the volume as it was when the control moved.
  const auto volume = [this, alive] {
    alive.run([this] {
      if (!volumeSlider_) return;
      const float value = volumeSlider_->cell()->rangedValue();
      MainThread::run(source_.lifetime_, [this, value] { source_.setVolumeMainThread(value); });
    });
  };
  volumeSlider_->setAction([volume](QKSliderCell&) { volume(); });
  muteButton_->setAction([volume](QKButtonCell&) { volume(); });
  scratchSlider_->setAction([this, alive](QKSliderCell&) {
    alive.run([this] {
      if (scratchSlider_) source_.scratchTo(scratchSlider_->cell()->rangedValue());
    });
  });
  // The cell takes the source as a weak MovieScratchTarget, so the strip does not own the source
  // it moves.
  if (auto* strip = qobject_cast<MovieSourceScratchView*>(scratchSlider_.data()))
    if (MovieSourceScratchCell* cell = strip->scratchCell())
      cell->setScratchTarget(std::static_pointer_cast<MovieSource>(source_.shared_from_this()));
  // Off the main thread the pause is handed to it: a call under the
  // lifetime never waits for the main thread, which may be ending it.
  pauseToggle_->setAction([this, alive](QKButtonCell&) {
    alive.run([this] {
      // The state is worked out before the hand-over: a button value of 0 gives pause = true, 1
      // gives false. A button that is gone also gives false.
      const bool pause = pauseToggle_ && pauseToggle_->intValue() != 1;
      MainThread::run(source_.lifetime_, [this, pause] { source_.setPausedMainThread(pause); });
    });
  });
  reverseButton_->setAction([this, alive](QKButtonCell&) {
    alive.run([this] {
      // The direction is stored before setSpeed is called, so that call already finds the new one.
      // The slider's value is sent again unchanged.
      source_.goingBackwards_.store(reverseButton_ && reverseButton_->intValue() != 0);
      source_.setSpeed(speedSlider_->cell()->rangedValue());
    });
  });
  const std::pair<QKButton*, int> loops[] = {{onceButton_, MovieSource::kOnce},
                                             {loopButton_, MovieSource::kLoop},
                                             {rLoopButton_, MovieSource::kBackAndForth}};
  // Only a button that has just gone to 1 sets the mode, so a button being released, with value 0,
  // changes nothing. The inner lambda captures by reference and so counts on alive.run calling it
  // before it returns.
  for (auto [button, mode] : loops)
    button->setAction([this, alive, button = QPointer<QKButton>(button), mode](QKButtonCell&) {
      alive.run([&] {
        if (button && button->intValue() == 1) source_.loopModeButtonUsed(mode);
      });
    });
  // Wraps a source method without arguments as a button action that runs on the main thread. The
  // stored lambdas copy `step` and `alive`, since the locals of connectControls are gone by the
  // time a button is pressed.
  auto onMain = [&](QKButton* button, void (MovieSource::*step)()) {
    button->setAction([this, alive, step](QKButtonCell&) {
      alive.run([this, step] {
        MainThread::run(source_.lifetime_, [this, step] { (source_.*step)(); });
      });
    });
  };
  onMain(prevFrameButton_, &MovieSource::gotoPrevFrame);
  onMain(nextFrameButton_, &MovieSource::gotoNextFrame);
  onMain(prevMarkerButton_, &MovieSource::gotoPrevMarker);
  onMain(nextMarkerButton_, &MovieSource::gotoNextMarker);
  onMain(setInButton_, &MovieSource::setInpoint);
  onMain(setOutButton_, &MovieSource::setOutpoint);
  onMain(resetInButton_, &MovieSource::resetInpoint);
  onMain(resetOutButton_, &MovieSource::resetOutpoint);
  onMain(createWarpButton_, &MovieSource::addWarpMarkerAtCurrentTime);
  onMain(clearWarpButton_, &MovieSource::clearAllWarpMarkers);
  // The eject is posted to the main thread, while the reload notice and the black frame happen at
  // once on the pressing thread. Neither of those two may rely on the eject having finished.
  ejectButton_->setAction([this, alive](QKButtonCell&) {
    alive.run([this] {
      MainThread::post(source_.lifetime_, [this] { source_.eject(); });
      NotificationCenter::defaultCenter().post(MediaNotifications::kReloadAll);
      source_.setBlackFrame(true);
    });
  });
  // QComboBox sends activated only for a choice by the user, so showJumpUnit moving the index does
  // not come back here. With the pop-up as context, the connection ends when the pop-up is
  // destroyed.
  QObject::connect(jumpUnits_, qOverload<int>(&QComboBox::activated), jumpUnits_, [this, alive] {
    alive.run([this] { source_.setJumpUnit(jumpUnits_->currentIndex()); });
  });
  timeDelegate_ = std::make_shared<MovieSourceSliderDelegate>(weak, true);
  timeSlider_->setDelegate(timeDelegate_);
  scratchDelegate_ = std::make_shared<MovieSourceSliderDelegate>(weak, false);
  scratchSlider_->setDelegate(scratchDelegate_);
  // The pop-up shows its first item, Frames, from the moment it is filled; giving the source the
  // same unit makes both start alike.
  source_.setJumpUnit(MovieSource::kFrames);
}

// Any mode other than once and back-and-forth, an unknown number included, yields the plain loop
// button.
QKButton* MovieSourcePanel::loopButton(int mode) const {
  return mode == MovieSource::kOnce           ? onceButton_
         : mode == MovieSource::kBackAndForth ? rLoopButton_
                                              : loopButton_;
}

// The lists are written by hand, so a new control has to be added here as well. The casts give the
// slider list a single element type, which the braced loop needs. Each pointer is tested because a
// QPointer becomes null when Qt has deleted its widget.
void MovieSourcePanel::prepareToBeDeleted() {
  for (QKSliderControl* slider : {static_cast<QKSliderControl*>(speedSlider_.data()),
                                  timeSlider_.data(), volumeSlider_.data(), scratchSlider_.data(),
                                  static_cast<QKSliderControl*>(relJumpSlider_.data())})
    if (slider) slider->prepareToBeDeleted();
  for (QKButton* button :
       {pauseToggle_.data(), muteButton_.data(), reverseButton_.data(), onceButton_.data(),
        loopButton_.data(), rLoopButton_.data(), nextFrameButton_.data(), prevFrameButton_.data(),
        nextMarkerButton_.data(), prevMarkerButton_.data(), setInButton_.data(),
        setOutButton_.data(), resetInButton_.data(), resetOutButton_.data(),
        createWarpButton_.data(), clearWarpButton_.data(), ejectButton_.data()})
    if (button) button->prepareToBeDeleted();
}

// Adds to the map it is given and leaves entries under other keys alone. Each key is tried as a
// slider first and as a button if that gave nothing; a control with an empty snapshot gets no
// entry, and without a panel nothing is added.
void MovieSourcePanel::addToSnapshot(QVariantMap& snapshot) const {
  for (const QString& key : controlKeys()) {
    QVariantMap control;
    if (source_.panel())
      if (auto* slider = source_.panel()->findChild<QKSliderControl*>(key))
        control = slider->createSnapshot();
    if (control.isEmpty() && source_.panel())
      if (auto* button = source_.panel()->findChild<QKButton*>(key))
        control = button->createSnapshot();
    if (!control.isEmpty()) snapshot.insert(key, control);
  }
}

// A missing key, or a value that is not a map, turns into an empty map and leaves the control as
// it is. A snapshot that lacks some controls can thus be loaded key by key.
void MovieSourcePanel::loadControl(const QVariantMap& snapshot, const QString& key) {
  const QVariantMap control = snapshot.value(key).toMap();
  if (control.isEmpty() || !source_.panel()) return;
  if (auto* slider = source_.panel()->findChild<QKSliderControl*>(key))
    slider->loadSnapshot(control);
  else if (auto* button = source_.panel()->findChild<QKButton*>(key))
    button->loadSnapshot(control, false);
}

// Does nothing when the pop-up is gone or already shows the unit. On a real change
// currentIndexChanged is still sent, which showJumpUnitQuietly prevents.
void MovieSourcePanel::showJumpUnit(int unit) {
  if (jumpUnits_ && jumpUnits_->currentIndex() != unit) jumpUnits_->setCurrentIndex(unit);
}

// The blocker holds back the pop-up's signals until this method returns, then restores the earlier
// blocking state.
void MovieSourcePanel::showJumpUnitQuietly(int unit) {
  QSignalBlocker block(jumpUnits_);
  jumpUnits_->setCurrentIndex(unit);
}
