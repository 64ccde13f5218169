/*
 * Turns raw evdev events into button, pointer, stick, acceleration, extension and battery reports.
 * Keys, extension changes and battery readings are reported at once, while axis values are stored
 * for each device until its synchronisation event, when the groups that changed are reported and
 * their marks cleared. Stored values last until overwritten, so a stick's report has both axes
 * even if just one moved.
 */
#include "platform/wiiremote/WiiEventTranslator.h"

#include <algorithm>

namespace {

using Device = WiiInputEvent::Device;

struct KeyCode {
  std::uint16_t key;
  int code;
};

// The same key may stand in two tables with different codes: BTN_A is 0 on the remote and 15 on
// the classic controller, so a lookup needs the device as well.
constexpr KeyCode kCoreKeys[] = {{BTN_A, 0},        {BTN_B, 1},    {BTN_1, 2},     {BTN_2, 3},
                                 {KEY_PREVIOUS, 4}, {BTN_MODE, 5}, {KEY_NEXT, 6},  {KEY_UP, 7},
                                 {KEY_DOWN, 8},     {KEY_LEFT, 9}, {KEY_RIGHT, 10}};
constexpr KeyCode kNunchukKeys[] = {{BTN_Z, 11}, {BTN_C, 12}};
constexpr KeyCode kClassicKeys[] = {
    {BTN_X, 13},    {BTN_Y, 14},     {BTN_A, 15},        {BTN_B, 16},    {BTN_TL, 17},
    {BTN_TR, 18},   {BTN_TL2, 19},   {BTN_TR2, 20},      {KEY_UP, 21},   {KEY_DOWN, 22},
    {KEY_LEFT, 23}, {KEY_RIGHT, 24}, {KEY_PREVIOUS, 25}, {BTN_MODE, 26}, {KEY_NEXT, 27}};

template <size_t N>
int find(const KeyCode (&table)[N], std::uint16_t key) {
  for (const KeyCode& entry : table)
    if (entry.key == key) return entry.code;
  return -1;
}

}  // namespace

// Hat values start at zero, and 0, 0 counts as a valid dot; without the fill, unseen dots would be
// averaged in.
WiiEventTranslator::WiiEventTranslator(Ranges ranges) : ranges_(std::move(ranges)) {
  // No dot is seen until the camera says otherwise.
  axes_[Device::IR].hat.fill(kIRWidth);
}

int WiiEventTranslator::buttonCode(Device device, std::uint16_t key) {
  switch (device) {
    case Device::Core:
      return find(kCoreKeys, key);
    case Device::Nunchuk:
      return find(kNunchukKeys, key);
    case Device::Classic:
      return find(kClassicKeys, key);
    default:
      return -1;
  }
}

// With a range of -100 to 100, -50 gives 50 / 200 = 0.25. An empty or reversed range gives the
// centre, which also avoids dividing by zero.
float WiiEventTranslator::scaled(Device device, std::uint16_t code, std::int32_t value) const {
  const WiiAxisRange range = ranges_ ? ranges_(device, code) : WiiAxisRange{};
  if (range.maximum <= range.minimum) return 0.5f;
  return std::clamp(float(value - range.minimum) / float(range.maximum - range.minimum), 0.0f,
                    1.0f);
}

void WiiEventTranslator::translateRare(const WiiInputEvent& event, std::vector<WiiReport>& out) {
  if (event.type == WiiInputEvent::kExtensionChanged) {
    out.push_back({WiiReport::Extension, event.value});
  } else if (event.type == WiiInputEvent::kBatteryRead) {
    WiiReport battery{WiiReport::Battery};
    battery.x = std::clamp(float(event.value) / 100.0f, 0.0f, 1.0f);
    out.push_back(battery);
  } else if (event.type == EV_KEY) {
    const int code = buttonCode(event.device, event.code);
    if (code < 0 || event.value == 2) return;  // unknown key, or autorepeat
    WiiReport button{WiiReport::Button, code};
    button.pressed = event.value != 0;
    out.push_back(button);
  }
}

void WiiEventTranslator::synchronise(Device device, std::vector<WiiReport>& out) {
  Axes& axes = axes_[device];
  if (axes.accChanged && (device == Device::Accel || device == Device::Nunchuk))
    writeAcceleration(out.emplace_back(), axes.acc, device == Device::Accel ? 0 : 1);
  axes.accChanged = false;
  if (device == Device::Accel) return;  // no hats: nothing more to report
  const bool anyHat =
      std::find(axes.hatChanged.begin(), axes.hatChanged.end(), true) != axes.hatChanged.end();
  if (device == Device::IR && anyHat) {
    double sumX = 0, sumY = 0;
    int dots = 0;
    for (int i = 0; i < 4; ++i) {
      const std::int32_t x = axes.hat[2 * i], y = axes.hat[2 * i + 1];
      if (x >= kIRWidth || x < 0 || y < 0 || y >= kIRWidth) continue;
      sumX += x;
      sumY += y;
      ++dots;
    }
    WiiReport ir{WiiReport::IRPoint};
    ir.x = ir.y = 100.0f;
    if (dots > 0) {
      // Dots at x 300 and 724 have the mean 512, and 1 - 512 / 1023 is about 0.4995.
      ir.x = float(1.0 - (sumX / dots) / kIRWidth);
      ir.y = float((sumY / dots) / kIRHeight);
    }
    out.push_back(ir);
  } else if (device == Device::Nunchuk && axes.hatChanged[0]) {
    WiiReport stick{WiiReport::Stick, 0};
    stick.x = scaled(device, ABS_HAT0X, axes.hat[0]);
    stick.y = scaled(device, ABS_HAT0Y, axes.hat[1]);
    out.push_back(stick);
  } else if (device == Device::Classic) {
    // Pair 1 is hat values 2 and 3, with codes from ABS_HAT1X; pair 2 is values 4 and 5, from
    // ABS_HAT2X. The pair number is also the stick's code, 0 being the nunchuk's.
    for (int pair : {1, 2}) {
      if (!axes.hatChanged[pair]) continue;
      WiiReport stick{WiiReport::Stick, pair};
      stick.x = scaled(device, std::uint16_t(ABS_HAT0X + 2 * pair), axes.hat[2 * pair]);
      stick.y = scaled(device, std::uint16_t(ABS_HAT0Y + 2 * pair), axes.hat[2 * pair + 1]);
      out.push_back(stick);
    }
  }
  axes.hatChanged.fill(false);
}
