/*
 * Computes palette frames without keeping state: results depend on the arguments and on constant
 * tables. The drag functions start from the frame at the click and apply their limits in a fixed
 * order, so a later limit wins over an earlier one. The placing functions centre, shift or step a
 * frame until it fits or they give up. The title functions at the end serve the palettes known by
 * name.
 */
#include "framework/toolkit/PaletteGeometry.h"

#include "framework/toolkit/FrameSnapshot.h"

#include <QStringList>

#include <algorithm>
#include <cmath>

// A frame at y 100 and 150 high has its top edge at 250, so its bar starts at y 231.
QRectF PaletteGeometry::collapsedFrame(const QRectF& expanded) {
  return {expanded.x(), expanded.y() + expanded.height() - kBarHeight, expanded.width(),
          kBarHeight};
}

// Undoes collapsedFrame when given the same size: 19 + 231 - 150 is 100 again.
QRectF PaletteGeometry::expandedFrame(const QRectF& bar, const QSizeF& expandedSize) {
  return {bar.x(), kBarHeight + bar.y() - expandedSize.height(), expandedSize.width(),
          expandedSize.height()};
}

// With a primary height of 1000, a frame at y 100 and 150 high lands at y 750.
QRectF PaletteGeometry::toQt(const QRectF& bottomLeft, double primaryHeight) {
  return {bottomLeft.x(), primaryHeight - (bottomLeft.y() + bottomLeft.height()),
          bottomLeft.width(), bottomLeft.height()};
}

QRectF PaletteGeometry::fromQt(const QRectF& topLeft, double primaryHeight) {
  // The same reflection undoes itself.
  return toQt(topLeft, primaryHeight);
}

QPointF PaletteGeometry::pointFromQt(const QPointF& topLeft, double primaryHeight) {
  return {topLeft.x(), primaryHeight - topLeft.y()};
}

// Unlike toQt, this leaves the height out, so the resulting y is the frame's bottom edge measured
// from the top.
QRectF PaletteGeometry::convertBLScreenToTLScreen(const QRectF& rect, double mainHeight) {
  return {rect.x(), mainHeight - rect.y(), rect.width(), rect.height()};
}

QRectF PaletteGeometry::convertTLScreenToBLScreen(const QRectF& rect, double mainHeight) {
  return convertBLScreenToTLScreen(rect, mainHeight);
}

QRectF PaletteGeometry::clampMove(const QRectF& clickFrame, QPointF delta, const QSizeF& screen) {
  const double width = clickFrame.width();
  const double height = clickFrame.height();
  double x = clickFrame.x() + delta.x();
  double y = clickFrame.y() + delta.y();
  const double top = screen.height() - kMenuBarHeight;
  if (x < 0) x = 0;
  if (x + width > screen.width()) x = screen.width() - width;
  if (y < 0) y = 0;
  // Checked last, so a frame taller than the room keeps its top edge below the menu bar and hangs
  // over the bottom.
  if (y + height > top) y = top - height;
  return {x, y, width, height};
}

QRectF PaletteGeometry::clampResize(const QRectF& clickFrame, QPointF delta, const QSizeF& screen,
                                    const QSizeF& minSize) {
  const double topEdge = clickFrame.y() + clickFrame.height();
  double x = clickFrame.x();
  double y = clickFrame.y() + delta.y();
  double width = clickFrame.width() + delta.x();
  // Dragging down gives a negative delta.y, which lowers y and adds to the height. With y 100,
  // height 150 and a delta of -20, the result is y 80 and height 170, the top still at 250.
  double height = clickFrame.height() - delta.y();
  if (x + width > screen.width()) width = screen.width() - x;
  if (y < 0) {
    y = 0;
    // With the bottom edge at 0, the height equals the top edge's coordinate.
    height = topEdge;
  }
  // The minimum size comes after the screen limits and wins over them, so a small frame near an
  // edge may reach past it.
  if (width < minSize.width()) width = minSize.width();
  if (height < minSize.height()) {
    height = minSize.height();
    y = topEdge - height;
  }
  return {x, y, width, height};
}

QRectF PaletteGeometry::bringForward(QRectF frame, const QRectF& mainScreen,
                                     const QSizeF& minSize) {
  const QRectF screen(mainScreen.x(), mainScreen.y(), mainScreen.width(),
                      mainScreen.height() - kMenuBarHeight);
  frame = frame.normalized();
  if (frame.width() <= 0) frame.setWidth(minSize.width() > 0 ? minSize.width() : kBarHeight);
  if (frame.height() <= 0) frame.setHeight(minSize.height() > 0 ? minSize.height() : kBarHeight);
  // Each step fixes the width, the height or the position; a screen too small
  // for any frame ends the loop all the same.
  for (int step = 0; step < 4 && !screen.contains(frame); ++step) {
    // On an 800 by 600 screen the usable area is 800 by 578. A 900 by 700 frame becomes 798 wide,
    // then 554 high, then is centred at (1, 12), which takes three passes.
    if (frame.width() > screen.width()) {
      frame.setWidth(std::max(1.0, screen.width() - 2));
    } else if (frame.height() > screen.height()) {
      frame.setHeight(std::max(1.0, screen.height() - 24));
    } else {
      frame.moveTo(screen.x() + screen.width() / 2 - frame.width() / 2,
                   screen.y() + screen.height() / 2 - frame.height() / 2);
    }
  }
  return frame;
}

