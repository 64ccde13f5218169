#pragma once

#include "platform/wiiremote/WiiInputEvent.h"

#include <linux/input-event-codes.h>

#include <array>
#include <atomic>
#include <functional>
#include <vector>

// One thing a remote reports, in the plug-in's terms.
struct WiiReport {
  enum Kind { Button, IRPoint, Stick, Acceleration, Extension, Battery };
  Kind kind = Button;
  int code = 0;  // button code 0..27, stick 0..2, sensor 0..1, extension type
  bool pressed = false;
  float x = 0, y = 0, z = 0;  // IR (100.0: no dot), stick, acceleration; battery level in x
  bool operator==(const WiiReport&) const = default;
};

// Turns the driver's evdev reports into the plug-in's: keys of the remote,
// nunchuk and classic controller into codes 0..27, accelerations (±500)
// into 0..1 with 0.5 at rest, the IR camera's valid dots into their
// midpoint as fractions of the screen (x mirrored, so pointing right moves
// right) or 100.0 when none is seen, sticks into 0..1 by each axis's
// reported range. Axis values are gathered until the device's
// synchronisation event and reported once per report. Keys and codes it
// does not know are ignored. Used by the remote's reading thread only.
class WiiEventTranslator {
 public:
  using Ranges = std::function<WiiAxisRange(WiiInputEvent::Device, std::uint16_t code)>;
  explicit WiiEventTranslator(Ranges ranges = {});

  // Inline for what comes many times a second (axis values, and the
  // accelerometer's synchronisation): a switch and a store each.
  void translate(const WiiInputEvent& event, std::vector<WiiReport>& out) {
    if (event.device > WiiInputEvent::Classic) return;
    Axes& axes = axes_[event.device];
    switch (event.type) {
      case EV_ABS:
        if (event.code >= ABS_RX && event.code <= ABS_RZ) {
          axes.acc[event.code - ABS_RX] = event.value;
          axes.accChanged = true;
        } else if (event.code >= ABS_HAT0X && event.code <= ABS_HAT3Y) {
          const int index = event.code - ABS_HAT0X;
          axes.hat[index] = event.value;
          axes.hatChanged[index / 2] = true;
        }
        return;
      case EV_SYN:
        if (event.code != SYN_REPORT) return;
        if (event.device == WiiInputEvent::Accel) {
          // No hats there: its acceleration, if any, is all it reports.
          if (axes.accChanged) writeAcceleration(out.emplace_back(), axes.acc, 0);
          axes.accChanged = false;
          return;
        }
        synchronise(event.device, out);
        return;
      default:
        translateRare(event, out);
    }
  }
  // The button code of a key of that device, or -1.
  static int buttonCode(WiiInputEvent::Device device, std::uint16_t key);

  static constexpr int kIRWidth = 1023;  // also the value of a dot not seen
  static constexpr int kIRHeight = 767;

 private:
  struct Axes {
    std::array<std::int32_t, 3> acc{0, 0, 0};
    std::array<std::int32_t, 8> hat{};  // HAT0X..HAT3Y
    bool accChanged = false;
    std::array<bool, 4> hatChanged{};  // per hat pair
  };
  // Keys, extension changes and battery readings.
  void translateRare(const WiiInputEvent& event, std::vector<WiiReport>& out);
  // Readings of ±500 as 0..1, 0.5 at rest, of the remote (0) or nunchuk (1),
  // written field by field into the report in place.
  static void writeAcceleration(WiiReport& report, std::array<std::int32_t, 3>& raw, int sensor) {
    report.kind = WiiReport::Acceleration;
    report.code = sensor;
    report.x = accelerationOf(raw[0]);
    report.y = accelerationOf(raw[1]);
    report.z = accelerationOf(raw[2]);
  }
  // One reading, loaded alone: each was stored by its own event just
  // before (a driver's read gives a report's events together), and one load
  // spanning two such stores would wait for both to reach the cache instead
  // of taking them from the store queue. So never a vector load of a pair.
  static float accelerationOf(std::int32_t& raw) {
    return float(std::atomic_ref<std::int32_t>(raw).load(std::memory_order_relaxed)) / 1000.0f +
           0.5f;
  }
  float scaled(WiiInputEvent::Device device, std::uint16_t code, std::int32_t value) const;
  void synchronise(WiiInputEvent::Device device, std::vector<WiiReport>& out);

  Ranges ranges_;
  std::array<Axes, 5> axes_;
};
