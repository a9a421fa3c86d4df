#!/usr/bin/env python3
"""`quenlow` on a Wayland desktop: a headless weston started here, once with XWayland and once
without. With XWayland the windows go to the X server and the video is drawn into the surface
(pictures captured from it change); SIGTERM ends the program with status 0. Without any X
display the program starts on Wayland, says that playback needs XWayland, refuses the clip
given on its command line with the reason (no crash) and ends with status 0 on SIGTERM, its
warning box still open.

usage: wayland_session_test.py QUENLOW CLIP
Exit 77 (skipped) when weston, Xwayland or Qt's Wayland plugin is missing or weston cannot run.
"""
import ctypes
import glob
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import time
import zlib

SKIP = 77
quenlow, clip = os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2])
clip_name = os.path.basename(clip)


def skip(reason):
    print("SKIP:", reason)
    sys.exit(SKIP)


def fail(reason):
    print("FAIL:", reason)
    sys.exit(1)


def wait_for(pred, seconds, step=0.1):
    end = time.monotonic() + seconds
    while time.monotonic() < end:
        value = pred()
        if value:
            return value
        time.sleep(step)
    return pred()


for tool in ("weston", "Xwayland"):
    if not shutil.which(tool):
        skip(f"{tool} is not installed (scripts/install-deps.sh installs it)")
if not glob.glob("/usr/lib/*/qt6/plugins/platforms/libqwayland*.so"):
    skip("Qt's Wayland plugin (qt6-wayland) is not installed")
if not os.path.exists(clip):
    skip("test media missing: " + clip)
# XWayland puts its socket there; X servers create the folder themselves, weston does not.
if not os.path.isdir("/tmp/.X11-unix"):
    try:
        os.mkdir("/tmp/.X11-unix")
        os.chmod("/tmp/.X11-unix", 0o1777)
    except OSError as e:
        skip(f"/tmp/.X11-unix cannot be made: {e}")

work = tempfile.mkdtemp(prefix="quenlow-wayland-")
runtime = os.path.join(work, "runtime")
os.mkdir(runtime, 0o700)
children = []


def start_weston(name, xwayland):
    log = os.path.join(work, name + ".log")
    args = ["weston", "--backend=headless-backend.so", "--socket=" + name, "--width=1024",
            "--height=768", "--idle-time=0", "--log=" + log]
    if xwayland:
        args.append("--xwayland")
    env = dict(os.environ, XDG_RUNTIME_DIR=runtime)
    for var in ("WAYLAND_DISPLAY", "WAYLAND_SOCKET"):
        env.pop(var, None)
    proc = subprocess.Popen(args, env=env, stdout=subprocess.DEVNULL, stderr=subprocess.STDOUT)
    children.append(proc)

    def log_text():
        try:
            with open(log, errors="replace") as f:
                return f.read()
        except OSError:
            return ""

    ready = wait_for(lambda: proc.poll() is not None or os.path.exists(os.path.join(runtime, name)), 10)
    if proc.poll() is not None or not ready:
        skip("weston's headless back end does not run here:\n" + log_text())
    display = None
    if xwayland:
        def listening():
            for line in log_text().splitlines():
                if "xserver listening on display" in line:
                    return line.split()[-1]
            return None
        display = wait_for(lambda: proc.poll() is not None or listening(), 10)
        if proc.poll() is not None or not isinstance(display, str):
            skip("weston's XWayland does not start here:\n" + log_text())
    return proc, display


def quenlow_env(name, display):
    home = tempfile.mkdtemp(prefix="home-", dir=work)
    os.makedirs(os.path.join(home, "config", "Quenlow"))
    with open(os.path.join(home, "config", "Quenlow", "1.0.conf"), "w") as f:
        f.write("[General]\nWelcome=1\n")  # no welcome window
    env = dict(os.environ, HOME=home, XDG_CONFIG_HOME=os.path.join(home, "config"),
               XDG_DATA_HOME=os.path.join(home, "data"), XDG_RUNTIME_DIR=runtime,
               WAYLAND_DISPLAY=name, XDG_SESSION_TYPE="wayland", SDL_AUDIODRIVER="dummy",
               QUENLOW_UPDATE_URL="http://127.0.0.1:9/update", QUENLOW_CONTENT_URL="http://127.0.0.1:9")
    for var in ("QT_QPA_PLATFORM", "SDL_VIDEODRIVER", "DISPLAY"):
        env.pop(var, None)
    if display:
        env["DISPLAY"] = display
    if env.get("ASAN_OPTIONS"):
        # The graphics drivers Qt loads on Wayland have no frame pointers: full stacks, so that
        # a leak of theirs can be told from the program's own by the libraries it passes.
        env["ASAN_OPTIONS"] += ":fast_unwind_on_malloc=0"
    return env


def start_quenlow(env, tag, args):
    err = open(os.path.join(work, tag + ".stderr"), "w+")
    proc = subprocess.Popen([quenlow] + args, env=env, stdout=subprocess.DEVNULL, stderr=err, cwd=work)
    children.append(proc)
    return proc, err


