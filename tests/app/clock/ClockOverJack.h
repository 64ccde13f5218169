#pragma once

#include "app/plugins/clock/MasterClock.h"
#include "app/shell/AppController.h"
#include "platform/foundation/UserDefaults.h"
#include "tests/support/JackServer.h"

#include <cstdlib>

// ZAPH listening for a MIDI clock over a JACK server of its own. The server
// runs synchronous: the sender's frames are the truth, and a starved machine
// makes the server late, never loses a clock.
struct ClockOverJack {
  JackServer jack{QString(), true};
  const bool overJack = midiOverJack();
  AppController controller;
  MasterClock* const clock = listening(controller);

 private:
  static bool midiOverJack() {
    ::setenv("ZAPH_MIDI_API", "jack", 1);
    UserDefaults::standard().resetForTesting();
    return true;
  }
  static MasterClock* listening(AppController& controller) {
    MasterClock* clock = controller.masterClockObject();
    clock->setListenForMIDIClock(true);
    return clock;
  }
};
