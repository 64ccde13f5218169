/*
 * Runs one remote on a thread of its own and hands its reports to a delegate through calls posted
 * to the main thread. The thread claims a remote that no other WiiRemote holds, opens it, then
 * reads, translates and posts until it is stopped or the device is lost. Posted calls reach the
 * object through self_, a shared pointer cell that disconnect empties, so a call still queued then
 * does nothing. To stop, disconnect sets a flag, signals the search's wait, wakes the connection
 * and joins the thread.
 */
#include "platform/wiiremote/WiiRemote.h"

#include "platform/foundation/Log.h"
#include "platform/foundation/MainThread.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/wiiremote/LinuxWiiRemoteBackend.h"
#include "platform/wiiremote/WiiEventTranslator.h"
#include "platform/wiiremote/WiiRemoteNotifications.h"

#include <chrono>
#include <exception>
#include <set>

const QString WiiRemote::kNoRemoteFound = QStringLiteral(
    "No Wii remote found: connect it in the system's Bluetooth settings (press 1 and 2), then "
    "detect again");

namespace {

std::mutex gSettingsMutex;
std::shared_ptr<WiiRemoteBackend> gBackend;  // guarded
double gSearchSeconds = 30.0;                // guarded
double gBatterySeconds = 60.0;               // guarded

// The remotes some WiiRemote holds, by id.
std::mutex gHeldMutex;
std::set<QString> gHeld;  // guarded

// Takes a reference so that the global is read under the lock; passed by value, it would be read
// before the lock is taken.
double setting(const double& value) {
  std::lock_guard lock(gSettingsMutex);
  return value;
}

using Clock = std::chrono::steady_clock;

}  // namespace

std::shared_ptr<WiiRemoteBackend> WiiRemote::defaultBackend() {
  std::lock_guard lock(gSettingsMutex);
  if (!gBackend) gBackend = std::make_shared<LinuxWiiRemoteBackend>();
  return gBackend;
}

void WiiRemote::setSearchSeconds(double seconds) {
  std::lock_guard lock(gSettingsMutex);
  gSearchSeconds = seconds;
}

WiiRemote::WiiRemote(std::shared_ptr<WiiRemoteBackend> backend)
    : backend_(std::move(backend)), self_(std::make_shared<std::atomic<WiiRemote*>>(this)) {}

WiiRemote::~WiiRemote() {
  disconnect();
  self_->store(nullptr);
}

void WiiRemote::startSearching() {
  // The old thread must be gone first: it reads self_ without a lock, and assigning to a
  // std::thread that is still joinable ends the program.
  disconnect();
  // A new cell, not the old one refilled, so calls queued by the earlier run stay dead.
  self_ = std::make_shared<std::atomic<WiiRemote*>>(this);
  {
    std::lock_guard lock(stopMutex_);
    stop_ = false;
  }
  if (!backend_) {
    post([](WiiRemote& remote) {
      if (remote.delegate_) remote.delegate_->wiiRemoteDiscoveryError(kNoRemoteFound);
    });
    return;
  }
  thread_ = std::thread([this] { run(); });
}

void WiiRemote::disconnect() {
  self_->store(nullptr);  // nothing posted so far is delivered
  {
    // Set under the mutex so that waitFor cannot miss the signal between testing the flag and
    // going to sleep.
    std::lock_guard lock(stopMutex_);
    stop_ = true;
  }
  stopSignal_.notify_all();
  {
    std::lock_guard lock(connectionMutex_);
    if (connection_) connection_->wake();
  }
  // Joined with neither mutex held, as the thread takes both on its way out. connected_ is cleared
  // afterwards because the thread may still set it until then.
  if (thread_.joinable()) thread_.join();
  connected_.store(false);
}

QString WiiRemote::address() const {
  std::lock_guard lock(addressMutex_);
  return address_;
}

void WiiRemote::setMotionSensorEnabled(bool on) {
  // The flag makes readLoop drop the accelerometer's events even if the backend does nothing with
  // the call, as on Linux.
  motion_.store(on);
  std::lock_guard lock(connectionMutex_);
  if (connection_) connection_->setMotionSensing(on);
}

void WiiRemote::setIRSensorEnabled(bool on) {
  ir_.store(on);
  std::lock_guard lock(connectionMutex_);
  if (connection_) connection_->setIRSensing(on);
}

void WiiRemote::setLEDEnabled(bool led1, bool led2, bool led3, bool led4) {
  std::lock_guard lock(connectionMutex_);
  if (connection_) connection_->setLEDs({led1, led2, led3, led4});
}

void WiiRemote::setForceFeedbackEnabled(bool on) {
  std::lock_guard lock(connectionMutex_);
  if (connection_) connection_->setRumble(on);
}

void WiiRemote::post(std::function<void(WiiRemote&)> call) {
  // The closure shares ownership of the cell, so it can run after the WiiRemote is gone: it finds
  // null and returns.
  MainThread::post([self = self_, call = std::move(call)] {
    if (WiiRemote* remote = self->load()) call(*remote);
  });
}

bool WiiRemote::waitFor(double seconds) {
  std::unique_lock lock(stopMutex_);
  return !stopSignal_.wait_for(lock, std::chrono::duration<double>(seconds),
                               [this] { return stop_; });
}

void WiiRemote::release(const QString& id) {
  std::lock_guard lock(gHeldMutex);
  gHeld.erase(id);
}

// --- The remote's thread ---------------------------------------------------------------------

