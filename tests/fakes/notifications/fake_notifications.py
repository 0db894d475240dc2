#!/usr/bin/python3
"""A notification server for tests on the session bus.

Owns org.freedesktop.Notifications, records every Notify (with the
caller's unique name) and CloseNotification as one JSON line in the log
file given as the first argument, and emits ActionInvoked when a test
calls Invoke(id, key) on co.quillon.test.FakeNotifications.
"""
import json
import sys

import dbus
import dbus.mainloop.glib
import dbus.service
from gi.repository import GLib

IFACE = "org.freedesktop.Notifications"


def plain(value):
    if isinstance(value, (dbus.Byte, dbus.Int16, dbus.UInt16, dbus.Int32, dbus.UInt32, dbus.Int64, dbus.UInt64)):
        return int(value)
    if isinstance(value, dbus.Boolean):
        return bool(value)
    return str(value)


class Server(dbus.service.Object):
    def __init__(self, bus, log):
        super().__init__(bus, "/org/freedesktop/Notifications")
        self.log = log
        self.last_id = 0

    def record(self, entry):
        with open(self.log, "a", encoding="utf-8") as f:
            f.write(json.dumps(entry) + "\n")

    @dbus.service.method(IFACE, in_signature="susssasa{sv}i", out_signature="u", sender_keyword="sender")
    def Notify(self, app, replaces, icon, summary, body, actions, hints, expire, sender=None):
        self.last_id += 1
        self.record({"call": "Notify", "id": self.last_id, "sender": str(sender), "app": str(app),
                     "summary": str(summary), "body": str(body), "actions": [str(a) for a in actions],
                     "hints": {str(k): plain(v) for k, v in hints.items()},
                     "hint_types": {str(k): type(v).__name__ for k, v in hints.items()}, "expire": int(expire)})
        return dbus.UInt32(self.last_id)

    @dbus.service.method(IFACE, in_signature="u")
    def CloseNotification(self, nid):
        self.record({"call": "CloseNotification", "id": int(nid)})
        self.NotificationClosed(nid, dbus.UInt32(3))

    @dbus.service.method(IFACE, out_signature="as")
    def GetCapabilities(self):
        return ["actions", "body", "body-markup"]

    @dbus.service.method(IFACE, out_signature="ssss")
    def GetServerInformation(self):
        return ("fake", "quillon", "1", "1.2")

    @dbus.service.signal(IFACE, signature="us")
    def ActionInvoked(self, nid, key):
        pass

    @dbus.service.signal(IFACE, signature="uu")
    def NotificationClosed(self, nid, reason):
        pass

    @dbus.service.method("co.quillon.test.FakeNotifications", in_signature="us")
    def Invoke(self, nid, key):
        self.ActionInvoked(dbus.UInt32(nid), key)


def main():
    dbus.mainloop.glib.DBusGMainLoop(set_as_default=True)
    bus = dbus.SessionBus()
    server = Server(bus, sys.argv[1])
    name = dbus.service.BusName(IFACE, bus, do_not_queue=True)
    GLib.MainLoop().run()
    del server, name


if __name__ == "__main__":
    main()
