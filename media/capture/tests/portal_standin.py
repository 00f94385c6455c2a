#!/usr/bin/python3
"""A stand-in for the desktop's screenshot portal on a private session bus.

Owns org.freedesktop.portal.Desktop and implements org.freedesktop.portal.Screenshot.Screenshot the way
xdg-desktop-portal does: it answers the call with the request's object path (built from the caller's
unique name and its handle_token), then sends org.freedesktop.portal.Request.Response on that path.

    portal_standin.py MODE DIR
MODE: picture  writes DIR/screen-N.png (a 64x32 picture, left half red #DC141E, right half blue #0A14C8)
               and answers 0 with its file:// URI
      refuse   answers 1, as when the user declines the dialog
      silent   never answers (the client must give up and Close the request)
Prints "ready" on stdout once the name is owned.
"""
import os
import struct
import sys
import zlib

from gi.repository import Gio, GLib

INTERFACES = """
<node>
  <interface name="org.freedesktop.portal.Screenshot">
    <method name="Screenshot">
      <arg type="s" name="parent_window" direction="in"/>
      <arg type="a{sv}" name="options" direction="in"/>
      <arg type="o" name="handle" direction="out"/>
    </method>
    <property name="version" type="u" access="read"/>
  </interface>
  <interface name="org.freedesktop.portal.Request">
    <method name="Close"/>
  </interface>
</node>
"""

LEFT = (0xDC, 0x14, 0x1E)
RIGHT = (0x0A, 0x14, 0xC8)


def png(width, height):
    rows = b""
    for _ in range(height):
        rows += b"\x00" + bytes(LEFT) * (width // 2) + bytes(RIGHT) * (width - width // 2)

    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))

    header = struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0)
    return b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(rows)) + chunk(b"IEND", b"")


def main():
    mode, directory = sys.argv[1], sys.argv[2]
    node = Gio.DBusNodeInfo.new_for_xml(INTERFACES)
    loop = GLib.MainLoop()
    count = [0]

    def request_call(connection, sender, path, interface, method, parameters, invocation):
        invocation.return_value(None)
        log(f"closed {path}")

    def screenshot_call(connection, sender, path, interface, method, parameters, invocation):
        _parent, options = parameters.unpack()
        token = options.get("handle_token", "t%d" % count[0])
        handle = "/org/freedesktop/portal/desktop/request/%s/%s" % (sender[1:].replace(".", "_"), token)
        request_id = connection.register_object(handle, node.interfaces[1], request_call, None, None)
        invocation.return_value(GLib.Variant("(o)", (handle,)))
        log(f"screenshot {handle} interactive={options.get('interactive')}")
        if mode == "silent":
            return
        count[0] += 1
        if mode == "picture":
            file = os.path.join(directory, "screen-%d.png" % count[0])
            with open(file, "wb") as out:
                out.write(png(64, 32))
            answer = (0, {"uri": GLib.Variant("s", "file://" + file)})
        else:
            answer = (1, {})

        def respond():
            connection.emit_signal(sender, handle, "org.freedesktop.portal.Request", "Response",
                                   GLib.Variant("(ua{sv})", answer))
            connection.unregister_object(request_id)
            return False

        GLib.idle_add(respond)

    def get_property(connection, sender, path, interface, name):
        return GLib.Variant("u", 1)

    def on_bus(connection, name):
        connection.register_object("/org/freedesktop/portal/desktop", node.interfaces[0], screenshot_call,
                                   get_property, None)

    def on_name(connection, name):
        print("ready", flush=True)

    def on_lost(connection, name):
        log("could not own the portal's name (%s)" % ("no connection to the session bus" if connection is None else "owned by another"))
        loop.quit()

    Gio.bus_own_name(Gio.BusType.SESSION, "org.freedesktop.portal.Desktop", Gio.BusNameOwnerFlags.NONE, on_bus,
                     on_name, on_lost)
    loop.run()


def log(text):
    print("portal stand-in: " + text, file=sys.stderr, flush=True)


if __name__ == "__main__":
    main()
