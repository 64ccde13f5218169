/*
 * Keeps a set of borrowed widgets in step with recording and restore notifications, split view
 * moves and snapshots. `awakeFromNib` must run first: it registers the observers and makes this
 * object the split views' delegate. From then on notifications are handed to the main thread, and
 * split view moves arrive in `didAdjustSubviews`. Moves and loaded snapshots both end in
 * `applyNextLayerRule`, which works out the pop-up's visibility afresh from the pane.
 * `prepareToBeDeleted` ends `lifetime_`, which several methods test before acting, and undoes the
 * registrations.
 */
#include "app/mediabin/MBViewsController.h"

#include "app/mediabin/MBFileGridView.h"
#include "app/mediabin/MBTriggerListenersController.h"
#include "framework/controls/QKButton.h"
#include "framework/splitview/QKTQSplitView.h"
#include "framework/toolkit/QKNSPopUpButton.h"
#include "platform/foundation/MainThread.h"
#include "app/compositor/CompositorNotifications.h"
#include "platform/foundation/AppNotifications.h"

#include <QDialog>
#include <QLabel>

const QString MBViewsController::kSnapshotKey = QStringLiteral("viewsController");
const QString MBViewsController::kLRSplitViewKey = QStringLiteral("LRSplitView");
const QString MBViewsController::kTBSplitViewKey = QStringLiteral("TBSplitView");

namespace {}  // namespace

MBViewsController::MBViewsController(Outlets outlets, QObject* parent)
    : QObject(parent), o_(outlets) {}

MBViewsController::~MBViewsController() { prepareToBeDeleted(); }

void MBViewsController::awakeFromNib() {
  if (o_.recordIndicatorButton) o_.recordIndicatorButton->hide();
  fileLoadingSheetDown_ = false;
  // Recording and restores are announced on any thread; the views follow
  // on the main thread.
  auto onMain = [this](std::function<void(MBViewsController&)> work) {
    // Captures `work` by value, since the observer outlives this call to `awakeFromNib`.
    return [this, work](const Notification&) {
      MainThread::run(lifetime_, [this, work] { work(*this); });
    };
  };
  observers_.observe(QString::fromLatin1(CompositorNotifications::SGStartRecording), nullptr,
                     onMain([](MBViewsController& v) {
                       if (v.o_.recordIndicatorButton) v.o_.recordIndicatorButton->show();
                     }));
  observers_.observe(QString::fromLatin1(CompositorNotifications::SGStopRecording), nullptr,
                     onMain([](MBViewsController& v) {
                       if (v.o_.recordIndicatorButton) v.o_.recordIndicatorButton->hide();
                     }));
  observers_.observe(QString::fromLatin1(AppNotifications::PMRestoreStart), nullptr,
                     onMain([](MBViewsController& v) {
                       // The test matters because closing also switches off MIDI setup and
                       // continuous detection; a restore with the sheet already closed leaves both
                       // alone.
                       if (v.optionsPanelOpen()) v.closeOptionsPanelButtonUsed();
                     }));
  for (QKTQSplitView* split : {o_.leftRightSplitView, o_.topBottomSplitView})
    if (split) split->setDelegate(this);
  // The pane may already be collapsed before any split view reports a move.
  applyNextLayerRule();
}

void MBViewsController::applyNextLayerRule() {
  // Without a pane this is false, so the pop-up and its label stay hidden.
  const bool collapsed = o_.layerSubview && o_.layerSubview->status() == 1;
  if (o_.nextLayerPopUpButton) o_.nextLayerPopUpButton->setVisible(collapsed);
  if (o_.nextLayerLabel) o_.nextLayerLabel->setVisible(collapsed);
}

// Either split view leads to the same work, so the argument is ignored.
void MBViewsController::didAdjustSubviews(TQSplitView*) {
  if (lifetime_.ended()) return;
  if (o_.gridView) {
    o_.gridView->recomputeSize();
    o_.gridView->update();
  }
  applyNextLayerRule();
}

void MBViewsController::openOptionsPanelButtonUsed() {
  if (lifetime_.ended() || !o_.optionsPanel) return;
  o_.optionsPanel->setWindowModality(Qt::WindowModal);
  o_.optionsPanel->open();
}

