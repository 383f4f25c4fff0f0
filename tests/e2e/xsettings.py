"""A minimal XSETTINGS manager, as a desktop's settings daemon is one: it owns the screen's
_XSETTINGS_S0 selection and publishes integer settings (Gdk/WindowScalingFactor, which is how
xfce sets a 200 % screen; Xft/DPI, the text size, in 1024ths of a dpi) in the _XSETTINGS_SETTINGS property of its window. It talks to the X
server through libX11 directly, so the test needs nothing beyond the X libraries the toolkit
already loads. The settings hold while the object lives."""

import ctypes
import ctypes.util
import struct

_x11 = ctypes.CDLL(ctypes.util.find_library("X11"))
_x11.XOpenDisplay.restype = ctypes.c_void_p
_x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
_x11.XDefaultRootWindow.restype = ctypes.c_ulong
_x11.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
_x11.XCreateSimpleWindow.restype = ctypes.c_ulong
_x11.XCreateSimpleWindow.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_int, ctypes.c_uint,
                                     ctypes.c_uint, ctypes.c_uint, ctypes.c_ulong, ctypes.c_ulong]
_x11.XInternAtom.restype = ctypes.c_ulong
_x11.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
_x11.XChangeProperty.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_ulong, ctypes.c_ulong, ctypes.c_int,
                                 ctypes.c_int, ctypes.c_char_p, ctypes.c_int]
_x11.XSetSelectionOwner.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_ulong, ctypes.c_ulong]
_x11.XGetSelectionOwner.restype = ctypes.c_ulong
_x11.XGetSelectionOwner.argtypes = [ctypes.c_void_p, ctypes.c_ulong]
_x11.XSendEvent.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_long, ctypes.c_void_p]
_x11.XSync.argtypes = [ctypes.c_void_p, ctypes.c_int]
_x11.XCloseDisplay.argtypes = [ctypes.c_void_p]


_PROP_MODE_REPLACE = 0
_CLIENT_MESSAGE = 33
_STRUCTURE_NOTIFY_MASK = 1 << 17
_CURRENT_TIME = 0
_SETTING_INTEGER = 0


class _ClientMessage(ctypes.Structure):
    _fields_ = [("type", ctypes.c_int), ("serial", ctypes.c_ulong), ("send_event", ctypes.c_int),
                ("display", ctypes.c_void_p), ("window", ctypes.c_ulong), ("message_type", ctypes.c_ulong),
                ("format", ctypes.c_int), ("data", ctypes.c_long * 5)]


class _Event(ctypes.Union):
    _fields_ = [("client", _ClientMessage), ("pad", ctypes.c_long * 24)]


def encode(settings, serial=1):
    """The _XSETTINGS_SETTINGS property's bytes for a dict of integer settings, little-endian."""
    data = struct.pack("<B3xII", 0, serial, len(settings))
    for name, value in settings.items():
        raw = name.encode()
        data += struct.pack("<BxH", _SETTING_INTEGER, len(raw)) + raw + b"\0" * (-len(raw) % 4)
        data += struct.pack("<Ii", 0, value)
    return data


class XSettings:
    def __init__(self, display, settings):
        self._display = _x11.XOpenDisplay(display.encode())
        if not self._display:
            raise RuntimeError(f"cannot open X display {display}")
        root = _x11.XDefaultRootWindow(self._display)
        window = _x11.XCreateSimpleWindow(self._display, root, -1, -1, 1, 1, 0, 0, 0)
        self._window = window
        self._serial = 0
        selection = _x11.XInternAtom(self._display, b"_XSETTINGS_S0", 0)
        self._kind = _x11.XInternAtom(self._display, b"_XSETTINGS_SETTINGS", 0)
        self._publish(settings)
        _x11.XSetSelectionOwner(self._display, selection, window, _CURRENT_TIME)
        if _x11.XGetSelectionOwner(self._display, selection) != window:
            raise RuntimeError("another XSETTINGS manager runs")
        # Clients that already run learn of the new manager from this message on the root window.
        event = _Event()
        event.client.type = _CLIENT_MESSAGE
        event.client.window = root
        event.client.message_type = _x11.XInternAtom(self._display, b"MANAGER", 0)
        event.client.format = 32
        event.client.data[:] = [_CURRENT_TIME, selection, window, 0, 0]
        _x11.XSendEvent(self._display, root, 0, _STRUCTURE_NOTIFY_MASK, ctypes.byref(event))
        _x11.XSync(self._display, 0)

    def _publish(self, settings):
        self._serial += 1
        data = encode(settings, self._serial)
        _x11.XChangeProperty(self._display, self._window, self._kind, self._kind, 8, _PROP_MODE_REPLACE, data,
                             len(data))

    def change(self, settings):
        """Publishes new values, as a settings daemon does when the user changes them: clients
        read the property again when it changes."""
        self._publish(settings)
        _x11.XSync(self._display, 0)

    def close(self):
        if self._display:
            _x11.XCloseDisplay(self._display)
            self._display = None

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()
