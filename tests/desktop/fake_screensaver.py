#!/usr/bin/python3
# A stand-in for the desktop's screen saver on a private session bus: it owns
# org.freedesktop.ScreenSaver, hands out cookies for Inhibit, takes them back on UnInhibit, and
# drops the cookies of a client that leaves the bus (as the desktops do). Every event is one
# line of the log file (argv[1]): "Inhibit <cookie> <sender> <app> <reason>",
# "UnInhibit <cookie> <sender>", "ClientGone <cookie> <sender>", each followed by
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


def main():
    DBusGMainLoop(set_as_default=True)
    bus = dbus.SessionBus()
    log = open(sys.argv[1], "a", buffering=1)
    service = ScreenSaver(bus, log)
    name = dbus.service.BusName(IFACE, bus, do_not_queue=True)  # kept: the name goes with the object
    service.write("Ready")
    GLib.MainLoop().run()
    del name


if __name__ == "__main__":
    main()
