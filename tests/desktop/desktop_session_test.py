#!/usr/bin/python3
# The program on a private session bus (run under dbus-run-session) and an X display:
#  - a fake screen saver (fake_screensaver.py) sees one inhibition while a video plays, none
#    while it is paused or stopped, and none after SIGTERM; the X screen saver (time-out 3 s)
#    stays off through 10 s of playback and comes on when paused;
#  - a screen saver that restarts is asked again, one that hangs holds up nothing, and without
#    it the desktop portal and then the GNOME session manager are asked;
#  - the MPRIS service answers every method and property through dbus-send, Seek and
#    SetPosition land where asked, and a container's Metadata holds no path and no stored name.
# Arguments: quenlow quenlow-crypt fixture-dir. Exit 77: skipped (no display or no python3-dbus).
import ctypes
import os
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
DEST = "org.mpris.MediaPlayer2.quenlow"
PATH = "/org/mpris/MediaPlayer2"
ROOT = "org.mpris.MediaPlayer2"
PLAYER = "org.mpris.MediaPlayer2.Player"
PASSWORD = "BUSTEST9"
failures = []


def check(cond, what):
    print(("ok   " if cond else "FAIL ") + what, flush=True)
    if not cond:
        failures.append(what)


def wait_for(pred, seconds, step=0.1):
    end = time.time() + seconds
    while time.time() < end:
        if pred():
            return True
        time.sleep(step)
    return pred()


def dbus_send(*args, dest=DEST, path=PATH):
    r = subprocess.run(["dbus-send", "--session", "--print-reply", "--dest=" + dest, path] + list(args),
                       capture_output=True, text=True, timeout=20)
    return r.stdout if r.returncode == 0 else "ERROR " + r.stderr


def get(iface, prop):
    return dbus_send("org.freedesktop.DBus.Properties.Get", "string:" + iface, "string:" + prop)


def value(reply):
    m = re.search(r"variant\s+(\w+)\s+(.*)", reply)
    if not m:
        return None
    kind, text = m.group(1), m.group(2).strip()
    if kind in ("int64", "uint32", "int32"):
        return int(text)
    if kind == "double":
        return float(text)
    if kind == "boolean":
        return text == "true"
    if kind == "string":
        return text.strip('"')
    return text


def call(method, *args, iface=PLAYER):
    return dbus_send(iface + "." + method, *args)


def status():
    return value(get(PLAYER, "PlaybackStatus"))


def position_s():
    return value(get(PLAYER, "Position")) / 1e6


def has_owner(name):
    return "true" in dbus_send("org.freedesktop.DBus.NameHasOwner", "string:" + name,
                               dest="org.freedesktop.DBus", path="/org/freedesktop/DBus")


class XSaver:
    """The X screen saver of the display, through the screen-saver extension."""

    class Info(ctypes.Structure):
        _fields_ = [("window", ctypes.c_ulong), ("state", ctypes.c_int), ("kind", ctypes.c_int),
                    ("til_or_since", ctypes.c_ulong), ("idle", ctypes.c_ulong), ("eventMask", ctypes.c_ulong)]

    def __init__(self):
        self.x = ctypes.CDLL("libX11.so.6")
        self.xss = ctypes.CDLL("libXss.so.1")
        self.x.XOpenDisplay.restype = ctypes.c_void_p
        self.x.XDefaultRootWindow.restype = ctypes.c_ulong
        self.x.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
        self.x.XSetScreenSaver.argtypes = [ctypes.c_void_p] + [ctypes.c_int] * 4
        self.x.XFlush.argtypes = [ctypes.c_void_p]
        self.x.XGetScreenSaver.argtypes = [ctypes.c_void_p] + [ctypes.POINTER(ctypes.c_int)] * 4
        self.x.XForceScreenSaver.argtypes = [ctypes.c_void_p, ctypes.c_int]
        self.xss.XScreenSaverQueryInfo.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.POINTER(self.Info)]
        self.d = self.x.XOpenDisplay(None)

    def saved(self):
        vals = [ctypes.c_int() for _ in range(4)]
        self.x.XGetScreenSaver(self.d, *[ctypes.byref(v) for v in vals])
        return [v.value for v in vals]

    def restore(self, vals):
        self.x.XSetScreenSaver(self.d, *vals)
        self.x.XForceScreenSaver(self.d, 0)  # ScreenSaverReset: the saver goes off
        self.x.XFlush(self.d)

    def set_timeout(self, seconds):
        self.x.XSetScreenSaver(self.d, seconds, 0, 0, 1)  # no blanking preference, exposures allowed
        self.x.XFlush(self.d)

    def on(self):
        info = self.Info()
        self.xss.XScreenSaverQueryInfo(self.d, self.x.XDefaultRootWindow(self.d), ctypes.byref(info))
        return info.state == 1  # ScreenSaverOn


