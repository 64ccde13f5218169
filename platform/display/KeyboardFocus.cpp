#include "platform/display/KeyboardFocus.h"

#include <QGuiApplication>

#include <xcb/xcb.h>

#include <cstdlib>
#include <memory>

namespace {

struct FreeReply {
  void operator()(void* reply) const { std::free(reply); }
};
template <typename T>
using Reply = std::unique_ptr<T, FreeReply>;

xcb_connection_t* x11Connection() {
  auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
  return x11 ? x11->connection() : nullptr;
}

xcb_atom_t wmState(xcb_connection_t* x) {
  static const char name[] = "WM_STATE";
  const Reply<xcb_intern_atom_reply_t> atom(
      xcb_intern_atom_reply(x, xcb_intern_atom(x, 1, sizeof name - 1, name), nullptr));
  return atom ? atom->atom : xcb_atom_t(XCB_ATOM_NONE);
}

bool hasProperty(xcb_connection_t* x, xcb_window_t window, xcb_atom_t property) {
  const Reply<xcb_get_property_reply_t> reply(xcb_get_property_reply(
      x, xcb_get_property(x, 0, window, property, XCB_ATOM_ANY, 0, 0), nullptr));
  return reply && reply->type != XCB_ATOM_NONE;
}

bool viewable(xcb_connection_t* x, xcb_window_t window) {
  const Reply<xcb_get_window_attributes_reply_t> attributes(
      xcb_get_window_attributes_reply(x, xcb_get_window_attributes(x, window), nullptr));
  return attributes && attributes->map_state == XCB_MAP_STATE_VIEWABLE;
}

}  // namespace

// A program's window is one the window manager manages: it, or the window
// the focus lies in, carries WM_STATE. A window manager that focuses nothing
// puts the focus on a window of its own (openbox's support window, mapped
// out of sight) that carries none: nobody types into it.
std::optional<bool> KeyboardFocus::heldByAWindow() {
  xcb_connection_t* x = x11Connection();
  if (!x) return std::nullopt;
  const Reply<xcb_get_input_focus_reply_t> focus(
      xcb_get_input_focus_reply(x, xcb_get_input_focus(x), nullptr));
  if (!focus) return std::nullopt;
  const xcb_atom_t state = wmState(x);
  if (state == XCB_ATOM_NONE) return false;  // no window manager ever managed a window
  xcb_window_t window = focus->focus;
  if (window == XCB_NONE || window == XCB_INPUT_FOCUS_POINTER_ROOT) return false;
  while (window != XCB_NONE) {
    if (hasProperty(x, window, state)) return viewable(x, window);
    const Reply<xcb_query_tree_reply_t> tree(
        xcb_query_tree_reply(x, xcb_query_tree(x, window), nullptr));
    if (!tree || tree->parent == tree->root) return false;
    window = tree->parent;
  }
  return false;
}
