#!/usr/bin/env python3
"""The system services the wallpaper asks on the system bus, as a test plays them: UPower's
OnBattery and logind's session with its LockedHint. Each can be switched through a control
method of the test's own (org.palomire.Test.Set, one boolean), which emits the services'
PropertiesChanged signal as the real ones do. Runs on the bus DBUS_SYSTEM_BUS_ADDRESS names
until it is ended."""

import dbus
import dbus.service
from dbus.mainloop.glib import DBusGMainLoop
from gi.repository import GLib

PROPERTIES = "org.freedesktop.DBus.Properties"
SESSION_PATH = "/org/freedesktop/login1/session/c1"


class Flagged(dbus.service.Object):
    """An object with one boolean property of one interface."""

    def __init__(self, bus, path, interface, name):
        super().__init__(bus, path)
        self.interface = interface
        self.name = name
        self.value = False

    @dbus.service.method(PROPERTIES, in_signature="ss", out_signature="v")
    def Get(self, interface, name):
        if interface != self.interface or name != self.name:
            raise dbus.exceptions.DBusException("no such property", name="org.freedesktop.DBus.Error.UnknownProperty")
        return dbus.Boolean(self.value)

    @dbus.service.method(PROPERTIES, in_signature="s", out_signature="a{sv}")
    def GetAll(self, interface):
        return {self.name: dbus.Boolean(self.value)} if interface == self.interface else {}

    @dbus.service.signal(PROPERTIES, signature="sa{sv}as")
    def PropertiesChanged(self, interface, changed, invalidated):
        pass

    @dbus.service.method("org.palomire.Test", in_signature="b", out_signature="")
    def Set(self, value):
        self.value = bool(value)
        self.PropertiesChanged(self.interface, {self.name: dbus.Boolean(self.value)}, dbus.Array([], signature="s"))


class Manager(dbus.service.Object):
    """logind's manager: every process belongs to the one session."""

    @dbus.service.method("org.freedesktop.login1.Manager", in_signature="u", out_signature="o")
    def GetSessionByPID(self, pid):
        return dbus.ObjectPath(SESSION_PATH)

    @dbus.service.method("org.freedesktop.login1.Manager", in_signature="s", out_signature="o")
    def GetSession(self, session):
        return dbus.ObjectPath(SESSION_PATH)


def main():
    DBusGMainLoop(set_as_default=True)
    bus = dbus.SystemBus()
    names = [dbus.service.BusName("org.freedesktop.UPower", bus), dbus.service.BusName("org.freedesktop.login1", bus)]
    objects = [
        Flagged(bus, "/org/freedesktop/UPower", "org.freedesktop.UPower", "OnBattery"),
        Flagged(bus, SESSION_PATH, "org.freedesktop.login1.Session", "LockedHint"),
        Manager(bus, "/org/freedesktop/login1"),
    ]
    print("ready", flush=True)
    GLib.MainLoop().run()
    del names, objects


if __name__ == "__main__":
    main()