class Log:
    def __init__(self, path):
        self.path = path

    def lines(self):
        with open(self.path) as f:
            return [l.strip() for l in f if l.strip()]

    def held(self):
        lines = self.lines()
        return int(lines[-1].rsplit("held=", 1)[1]) if lines else 0

    def count(self, word):
        return sum(1 for l in self.lines() if l.split()[0] == word)


def start(program, args, env, log):
    p = subprocess.Popen([program] + args, env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    if not wait_for(lambda: has_owner(DEST), 20):
        p.kill()
        raise SystemExit("the MPRIS name never appeared")
    return p


def main():
    quenlow, crypt, fixtures = sys.argv[1:4]
    if not os.environ.get("DISPLAY") or not os.environ.get("DBUS_SESSION_BUS_ADDRESS"):
        print("needs an X display and a session bus")
        return 77
    try:
        import dbus  # noqa: F401  (the fake service needs it)
    except ImportError:
        print("python3-dbus missing")
        return 77
    clip = os.path.join(fixtures, "clip_160x120_90s.mkv")
    if not os.path.exists(clip):
        print("test media missing")
        return 77

    tmp = tempfile.mkdtemp(prefix="quenlow-bus-")
    env = dict(os.environ)
    for var, sub in (("HOME", "home"), ("XDG_CONFIG_HOME", "config"), ("XDG_DATA_HOME", "data"),
                     ("XDG_STATE_HOME", "state"), ("XDG_CACHE_HOME", "cache")):
        env[var] = os.path.join(tmp, sub)
        os.makedirs(env[var])
    env.update(SDL_AUDIODRIVER="dummy", QT_QPA_PLATFORM="xcb")
    os.makedirs(os.path.join(env["XDG_CONFIG_HOME"], "Quenlow"))
    with open(os.path.join(env["XDG_CONFIG_HOME"], "Quenlow", "1.0.conf"), "w") as f:
        f.write("[General]\nWelcome=1\n")
    videos = os.path.join(tmp, "videos")
    os.makedirs(videos)
    first = os.path.join(videos, "a_first.mkv")
    second = os.path.join(videos, "b_second.mkv")
    shutil.copy(clip, first)
    shutil.copy(clip, second)

    logfile = os.path.join(tmp, "screensaver.log")
    open(logfile, "w").close()
    log = Log(logfile)
    service = subprocess.Popen(["/usr/bin/python3", os.path.join(HERE, "fake_screensaver.py"), logfile])
    wait_for(lambda: log.lines(), 10)
    xs = XSaver()
    saver_before = xs.saved()  # the display is shared with the other tests: put back at the end
    xs.set_timeout(3)
    monitor = subprocess.Popen(["dbus-monitor", "--session", "type='signal',member='Seeked'"],
                               stdout=subprocess.PIPE, text=True)
    try:
        # ---- screen saver: play, pause, play, stop, play, SIGTERM ----
        p = portal = None
        p = start(quenlow, [first], env, log)
        check(wait_for(lambda: status() == "Playing", 15), "plays")
        check(wait_for(lambda: log.held() == 1, 5) and log.count("Inhibit") == 1, "play: one inhibition")
        time.sleep(10)
        check(not xs.on(), "the X screen saver stays off through 10 s of playback")
        check(log.count("Inhibit") == 1, "still one inhibition after 10 s")
        call("Pause")
        check(wait_for(lambda: status() == "Paused", 5), "Pause pauses")
        check(wait_for(lambda: log.held() == 0, 5) and log.count("UnInhibit") == 1, "pause: released")
        check(wait_for(xs.on, 8), "the X screen saver comes on while paused")
        call("Play")
        check(wait_for(lambda: status() == "Playing", 5), "Play resumes")
        check(wait_for(lambda: log.held() == 1, 5) and log.count("Inhibit") == 2, "resume: inhibited again")

        # ---- MPRIS: the root interface ----
        check(value(get(ROOT, "Identity")) == "Quenlow", "Identity")
        check(value(get(ROOT, "DesktopEntry")) == "quenlow", "DesktopEntry")
        for prop in ("CanRaise", "CanQuit"):
            check(value(get(ROOT, prop)) is True, prop)
        check(value(get(ROOT, "HasTrackList")) is False, "HasTrackList")
        check("ERROR" not in call("Raise", iface=ROOT), "Raise")

        # ---- the player interface ----
        for prop in ("CanPlay", "CanPause", "CanSeek", "CanControl", "CanGoNext"):
            check(value(get(PLAYER, prop)) is True, prop)
        check(value(get(PLAYER, "CanGoPrevious")) is False, "CanGoPrevious (first of the folder)")
        meta = get(PLAYER, "Metadata")
        check("mpris:trackid" in meta and "/org/quenlow/track/" in meta, "Metadata: track id")
        length = re.search(r'"mpris:length"\s+variant\s+int64 (\d+)', meta)
        check(length is not None and abs(int(length.group(1)) - 90e6) < 1e6, "Metadata: length 90 s")
        check('"xesam:title"' in meta and '"a_first"' in meta, "Metadata: title of a plain file")
        check("file://" + first in meta, "Metadata: url of a plain file")
        vol = value(get(PLAYER, "Volume"))
        check(vol is not None and 0 <= vol <= 1, "Volume")
        dbus_send("org.freedesktop.DBus.Properties.Set", "string:" + PLAYER, "string:Volume", "variant:double:0.3")
        check(abs(value(get(PLAYER, "Volume")) - 0.3) < 0.011, "Volume can be set")
        # The volume changed in the window (the Up key) is announced to the desktop.
        changes = subprocess.Popen(["dbus-monitor", "--session", "type='signal',member='PropertiesChanged'"],
                                   stdout=subprocess.PIPE, text=True)
        time.sleep(0.5)
        win = subprocess.run(["xdotool", "search", "--onlyvisible", "--name", "^Quenlow - a_first"],
                             capture_output=True, text=True).stdout.split()
        if win:
            subprocess.run(["xdotool", "windowfocus", "--sync", win[0]], capture_output=True)
            subprocess.run(["xdotool", "key", "Up"], capture_output=True)
        check(wait_for(lambda: abs(value(get(PLAYER, "Volume")) - 0.35) < 0.011, 5), "the Up key: volume 0.35")
        time.sleep(1.5)
        changes.terminate()
        announced = changes.communicate(timeout=5)[0]
        check(re.search(r'string "Volume"\s+variant\s+double 0.35', announced) is not None,
              "PropertiesChanged announces the volume changed in the window")
        # A seek made in the window (the Right key, 5 s) is told as Seeked.
        jumps = subprocess.Popen(["dbus-monitor", "--session", "type='signal',member='Seeked'"],
                                 stdout=subprocess.PIPE, text=True)
        time.sleep(0.5)
        before = position_s()
        if win:
            subprocess.run(["xdotool", "key", "Right"], capture_output=True)
        check(wait_for(lambda: abs(position_s() - (before + 5)) < 1.5, 5), "the Right key seeks 5 s")
        time.sleep(1)
        jumps.terminate()
        told = [int(v) / 1e6 for v in re.findall(r"int64 (\d+)", jumps.communicate(timeout=5)[0])]
        check(len(told) == 1 and abs(told[0] - (before + 5)) < 1.5,
              "Seeked tells the seek made in the window, once: %s (from %.1f)" % (told, before))

        before = position_s()
        call("Seek", "int64:20000000")
        check(wait_for(lambda: abs(position_s() - (before + 20)) < 1.5, 5),
              "Seek +20 s lands (%.1f -> %.1f)" % (before, position_s()))
        track = re.search(r'object path "([^"]+)"', get(PLAYER, "Metadata")).group(1)
        call("SetPosition", "objpath:" + track, "int64:60000000")
        check(wait_for(lambda: abs(position_s() - 60) < 1.5, 5), "SetPosition 60 s lands (%.1f)" % position_s())
        seeked = []
        time.sleep(0.3)
        monitor.terminate()
        seeked = re.findall(r"int64 (\d+)", monitor.communicate(timeout=5)[0])
        check(len(seeked) >= 2 and abs(int(seeked[-1]) - 60e6) < 1e5, "Seeked signals: %s" % seeked)

        call("PlayPause")
        check(wait_for(lambda: status() == "Paused", 5), "PlayPause pauses")
        call("PlayPause")
        check(wait_for(lambda: status() == "Playing", 5), "PlayPause plays")
        call("Stop")
        check(wait_for(lambda: status() == "Stopped", 5), "Stop stops")
        check(wait_for(lambda: log.held() == 0, 5), "stop: released")
        call("Play")
        check(wait_for(lambda: status() == "Playing", 10), "Play after Stop plays again")
        call("Next")
        check(wait_for(lambda: '"b_second"' in get(PLAYER, "Metadata"), 10), "Next: the next file of the folder")
        check(wait_for(lambda: value(get(PLAYER, "CanGoPrevious")) is True, 5), "CanGoPrevious after Next")
        call("Previous")
        check(wait_for(lambda: '"a_first"' in get(PLAYER, "Metadata"), 10), "Previous: back")
        check(wait_for(lambda: status() == "Playing" and log.held() == 1, 10), "playing, one inhibition")

        p.send_signal(signal.SIGTERM)
        p.wait(20)
        check(wait_for(lambda: log.held() == 0, 5), "SIGTERM: released")
        check(log.count("Inhibit") == log.count("UnInhibit") + log.count("ClientGone"),
              "every inhibition was given back")
        print("---- screen saver log ----\n" + "\n".join(log.lines()) + "\n----", flush=True)

        # ---- a container: Metadata names nothing ----
        secret = os.path.join(videos, "secretname.mkv")
        shutil.copy(clip, secret)
        subprocess.run([crypt, "encrypt", "-p", PASSWORD, "-o", os.path.join(videos, "hidden.quenl"), secret],
                       check=True, capture_output=True)
        os.remove(secret)
        container = os.path.join(videos, "hidden.quenl")
        p = start(quenlow, [container], env, log)
        # The password prompt: the newest window called "Quenlow".
        wins = []
        wait_for(lambda: len(subprocess.run(["xdotool", "search", "--onlyvisible", "--name", "^Quenlow$"],
                                            capture_output=True, text=True).stdout.split()) >= 2, 15)
        wins = subprocess.run(["xdotool", "search", "--onlyvisible", "--name", "^Quenlow$"],
                              capture_output=True, text=True).stdout.split()
        if wins:
            subprocess.run(["xdotool", "windowfocus", "--sync", wins[-1]], capture_output=True)
            subprocess.run(["xdotool", "type", "--delay", "30", PASSWORD], capture_output=True)
            subprocess.run(["xdotool", "key", "Return"], capture_output=True)
        check(wait_for(lambda: status() == "Playing", 15), "the container plays after its password")
        meta = get(PLAYER, "Metadata")
        print("---- Metadata of a container ----\n" + meta + "----", flush=True)
        keys = re.findall(r'dict entry\(\s*string "([^"]+)"', meta)
        check(sorted(keys) == ["mpris:length", "mpris:trackid", "xesam:title"], "container Metadata keys: %s" % keys)
        check('"加密视频"' in meta, "container Metadata: the neutral title")
        for leak in ("hidden", "secretname", ".quenl", "mkv", "file:", videos, tmp):
            check(leak not in meta, "container Metadata does not hold %r" % leak)
        call("Quit", iface=ROOT)
        p.wait(20)
        check(wait_for(lambda: log.held() == 0, 5), "Quit: released")

        # ---- the service crashes while a video plays; a new one is asked at once ----
        p = start(quenlow, [first], env, log)
        check(wait_for(lambda: status() == "Playing" and log.held() == 1, 15), "playing, inhibited")
        service.kill()
        service.wait()
        log = Log(logfile + ".2")
        open(log.path, "w").close()
        service = subprocess.Popen(["/usr/bin/python3", os.path.join(HERE, "fake_screensaver.py"), log.path])
        check(wait_for(lambda: log.held() == 1, 10), "a restarted service is asked again")
        call("Quit", iface=ROOT)
        p.wait(20)
        check(wait_for(lambda: log.held() == 0, 5), "Quit: released")
        service.kill()
        service.wait()

        # ---- a screen saver that never answers holds up nothing in the window ----
        log = Log(logfile + ".hang")
        open(log.path, "w").close()
        service = subprocess.Popen(["/usr/bin/python3", os.path.join(HERE, "fake_screensaver.py"), log.path, "hang"])
        wait_for(lambda: log.lines(), 10)
        p = start(quenlow, [first], env, log)
        check(wait_for(lambda: status() == "Playing", 15), "hung service: plays")
        call("Pause")
        check(wait_for(lambda: status() == "Paused", 10), "hung service: pauses")
        time.sleep(2.5)  # the first call has timed out
        asked = log.count("Unanswered")
        call("Play")
        slowest = 0
        for _ in range(15):
            t = time.time()
            get(PLAYER, "Position")
            slowest = max(slowest, time.time() - t)
            time.sleep(0.1)
        check(log.count("Unanswered") == asked + 1 and slowest < 1.0,
              "hung service: the window answers at once while Inhibit waits (slowest %.2f s)" % slowest)
        call("Quit", iface=ROOT)
        p.wait(20)
        service.kill()
        service.wait()

        # ---- a screen saver that starts while the portal's answer is awaited is asked ----
        log = Log(logfile + ".late")
        open(log.path, "w").close()
        portal_log = Log(logfile + ".late-portal")
        open(portal_log.path, "w").close()
        portal = subprocess.Popen(["/usr/bin/python3", os.path.join(HERE, "fake_screensaver.py"), portal_log.path,
                                   "hang-portal"])
        wait_for(lambda: portal_log.lines(), 10)
        p = start(quenlow, [first], env, log)
        check(wait_for(lambda: portal_log.count("Unanswered") == 1, 15), "late service: the portal is asked")
        service = subprocess.Popen(["/usr/bin/python3", os.path.join(HERE, "fake_screensaver.py"), log.path])
        check(wait_for(lambda: log.held() == 1, 10), "late service: the screen saver that came meanwhile is asked")
        call("Quit", iface=ROOT)
        p.wait(20)
        check(wait_for(lambda: log.held() == 0, 5), "late service: Quit releases")
        for proc in (service, portal):
            proc.kill()
            proc.wait()

        # ---- without the screen saver: the portal, then the GNOME session manager ----
        for kind in ("portal", "gnome"):
            log = Log("%s.%s" % (logfile, kind))
            open(log.path, "w").close()
            service = subprocess.Popen(["/usr/bin/python3", os.path.join(HERE, "fake_screensaver.py"), log.path, kind])
            wait_for(lambda: log.lines(), 10)
            p = start(quenlow, [first], env, log)
            check(wait_for(lambda: status() == "Playing" and log.held() == 1, 15), kind + ": play inhibits")
            check("flags=8" in log.lines()[1], kind + ": the idle inhibition (%s)" % log.lines()[1])
            call("Pause")
            check(wait_for(lambda: log.held() == 0, 5), kind + ": pause releases")
            call("Play")
            check(wait_for(lambda: log.held() == 1, 5), kind + ": play inhibits again")
            p.send_signal(signal.SIGTERM)
            p.wait(20)
            check(wait_for(lambda: log.held() == 0, 5) and log.count("UnInhibit") == 2, kind + ": SIGTERM releases")
            service.kill()
            service.wait()
    finally:
        xs.restore(saver_before)
        for proc in (p, service, portal, monitor):
            if proc is not None and proc.poll() is None:
                proc.kill()
                proc.wait()
        shutil.rmtree(tmp, ignore_errors=True)
    print("%d failure(s)" % len(failures))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