namespace {

// The gap along each axis is zero where the frames overlap on it. The square is enough for
// comparing distances.
double distanceSquared(const QRectF& a, const QRectF& b) {
  const double dx = std::max({0.0, b.left() - a.right(), a.left() - b.right()});
  const double dy = std::max({0.0, b.top() - a.bottom(), a.top() - b.bottom()});
  return dx * dx + dy * dy;
}

}  // namespace

QRectF PaletteGeometry::ontoNearestScreen(const QRectF& frame, const QList<QRectF>& screens) {
  if (screens.isEmpty()) return frame;
  const QRectF shown = frame.normalized();
  const QRectF* nearest = nullptr;
  for (const QRectF& screen : screens) {
    const QRectF usable(screen.x(), screen.y(), screen.width(), screen.height() - kMenuBarHeight);
    // Lying wholly on one screen settles it, whichever screen was nearest so far, and returns the
    // frame as given, not normalized.
    if (usable.contains(shown)) return frame;
    // The strict comparison keeps the earlier screen in the list on a tie.
    if (!nearest || distanceSquared(shown, screen) < distanceSquared(shown, *nearest))
      nearest = &screen;
  }
  // Bottom-left coordinates: y is the bottom edge, the top is y + height.
  const double top = nearest->y() + nearest->height() - kMenuBarHeight;
  // std::clamp needs an upper bound no lower than the lower one, hence the std::max. A frame wider
  // than the screen is aligned with its left edge.
  const double x =
      std::clamp(shown.x(), nearest->x(), std::max(nearest->x(), nearest->right() - shown.width()));
  double y = std::max(shown.y(), nearest->y());
  // Applied after the bottom limit, so the title bar stays on screen when the frame is too tall.
  if (y + shown.height() > top) y = top - shown.height();
  return QRectF(x, y, shown.width(), shown.height());
}

QRectF PaletteGeometry::besideOthers(QRectF frame, const QList<QRectF>& taken,
                                     const QRectF& screen) {
  // A spot is taken where its title bar lies on another palette or another
  // palette's title bar lies under it: one of the two could not be reached.
  auto isTaken = [&](const QRectF& spot) {
    for (const QRectF& other : taken)
      if (collapsedFrame(spot).intersects(other) || collapsedFrame(other).intersects(spot))
        return true;
    return false;
  };
  // Bottom-left coordinates. The steps go down and right, and up and left
  // from the start once they would leave the screen.
  constexpr int kMostSteps = 64;
  const QRectF start = frame;
  double direction = 1;
  for (int step = 1; step <= kMostSteps && isTaken(frame); ++step) {
    const QRectF next = frame.translated(direction * kBarHeight, -direction * kBarHeight);
    if (direction > 0 && (next.right() > screen.right() || next.y() < screen.y())) {
      direction = -1;
      // Turning round restarts one step beyond the original frame, as the start itself was already
      // found taken.
      frame = start.translated(-kBarHeight, kBarHeight);
    } else if (direction < 0 && (next.left() < screen.left() || next.bottom() > screen.bottom())) {
      // Both directions are used up, so the last spot tried is returned although it is still
      // taken. QRectF's bottom() is y + height, which is the top edge in these coordinates.
      break;
    } else {
      frame = next;
    }
  }
  return frame;
}

namespace {

struct DefaultFrame {
  const char* title;
  int originY;
  int height;
};

// Holds just what differs between palettes; the x of 0 and the width of 260 are supplied by
// defaultFrameSnapshot.
constexpr DefaultFrame kDefaultFrames[] = {
    {"Slider/Button Inspector", 198, 160}, {"Behavior Chains", 247, 193},
    {"Layer Manager", 422, 352},           {"Video FX Palette", 236, 150},
    {"Plugin Manager", 259, 141},          {"Clock", 261, 127},
    {"Preset Manager", 371, 349},          {"Media Inspector", 702, 600},
    {"Live Input Manager", 304, 154},
};

// Built once, on the first call. It has two titles that kDefaultFrames lacks, "Slider Inspector"
// and "Button Inspector", so a stored frame does not imply a default one.
const QStringList& storedFrameTitles() {
  static const QStringList titles = {
      QStringLiteral("Slider Inspector"),        QStringLiteral("Button Inspector"),
      QStringLiteral("Slider/Button Inspector"), QStringLiteral("Behavior Chains"),
      QStringLiteral("Video FX Palette"),        QStringLiteral("Layer Manager"),
      QStringLiteral("Preset Manager"),          QStringLiteral("Media Inspector"),
      QStringLiteral("Live Input Manager"),      QStringLiteral("Clock"),
      QStringLiteral("Plugin Manager")};
  return titles;
}

}  // namespace

std::optional<QVariantMap> PaletteGeometry::defaultFrameSnapshot(const QString& title) {
  for (const DefaultFrame& frame : kDefaultFrames) {
    if (title != QLatin1String(frame.title)) continue;
    return FrameSnapshot::make(0, frame.originY, 260, frame.height, true);
  }
  return std::nullopt;
}

bool PaletteGeometry::storesFrameInDefaults(const QString& title) {
  return storedFrameTitles().contains(title);
}

QString PaletteGeometry::storedFrameKey(const QString& title) {
  // "Clock" gives "Clock_windAttribs". The title is not checked here; storesFrameInDefaults
  // answers that separately.
  return title + QStringLiteral("_windAttribs");
}