void WiiRemote::run() {
  try {
    QString id;
    if (!search(&id)) return;
    QString error;
    std::unique_ptr<WiiRemoteConnection> connection = backend_->open(id, &error);
    if (!connection) {
      // Gives the claim back, so that a later search can try this remote again.
      release(id);
      post([error](WiiRemote& remote) {
        if (remote.delegate_) remote.delegate_->wiiRemoteConnectionError(error);
      });
      return;
    }
    {
      std::lock_guard lock(addressMutex_);
      address_ = connection->address();
    }
    expansion_.store(connection->extension());
    {
      // From here other threads' calls reach the connection. A stop that came earlier found no
      // connection to wake, but readLoop tests the flag before its first wait.
      std::lock_guard lock(connectionMutex_);
      connection_ = connection.get();
    }
    connected_.store(true);
    post([](WiiRemote& remote) {
      if (remote.delegate_) remote.delegate_->wiiRemoteConnected();
    });
    readLoop(*connection);
    {
      // Cleared under the mutex before the connection is destroyed, so a setter on another thread
      // finds a live connection or null.
      std::lock_guard lock(connectionMutex_);
      connection_ = nullptr;
    }
    connection.reset();  // closed only once nothing reads it
    release(id);
  } catch (const std::exception& e) {
    Log::line(QStringLiteral("\t\terr: Wii remote thread: %1").arg(QString::fromUtf8(e.what())));
  } catch (...) {
    Log::line(QStringLiteral("\t\terr: Wii remote thread: unknown exception"));
  }
}

bool WiiRemote::search(QString* id) {
  const auto deadline = Clock::now() + std::chrono::duration_cast<Clock::duration>(
                                           std::chrono::duration<double>(setting(gSearchSeconds)));
  for (;;) {
    for (const QString& candidate : backend_->listRemotes()) {
      std::lock_guard lock(gHeldMutex);
      // Testing and claiming are one step under the lock, so two searches cannot take the same
      // remote.
      if (gHeld.insert(candidate).second) {
        *id = candidate;
        return true;
      }
    }
    // Tested after the listing, so a search of 0 seconds still looks once.
    if (Clock::now() >= deadline) break;
    if (!waitFor(0.25)) return false;  // stopped
  }
  const QString why = backend_->whyNoRemote();
  post([why](WiiRemote& remote) {
    if (remote.delegate_) remote.delegate_->wiiRemoteDiscoveryError(why);
  });
  return false;
}

void WiiRemote::readLoop(WiiRemoteConnection& connection) {
  WiiEventTranslator translator([&connection](WiiInputEvent::Device device, std::uint16_t code) {
    return connection.axisRange(device, code);
  });
  std::vector<WiiInputEvent> events;
  std::vector<WiiReport> reports;
  auto nextBattery = Clock::now();
  for (;;) {
    {
      std::lock_guard lock(stopMutex_);
      if (stop_) return;
    }
    events.clear();
    reports.clear();
    if (Clock::now() >= nextBattery) {
      const int percent = connection.batteryPercent();
      // waitForEvents appends to the same list, so this reading goes through the translator ahead
      // of the pass's input.
      if (percent >= 0)
        events.push_back({WiiInputEvent::Core, WiiInputEvent::kBatteryRead, 0, percent});
      nextBattery = Clock::now() + std::chrono::duration_cast<Clock::duration>(
                                       std::chrono::duration<double>(setting(gBatterySeconds)));
    }
    QString error;
    // Waiting at most 100 ms keeps the battery time and the stop flag checked while the remote is
    // silent.
    const bool open = connection.waitForEvents(events, 100, &error);
    for (const WiiInputEvent& event : events) {
      // The nunchuk's acceleration comes from the nunchuk's own device, so motion_ does not hold
      // it back.
      if ((event.device == WiiInputEvent::Accel && !motion_.load()) ||
          (event.device == WiiInputEvent::IR && !ir_.load()))
        continue;
      translator.translate(event, reports);
    }
    // Comes before the test of `open`, so input read just before the device went away is posted
    // ahead of the disconnection.
    if (!reports.empty()) deliver(reports);
    if (!open) {
      connected_.store(false);
      if (!error.isEmpty()) Log::line(QStringLiteral("\t\terr: Wii remote: %1").arg(error));
      post([](WiiRemote& remote) {
        if (remote.delegate_) remote.delegate_->wiiRemoteDisconnected();
      });
      return;
    }
  }
}

void WiiRemote::deliver(const std::vector<WiiReport>& reports) {
  // The whole batch is copied into one call, because readLoop clears and refills its vector on the
  // next pass.
  post([reports](WiiRemote& remote) {
    for (const WiiReport& report : reports) {
      // A delegate's call may disconnect this remote: stop then.
      WiiRemoteDelegate* delegate = remote.delegate_;
      if (!remote.self_->load()) return;
      switch (report.kind) {
        case WiiReport::Button:
          if (delegate) delegate->buttonChanged(report.code, report.pressed, &remote);
          break;
        case WiiReport::IRPoint:
          if (delegate) delegate->irPointMovedX(report.x, report.y, &remote);
          break;
        case WiiReport::Stick:
          if (delegate) delegate->joyStickChanged(report.code, report.x, report.y, &remote);
          break;
        case WiiReport::Acceleration:
          if (delegate)
            delegate->accelerationChanged(report.code, report.x, report.y, report.z, &remote);
          break;
        case WiiReport::Battery:
          if (delegate) delegate->batteryLevelChanged(report.x);
          break;
        case WiiReport::Extension:
          // Stored before the notification is posted, so an observer that asks for the expansion
          // type gets the new one.
          remote.expansion_.store(report.code);
          NotificationCenter::defaultCenter().post(
              QString::fromLatin1(WiiRemoteNotifications::WiiRemoteExpansionPortChanged), &remote);
          break;
      }
    }
  });
}
