#include "framework/toolkit/PaletteArrangement.h"

#include "framework/toolkit/PaletteGeometry.h"
#include "framework/toolkit/PaletteSnap.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>

namespace {

// The screen's area a palette may take: below its menu bar.
QRectF usable(const QRectF& screen) {
  return {screen.x(), screen.y(), screen.width(),
          screen.height() - PaletteGeometry::kMenuBarHeight};
}

const QRectF* screenHolding(const QRectF& frame, const QList<QRectF>& screens) {
  const QRectF* best = nullptr;
  double bestArea = -1;
  for (const QRectF& screen : screens) {
    const QRectF shared = usable(screen).intersected(frame);
    const double area = shared.isEmpty() ? 0 : shared.width() * shared.height();
    if (area > bestArea) {
      bestArea = area;
      best = &screen;
    }
  }
  return best;
}

bool coversAny(const QRectF& frame, const QList<QRectF>& placed) {
  return std::any_of(placed.begin(), placed.end(), [&frame](const QRectF& below) {
    return PaletteArrangement::coversBar(frame, below);
  });
}

// The free spot nearest to `frame`, stepped by a bar's height across its
// screen; none when the screen has no free spot for it.
std::optional<QRectF> nearestFreeSpot(const QRectF& frame, const QRectF& screen,
                                      const QList<QRectF>& placed) {
  const QRectF area = usable(screen);
  const double step = PaletteGeometry::kBarHeight;
  const int across = int(std::ceil(area.width() / step));
  const int up = int(std::ceil(area.height() / step));
  std::optional<QRectF> best;
  double bestDistance = std::numeric_limits<double>::max();
  for (int i = -across; i <= across; ++i) {
    for (int j = -up; j <= up; ++j) {
      const double distance = double(i) * i + double(j) * j;
      if (distance >= bestDistance) continue;
      const QRectF spot = frame.translated(i * step, j * step);
      if (!area.contains(spot) || coversAny(spot, placed)) continue;
      best = spot;
      bestDistance = distance;
    }
  }
  return best;
}

}  // namespace

bool PaletteArrangement::coversBar(const QRectF& upper, const QRectF& lower) {
  const QRectF shared = upper.intersected(PaletteGeometry::collapsedFrame(lower));
  return shared.width() > PaletteSnap::kOverlap && shared.height() > PaletteSnap::kOverlap;
}

PaletteArrangement::Result PaletteArrangement::reachable(const QList<Palette>& palettes,
                                                          const QList<QRectF>& screens) {
  Result result;
  for (const Palette& palette : palettes) result.frames << palette.frame;
  // Larger palettes lower: a small one lying on a larger one's body stays
  // reachable above it.
  const auto area = [&palettes](int i) {
    return palettes[i].frame.width() * palettes[i].frame.height();
  };
  const auto groupOf = [&palettes](int i) {
    return palettes[i].stays ? 0 : palettes[i].whereSaved ? 1 : 2;
  };
  for (int placed = 0; placed < 3; ++placed) {
    QList<int> group;
    for (int i = 0; i < palettes.size(); ++i)
      if (groupOf(i) == placed) group << i;
    std::stable_sort(group.begin(), group.end(),
                     [&area](int a, int b) { return area(a) > area(b); });
    result.stackingOrder << group;
  }
  QList<QRectF> placed;
  for (int index : result.stackingOrder) {
    QRectF& frame = result.frames[index];
    if (!palettes[index].stays && coversAny(frame, placed)) {
      if (const QRectF* screen = screenHolding(frame, screens))
        if (const auto spot = nearestFreeSpot(frame, *screen, placed)) frame = *spot;
    }
    placed << frame;
  }
  return result;
}