def stderr_text(err):
    err.flush()
    with open(err.name, errors="replace") as f:
        return f.read()


def terminate(proc, err, tag):
    t0 = time.monotonic()
    proc.send_signal(signal.SIGTERM)
    try:
        rc = proc.wait(20)
    except subprocess.TimeoutExpired:
        proc.kill()
        proc.wait()
        fail(f"{tag}: quenlow did not end within 20 s of SIGTERM\n" + stderr_text(err))
    if rc != 0:
        fail(f"{tag}: quenlow ended with status {rc} on SIGTERM\n" + stderr_text(err))
    return time.monotonic() - t0


# --- X11 through libX11, loaded here: window lookup and pictures of a window -------------------
class XImage(ctypes.Structure):
    _fields_ = [("width", ctypes.c_int), ("height", ctypes.c_int), ("xoffset", ctypes.c_int),
                ("format", ctypes.c_int), ("data", ctypes.c_void_p), ("byte_order", ctypes.c_int),
                ("bitmap_unit", ctypes.c_int), ("bitmap_bit_order", ctypes.c_int),
                ("bitmap_pad", ctypes.c_int), ("depth", ctypes.c_int),
                ("bytes_per_line", ctypes.c_int), ("bits_per_pixel", ctypes.c_int)]


class XWindowAttributes(ctypes.Structure):
    _fields_ = [("x", ctypes.c_int), ("y", ctypes.c_int), ("width", ctypes.c_int),
                ("height", ctypes.c_int), ("border_width", ctypes.c_int), ("depth", ctypes.c_int),
                ("visual", ctypes.c_void_p), ("root", ctypes.c_ulong), ("c_class", ctypes.c_int),
                ("bit_gravity", ctypes.c_int), ("win_gravity", ctypes.c_int),
                ("backing_store", ctypes.c_int), ("backing_planes", ctypes.c_ulong),
                ("backing_pixel", ctypes.c_ulong), ("save_under", ctypes.c_int),
                ("colormap", ctypes.c_ulong), ("map_installed", ctypes.c_int),
                ("map_state", ctypes.c_int), ("all_event_masks", ctypes.c_long),
                ("your_event_mask", ctypes.c_long), ("do_not_propagate_mask", ctypes.c_long),
                ("override_redirect", ctypes.c_int), ("screen", ctypes.c_void_p)]


class X11:
    def __init__(self, display):
        x = ctypes.CDLL("libX11.so.6")
        x.XOpenDisplay.restype = ctypes.c_void_p
        x.XOpenDisplay.argtypes = [ctypes.c_char_p]
        x.XDefaultRootWindow.restype = ctypes.c_ulong
        x.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
        x.XQueryTree.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.POINTER(ctypes.c_ulong),
                                 ctypes.POINTER(ctypes.c_ulong), ctypes.POINTER(ctypes.c_void_p),
                                 ctypes.POINTER(ctypes.c_uint)]
        x.XFetchName.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.POINTER(ctypes.c_char_p)]
        x.XGetWindowAttributes.argtypes = [ctypes.c_void_p, ctypes.c_ulong,
                                           ctypes.POINTER(XWindowAttributes)]
        x.XGetImage.restype = ctypes.c_void_p
        x.XGetImage.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_int,
                                ctypes.c_uint, ctypes.c_uint, ctypes.c_ulong, ctypes.c_int]
        x.XFree.argtypes = [ctypes.c_void_p]
        x.XCloseDisplay.argtypes = [ctypes.c_void_p]
        handler_type = ctypes.CFUNCTYPE(ctypes.c_int, ctypes.c_void_p, ctypes.c_void_p)
        self._handler = handler_type(lambda d, e: 0)  # a window gone meanwhile is no reason to exit
        x.XSetErrorHandler(self._handler)
        self.x = x
        self.d = x.XOpenDisplay(display.encode())
        if not self.d:
            fail("cannot open the X display " + display)

    def children(self, window):
        root, parent, kids, n = ctypes.c_ulong(), ctypes.c_ulong(), ctypes.c_void_p(), ctypes.c_uint()
        if not self.x.XQueryTree(self.d, window, ctypes.byref(root), ctypes.byref(parent),
                                 ctypes.byref(kids), ctypes.byref(n)):
            return []
        out = [ctypes.cast(kids, ctypes.POINTER(ctypes.c_ulong))[i] for i in range(n.value)]
        if kids:
            self.x.XFree(kids)
        return out

    def tree(self, window):
        for child in self.children(window):
            yield child
            yield from self.tree(child)

    def name(self, window):
        p = ctypes.c_char_p()
        if not self.x.XFetchName(self.d, window, ctypes.byref(p)) or not p.value:
            return ""
        text = p.value.decode(errors="replace")
        return text

    def size(self, window):
        a = XWindowAttributes()
        if not self.x.XGetWindowAttributes(self.d, window, ctypes.byref(a)) or a.map_state != 2:
            return None  # gone or not viewable
        return a.width, a.height

    def find_titled(self, prefix):
        root = self.x.XDefaultRootWindow(self.d)
        for w in self.tree(root):
            if self.name(w).startswith(prefix) and self.size(w):
                return w
        return None

    def grab(self, window):
        """(crc of the pixels, colour bars seen) or None."""
        size = self.size(window)
        if not size:
            return None
        img = self.x.XGetImage(self.d, window, 0, 0, size[0], size[1], 0xFFFFFFFF, 2)  # ZPixmap
        if not img:
            return None
        im = XImage.from_address(img)
        if im.bits_per_pixel != 32:
            fail(f"unexpected X image format: {im.bits_per_pixel} bits per pixel")
        buf = ctypes.string_at(im.data, im.bytes_per_line * im.height)
        seen = set()
        for y in range(0, im.height, 3):
            row = y * im.bytes_per_line
            for x in range(0, im.width, 3):
                b, g, r = buf[row + 4 * x], buf[row + 4 * x + 1], buf[row + 4 * x + 2]
                hi = lambda v: v > 140
                lo = lambda v: v < 60
                for i, (cr, cg, cb) in enumerate(((hi, hi, lo), (lo, hi, hi), (lo, hi, lo),
                                                  (hi, lo, hi), (hi, lo, lo), (lo, lo, hi))):
                    if cr(r) and cg(g) and cb(b):
                        seen.add(i)
        return zlib.crc32(buf), len(seen)


