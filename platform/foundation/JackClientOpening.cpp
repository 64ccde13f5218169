#include "platform/foundation/JackClientOpening.h"

#include <jack/thread.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <thread>

namespace {

// What the new thread is to run, on its creator's stack: the thread copies
// it out before it says it runs, and touches it no more.
struct Start {
  void* (*function)(void*);
  void* argument;
  std::atomic<bool> running{false};
};

void* runStarted(void* start) {
  auto* handed = static_cast<Start*>(start);
  void* (*function)(void*) = handed->function;
  void* argument = handed->argument;
  handed->running.store(true, std::memory_order_release);
  return function(argument);
}

// What libjack says, on the opening thread, before it frees the clients of
// a server that shut down.
constexpr const char* kLettingGo = "Jack server was closed but clients are still allocated";

std::atomic<std::uint64_t> currentGeneration{0};
std::atomic<JackClientOpening::MessageFunction> errorFunction{nullptr};
std::atomic<JackClientOpening::MessageFunction> infoFunction{nullptr};

void say(JackClientOpening::MessageFunction function, const char* text) {
  if (function)
    function(text);
  else
    std::fprintf(stderr, "%s\n", text);
}

void routeError(const char* text) {
  if (text && std::strncmp(text, kLettingGo, std::strlen(kLettingGo)) == 0)
    currentGeneration.fetch_add(1);
  say(errorFunction.load(), text);
}

void routeInfo(const char* text) { say(infoFunction.load(), text); }

}  // namespace

jack_client_t* JackClientOpening::open(const char* name, jack_status_t* status,
                                       std::uint64_t* generation) {
  const std::unique_lock lock = lockClients();
  jack_client_t* client = jack_client_open(name, JackNoStartServer, status);
  if (generation) *generation = currentGeneration.load();
  return client;
}

std::unique_lock<std::mutex> JackClientOpening::lockClients() {
  static std::mutex clients;
  prepareLibjack();
  return std::unique_lock(clients);
}

std::uint64_t JackClientOpening::generation() { return currentGeneration.load(); }

std::pair<JackClientOpening::MessageFunction, JackClientOpening::MessageFunction>
JackClientOpening::setMessageFunctions(MessageFunction error, MessageFunction info) {
  prepareLibjack();
  return {errorFunction.exchange(error), infoFunction.exchange(info)};
}

void JackClientOpening::prepareLibjack() {
  static std::once_flag once;
  std::call_once(once, [] {
    jack_set_thread_creator(&JackClientOpening::createRunningThread);
    jack_set_error_function(routeError);
    jack_set_info_function(routeInfo);
  });
}

// Looked for, not signalled: the new thread wakes nobody (who might take
// its place) before libjack has seen it run.
int JackClientOpening::createRunningThread(pthread_t* thread, const pthread_attr_t* attributes,
                                           void* (*function)(void*), void* argument) {
  Start start{function, argument};
  const int error = pthread_create(thread, attributes, &runStarted, &start);
  if (error != 0) return error;
  while (!start.running.load(std::memory_order_acquire))
    std::this_thread::sleep_for(std::chrono::microseconds(200));
  return 0;
}
