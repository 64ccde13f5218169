#pragma once

// Whether a modal window is open. Controls send no actions meanwhile.
//
// The main thread keeps the answer current: every question asked on it
// looks again, and the application object refreshes it whenever a window is
// shown, hidden, blocked or unblocked. Off the main thread the answer is the
// state the main thread last saw. Safe from any thread.
class ModalWindowState {
 public:
  static bool running();
  // Looks again at the open windows (main thread).
  static void refresh();
};
