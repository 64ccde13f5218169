/*
 * Fills a pop-up with the names of the stored curves, once in `awakeFromNib` and again on each
 * update notification.
 */
#include "framework/curves/QKWaveformPopUpButton.h"

#include "framework/curves/CurveFiles.h"
#include "framework/curves/QKSingleSplineView.h"
#include "platform/foundation/MainThread.h"
#include "framework/curves/CurvesNotifications.h"

QKWaveformPopUpButton::QKWaveformPopUpButton(QWidget* parent) : QKNSPopUpButton(parent) {}

// Ends the lifetime that relistings are tied to, then stops observing, while the members are still
// there.
QKWaveformPopUpButton::~QKWaveformPopUpButton() {
  lifetime_.end();
  waveformObservers_.clear();
}

void QKWaveformPopUpButton::awakeFromNib() {
  // Dropping earlier registrations keeps a repeated call from relisting twice per notification.
  waveformObservers_.clear();
  waveformObservers_.observe(QString::fromLatin1(CurvesNotifications::WaveformMenuNeedsUpdate),
                             nullptr, [this](const Notification&) {
                               MainThread::run(lifetime_,
                                               [this] { populateWaveformListFromDisk(); });
                             });
  populateWaveformListFromDisk();
}

void QKWaveformPopUpButton::populateWaveformListFromDisk() {
  // Rebuilt from nothing, so no title is duplicated and names no longer listed disappear.
  removeAllItems();
  for (const QString& name : CurveFiles::names()) addItemWithTitle(name);
}

QStringList QKWaveformPopUpButton::itemTitles() const {
  QStringList titles;
  for (const QAction* item : menu()->actions()) titles << item->text();
  return titles;
}