def xwayland_case():
    name = f"quenlow-test-{os.getpid()}-x"
    _, display = start_weston(name, xwayland=True)
    proc, err = start_quenlow(quenlow_env(name, display), "xwayland", [clip])
    t0 = time.monotonic()
    x = X11(display)
    top = wait_for(lambda: proc.poll() is not None or x.find_titled("Quenlow - " + clip_name), 30, 0.25)
    if proc.poll() is not None:
        fail(f"quenlow ended with status {proc.returncode} on XWayland\n" + stderr_text(err))
    if not top:
        fail(f"no window \"Quenlow - {clip_name}\" on the XWayland display {display}\n" + stderr_text(err))
    found_after = time.monotonic() - t0

    # The video surface: the smallest window of the main window that shows the test pattern.
    def surface():
        best = None
        for w in [top] + list(x.tree(top)):
            g, size = x.grab(w), x.size(w)
            if g and size and g[1] >= 4 and (best is None or size[0] * size[1] < best[1][0] * best[1][1]):
                best = (w, size)
        return best
    found = wait_for(surface, 15, 0.25)
    if not found:
        fail("the test pattern never appeared in the main window\n" + stderr_text(err))
    window, size = found
    grabs = []
    for _ in range(12):
        g = x.grab(window)
        if g:
            grabs.append(g)
        time.sleep(0.15)
    distinct = len({crc for crc, _ in grabs})
    bars = min(b for _, b in grabs) if grabs else 0
    if proc.poll() is not None:
        fail(f"quenlow ended with status {proc.returncode} while playing\n" + stderr_text(err))
    if distinct < 3:
        fail(f"the video surface's pictures do not change: {distinct} distinct of {len(grabs)}")
    quit_after = terminate(proc, err, "xwayland")
    print(f"xwayland: display {display}, main window after {found_after:.1f} s, surface "
          f"0x{window:x} {size[0]}x{size[1]}, {distinct} distinct pictures of {len(grabs)} grabs "
          f"(every one with >= {bars} of 6 colour bars), exit 0 {quit_after:.2f} s after SIGTERM")


def wayland_only_case():
    name = f"quenlow-test-{os.getpid()}-w"
    start_weston(name, xwayland=False)
    proc, err = start_quenlow(quenlow_env(name, None), "wayland", [clip])
    said = wait_for(lambda: proc.poll() is not None or "needs an X display (XWayland)" in stderr_text(err), 30)
    if proc.poll() is not None:
        fail(f"quenlow ended with status {proc.returncode} without an X display\n" + stderr_text(err))
    if not said:
        fail("no word that playback needs XWayland\n" + stderr_text(err))
    # The clip given on the command line is asked for: the engine refuses it with its reason,
    # which the warning box shows (and stderr repeats).
    refused = wait_for(lambda: proc.poll() is not None or "no usable X11 window" in stderr_text(err), 30)
    if proc.poll() is not None:
        fail(f"quenlow ended with status {proc.returncode} on the playback request\n" + stderr_text(err))
    if not refused:
        fail("the playback request was never answered\n" + stderr_text(err))
    time.sleep(1)
    if proc.poll() is not None:
        fail(f"quenlow ended with status {proc.returncode} after refusing the playback\n" + stderr_text(err))
    quit_after = terminate(proc, err, "wayland only")
    print(f"wayland only: warned, refused the playback with its reason, exit 0 {quit_after:.2f} s after SIGTERM")


try:
    xwayland_case()
    wayland_only_case()
finally:
    for p in reversed(children):
        if p.poll() is None:
            p.terminate()
            try:
                p.wait(10)
            except subprocess.TimeoutExpired:
                p.kill()
                p.wait()
    shutil.rmtree(work, ignore_errors=True)
print("PASS")
