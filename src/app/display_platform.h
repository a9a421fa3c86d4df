// The windowing system the application runs on. The video surface must be an X11 window (SDL
// 1.2 draws only into those), so on a Wayland desktop the windows go to its X server
// (XWayland) when one answers; a QT_QPA_PLATFORM set by the user is left alone. Without any X
// display the application still starts: the dialogs work, playback is refused with a message.
#pragma once

#include <QString>
#include <functional>

class QWidget;

namespace quenlow {

struct TDisplayEnv {
  QString qpaPlatform;     // QT_QPA_PLATFORM
  QString waylandDisplay;  // WAYLAND_DISPLAY
  QString sessionType;     // XDG_SESSION_TYPE
};

enum class TDisplayChoice {
  dcAsIs,         // not a Wayland session, or the user chose the platform
  dcX11,          // a Wayland session with an X server: run on X11
  dcWaylandOnly,  // a Wayland session without an X server
};

// The choice for the environment; xReachable is asked only when it matters.
TDisplayChoice ChooseDisplayPlatform(const TDisplayEnv& env, const std::function<bool()>& xReachable);

// Reads the environment, chooses, and sets QT_QPA_PLATFORM=xcb for dcX11. Call it before the
// QApplication is made.
TDisplayChoice ApplyDisplayPlatform();

// The message shown when the windows are not on X11 and nothing can be played.
QString PlaybackNeedsXWaylandText();

// After the main window is shown: when the application does not run on X11 (nor offscreen,
// as tests do), says so on stderr and in a warning box that does not block the window.
void WarnWhenPlaybackUnavailable(QWidget* window);

}  // namespace quenlow
