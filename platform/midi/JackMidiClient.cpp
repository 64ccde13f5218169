/*
 * Holds one JACK client for a MIDI port: opens it on first need, lists the ports on the other
 * side, registers our port, starts the process callback and connects the two. JACK calls
 * gatedProcess, which runs the port's own callback out of a Callbacks block made for that one
 * client. The order is ensure, registerPort, activate, connect; close shuts the cycles out before
 * it gives the client up, and a later ensure opens a new one.
 */
#include "platform/midi/JackMidiClient.h"

#include "platform/foundation/JackClientClosing.h"
#include "platform/foundation/JackClientOpening.h"

#include <jack/midiport.h>

JackMidiClient::JackMidiClient(std::string apiName, JackPortFlags ours, Report report)
    : apiName_(std::move(apiName)), ours_(ours), report_(std::move(report)) {}

JackMidiClient::~JackMidiClient() { close(); }

bool JackMidiClient::ensure() {
  if (client_) return true;
  jack_status_t status{};
  // A new block for each client, since one being closed may still hold the old block. The pointer
  // passed to the opening points at serverGone but shares ownership of the whole block. The member
  // changes only on success, so after a failed try the next call simply tries again.
  auto callbacks = std::make_shared<Callbacks>();
  client_ = JackClientOpening::open(
      name_.c_str(), &status,
      std::shared_ptr<std::atomic<bool>>(callbacks, &callbacks->serverGone));
  if (client_) {
    callbacks_ = std::move(callbacks);
    return true;
  }
  report_(RtMidiError::WARNING, apiName_ + ": JACK server not running?");
  return false;
}

void JackMidiClient::close() {
  if (!client_) return;
  shutCycles();
  // A client whose server shut down is closed too: no open goes ahead before.
  JackClientClosing::close(client_, QString::fromStdString(name_), callbacks_);
  client_ = nullptr;
}

jack_port_t* JackMidiClient::registerPort(const std::string& portName) {
  jack_port_t* port =
      jack_port_register(client_, portName.c_str(), JACK_DEFAULT_MIDI_TYPE, ours_, 0);
  // Noted before activation starts the cycles, because a shut cycle needs the port to empty its
  // buffer.
  if (port && ours_ == JackPortIsOutput) callbacks_->outputPort = port;
  if (!port)
    report_(RtMidiError::DRIVER_ERROR, apiName_ + ": could not make the port \"" + portName + "\"");
  return port;
}

bool JackMidiClient::activate(JackProcessCallback process, void* arg) {
  // All three are set before jack_activate, as the first cycle may run before that call returns.
  callbacks_->process = process;
  callbacks_->processArg = arg;
  callbacks_->cyclesShut.store(false);
  if (jack_set_process_callback(client_, &JackMidiClient::gatedProcess, callbacks_.get()) == 0 &&
      jack_activate(client_) == 0)
    return true;
  return false;
}

void JackMidiClient::shutCycles() {
  // The flag goes up before the wait: a cycle entering later sees it and stays out, so only those
  // already inside are waited for. The other way round, one could slip in between.
  callbacks_->cyclesShut.store(true);
  callbacks_->cycles.waitOutReaders();
}

int JackMidiClient::gatedProcess(jack_nframes_t frames, void* callbacks) {
  auto* state = static_cast<Callbacks*>(callbacks);
  // Entered before the flag is read, so that either shutCycles waits for this cycle or this cycle
  // sees the flag.
  const ReadGate::Section inside(state->cycles, ReadGate::OnLeaving::FreeNothing);
  if (!state->cyclesShut.load()) return state->process(frames, state->processArg);
  if (state->outputPort) jack_midi_clear_buffer(jack_port_get_buffer(state->outputPort, frames));
  return 0;
}

bool JackMidiClient::connect(const std::string& source, const std::string& destination,
                             const std::string& peer) {
  if (jack_connect(client_, source.c_str(), destination.c_str()) == 0) return true;
  // A peer of the kind a connection takes fails it only when it went
  // meanwhile, and perhaps came back under its name (its program quitting
  // or starting again): no fault of ours.
  const jack_port_t* now = jack_port_by_name(client_, peer.c_str());
  if (now && !isPeerKind(now))
    report_(RtMidiError::DRIVER_ERROR, apiName_ + ": could not connect to \"" + peer + "\"");
  else
    report_(RtMidiError::DEBUG_WARNING,
            "\"" + peer + "\" went before it could be connected, or came back meanwhile");
  return false;
}

// Our input listens to outputs, our output sends to inputs.
unsigned long JackMidiClient::theirs() const {
  return ours_ == JackPortIsInput ? JackPortIsOutput : JackPortIsInput;
}

bool JackMidiClient::isPeerKind(const jack_port_t* port) const {
  const char* type = jack_port_type(port);
  return (jack_port_flags(port) & theirs()) && type && std::string(type) == JACK_DEFAULT_MIDI_TYPE;
}

const char** JackMidiClient::peers() const {
  return jack_get_ports(client_, nullptr, JACK_DEFAULT_MIDI_TYPE, theirs());
}

std::string JackMidiClient::peer(unsigned int portNumber) const {
  const char** names = peers();
  std::string name;
  // jack_get_ports gives a null pointer, not an empty list, when nothing matches, so names is
  // tested first. The name is copied because the array is freed below.
  for (unsigned int i = 0; names && names[i]; ++i)
    if (i == portNumber) name = names[i];
  if (names) jack_free(names);
  return name;
}

unsigned int JackMidiClient::peerCount() {
  if (!ensure()) return 0;
  const char** names = peers();
  unsigned int count = 0;
  while (names && names[count]) ++count;
  if (names) jack_free(names);
  return count;
}

std::vector<std::string> JackMidiClient::peerNames() {
  std::vector<std::string> out;
  if (!ensure()) return out;
  const char** names = peers();
  for (unsigned int i = 0; names && names[i]; ++i) out.emplace_back(names[i]);
  if (names) jack_free(names);
  return out;
}

std::string JackMidiClient::peerName(unsigned int portNumber) {
  if (!ensure()) return {};
  const std::string name = peer(portNumber);
  // Listing asks for the count, then each name: a number past the list is a
  // port whose program quit meanwhile, which programs do, and no fault.
  if (name.empty())
    report_(RtMidiError::DEBUG_WARNING, apiName_ + ": no MIDI " +
                                            (ours_ == JackPortIsInput ? "source" : "destination") +
                                            " numbered " + std::to_string(portNumber));
  return name;
}

void JackMidiClient::refuseRename() {
  report_(RtMidiError::WARNING, apiName_ + ": JACK clients cannot be renamed");
}
