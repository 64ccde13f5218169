#pragma once

#include <QSizeF>

#include <vector>

class FXObject;

// What shows a chain on screen (the widget layer's `FXChainView`). The
// chain owns it and tells it of every element that joins or leaves the
// chain and of every new layout; the display places the elements' panels.
//
// Main thread only.
class FXChainDisplay {
 public:
  virtual ~FXChainDisplay() = default;

  // The size the chain lays its panels out in: the visible area it is shown
  // in, `laidOut` (the chain's last layout) while it is shown nowhere.
  virtual QSizeF contentSize(const QSizeF& laidOut) const = 0;
  // The element joined the chain: its panel is shown.
  virtual void elementJoined(FXObject& element) = 0;
  // The element left the chain: its panel is taken away.
  virtual void elementLeft(FXObject& element) = 0;
  // Several elements left the chain at once (a snapshot or a preset
  // replaced them): a display may take their panels away together.
  virtual void elementsLeft(const std::vector<FXObject*>& elements) {
    for (FXObject* element : elements) elementLeft(*element);
  }
  // The chain was laid out again (`FXChain::viewFrame`, `boxFrame` and the
  // elements' `localFrame`s).
  virtual void layoutChanged() = 0;
};