bool MBViewsController::optionsPanelOpen() const {
  return o_.optionsPanel && o_.optionsPanel->isVisible();
}

// Detection is started from the sheet's controls, so it is switched off, and its button reset,
// before the sheet goes away.
void MBViewsController::closeOptionsPanelButtonUsed() {
  if (o_.listeners) {
    o_.listeners->doAutoMidiSetup(false);
    o_.listeners->doContinuousDetect(false);
  }
  if (o_.continuousDetectButton) o_.continuousDetectButton->setIntValue(0, false);
  if (o_.optionsPanel) o_.optionsPanel->done(0);
  if (o_.gridView) {
    o_.gridView->recomputeSize();
    o_.gridView->update();
  }
}

void MBViewsController::recordIndicatorButtonUsed() {
  // The button shows only between the start and stop notifications, so its visibility serves as
  // the recording flag. Calling an empty `std::function` would throw, hence the last test.
  if (o_.recordIndicatorButton && o_.recordIndicatorButton->isVisible() && stopRecording_)
    stopRecording_();
}

void MBViewsController::stopLoadingProgressSheet() {
  // Only `prepareToBeDeleted` sets the flag, so until then a call ends here.
  if (!fileLoadingSheetDown_) return;
  if (o_.loadingFilesPanel) o_.loadingFilesPanel->hide();
  fileLoadingSheetDown_ = false;
}

void MBViewsController::fileAboutToLoad(const QVariantMap& userInfo) {
  if (userInfo.isEmpty()) return;
  auto show = [&](QLabel* field, const QString& key) {
    // A missing key blanks its label instead of leaving the previous file's text; only a wholly
    // empty map keeps both labels as they are.
    const QString text = userInfo.value(key).toString();
    if (field) field->setText(text.isEmpty() ? QStringLiteral(" ") : text);
  };
  show(o_.loadingDescriptionTextField, QStringLiteral("loadingString"));
  show(o_.loadingCountTextField, QStringLiteral("loadingCountString"));
}

QVariantMap MBViewsController::createSnapshot() const {
  QVariantMap snapshot;
  if (o_.leftRightSplitView)
    snapshot.insert(kLRSplitViewKey, o_.leftRightSplitView->createSnapshot());
  if (o_.topBottomSplitView)
    snapshot.insert(kTBSplitViewKey, o_.topBottomSplitView->createSnapshot());
  return snapshot;
}

void MBViewsController::loadSnapshot(const QVariantMap& snapshot) {
  if (lifetime_.ended()) return;
  // A missing key yields an invalid variant, which fails the type test, so that split view keeps
  // its present layout.
  const QVariant lr = snapshot.value(kLRSplitViewKey);
  if (lr.typeId() == QMetaType::QVariantMap && o_.leftRightSplitView)
    o_.leftRightSplitView->loadSnapshot(lr.toMap());
  const QVariant tb = snapshot.value(kTBSplitViewKey);
  if (tb.typeId() == QMetaType::QVariantMap && o_.topBottomSplitView)
    o_.topBottomSplitView->loadSnapshot(tb.toMap());
  applyNextLayerRule();
}

// Safe to repeat: the destructor calls it again, and the ended lifetime makes that call return at
// once.
void MBViewsController::prepareToBeDeleted() {
  if (lifetime_.ended()) return;
  // Ended before the teardown below, so a split view move caused by it no longer reaches the grid.
  lifetime_.end();
  observers_.clear();
  for (QKButton* button :
       {o_.openOptionsPanelButton, o_.closeOptionsPanelButton, o_.recordIndicatorButton})
    if (button) button->prepareToBeDeleted();
  for (QKTQSplitView* split : {o_.leftRightSplitView, o_.topBottomSplitView})
    if (split) split->setDelegate(nullptr);
  // Closes the sheet directly, because `closeOptionsPanelButtonUsed` would also call the listeners
  // and the grid, which `MediaBin` has by then prepared for deletion.
  if (o_.optionsPanel && o_.optionsPanel->isVisible()) o_.optionsPanel->done(0);
  // Raised so that the next call gets past its guard and hides the panel; that call lowers it
  // again.
  fileLoadingSheetDown_ = true;
  stopLoadingProgressSheet();
}
