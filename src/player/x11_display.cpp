/*
 * Answers questions about an X display through a short libxcb connection of its own. libxcb is
 * opened once at run time and its entry points are kept in a static table. Each public function
 * connects, asks one thing, frees the replies and disconnects. Connect picks the display name (the
 * argument, else $DISPLAY) and fails with a reason when there is none, when the library or any of
 * its nine entry points is missing, or when the server does not answer. A window id of zero or
 * above 29 bits is never sent in a request.
 */
#include "player/x11_display.h"

#include <dlfcn.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace quenlow {

namespace {

// The few libxcb entry points used; their types as the library's ABI has them.
struct TXcbCookie {
  // Passed by value from each request call to its matching reply call.
  unsigned int sequence;
};

// The reply to a geometry request, as the X protocol lays it out.
struct TXcbGeometryReply {
  uint8_t response_type;
  uint8_t depth;
  uint16_t sequence;
  uint32_t length;
  uint32_t root;
  int16_t x, y;
  uint16_t width, height, border_width;
  // Brings the layout to the 24 bytes of the protocol's reply: 1+1+2+4+4+2+2+2+2+2 is 22, plus
  // these two.
  uint8_t pad0[2];
};

// The reply to QueryExtension.
struct TXcbQueryExtensionReply {
  uint8_t response_type;
  uint8_t pad0;
  uint16_t sequence;
  uint32_t length;
  // Nonzero when the server has the extension; the only field read.
  uint8_t present;
  uint8_t major_opcode;
  uint8_t first_event;
  uint8_t first_error;
};

// Every pointer stays null when the library cannot be opened; ok is true only when all nine were
// found, and Connect calls none of them otherwise.
struct TXcb {
  void* (*connect)(const char*, int*) = nullptr;
  int (*connection_has_error)(void*) = nullptr;
  void (*disconnect)(void*) = nullptr;
  TXcbCookie (*get_window_attributes)(void*, uint32_t) = nullptr;
  void* (*get_window_attributes_reply)(void*, TXcbCookie, void**) = nullptr;
  TXcbCookie (*get_geometry)(void*, uint32_t) = nullptr;
  void* (*get_geometry_reply)(void*, TXcbCookie, void**) = nullptr;
  TXcbCookie (*query_extension)(void*, uint16_t, const char*) = nullptr;
  void* (*query_extension_reply)(void*, TXcbCookie, void**) = nullptr;
  bool ok = false;
};

const TXcb& Xcb() {
  // C++ runs this initialiser once, even with several threads calling, so a failed load leaves ok
  // false for the rest of the process.
  static const TXcb xcb = [] {
    TXcb x;
    // RTLD_NOW resolves every symbol at load time; RTLD_LOCAL keeps them out of the process's
    // global symbol namespace.
    void* lib = dlopen("libxcb.so.1", RTLD_NOW | RTLD_LOCAL);
    if (!lib) return x;
    x.connect = reinterpret_cast<decltype(x.connect)>(dlsym(lib, "xcb_connect"));
    x.connection_has_error = reinterpret_cast<decltype(x.connection_has_error)>(dlsym(lib, "xcb_connection_has_error"));
    x.disconnect = reinterpret_cast<decltype(x.disconnect)>(dlsym(lib, "xcb_disconnect"));
    x.get_window_attributes =
        reinterpret_cast<decltype(x.get_window_attributes)>(dlsym(lib, "xcb_get_window_attributes"));
    x.get_window_attributes_reply =
        reinterpret_cast<decltype(x.get_window_attributes_reply)>(dlsym(lib, "xcb_get_window_attributes_reply"));
    x.get_geometry = reinterpret_cast<decltype(x.get_geometry)>(dlsym(lib, "xcb_get_geometry"));
    x.get_geometry_reply =
        reinterpret_cast<decltype(x.get_geometry_reply)>(dlsym(lib, "xcb_get_geometry_reply"));
    x.query_extension = reinterpret_cast<decltype(x.query_extension)>(dlsym(lib, "xcb_query_extension"));
    x.query_extension_reply =
        reinterpret_cast<decltype(x.query_extension_reply)>(dlsym(lib, "xcb_query_extension_reply"));
    x.ok = x.connect && x.connection_has_error && x.disconnect && x.get_window_attributes &&
           x.get_window_attributes_reply && x.get_geometry && x.get_geometry_reply &&
           x.query_extension && x.query_extension_reply;
    return x;  // the library stays loaded
  }();
  return xcb;
}

const char* DisplayName(const char* ADisplay) {
  // An empty argument counts as absent and falls through to the environment; an unset or empty
  // DISPLAY gives nullptr.
  if (ADisplay && *ADisplay) return ADisplay;
  const char* env = getenv("DISPLAY");
  return env && *env ? env : nullptr;
}

// An open connection, or nullptr with the reason.
void* Connect(const char* ADisplay, std::string& AWhy) {
  const char* name = DisplayName(ADisplay);
  if (!name) {
    AWhy = "no X display (DISPLAY is not set)";
    return nullptr;
  }
  const TXcb& x = Xcb();
  if (!x.ok) {
    AWhy = "libxcb.so.1 could not be loaded";
    return nullptr;
  }
  // The screen number is not wanted, so no out-parameter is given.
  void* c = x.connect(name, nullptr);
  // xcb_connect hands back a connection object even when it fails and marks the failure on it;
  // that object still has to be disconnected to be freed.
  if (!c || x.connection_has_error(c)) {
    if (c) x.disconnect(c);
    AWhy = std::string("the X display ") + name + " does not answer";
    return nullptr;
  }
  return c;
}

}  // namespace

