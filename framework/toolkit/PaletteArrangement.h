#pragma once

#include <QList>
#include <QRectF>

// Where palettes shown together after their places were loaded (a project's
// window positions) go and how they are stacked, so that each can be
// reached: its title bar on a screen and covered by no palette above it.
// Pure arithmetic over bottom-left frames (a collapsed palette's frame is
// its bar).
//
// Palettes that lie where they were saved keep their frames, overlapping
// as they may: they are stacked so that each bar keeps a stretch in reach
// (barReachable; a palette lying on another's bar goes above it). Only
// where no stacking keeps both bars in reach does the upper one leave its
// place. Palettes that had to be brought onto a screen (saved off every
// screen, or partly off it, or saved against its bottom edge lying on
// another palette: where a window system keeps a palette pushed down past
// that edge) lie above them all and cover no other palette
// at all, so that none hides another's controls: each goes to the nearest
// spot where nothing lies, first in its column (its own left edge), then
// folded to its bar in its column, then anywhere on its screen as it is,
// then folded there; only where the screen has no such room does it go to
// the nearest spot, in steps of a bar's height, where it lies on no bar.
// The spots tried are steps of a bar's height from its frame and the spots
// snug against the other palettes' edges and the screen's. A palette that
// keeps its frame whatever it covers (`stays`) never moves. Palettes that
// only share a snapped edge (an overlap no thicker than PaletteSnap::kOverlap)
// are not in each other's way.
class PaletteArrangement {
 public:
  struct Palette {
    QRectF frame;            // as shown: the bar while collapsed
    bool whereSaved = true;  // false: it was brought onto a screen
    bool stays = false;      // keeps its frame whatever it covers
  };
  struct Result {
    QList<QRectF> frames;      // in the order of the palettes given
    QList<int> stackingOrder;  // indexes into the palettes, bottom to top
    // In the order of the palettes given: brought onto a screen expanded and
    // folded to its bar there (its frame is then the bar, its top edge where
    // the expanded frame's would be).
    QList<bool> folded;
  };

  // The width of a bar's stretch that a palette's bar keeps in reach: room
  // for a pointer to take it.
  static constexpr double kReachableWidth = 19.0;

  static Result reachable(const QList<Palette>& palettes, const QList<QRectF>& screens);

  // Whether the bar of `lower` keeps a stretch kReachableWidth wide along
  // its middle that none of the frames `above` lies on.
  static bool barReachable(const QRectF& lower, const QList<QRectF>& above);
  // Whether `upper`, lying above `lower`, hides part of its title bar beyond
  // a snapped edge.
  static bool coversBar(const QRectF& upper, const QRectF& lower);
  // Whether the two frames share more than a snapped edge.
  static bool liesOn(const QRectF& upper, const QRectF& lower);
};
