#pragma once

#include <functional>
#include <memory>

class Compositor;

// What the compositor asks of its effects browser (the Video FX palette):
// to wake once made, and to read the effect folders again. The browser is
// `CIFilterListController`, which installs its maker
// (`Compositor::setFilterListMaker`) as the program loads: the compositor
// makes it through it and names no widget.
//
// Main thread.
class FilterListInterface {
 public:
  using Maker = std::function<std::unique_ptr<FilterListInterface>(Compositor& compositor)>;

  virtual ~FilterListInterface() = default;

  virtual void awakeFromNib() = 0;
  // The effect folders may have changed: the lists are read again.
  virtual void refreshQCFXLists() = 0;
};
