/*
 * Keeps one JACK client open as a sign that the server is there, and uses it to look up port
 * connections. Connecting, disconnecting and lookups take the mutex, while `alive` reads just the
 * two atomics. A client whose server shut down stays in `client_` until the next `connect` or
 * `disconnect` closes it.
 */
#include "platform/midi/QKJackWatch.h"

#include "platform/foundation/JackClientClosing.h"
#include "platform/foundation/JackClientOpening.h"
#include "platform/foundation/Log.h"
#include "platform/midi/QKMIDIPortList.h"

#include <jack/jack.h>

namespace {
void jackMessage(const char* text) {
  Log::limited(QStringLiteral("jack-messages"),
               QStringLiteral("\t\terr: JACK: %1").arg(QString::fromLocal8Bit(text)), 60.0);
}
}  // namespace

QKJackWatch::QKJackWatch() {
  // Both handlers are process-wide and outlive the watch, so `jackMessage` uses nothing of it.
  jack_set_error_function(jackMessage);
  jack_set_info_function(jackMessage);
}

QKJackWatch::~QKJackWatch() { disconnect(); }

bool QKJackWatch::connect() {
  std::lock_guard<std::mutex> lock(mutex_);
  if (client_ && !shutDown_->load()) return true;
  forgetClient();
  jack_status_t status;
  const QByteArray name = QKMIDIPortList::clientName(QKMIDIPortList::Client::Watch).toUtf8();
  // Cleared before the open, not after it: a shutdown notice arriving during the open would
  // otherwise be lost.
  shutDown_->store(false);
  client_ = JackClientOpening::open(name.constData(), &status, shutDown_);
  if (!client_) return false;
  if (jack_activate(client_) != 0) {
    JackClientClosing::close(client_, QString::fromUtf8(name), shutDown_);
    client_ = nullptr;
    return false;
  }
  connected_.store(true);
  return true;
}

bool QKJackWatch::connectWhenWorthIt() {
  // `connect` locks the mutex itself, so it must not be held here.
  if (alive()) return true;
  return probe_.worthOpening() && connect();
}

void QKJackWatch::disconnect() {
  std::lock_guard<std::mutex> lock(mutex_);
  forgetClient();
}

QStringList QKJackWatch::connections(const QByteArray& fullPortName) {
  std::lock_guard<std::mutex> lock(mutex_);
  QStringList out;
  if (!client_ || shutDown_->load()) return out;
  jack_port_t* port = jack_port_by_name(client_, fullPortName.constData());
  if (!port) return out;
  const char** names = jack_port_get_all_connections(client_, port);
  if (!names) return out;
  for (const char** name = names; *name; ++name) out << QString::fromUtf8(*name);
  // The array is JACK's to free; the names were copied into `out` first.
  jack_free(names);
  return out;
}

void QKJackWatch::forgetClient() {
  // A client whose server shut down is closed too: no open goes ahead
  // before (JackClientOpening).
  if (client_)
    JackClientClosing::close(client_, QKMIDIPortList::clientName(QKMIDIPortList::Client::Watch),
                             shutDown_);
  client_ = nullptr;
  connected_.store(false);
}
