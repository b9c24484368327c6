#!/usr/bin/env python3
"""A desktop settings portal for tests, on the session bus the test started.

Usage: fake_portal.py VALUES

VALUES holds two numbers, the appearance's color-scheme (0 no preference,
1 dark, 2 light) and contrast (0 normal, 1 high). The portal answers Read and
ReadOne from them; on SIGHUP it reads the file again and sends SettingChanged
for each value that changed, as the desktop's portal does. Ends on SIGTERM.
"""
import signal
import sys

import dbus
import dbus.service
from dbus.mainloop.glib import DBusGMainLoop
from gi.repository import GLib

NAMESPACE = "org.freedesktop.appearance"
INTERFACE = "org.freedesktop.portal.Settings"


def read_values(path):
    with open(path) as f:
        scheme, contrast = f.read().split()[:2]
    return {"color-scheme": int(scheme), "contrast": int(contrast)}


class Settings(dbus.service.Object):
    def __init__(self, bus, path):
        super().__init__(bus, "/org/freedesktop/portal/desktop")
        self.path = path
        self.values = read_values(path)

    def value(self, namespace, key):
        if namespace != NAMESPACE or key not in self.values:
            raise dbus.exceptions.DBusException("no such setting",
                                                name="org.freedesktop.portal.Error.NotFound")
        return dbus.UInt32(self.values[key])

    # Read wraps the value in one more variant, as the desktop's portal does.
    @dbus.service.method(INTERFACE, in_signature="ss", out_signature="v")
    def Read(self, namespace, key):
        return dbus.UInt32(self.value(namespace, key), variant_level=2)

    @dbus.service.method(INTERFACE, in_signature="ss", out_signature="v")
    def ReadOne(self, namespace, key):
        return self.value(namespace, key)

    @dbus.service.signal(INTERFACE, signature="ssv")
    def SettingChanged(self, namespace, key, value):
        pass

    def reload(self):
        new = read_values(self.path)
        for key, value in new.items():
            if self.values.get(key) != value:
                self.values[key] = value
                self.SettingChanged(NAMESPACE, key, dbus.UInt32(value, variant_level=1))
        return True


def main():
    DBusGMainLoop(set_as_default=True)
    bus = dbus.SessionBus()
    settings = Settings(bus, sys.argv[1])
    name = dbus.service.BusName("org.freedesktop.portal.Desktop", bus)  # noqa: F841 (held while running)
    loop = GLib.MainLoop()
    GLib.unix_signal_add(GLib.PRIORITY_DEFAULT, signal.SIGHUP, settings.reload)
    GLib.unix_signal_add(GLib.PRIORITY_DEFAULT, signal.SIGTERM, loop.quit)
    print("PORTAL READY", flush=True)
    loop.run()


if __name__ == "__main__":
    main()
