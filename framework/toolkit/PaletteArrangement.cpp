#include "framework/toolkit/PaletteArrangement.h"

#include "framework/toolkit/PaletteGeometry.h"
#include "framework/toolkit/PaletteSnap.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>

namespace {

using Palette = PaletteArrangement::Palette;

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

bool coversAny(const QRectF& frame, const QList<QRectF>& below) {
  return std::any_of(below.begin(), below.end(), [&frame](const QRectF& lower) {
    return PaletteArrangement::coversBar(frame, lower);
  });
}

// The free spot nearest to `frame`, stepped by a bar's height across its
// screen; none when the screen has no free spot for it.
std::optional<QRectF> nearestFreeSpot(const QRectF& frame, const QRectF& screen,
                                      const QList<QRectF>& below) {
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
      if (!area.contains(spot) || coversAny(spot, below)) continue;
      best = spot;
      bestDistance = distance;
    }
  }
  return best;
}

bool liesOnAny(const QRectF& frame, const QList<QRectF>& below) {
  return std::any_of(below.begin(), below.end(), [&frame](const QRectF& lower) {
    return PaletteArrangement::liesOn(frame, lower);
  });
}

// Where a palette brought onto a screen may go without covering any other.
struct Room {
  QRectF frame;
  bool folded = false;
};

// The spot nearest to `frame` on the screen's usable area where it lies on
// none of `below`: among steps of a bar's height from it and the spots
// snug against the others' edges and the area's; in its column only (its
// left edge kept) or anywhere.
std::optional<QRectF> nearestEmptySpot(const QRectF& frame, const QRectF& area,
                                       const QList<QRectF>& below, bool inItsColumn) {
  if (frame.width() > area.width() || frame.height() > area.height()) return std::nullopt;
  const double step = PaletteGeometry::kBarHeight;
  QList<double> xs{frame.x()}, ys;
  if (!inItsColumn) {
    const int across = int(std::ceil(area.width() / step));
    for (int i = -across; i <= across; ++i) xs << frame.x() + i * step;
    xs << area.left() << area.right() - frame.width();
    for (const QRectF& other : below) xs << other.right() << other.left() - frame.width();
  }
  const int up = int(std::ceil(area.height() / step));
  for (int j = -up; j <= up; ++j) ys << frame.y() + j * step;
  ys << area.top() << area.bottom() - frame.height();
  // Bottom-left coordinates: a frame's top edge is y + height.
  for (const QRectF& other : below) ys << other.bottom() << other.top() - frame.height();
  std::optional<QRectF> best;
  double bestDistance = std::numeric_limits<double>::max();
  for (double x : xs) {
    for (double y : ys) {
      const double dx = x - frame.x(), dy = y - frame.y();
      const double distance = dx * dx + dy * dy;
      if (distance >= bestDistance) continue;
      const QRectF spot(x, y, frame.width(), frame.height());
      if (!area.contains(spot) || liesOnAny(spot, below)) continue;
      best = spot;
      bestDistance = distance;
    }
  }
  return best;
}

// Back into its column; folded there where it does not fit; anywhere on
// the screen; folded there: the first that finds room.
std::optional<Room> roomForBrought(const QRectF& frame, const QRectF& screen,
                                   const QList<QRectF>& below) {
  const QRectF area = usable(screen);
  const bool foldable = frame.height() > PaletteGeometry::kBarHeight;
  const QRectF bar = PaletteGeometry::collapsedFrame(frame);
  for (const bool inItsColumn : {true, false}) {
    if (const auto spot = nearestEmptySpot(frame, area, below, inItsColumn))
      return Room{*spot, false};
    if (!foldable) continue;
    if (const auto spot = nearestEmptySpot(bar, area, below, inItsColumn)) return Room{*spot, true};
  }
  return std::nullopt;
}

// A palette pushed down past its screen's bottom edge (a column growing as
// its palettes open) is kept on the screen by the window system, up against
// that edge and over whatever lies there: saved there lying on another
// palette, it counts as brought onto the screen.
bool keptOnTheBottomEdge(const QRectF& frame, int index, const QList<Palette>& palettes,
                         const QList<QRectF>& screens) {
  const QRectF* screen = screenHolding(frame, screens);
  if (!screen || frame.y() > usable(*screen).y() + PaletteSnap::kOverlap) return false;
  for (int i = 0; i < palettes.size(); ++i)
    if (i != index && PaletteArrangement::liesOn(frame, palettes[i].frame)) return true;
  return false;
}

double area(const QRectF& frame) { return frame.width() * frame.height(); }

