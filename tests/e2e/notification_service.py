"""A stand-in freedesktop notification service for tests: it owns org.freedesktop.Notifications on
the session bus, as a desktop's notification daemon does, and offers the Inhibited property that
KDE's and others' services report while notifications are held back. It counts how often a
client asks for that property. Runs on a GLib loop of its own thread."""

import os
import sys
import threading

import gi

gi.require_version("Gio", "2.0")
from gi.repository import GLib  # noqa: E402

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from bus_service import BusService  # noqa: E402

NAME = "org.freedesktop.Notifications"
PATH = "/org/freedesktop/Notifications"
INTROSPECTION = """
<node>
  <interface name="org.freedesktop.Notifications">
    <method name="GetCapabilities"><arg type="as" direction="out"/></method>
    <method name="GetServerInformation">
      <arg type="s" direction="out"/><arg type="s" direction="out"/>
      <arg type="s" direction="out"/><arg type="s" direction="out"/>
    </method>
    <property name="Inhibited" type="b" access="read"/>
  </interface>
</node>
"""


class NotificationService(BusService):
    def __init__(self):
        super().__init__(NAME, PATH, INTROSPECTION)
        self._lock = threading.Lock()
        self._inhibited = False
        self._asked = 0

    def set_inhibited(self, inhibited):
        with self._lock:
            self._inhibited = inhibited

    def asked(self):
        """How often a client has read Inhibited so far."""
        with self._lock:
            return self._asked

    def _on_call(self, connection, sender, path, interface, method, parameters, invocation):
        if method == "GetCapabilities":
            invocation.return_value(GLib.Variant("(as)", (["body"],)))
        else:
            invocation.return_value(GLib.Variant("(ssss)", ("stand-in", "tests", "1", "1.2")))

    def _on_property(self, connection, sender, path, interface, name):
        if name != "Inhibited":
            return None
        with self._lock:
            self._asked += 1
            return GLib.Variant("b", self._inhibited)
