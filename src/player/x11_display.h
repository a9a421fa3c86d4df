// Checks on the X display SDL draws on. SDL 1.2 takes the host window's id from SDL_WINDOWID
// and trusts it: a number that is no window on $DISPLAY (a Wayland surface's handle, a window
// that went away) ends the process inside SDL. These look first, through their own short X
// connection (libxcb, loaded at run time), so the engine can refuse with a message instead.
#pragma once

#include <string>

namespace quenlow {

// True when an X server answers on the display named (nullptr or "": $DISPLAY).
bool X11DisplayReachable(const char* ADisplay = nullptr);

// True when AWindow is a window on the display named (nullptr or "": $DISPLAY); otherwise
// false with the reason in AWhy.
bool X11WindowUsable(unsigned long AWindow, const char* ADisplay, std::string& AWhy);

// The inner size of window AWindow on the display named (nullptr or "": $DISPLAY); false when
// it cannot be read.
bool X11WindowSize(unsigned long AWindow, const char* ADisplay, int& AWidth, int& AHeight);

// True when the X server on the display named (nullptr or "": $DISPLAY) offers direct rendering
// (DRI3, DRI2 or NVIDIA's own GLX): OpenGL there is drawn by a graphics device. False when it
// offers none, as Xvfb and the plain framebuffer of a virtual machine, where OpenGL is Mesa's
// drawing on the CPU (llvmpipe), and when the display cannot be asked.
bool X11HasDirectRendering(const char* ADisplay = nullptr);

}  // namespace quenlow
