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
// screen) lie above them all and move to the nearest spot, in steps of a
// bar's height on their screen, where they lie on no bar. A palette that keeps its frame
// whatever it covers (`stays`) never moves. Palettes that only share a
// snapped edge (an overlap no thicker than PaletteSnap::kOverlap) are not in
// each other's way.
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
};
