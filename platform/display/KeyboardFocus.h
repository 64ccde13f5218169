#pragma once

#include <optional>

// Who holds the keyboard on the desktop, as the window system says: any
// program's window, ours among them, or none (the focus lies on no window,
// on the desktop's root or on a window nobody sees). Main thread.
class KeyboardFocus {
 public:
  // Whether a window anyone sees holds the keyboard focus; no answer where
  // the window system does not tell (not X11) or does not answer.
  static std::optional<bool> heldByAWindow();
};
