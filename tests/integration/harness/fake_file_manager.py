"""A desktop file manager on a D-Bus session bus, for tests: it owns
org.freedesktop.FileManager1, answers ShowItems, ShowFolders and
ShowItemProperties, and appends every call to LOG as one JSON line
{"method": ..., "uris": [...], "startup_id": ...}.

    fake_file_manager.py ADDRESS LOG [--fail] [--delay SECONDS]

--fail answers every call with a D-Bus error (a file manager that cannot show
anything). --delay answers each call that many seconds after it is logged (a
slow file manager). Prints "ready" once the name is owned. Run by
harness.SessionBus."""

import json
import sys
import time

import dbus
import dbus.mainloop.glib
import dbus.service
from gi.repository import GLib

NAME = "org.freedesktop.FileManager1"
PATH = "/org/freedesktop/FileManager1"


class Refused(dbus.DBusException):
    _dbus_error_name = "org.freedesktop.DBus.Error.Failed"


class FileManager(dbus.service.Object):
    def __init__(self, bus, log, failing, delay):
        super().__init__(bus, PATH)
        self.log = log
        self.failing = failing
        self.delay = delay

    def record(self, method, uris, startup_id):
        with open(self.log, "a") as out:
            out.write(json.dumps({"method": method, "uris": [str(u) for u in uris],
                                  "startup_id": str(startup_id)}) + "\n")
        if self.delay:
            time.sleep(self.delay)
        if self.failing:
            raise Refused("cannot show that")

    @dbus.service.method(NAME, in_signature="ass", out_signature="")
    def ShowItems(self, uris, startup_id):
        self.record("ShowItems", uris, startup_id)

    @dbus.service.method(NAME, in_signature="ass", out_signature="")
    def ShowFolders(self, uris, startup_id):
        self.record("ShowFolders", uris, startup_id)

    @dbus.service.method(NAME, in_signature="ass", out_signature="")
    def ShowItemProperties(self, uris, startup_id):
        self.record("ShowItemProperties", uris, startup_id)


def main():
    address, log = sys.argv[1], sys.argv[2]
    failing = "--fail" in sys.argv[3:]
    delay = float(sys.argv[sys.argv.index("--delay") + 1]) if "--delay" in sys.argv else 0.0
    dbus.mainloop.glib.DBusGMainLoop(set_as_default=True)
    bus = dbus.bus.BusConnection(address)
    name = dbus.service.BusName(NAME, bus=bus, do_not_queue=True)
    manager = FileManager(bus, log, failing, delay)
    print("ready", flush=True)
    GLib.MainLoop().run()
    del name, manager


if __name__ == "__main__":
    main()
