"""A stand-in file manager on the session bus: records org.freedesktop.FileManager1 calls.

Usage: filemanager1.py LOG READY_FILE
Each call is appended to LOG as one JSON object per line; READY_FILE is written once the
bus name is owned, so the test starts the program only when a reveal can reach us.
Runs with Debian's python3 and python3-gi (GIO's D-Bus support).
"""

import json
import sys

import gi

gi.require_version("Gio", "2.0")
from gi.repository import Gio, GLib  # noqa: E402

INTERFACE = """
<node>
  <interface name="org.freedesktop.FileManager1">
    <method name="ShowFolders">
      <arg type="as" name="URIs" direction="in"/>
      <arg type="s" name="StartupId" direction="in"/>
    </method>
    <method name="ShowItems">
      <arg type="as" name="URIs" direction="in"/>
      <arg type="s" name="StartupId" direction="in"/>
    </method>
    <method name="ShowItemProperties">
      <arg type="as" name="URIs" direction="in"/>
      <arg type="s" name="StartupId" direction="in"/>
    </method>
  </interface>
</node>
"""


def main():
    log_path, ready_path = sys.argv[1], sys.argv[2]
    node = Gio.DBusNodeInfo.new_for_xml(INTERFACE)
    loop = GLib.MainLoop()

    def on_call(_conn, sender, _path, _iface, method, params, invocation):
        uris, startup_id = params.unpack()
        with open(log_path, "a", encoding="utf-8") as log:
            log.write(json.dumps({"method": method, "uris": uris, "startup_id": startup_id,
                                  "sender": sender}) + "\n")
        invocation.return_value(None)

    def on_bus(conn, _name):
        conn.register_object("/org/freedesktop/FileManager1", node.interfaces[0], on_call, None, None)

    def on_name(_conn, _name):
        with open(ready_path, "w", encoding="utf-8") as ready:
            ready.write("ready\n")

    def on_lost(_conn, _name):
        print("filemanager1: could not own org.freedesktop.FileManager1", file=sys.stderr)
        loop.quit()

    Gio.bus_own_name(Gio.BusType.SESSION, "org.freedesktop.FileManager1", Gio.BusNameOwnerFlags.NONE,
                     on_bus, on_name, on_lost)
    loop.run()
    return 1


if __name__ == "__main__":
    sys.exit(main())
