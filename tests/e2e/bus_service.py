"""One object served under one name on the session bus, from a GLib loop on a thread of its own:
what the tests' stand-ins for desktop services (a tray watcher, a notification service) share.
A subclass gives the name, the path and the interface's introspection, and answers calls and
property reads in _on_call and _on_property."""

import threading

import gi

gi.require_version("Gio", "2.0")
from gi.repository import Gio, GLib  # noqa: E402


class BusService:
    def __init__(self, name, path, introspection):
        self._name = name
        self._path = path
        self._introspection = introspection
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
            raise RuntimeError(f"the test's {self._name} could not own its name")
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

    def _serve(self):
        self._context.push_thread_default()
        self._bus = Gio.bus_get_sync(Gio.BusType.SESSION, None)
        node = Gio.DBusNodeInfo.new_for_xml(self._introspection)
        self._registration = self._bus.register_object(self._path, node.interfaces[0], self._on_call,
                                                       self._on_property, None)
        self._owner_id = Gio.bus_own_name_on_connection(self._bus, self._name, Gio.BusNameOwnerFlags.NONE,
                                                        lambda *_: self._ready.set(), lambda *_: None)
        self._loop.run()
        self._context.pop_thread_default()

    def _on_call(self, connection, sender, path, interface, method, parameters, invocation):
        raise NotImplementedError

    def _on_property(self, connection, sender, path, interface, name):
        raise NotImplementedError
