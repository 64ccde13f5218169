/*
 * Turns a notification from an input thread into one call of found_ on the main thread, with a
 * session number to tell a current detection from a stale one.
 */
#include "app/prefs/DedicatedSourceDetector.h"

#include "platform/foundation/MainThread.h"

#include <atomic>

DedicatedSourceDetector::DedicatedSourceDetector(QString notificationName, Found found)
    : found_(std::move(found)), observer_(this, std::move(notificationName)) {}

DedicatedSourceDetector::~DedicatedSourceDetector() {
  lifetime_.end();
  observer_.close();
}

bool DedicatedSourceDetector::startDetecting() {
  if (state_.listening) return false;
  const std::uint64_t session = ++state_.session;
  // Each session gets its own flag, and exchange lets just one caller see false.
  auto claimed = std::make_shared<std::atomic<bool>>(false);
  const bool on = observer_.turnOn([this, session, claimed](const Notification& n) {
    if (claimed->exchange(true)) return;  // one detection a session
    MainThread::post(lifetime_,
                     [this, session, userInfo = n.userInfo] { detected(session, userInfo); });
  });
  state_.listening = on;
  return on;
}

void DedicatedSourceDetector::stopDetecting() {
  state_.listening = false;
  ++state_.session;
  observer_.turnOff();
}

void DedicatedSourceDetector::detected(std::uint64_t session, const QVariantMap& userInfo) {
  if (!state_.listening || state_.session != session) return;
  // Stopping first raises the session number and lets found_ start a new session itself.
  stopDetecting();
  found_(userInfo);
}
