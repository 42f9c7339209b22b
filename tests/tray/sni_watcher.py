#!/usr/bin/python3
"""A StatusNotifierWatcher with a host, for the tray tests.

Owns org.kde.StatusNotifierWatcher on the session bus named by DBUS_SESSION_BUS_ADDRESS, says
that a host is registered (so Qt chooses a StatusNotifierItem over XEmbed), keeps the items that
register until their owner leaves the bus, and prints one line per event on stdout:
"watcher ready", "registered <service><path>", "unregistered <service><path>".
"""
import sys

from gi.repository import Gio, GLib

IFACE = "org.kde.StatusNotifierWatcher"
PATH = "/StatusNotifierWatcher"
XML = f"""<node><interface name="{IFACE}">
  <method name="RegisterStatusNotifierItem"><arg name="service" type="s" direction="in"/></method>
  <method name="RegisterStatusNotifierHost"><arg name="service" type="s" direction="in"/></method>
  <property name="RegisteredStatusNotifierItems" type="as" access="read"/>
  <property name="IsStatusNotifierHostRegistered" type="b" access="read"/>
  <property name="ProtocolVersion" type="i" access="read"/>
  <signal name="StatusNotifierItemRegistered"><arg type="s"/></signal>
  <signal name="StatusNotifierItemUnregistered"><arg type="s"/></signal>
  <signal name="StatusNotifierHostRegistered"/>
  <signal name="StatusNotifierHostUnregistered"/>
</interface></node>"""

items = {}  # "<service><path>" -> name watch id


def say(line):
    print(line, flush=True)


def drop(conn, key):
    Gio.bus_unwatch_name(items.pop(key))
    conn.emit_signal(None, PATH, IFACE, "StatusNotifierItemUnregistered", GLib.Variant("(s)", (key,)))
    say("unregistered " + key)


def on_call(conn, sender, path, iface, method, params, invocation):
    if method == "RegisterStatusNotifierItem":
        (arg,) = params.unpack()
        service, objpath = (sender, arg) if arg.startswith("/") else (arg, "/StatusNotifierItem")
        key = service + objpath
        if key not in items:
            items[key] = Gio.bus_watch_name_on_connection(
                conn, service, Gio.BusNameWatcherFlags.NONE, None,
                lambda c, name, k=key: drop(c, k))
            conn.emit_signal(None, PATH, IFACE, "StatusNotifierItemRegistered",
                             GLib.Variant("(s)", (key,)))
        say("registered " + key)
    invocation.return_value(None)


def on_get(conn, sender, path, iface, prop):
    if prop == "RegisteredStatusNotifierItems":
        return GLib.Variant("as", list(items))
    if prop == "IsStatusNotifierHostRegistered":
        return GLib.Variant("b", True)
    return GLib.Variant("i", 0)


def on_bus(conn, name):
    info = Gio.DBusNodeInfo.new_for_xml(XML).interfaces[0]
    conn.register_object(PATH, info, on_call, on_get, None)


def main():
    loop = GLib.MainLoop()
    Gio.bus_own_name(Gio.BusType.SESSION, IFACE, Gio.BusNameOwnerFlags.NONE, on_bus,
                     lambda conn, name: say("watcher ready"),
                     lambda conn, name: (say("name lost"), loop.quit()))
    loop.run()
    return 1


if __name__ == "__main__":
    sys.exit(main())
