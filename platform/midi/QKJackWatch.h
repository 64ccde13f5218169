#pragma once

#include "platform/foundation/JackServerProbe.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>

typedef struct _jack_client jack_client_t;

// Watches the JACK server that MIDI over JACK depends on: a small client of
// its own tells whether the server is there and notices when it goes away
// (the owner then disconnects, which closes the client: no open goes ahead
// before, JackClientOpening). libjack's own messages are routed to the log
// at a limited rate (it prints on every failed attempt otherwise).
class QKJackWatch {
 public:
  QKJackWatch();
  ~QKJackWatch();
  QKJackWatch(const QKJackWatch&) = delete;
  QKJackWatch& operator=(const QKJackWatch&) = delete;

  // Connects when not connected; answers whether the server is there now.
  bool connect();
  // The same for a watch that looks again and again: tries to connect only
  // when the probe finds it worth it (see JackServerProbe).
  bool connectWhenWorthIt();
  // True while connected and the server has not shut down.
  bool alive() const { return connected_.load() && !shutDown_->load(); }
  void disconnect();
  // The full names of the ports the port `fullPortName` is connected to
  // (empty when not connected or the port is gone).
  QStringList connections(const QByteArray& fullPortName);

 private:
  void forgetClient();  // with the mutex held

  std::mutex mutex_;
  jack_client_t* client_ = nullptr;
  std::atomic<bool> connected_{false};
  // Set by libjack's shutdown notice (JackClientOpening); a client left open
  // (its server did not answer the close, JackClientClosing) holds it until
  // it closes.
  const std::shared_ptr<std::atomic<bool>> shutDown_ = std::make_shared<std::atomic<bool>>(false);
  JackServerProbe probe_;
};
