// Window integration entry points: exposes and size changes of the host window reported by the
// application, and the routing of the host window's input while a playback owns it.
#include "player/host_window.h"

#include "player/player.h"

namespace quenlow {

void TCustomPlayer::SurfaceResized(int AWidth, int AHeight) {
  if (AWidth <= 0 || AHeight <= 0) return;
  std::lock_guard<std::mutex> lock(FSDLStateLock);
  FResizeWidth = AWidth;
  FResizeHeight = AHeight;
  // One pending resize at a time: a window dragged to a new size must not fill SDL's event
  // queue (a refresh or quit event that does not fit would be lost); the event loop takes the
  // latest size.
  if (!FReady || FResizePending) return;
  SDL_Event ev{};
  ev.type = SDL_VIDEORESIZE;
  ev.resize.type = SDL_VIDEORESIZE;
  ev.resize.w = AWidth;
  ev.resize.h = AHeight;
  if (S().SDL_PushEvent(&ev) == 0) {
    FResizePending = true;
    WakeEventLoop();
  }
}

void TCustomPlayer::SurfaceExposed() {
  std::lock_guard<std::mutex> lock(FSDLStateLock);
  if (!FReady || FExposePending) return;
  SDL_Event ev{};
  ev.type = SDL_VIDEOEXPOSE;
  ev.expose.type = SDL_VIDEOEXPOSE;
  if (S().SDL_PushEvent(&ev) == 0) {
    FExposePending = true;
    WakeEventLoop();
  }
}

bool TCustomPlayer::RouteHostInput(THostInput AInput, IHostWindow& AHost) {
  if (!HijackWndProc || !FVideoState) return false;
  switch (AInput) {
    case THostInput::hiClose:
      return true;  // the window stays while it shows a playback
    case THostInput::hiButtonDown:
    case THostInput::hiButtonUp:
      AHost.FocusHost();
      return false;
    case THostInput::hiSetCursor:
      // SDL's cursor stays while HijackCursor is on; otherwise the host shows its own.
      if (!HijackCursor) AHost.ShowHostCursor();
      return false;
    case THostInput::hiOther:
      break;
  }
  return false;
}

}  // namespace quenlow
