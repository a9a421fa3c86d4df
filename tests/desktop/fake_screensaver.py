#!/usr/bin/python3
# A stand-in for the desktop's screen saver on a private session bus: it owns
# org.freedesktop.ScreenSaver (argv[2] "portal": the desktop portal's Inhibit; "gnome": the GNOME
# session manager's; "hang": a screen saver that never answers; "hang-portal": a portal that never
# answers), hands out cookies for Inhibit, takes them back on UnInhibit (the portal:
# Close of the request object), and drops the cookies of a client that leaves the bus (as the
# desktops do). Every event is one line of the log file (argv[1]): "Inhibit <cookie> <sender>
# <what>", "UnInhibit <cookie> <sender>", "ClientGone <cookie> <sender>", each followed by
# "held=<number of cookies held now>".
import sys

import dbus
import dbus.service
from dbus.mainloop.glib import DBusGMainLoop
from gi.repository import GLib

IFACE = "org.freedesktop.ScreenSaver"


class ScreenSaver(dbus.service.Object):
    def __init__(self, bus, log):
        self.bus = bus
        self.log = log
        self.cookies = {}  # cookie -> sender
        self.next_cookie = 100
        super().__init__(bus, "/org/freedesktop/ScreenSaver")
        bus.add_signal_receiver(self.name_owner_changed, "NameOwnerChanged", "org.freedesktop.DBus")

    def write(self, text):
        self.log.write("%s held=%d\n" % (text, len(self.cookies)))
        self.log.flush()

    @dbus.service.method(IFACE, in_signature="ss", out_signature="u", sender_keyword="sender")
    def Inhibit(self, app, reason, sender=None):
        self.next_cookie += 1
        self.cookies[self.next_cookie] = sender
        self.write("Inhibit %d %s %s %s" % (self.next_cookie, sender, app, reason.replace(" ", "_")))
        return self.next_cookie

    @dbus.service.method(IFACE, in_signature="u", out_signature="", sender_keyword="sender")
    def UnInhibit(self, cookie, sender=None):
        if self.cookies.get(int(cookie)) != sender:
            self.write("UnInhibit-unknown %d %s" % (cookie, sender))
            return
        del self.cookies[int(cookie)]
        self.write("UnInhibit %d %s" % (cookie, sender))

    def name_owner_changed(self, name, old, new):
        if new or not name.startswith(":"):
            return
        for cookie, sender in list(self.cookies.items()):
            if sender == name:
                del self.cookies[cookie]
                self.write("ClientGone %d %s" % (cookie, sender))


class Request(dbus.service.Object):
    def __init__(self, owner, bus, path, cookie):
        self.owner, self.cookie = owner, cookie
        super().__init__(bus, path)

    @dbus.service.method("org.freedesktop.portal.Request", in_signature="", out_signature="",
                         sender_keyword="sender")
    def Close(self, sender=None):
        self.owner.UnInhibit(self.cookie, sender=sender)
        self.remove_from_connection()


class Portal(ScreenSaver):
    def __init__(self, bus, log):
        dbus.service.Object.__init__(self, bus, "/org/freedesktop/portal/desktop")
        self.bus, self.log, self.cookies, self.next_cookie = bus, log, {}, 100
        bus.add_signal_receiver(self.name_owner_changed, "NameOwnerChanged", "org.freedesktop.DBus")

    @dbus.service.method("org.freedesktop.portal.Inhibit", in_signature="sua{sv}", out_signature="o",
                         sender_keyword="sender")
    def Inhibit(self, window, flags, options, sender=None):
        cookie = ScreenSaver.Inhibit(self, "portal", "flags=%d" % flags, sender=sender)
        path = "/org/freedesktop/portal/desktop/request/%d" % cookie
        Request(self, self.bus, path, cookie)
        return dbus.ObjectPath(path)


class SessionManager(ScreenSaver):
    def __init__(self, bus, log):
        dbus.service.Object.__init__(self, bus, "/org/gnome/SessionManager")
        self.bus, self.log, self.cookies, self.next_cookie = bus, log, {}, 100
        bus.add_signal_receiver(self.name_owner_changed, "NameOwnerChanged", "org.freedesktop.DBus")

    @dbus.service.method("org.gnome.SessionManager", in_signature="susu", out_signature="u", sender_keyword="sender")
    def Inhibit(self, app, xid, reason, flags, sender=None):
        return ScreenSaver.Inhibit(self, "gnome:" + app, "flags=%d" % flags, sender=sender)

    @dbus.service.method("org.gnome.SessionManager", in_signature="u", out_signature="", sender_keyword="sender")
    def Uninhibit(self, cookie, sender=None):
        ScreenSaver.UnInhibit(self, cookie, sender=sender)


class Hung(ScreenSaver):
    """Takes Inhibit calls and never answers them (a desktop that hangs)."""

    @dbus.service.method(IFACE, in_signature="ss", out_signature="u", sender_keyword="sender",
                         async_callbacks=("reply", "error"))
    def Inhibit(self, app, reason, sender=None, reply=None, error=None):
        self.log.write("Unanswered %s held=0\n" % sender)
        self.log.flush()


class HungPortal(Portal):
    """The desktop portal taking Inhibit calls and never answering them."""

    @dbus.service.method("org.freedesktop.portal.Inhibit", in_signature="sua{sv}", out_signature="o",
                         sender_keyword="sender", async_callbacks=("reply", "error"))
    def Inhibit(self, window, flags, options, sender=None, reply=None, error=None):
        self.log.write("Unanswered %s held=0\n" % sender)
        self.log.flush()


def main():
    DBusGMainLoop(set_as_default=True)
    bus = dbus.SessionBus()
    log = open(sys.argv[1], "a", buffering=1)
    kind = sys.argv[2] if len(sys.argv) > 2 else "screensaver"
    cls, bus_name = {"screensaver": (ScreenSaver, IFACE), "hang": (Hung, IFACE),
                     "portal": (Portal, "org.freedesktop.portal.Desktop"),
                     "hang-portal": (HungPortal, "org.freedesktop.portal.Desktop"),
                     "gnome": (SessionManager, "org.gnome.SessionManager")}[kind]
    service = cls(bus, log)
    name = dbus.service.BusName(bus_name, bus, do_not_queue=True)  # kept: the name goes with the object
    service.write("Ready")
    GLib.MainLoop().run()
    del name


if __name__ == "__main__":
    main()