// The palettes lying where they were saved, bottom to top: each above every
// one that would leave its bar out of reach, the larger lower where nothing
// decides. Where palettes put each other's bars out of reach, the largest
// of them goes first.
QList<int> stackedWhereSaved(const QList<Palette>& palettes) {
  QList<int> left;
  for (int i = 0; i < palettes.size(); ++i)
    if (palettes[i].whereSaved || palettes[i].stays) left << i;
  std::stable_sort(left.begin(), left.end(), [&palettes](int a, int b) {
    return area(palettes[a].frame) > area(palettes[b].frame);
  });
  const auto hides = [&palettes](int upper, int lower) {
    return !PaletteArrangement::barReachable(palettes[lower].frame, {palettes[upper].frame});
  };
  QList<int> order;
  while (!left.isEmpty()) {
    auto next = std::find_if(left.begin(), left.end(), [&](int i) {
      return std::none_of(left.begin(), left.end(), [&](int j) { return j != i && hides(j, i); });
    });
    if (next == left.end()) next = left.begin();
    order << *next;
    left.erase(next);
  }
  return order;
}

// Whether `frame`, laid on top of `placed` (bottom to top), leaves each of
// their bars within reach.
bool leavesBarsReachable(const QRectF& frame, const QList<QRectF>& placed) {
  for (int i = 0; i < placed.size(); ++i) {
    QList<QRectF> above = placed.mid(i + 1);
    above << frame;
    if (!PaletteArrangement::barReachable(placed[i], above)) return false;
  }
  return true;
}

}  // namespace

bool PaletteArrangement::barReachable(const QRectF& lower, const QList<QRectF>& above) {
  // Along the bar's middle line, clear of a snapped neighbour's overlap at
  // its top: the longest stretch no palette above lies on.
  const QRectF bar = PaletteGeometry::collapsedFrame(lower);
  const double middle = bar.y() + bar.height() / 2;
  QList<std::pair<double, double>> covered;
  for (const QRectF& frame : above)
    if (frame.y() <= middle && middle <= frame.y() + frame.height() && frame.right() > bar.left() &&
        frame.left() < bar.right())
      covered.append({std::max(frame.left(), bar.left()), std::min(frame.right(), bar.right())});
  std::sort(covered.begin(), covered.end());
  double free = 0, from = bar.left();
  for (const auto& [left, right] : covered) {
    free = std::max(free, left - from);
    from = std::max(from, right);
  }
  free = std::max(free, bar.right() - from);
  return free >= kReachableWidth;
}

bool PaletteArrangement::coversBar(const QRectF& upper, const QRectF& lower) {
  const QRectF shared = upper.intersected(PaletteGeometry::collapsedFrame(lower));
  return shared.width() > PaletteSnap::kOverlap && shared.height() > PaletteSnap::kOverlap;
}

bool PaletteArrangement::liesOn(const QRectF& upper, const QRectF& lower) {
  const QRectF shared = upper.intersected(lower);
  return shared.width() > PaletteSnap::kOverlap && shared.height() > PaletteSnap::kOverlap;
}

PaletteArrangement::Result PaletteArrangement::reachable(const QList<Palette>& given,
                                                         const QList<QRectF>& screens) {
  QList<Palette> palettes = given;
  for (int i = 0; i < palettes.size(); ++i)
    if (palettes[i].whereSaved && !palettes[i].stays &&
        keptOnTheBottomEdge(palettes[i].frame, i, given, screens))
      palettes[i].whereSaved = false;
  Result result;
  for (const Palette& palette : palettes) {
    result.frames << palette.frame;
    result.folded << false;
  }
  result.stackingOrder = stackedWhereSaved(palettes);
  QList<int> brought;
  for (int i = 0; i < palettes.size(); ++i)
    if (!palettes[i].whereSaved && !palettes[i].stays) brought << i;
  std::stable_sort(brought.begin(), brought.end(), [&palettes](int a, int b) {
    return area(palettes[a].frame) > area(palettes[b].frame);
  });
  result.stackingOrder << brought;
  QList<QRectF> placed;
  for (int index : result.stackingOrder) {
    QRectF& frame = result.frames[index];
    const Palette& palette = palettes[index];
    const QRectF* screen = palette.stays ? nullptr : screenHolding(frame, screens);
    if (screen && !palette.whereSaved && liesOnAny(frame, placed)) {
      if (const auto room = roomForBrought(frame, *screen, placed)) {
        frame = room->frame;
        result.folded[index] = room->folded;
      } else if (coversAny(frame, placed)) {
        if (const auto spot = nearestFreeSpot(frame, *screen, placed)) frame = *spot;
      }
    } else if (screen && palette.whereSaved && !leavesBarsReachable(frame, placed)) {
      if (const auto spot = nearestFreeSpot(frame, *screen, placed)) frame = *spot;
    }
    placed << frame;
  }
  return result;
}