bool X11DisplayReachable(const char* ADisplay) {
  std::string why;
  void* c = Connect(ADisplay, why);
  if (!c) return false;
  Xcb().disconnect(c);
  return true;
}

bool X11WindowUsable(unsigned long AWindow, const char* ADisplay, std::string& AWhy) {
  void* c = Connect(ADisplay, AWhy);
  if (!c) return false;
  const TXcb& x = Xcb();
  bool ok = false;
  // X ids are 29 bits wide; a larger handle cannot name a window.
  if (AWindow != 0 && AWindow <= 0x1fffffffUL) {
    void* error = nullptr;
    // The reply call waits for the server. An id that names no window yields a null reply and an
    // error, both allocated by libxcb and so released with free, which does nothing on null.
    void* reply = x.get_window_attributes_reply(c, x.get_window_attributes(c, uint32_t(AWindow)), &error);
    ok = reply != nullptr;
    free(reply);
    free(error);
  }
  if (!ok) {
    char text[160];
    const char* name = DisplayName(ADisplay);
    snprintf(text, sizeof text, "0x%lx is not a window on the X display %s", AWindow,
             name ? name : "(none)");
    AWhy = text;
  }
  x.disconnect(c);
  return ok;
}

bool X11WindowSize(unsigned long AWindow, const char* ADisplay, int& AWidth, int& AHeight) {
  std::string why;
  // Checked before connecting, unlike X11WindowUsable, so a bad id costs no connection.
  if (AWindow == 0 || AWindow > 0x1fffffffUL) return false;
  void* c = Connect(ADisplay, why);
  if (!c) return false;
  const TXcb& x = Xcb();
  void* error = nullptr;
  auto* reply = static_cast<TXcbGeometryReply*>(
      x.get_geometry_reply(c, x.get_geometry(c, uint32_t(AWindow)), &error));
  const bool ok = reply != nullptr;
  if (ok) {
    // The protocol's width and height leave out the border, which is reported separately in
    // border_width.
    AWidth = reply->width;
    AHeight = reply->height;
  }
  free(reply);
  free(error);
  x.disconnect(c);
  return ok;
}

bool X11HasDirectRendering(const char* ADisplay) {
  std::string why;
  void* c = Connect(ADisplay, why);
  if (!c) return false;
  const TXcb& x = Xcb();
  bool found = false;
  // Asked in this order, stopping at the first one present. A missing extension gives a reply with
  // present zero rather than an error.
  for (const char* name : {"DRI3", "DRI2", "NV-GLX"}) {
    void* error = nullptr;
    auto* reply = static_cast<TXcbQueryExtensionReply*>(x.query_extension_reply(
        c, x.query_extension(c, uint16_t(strlen(name)), name), &error));
    found = reply && reply->present;
    free(reply);
    free(error);
    if (found) break;
  }
  x.disconnect(c);
  return found;
}

}  // namespace quenlow
