#!/usr/bin/env python3
"""The Debian package: built with cpack from the build tree, then checked as a user gets it.

- control fields, and Depends naming the package of every library the programs open by name at
  run time (seen with the dynamic loader's own log while the unpacked programs run);
- contents: programs, desktop entry (desktop-file-validate), MIME type, icon, documents,
  manual pages;
- the unpacked quenlow-crypt round trip, quenlow-play --headless and the player on the display;
- as root: installed into a throwaway root with dpkg (its scripts refresh the MIME and desktop
  caches there) and removed again (the caches forget it);
- lintian (when installed) reports no error, and does report one in a broken copy.

usage: package_test.py BUILD_DIR SOURCE_DIR VERSION CLIP
"""
import glob
import os
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import time

build, source, version, clip = sys.argv[1:5]
failures = []


def check(ok, what):
    if not ok:
        failures.append(what)
        print("FAIL:", what)
    return ok


def run(args, **kw):
    kw.setdefault("stdout", subprocess.PIPE)
    kw.setdefault("stderr", subprocess.STDOUT)
    kw.setdefault("text", True)
    kw.setdefault("timeout", 300)
    return subprocess.run(args, **kw)


work = tempfile.mkdtemp(prefix="quenlow-package-")
try:
    arch = run(["dpkg", "--print-architecture"]).stdout.strip()
    t0 = time.monotonic()
    r = run(["cpack", "-G", "DEB", "--config", os.path.join(build, "CPackConfig.cmake"), "-B", work])
    deb = os.path.join(work, f"quenlow_{version}_{arch}.deb")
    if r.returncode != 0 or not os.path.isfile(deb):
        print(r.stdout)
        print(f"FAIL: cpack made no {os.path.basename(deb)}")
        sys.exit(1)
    print(f"built {os.path.basename(deb)} ({os.path.getsize(deb)} bytes) in {time.monotonic() - t0:.1f} s")

    # --- control fields and scripts ---------------------------------------------------------
    def field(name):
        return run(["dpkg-deb", "-f", deb, name]).stdout.strip()

    for name, want in (("Package", "quenlow"), ("Version", version), ("Architecture", arch),
                       ("Section", "video")):
        check(field(name) == want, f"{name} is {field(name)!r}, not {want!r}")
    check(re.match(r".+ <[^@ ]+@[^> ]+>$", field("Maintainer")), "Maintainer has no address")
    check("\n" in field("Description"), "Description has no long text")
    depend_list = [d.split()[0] for d in field("Depends").replace("|", ",").split(",") if d.strip()]
    depends = set(depend_list)
    check(len(depends) == len(depend_list), "Depends names a package twice: " + field("Depends"))
    for pkg in ("libqt6widgets6", "libssl3", "libsdl1.2debian", "qt6-translations-l10n",
                "fonts-wqy-microhei"):
        # Debian 13 renamed some libraries for 64-bit time (libssl3t64).
        check(pkg in depends or pkg + "t64" in depends, f"Depends lacks {pkg}")
    control = os.path.join(work, "control")
    run(["dpkg-deb", "-e", deb, control], check=True)
    for script in ("postinst", "postrm"):
        path = os.path.join(control, script)
        text = open(path).read() if os.path.exists(path) else ""
        check(os.access(path, os.X_OK), f"{script} missing or not executable")
        check("update-mime-database" in text and "update-desktop-database" in text,
              f"{script} does not refresh the MIME and desktop databases")

    # --- contents ----------------------------------------------------------------------------
    listing = run(["dpkg-deb", "-c", deb]).stdout.splitlines()
    paths = {line.split()[-1].lstrip(".") for line in listing}
    check(all(line.split()[1] == "root/root" for line in listing), "files not owned by root/root")
    check(not any(p.startswith("/usr/local") for p in paths), "files under /usr/local")
    wanted = ["/usr/bin/quenlow", "/usr/bin/quenlow-crypt", "/usr/bin/quenlow-play",
              "/usr/share/applications/quenlow.desktop", "/usr/share/mime/packages/quenlow.xml",
              "/usr/share/icons/hicolor/scalable/apps/quenlow.svg", "/usr/share/doc/quenlow/README.md",
              "/usr/share/doc/quenlow/copyright", "/usr/share/doc/quenlow/changelog.gz",
              "/usr/share/man/man1/quenlow.1.gz", "/usr/share/man/man1/quenlow-crypt.1.gz",
              "/usr/share/man/man1/quenlow-play.1.gz"]
    help_dir = os.path.join(source, "data", "help")
    for f in glob.glob(os.path.join(help_dir, "**", "*"), recursive=True):
        if os.path.isfile(f):
            wanted.append("/usr/share/doc/quenlow/help/" + os.path.relpath(f, help_dir))
    for p in wanted:
        check(p in paths, f"the package lacks {p}")

    root = os.path.join(work, "root")
    run(["dpkg-deb", "-x", deb, root], check=True)
    bindir = os.path.join(root, "usr", "bin")
    if shutil.which("desktop-file-validate"):
        v = run(["desktop-file-validate", os.path.join(root, "usr/share/applications/quenlow.desktop")])
        check(v.returncode == 0 and "error" not in v.stdout, "the desktop entry is invalid:\n" + v.stdout)

    # --- the unpacked programs ---------------------------------------------------------------
    home = os.path.join(work, "home")
    os.makedirs(os.path.join(home, "config", "Quenlow"))
    with open(os.path.join(home, "config", "Quenlow", "1.0.conf"), "w") as f:
        f.write("[General]\nWelcome=1\n")
    runtime = os.path.join(work, "runtime")
    os.mkdir(runtime, 0o700)
    env = dict(os.environ, HOME=home, XDG_CONFIG_HOME=os.path.join(home, "config"),
               XDG_DATA_HOME=os.path.join(home, "data"), XDG_RUNTIME_DIR=runtime,
               QUENLOW_PASSWORD="Secret42", SDL_AUDIODRIVER="dummy",
               QUENLOW_UPDATE_URL="http://127.0.0.1:9/update", QUENLOW_CONTENT_URL="http://127.0.0.1:9")
    media = os.path.join(work, "media")
    os.mkdir(media)
    plain = os.path.join(media, os.path.basename(clip))
    shutil.copy(clip, plain)
    crypt = os.path.join(bindir, "quenlow-crypt")
    enc = run([crypt, "encrypt", plain], env=env)
    container = enc.stdout.strip().splitlines()[-1] if enc.stdout.strip() else ""
    check(enc.returncode == 0 and container.endswith(".quenl") and os.path.isfile(container),
          "quenlow-crypt encrypt failed:\n" + enc.stdout)
    dec = run([crypt, "decrypt", "-o", os.path.join(media, "back"), container], env=env)
    check(dec.returncode == 0 and open(plain, "rb").read() == open(os.path.join(media, "back"), "rb").read(),
          "quenlow-crypt decrypt did not give back the video:\n" + dec.stdout)

    # The dynamic loader logs every library opened and who opened it.
    ld_log = os.path.join(work, "ld")
    loaded = {}  # soname -> the program or library that opened it

    def collect():
        for name in glob.glob(ld_log + ".*"):
            for line in open(name, errors="replace"):
                m = re.search(r"file=(\S+) \[\d+\];\s+dynamically loaded by (\S+)", line)
                if m:
                    loaded.setdefault(m.group(1), m.group(2))
            os.remove(name)

    trace = dict(env, LD_DEBUG="files", LD_DEBUG_OUTPUT=ld_log)
    play = run([os.path.join(bindir, "quenlow-play"), "--headless", "--until", "1", "-p", "secret42", container],
               env=trace)
    check(play.returncode == 0 and "open duration=" in play.stdout,
          f"quenlow-play --headless failed (status {play.returncode}):\n" + play.stdout[-2000:])
    collect()

    if os.environ.get("DISPLAY"):
        gui_env = dict(trace, QT_QPA_PLATFORM="xcb")
        gui = subprocess.Popen([os.path.join(bindir, "quenlow"), plain], env=gui_env,
                               stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)
        time.sleep(5)
        alive = gui.poll() is None
        gui.send_signal(signal.SIGTERM)
        try:
            rc = gui.wait(20)
        except subprocess.TimeoutExpired:
            gui.kill()
            rc = gui.wait()
        err = gui.stderr.read()
        check(alive and rc == 0, f"the unpacked quenlow did not run and end cleanly (status {rc}):\n{err[-2000:]}")
        collect()
    else:
        print("note: no DISPLAY, the player itself is not started")

    ours = {os.path.join(bindir, p) for p in ("quenlow", "quenlow-crypt", "quenlow-play")}
    ldconfig = run(["ldconfig", "-p"]).stdout
    checked = []
    for soname, opener in sorted(loaded.items()):
        # Libraries our programs open, and Qt's platform plugin.
        if opener not in ours and "/platforms/" not in soname:
            continue
        m = re.search(r"\s" + re.escape(os.path.basename(soname)) + r" \(.*?\) => (\S+)", ldconfig)
        path = soname if soname.startswith("/") else (m.group(1) if m else None)
        if soname.startswith("/") and not os.path.exists(soname):
            continue  # a name the loader tried (a hardware-specific variant), not a file opened
        owner = None
        if path:
            for candidate in {path, os.path.realpath(path)} | {p.replace("/usr/lib/", "/lib/", 1) for p in (path, os.path.realpath(path))}:
                s = run(["dpkg", "-S", candidate])
                if s.returncode == 0:
                    owner = s.stdout.split(":")[0]
                    break
        check(owner is not None, f"no package owns {soname} (opened by {opener})")
        if owner:
            check(owner in depends, f"Depends lacks {owner}, whose {soname} {opener} opens")
            checked.append(f"{os.path.basename(soname)}={owner}")
    check(any(c.startswith("libavcodec") for c in checked), "the loader's log shows no media library opened")
    print("opened by name at run time:", ", ".join(checked))

    # --- dpkg into a throwaway root: the scripts refresh the caches there --------------------
    if os.geteuid() == 0:
        droot = os.path.join(work, "dpkg-root")
        for d in ("var/lib/dpkg/info", "var/lib/dpkg/updates", "var/lib/dpkg/triggers", "usr/share/mime/packages"):
            os.makedirs(os.path.join(droot, d))
        open(os.path.join(droot, "var/lib/dpkg/status"), "w").close()
        # As on a real system, other MIME types stay when ours goes.
        shutil.copy("/usr/share/mime/packages/freedesktop.org.xml", os.path.join(droot, "usr/share/mime/packages"))
        dpkg = ["dpkg", "--root=" + droot, "--force-script-chrootless", "--force-depends", "--log=/dev/null"]
        inst = run(dpkg + ["-i", deb])
        check(inst.returncode == 0, "dpkg -i failed:\n" + inst.stdout)
        mime_type = os.path.join(droot, "usr/share/mime/application/x-quenlow.xml")
        desktop_cache = os.path.join(droot, "usr/share/applications/mimeinfo.cache")
        read = lambda p: open(p).read() if os.path.exists(p) else ""
        check(os.path.exists(mime_type), "postinst did not refresh the MIME database")
        check("quenlow.desktop" in read(desktop_cache), "postinst did not refresh the desktop database")
        rem = run(dpkg + ["-r", "quenlow"])
        check(rem.returncode == 0, "dpkg -r failed:\n" + rem.stdout)
        check(not os.path.exists(os.path.join(droot, "usr/bin/quenlow")), "dpkg -r left the program")
        check(not os.path.exists(mime_type), "postrm did not refresh the MIME database")
        check("quenlow.desktop" not in read(desktop_cache), "postrm did not refresh the desktop database")
        print("dpkg --root: installed (caches refreshed) and removed (caches refreshed)")
    else:
        print("note: not root, dpkg --root is not tried")

    # --- lintian -------------------------------------------------------------------------------
    if shutil.which("lintian"):
        lint = run(["lintian", "--tag-display-limit", "0", deb])
        errors = [l for l in lint.stdout.splitlines() if l.startswith("E:")]
        check(not errors, "lintian reports errors:\n" + "\n".join(errors))
        # The same check sees an error: a copy without its copyright file.
        broken = os.path.join(work, "broken")
        run(["dpkg-deb", "-R", deb, broken], check=True)
        os.remove(os.path.join(broken, "usr/share/doc/quenlow/copyright"))
        broken_deb = os.path.join(work, "broken.deb")
        run(["dpkg-deb", "--root-owner-group", "-b", broken, broken_deb], check=True)
        lint_broken = run(["lintian", "--tag-display-limit", "0", broken_deb]).stdout
        check("E: " in lint_broken, "lintian saw no error in a package without a copyright file")
        warnings = sorted({l.split()[2] for l in lint.stdout.splitlines() if l.startswith("W:")})
        print(f"lintian: {len(errors)} errors; warnings: {', '.join(warnings) or 'none'}")
    else:
        print("note: lintian is not installed, not run")
finally:
    shutil.rmtree(work, ignore_errors=True)

if failures:
    sys.exit(1)
print("PASS")
