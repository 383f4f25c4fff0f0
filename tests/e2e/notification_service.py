"""A stand-in freedesktop notification service for tests: it owns org.freedesktop.Notifications on
the session bus, as a desktop's notification daemon does, and offers the Inhibited property that
KDE's and others' services report while notifications are held back. It counts how often a
client asks for that property. Runs on a GLib loop of its own thread."""

import threading

import gi

gi.require_version("Gio", "2.0")
from gi.repository import Gio, GLib  # noqa: E402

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


class NotificationService:
    def __init__(self):
        self._lock = threading.Lock()
        self._inhibited = False
        self._asked = 0
        self._ready = threading.Event()
        self._context = GLib.MainContext.new()
        self._loop = GLib.MainLoop.new(self._context, False)
        self._thread = threading.Thread(target=self._serve, daemon=True)
        self._owner_id = 0
        self._registration = 0
        self._bus = None

    def start(self, timeout=10):
        self._thread.start()
        if not self._ready.wait(timeout):
            raise RuntimeError("the stand-in notification service could not own its name")
        return self

    def stop(self):
        def quit(*_):
            if self._owner_id:
                Gio.bus_unown_name(self._owner_id)
            if self._registration:
                self._bus.unregister_object(self._registration)
            self._loop.quit()
            return False
        source = GLib.idle_source_new()
        source.set_callback(quit)
        source.attach(self._context)
        self._thread.join(10)

    def set_inhibited(self, inhibited):
        with self._lock:
            self._inhibited = inhibited

    def asked(self):
        """How often a client has read Inhibited so far."""
        with self._lock:
            return self._asked

    def _serve(self):
        self._context.push_thread_default()
        self._bus = Gio.bus_get_sync(Gio.BusType.SESSION, None)
        node = Gio.DBusNodeInfo.new_for_xml(INTROSPECTION)
        self._registration = self._bus.register_object(PATH, node.interfaces[0], self._on_call, self._on_property,
                                                       None)
        self._owner_id = Gio.bus_own_name_on_connection(self._bus, NAME, Gio.BusNameOwnerFlags.NONE,
                                                        lambda *_: self._ready.set(), lambda *_: None)
        self._loop.run()
        self._context.pop_thread_default()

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
