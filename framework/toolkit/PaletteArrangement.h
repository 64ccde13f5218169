#pragma once

#include <QList>
#include <QRectF>

// Where palettes restored together go so that each can be reached: its title
// bar on a screen and covered by no other palette. Pure arithmetic over
// bottom-left frames (a collapsed palette's frame is its bar).
//
// The palettes that stay are placed first, then those that came back where
// they were saved, then those that had to be brought onto a screen, each
// group from the largest to the smallest; each lies above the ones placed before it
// (`stackingOrder`, bottom to top), so only a later palette can hide an
// earlier one's bar. A palette that would cover
// the bar of one placed before it moves to the nearest free spot, in steps
// of a bar's height, on its screen. Palettes that only share a snapped edge
// (an overlap no thicker than PaletteSnap::kOverlap) are not in each other's
// way.
class PaletteArrangement {
 public:
  struct Palette {
    QRectF frame;            // as shown: the bar while collapsed
    bool whereSaved = true;  // false: it was brought onto a screen
    bool stays = false;      // keeps its frame whatever it covers; placed first
  };
  struct Result {
    QList<QRectF> frames;    // in the order of the palettes given
    QList<int> stackingOrder;  // indexes into the palettes, bottom to top
  };

  static Result reachable(const QList<Palette>& palettes, const QList<QRectF>& screens);

  // Whether `upper`, lying above `lower`, hides part of its title bar beyond
  // a snapped edge.
  static bool coversBar(const QRectF& upper, const QRectF& lower);
};
