// The host window's side of window integration, without any toolkit. SDL 1.2 draws into a
// foreign X11 window but hears nothing of it: the application reports exposes and size changes
// (TCustomPlayer::SurfaceExposed, SurfaceResized) and routes the window's input through
// TCustomPlayer::RouteHostInput from its own event filter.
#pragma once

namespace quenlow {

// The kinds of input of the host window the routing tells apart.
enum class THostInput {
  hiClose,       // a request to close the window
  hiButtonDown,  // a mouse button pressed (left, right or middle)
  hiButtonUp,    // a mouse button released
  hiSetCursor,   // the pointer came over the window: its cursor is chosen
  hiOther,       // keys, wheel, motion, sizing, application events ...
};

// Implemented by the application for the window it hands to the player.
class IHostWindow {
 public:
  virtual ~IHostWindow() = default;
  // Gives the keyboard focus to the host window.
  virtual void FocusHost() = 0;
  // Shows the host's own cursor over the window again (SDL puts its cursor on the window).
  virtual void ShowHostCursor() = 0;
};

}  // namespace quenlow
