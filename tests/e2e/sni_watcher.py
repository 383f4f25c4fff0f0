"""A minimal org.kde.StatusNotifierWatcher for tests: it records the items that register and
can call their methods. Run standalone it serves until killed; imported it runs on a thread."""

import os
import sys
import threading
import time

import gi

gi.require_version("Gio", "2.0")
from gi.repository import Gio, GLib  # noqa: E402

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from bus_service import BusService  # noqa: E402

WATCHER = "org.kde.StatusNotifierWatcher"
WATCHER_PATH = "/StatusNotifierWatcher"
ITEM_INTERFACE = "org.kde.StatusNotifierItem"
INTROSPECTION = """
<node>
  <interface name="org.kde.StatusNotifierWatcher">
    <method name="RegisterStatusNotifierItem"><arg name="service" type="s" direction="in"/></method>
    <method name="RegisterStatusNotifierHost"><arg name="service" type="s" direction="in"/></method>
    <property name="RegisteredStatusNotifierItems" type="as" access="read"/>
    <property name="IsStatusNotifierHostRegistered" type="b" access="read"/>
    <property name="ProtocolVersion" type="i" access="read"/>
    <signal name="StatusNotifierItemRegistered"><arg type="s"/></signal>
    <signal name="StatusNotifierItemUnregistered"><arg type="s"/></signal>
    <signal name="StatusNotifierHostRegistered"/>
  </interface>
</node>
"""


class Watcher(BusService):
    """Owns the watcher name on the session bus from a GLib loop of its own."""

    def __init__(self):
        super().__init__(WATCHER, WATCHER_PATH, INTROSPECTION)
        self._lock = threading.Lock()
        self.items = []  # (bus name, object path, monotonic time of registration)

    def registered(self):
        with self._lock:
            return list(self.items)

    def wait_for_item(self, timeout=10):
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            items = self.registered()
            if items:
                return items[-1]
            time.sleep(0.02)
        raise TimeoutError("no StatusNotifierItem registered")

    def _on_call(self, connection, sender, path, interface, method, parameters, invocation):
        if method == "RegisterStatusNotifierItem":
            service = parameters.unpack()[0]
            # An item may name itself by bus name (path is then /StatusNotifierItem) or by path.
            if service.startswith("/"):
                name, item_path = sender, service
            else:
                name, item_path = service, "/StatusNotifierItem"
            with self._lock:
                if not any(n == name and p == item_path for n, p, _ in self.items):
                    self.items.append((name, item_path, time.monotonic()))
            connection.emit_signal(
                None, WATCHER_PATH, WATCHER, "StatusNotifierItemRegistered", GLib.Variant("(s)", (name + item_path,))
            )
        invocation.return_value(None)

    def _on_property(self, connection, sender, path, interface, name):
        if name == "RegisteredStatusNotifierItems":
            with self._lock:
                return GLib.Variant("as", [n + p for n, p, _ in self.items])
        if name == "IsStatusNotifierHostRegistered":
            return GLib.Variant("b", True)
        if name == "ProtocolVersion":
            return GLib.Variant("i", 0)
        return None


def call_item(name, path, method, x, y):
    """Calls Activate, SecondaryActivate or ContextMenu on a registered item."""
    bus = Gio.bus_get_sync(Gio.BusType.SESSION, None)
    bus.call_sync(name, path, ITEM_INTERFACE, method, GLib.Variant("(ii)", (x, y)), None, Gio.DBusCallFlags.NONE,
                  5000, None)


def item_property(name, path, prop):
    bus = Gio.bus_get_sync(Gio.BusType.SESSION, None)
    answer = bus.call_sync(name, path, "org.freedesktop.DBus.Properties", "Get",
                           GLib.Variant("(ss)", (ITEM_INTERFACE, prop)), None, Gio.DBusCallFlags.NONE, 5000, None)
    return answer.unpack()[0]


MENU_INTERFACE = "com.canonical.dbusmenu"


def _menu_call(name, menu_path, method, arguments):
    bus = Gio.bus_get_sync(Gio.BusType.SESSION, None)
    return bus.call_sync(name, menu_path, MENU_INTERFACE, method, arguments, None, Gio.DBusCallFlags.NONE, 5000,
                         None).unpack()


def menu_entries(name, menu_path):
    """The item's menu as a host reads it (GetLayout): a list of (id, properties) below the root."""
    _, (_, _, children) = _menu_call(name, menu_path, "GetLayout", GLib.Variant("(iias)", (0, -1, [])))
    return [(child[0], child[1]) for child in children]


def menu_about_to_show(name, menu_path):
    """What a host sends before it shows the menu; answers whether the host should read it again."""
    return _menu_call(name, menu_path, "AboutToShow", GLib.Variant("(i)", (0,)))[0]


def menu_event(name, menu_path, entry, event="clicked"):
    """An event on one entry ("clicked" when the user chooses it; "opened"/"closed" on the root)."""
    _menu_call(name, menu_path, "Event",
               GLib.Variant("(isvu)", (entry, event, GLib.Variant("i", 0), int(time.time()) & 0xFFFFFFFF)))


if __name__ == "__main__":
    watcher = Watcher().start()
    print("watching", flush=True)
    try:
        while True:
            time.sleep(3600)
    except KeyboardInterrupt:
        watcher.stop()
        sys.exit(0)
