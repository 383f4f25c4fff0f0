"""The hub on real GNOME (gnome-shell 43 from Debian): on an Xvfb of its own with the AppIndicator
extension, the tray GNOME users install, then without any tray, then headless on Wayland with the
extension again (the hub on the shell's Xwayland, as on any Wayland session).

Run under dbus-run-session. The shell gets a private HOME whose settings are written before it
starts, an empty private system bus, and the session bus of the run. With the extension, a real
click on the icon in the top bar opens the item's menu, drawn by the shell; its entries are found
through the shell's accessibility tree and chosen with real clicks too. Exits 77 when gnome-shell
or the extension is not installed. Screenshots go to the folder given with --screenshots."""

import functools
import os
import shutil
import subprocess
import sys
import tempfile
import threading

import gi

gi.require_version("Atspi", "2.0")
gi.require_version("GdkPixbuf", "2.0")
gi.require_version("Gio", "2.0")
from gi.repository import Atspi, GdkPixbuf, Gio, GLib  # noqa: E402

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from desktop import Check, Desktop, free_port, fresh_environment, run_options, terminate, wait_until  # noqa: E402
from hub_e2e import NOTICE_TITLE, POPUP_TITLE, SETUP_TITLE, TOAST_TITLE, Hub, descendants, health, post_job  # noqa: E402

EXTENSION = "ubuntu-appindicators@ubuntu.com"
EXTENSION_FOLDER = "/usr/share/gnome-shell/extensions/" + EXTENSION

# An empty system bus that lets everything through: the shell stops at start-up without one.
SYSTEM_BUS_CONFIG = """<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-BUS Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>custom</type>
  <listen>unix:dir={folder}</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow user="*"/>
    <allow own="*"/>
    <allow send_destination="*"/>
    <allow receive_sender="*"/>
  </policy>
</busconfig>
"""

TYPING_TITLE = "typing"

# A small window with a text field whose title follows what is typed into it.
TYPING_PROGRAM = f"""
import gi
gi.require_version("Gtk", "3.0")
from gi.repository import Gtk
window = Gtk.Window(title={TYPING_TITLE!r})
entry = Gtk.Entry()
entry.connect("changed", lambda field: window.set_title({TYPING_TITLE!r} + ":" + field.get_text()))
window.add(entry)
window.set_default_size(300, 60)
window.connect("destroy", Gtk.main_quit)
window.show_all()
Gtk.main()
"""


@functools.cache
def session_bus():
    """One connection to the session bus, kept for the whole run: the bus name it owns and the
    remote desktop session it opens last only as long as it does (the shared connection that
    Gio.bus_get_sync hands out closes once the last reference to it goes)."""
    return Gio.bus_get_sync(Gio.BusType.SESSION, None)


def session_call(destination, path, interface, method, arguments=None):
    answer = session_bus().call_sync(destination, path, interface, method, arguments, None, Gio.DBusCallFlags.NONE,
                                     10000, None)
    return answer.unpack() if answer else None


def name_owned(name):
    return session_call("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "NameHasOwner",
                        GLib.Variant("(s)", (name,)))[0]


def shell_property(name):
    try:
        return session_call("org.gnome.Shell", "/org/gnome/Shell", "org.freedesktop.DBus.Properties", "Get",
                            GLib.Variant("(ss)", ("org.gnome.Shell", name)))[0]
    except GLib.Error:
        return None


def registered_items():
    try:
        return session_call("org.kde.StatusNotifierWatcher", "/StatusNotifierWatcher",
                            "org.freedesktop.DBus.Properties", "Get",
                            GLib.Variant("(ss)", ("org.kde.StatusNotifierWatcher", "RegisteredStatusNotifierItems")))[0]
    except GLib.Error:
        return []


class SystemBus:
    """A private, empty system bus for the shell."""

    def __init__(self, folder):
        self.folder = folder
        self.address = None
        self._daemon = None

    def __enter__(self):
        config = os.path.join(self.folder, "system-bus.conf")
        with open(config, "w") as out:
            out.write(SYSTEM_BUS_CONFIG.format(folder=self.folder))
        self._daemon = subprocess.Popen(["dbus-daemon", "--config-file", config, "--nofork", "--print-address"],
                                        stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
        self.address = self._daemon.stdout.readline().strip()
        if not self.address:
            raise RuntimeError("the private system bus did not start")
        return self

    def __exit__(self, *exc):
        terminate(self._daemon, 5)


def shell_environment(root, system_bus):
    """Per-user folders for the shell, with its settings written before it starts. The session
    bus starts the settings service (dconf) on first use with the bus's own environment, so that
    is pointed at these folders first."""
    environment = fresh_environment(root)
    environment["DBUS_SYSTEM_BUS_ADDRESS"] = system_bus.address
    session_call("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                 "UpdateActivationEnvironment",
                 GLib.Variant("(a{ss})", ({key: environment[key] for key in
                                           ("HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME",
                                            "XDG_RUNTIME_DIR")},)))
    return environment


def gsettings(environment, *arguments):
    subprocess.run(["gsettings", "set", *arguments], env=environment, check=True)


def prepare_shell(environment, extension):
    """The settings a shell reads at start: the extension on or off, no welcome tour."""
    gsettings(environment, "org.gnome.shell", "welcome-dialog-last-shown-version", "999")
    gsettings(environment, "org.gnome.shell", "disable-user-extensions", "false")
    gsettings(environment, "org.gnome.shell", "enabled-extensions", f"['{EXTENSION}']" if extension else "[]")
    # The shell leaves this behind when it did not end cleanly and then starts without extensions.
    marker = os.path.join(environment["XDG_RUNTIME_DIR"], "gnome-shell-disable-extensions")
    if os.path.exists(marker):
        os.remove(marker)


def settle(extension):
    """Waits for a starting shell to finish (top bar reserved, overview open) and closes the overview."""
    wait_until(lambda: name_owned("org.gnome.Shell") and shell_property("OverviewActive") and work_area()[1],
               60, interval=0.2, what="the shell to finish starting")
    if extension:
        wait_until(lambda: name_owned("org.kde.StatusNotifierWatcher"), 30, interval=0.2, what="the extension's tray")
    session_call("org.gnome.Shell", "/org/gnome/Shell", "org.freedesktop.DBus.Properties", "Set",
                 GLib.Variant("(ssv)", ("org.gnome.Shell", "OverviewActive", GLib.Variant("b", False))))
    wait_until(lambda: shell_property("OverviewActive") is False, 10, what="the overview to close")


def work_area():
    """The first desktop's work area on the X display, (x, y, width, height); zeros until the
    shell sets it."""
    text = subprocess.run(["xprop", "-root", "_NET_WORKAREA"], capture_output=True, text=True).stdout
    values = text.split("=", 1)[1].split(",")[:4] if "=" in text else []
    return tuple(int(value) for value in values) if len(values) == 4 else (0, 0, 0, 0)


class GnomeShell(Desktop):
    """gnome-shell as the X11 window manager and compositor of its own Xvfb, settled."""

    name = "x11"

    def __init__(self, screenshots, environment, extension, log):
        prepare_shell(environment, extension)
        self.extension = extension
        super().__init__(screenshots, window_manager=["gnome-shell", "--x11", "--replace", "--sm-disable"],
                         environment=environment, log=log)

    def __enter__(self):
        try:
            super().__enter__()
        except RuntimeError as error:
            # Seen on a loaded machine, before any part of the hub runs: "Unable to open display"
            # from a shell started on an X server that had just reported itself ready.
            print(f"{error}; starting it once more on a new X server", flush=True)
            super().__enter__()
        try:
            settle(self.extension)
        except BaseException:
            self.__exit__()
            raise
        return self

    def clients(self):
        """What a program started in this session needs to reach the display."""
        return {"DISPLAY": self.display}

    def screenshot(self, name):
        return super().screenshot(f"{self.name}-{name}")

    def key(self, name):
        self.xdotool("key", name)

    def type(self, text):
        self.xdotool("type", "--delay", "20", text)


BUTTON_LEFT = 0x110  # evdev's BTN_LEFT
KEYCODES = {"Escape": 1, "Return": 28, "Shift_L": 42, "a": 30, "b": 48, "c": 46}  # evdev's KEY_* codes


class WaylandShell(Desktop):
    """gnome-shell headless on Wayland with a virtual monitor; the X programs (the hub, as on any
    Wayland session) reach it through the Xwayland it starts. Input goes through the shell's
    remote desktop interface, screenshots through its screenshot interface."""

    name = "wayland"

    def __init__(self, screenshots, environment, extension, log):
        prepare_shell(environment, extension)
        super().__init__(screenshots)
        self.environment = dict(environment)
        for name in ("DISPLAY", "WAYLAND_DISPLAY", "XAUTHORITY"):
            self.environment.pop(name, None)
        self.extension = extension
        self.log = log
        self.authority = None
        self._shell = None
        self._input = None

    def __enter__(self):
        with open(self.log, "ab") as output:
            self._shell = subprocess.Popen(["gnome-shell", "--headless", "--wayland", "--sm-disable",
                                            "--virtual-monitor", f"{self.width}x{self.height}"],
                                           env=self.environment, stdout=output, stderr=output)
        try:
            arguments = wait_until(self._xwayland, 60, interval=0.2, what="the shell's Xwayland")
            self.display = next(argument for argument in arguments if argument.startswith(":"))
            self.authority = arguments[arguments.index("-auth") + 1]
            os.environ.update(DISPLAY=self.display, XAUTHORITY=self.authority)
            settle(self.extension)
            path = session_call("org.gnome.Mutter.RemoteDesktop", "/org/gnome/Mutter/RemoteDesktop",
                                "org.gnome.Mutter.RemoteDesktop", "CreateSession")[0]
            self._input = path
            self._send("Start")
            # The session's virtual devices come into being with their first event, which can be
            # lost on the way: a pointer move and a Shift tap make them long before they count.
            self._send("NotifyPointerMotionRelative", GLib.Variant("(dd)", (4.0 * self.width, 4.0 * self.height)))
            self.key("Shift_L")
            # The shell's screenshots answer only callers that own a name of its own tools.
            session_call("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "RequestName",
                         GLib.Variant("(su)", ("org.gnome.Screenshot", 4)))
            os.makedirs(self.screenshots, exist_ok=True)
            # The shell learns of the new owner from the bus a moment later.
            wait_until(self._screenshots_allowed, 10, interval=0.2, what="the shell to allow screenshots")
        except BaseException:
            self.__exit__()
            raise
        return self

    def __exit__(self, *exc):
        if self._input:
            try:
                self._send("Stop")
            except GLib.Error:
                pass
        terminate(self._shell, 10)

    def _xwayland(self):
        for pid in descendants(self._shell.pid):
            try:
                with open(f"/proc/{pid}/cmdline", "rb") as cmdline:
                    arguments = [part.decode() for part in cmdline.read().split(b"\0") if part]
            except OSError:
                continue
            if arguments and os.path.basename(arguments[0]) == "Xwayland" and "-auth" in arguments:
                return arguments
        return None

    def _send(self, method, arguments=None):
        session_call("org.gnome.Mutter.RemoteDesktop", self._input, "org.gnome.Mutter.RemoteDesktop.Session",
                     method, arguments)

    def clients(self):
        return {"DISPLAY": self.display, "XAUTHORITY": self.authority,
                "WAYLAND_DISPLAY": os.path.join(self.environment["XDG_RUNTIME_DIR"], "wayland-0")}

    def click(self, x, y):
        # The pointer goes to the bottom-right corner first, so that the move from there to the point
        # is exact (the top-left corner would open the overview).
        self._send("NotifyPointerMotionRelative", GLib.Variant("(dd)", (4.0 * self.width, 4.0 * self.height)))
        self._send("NotifyPointerMotionRelative",
                   GLib.Variant("(dd)", (float(x - self.width + 1), float(y - self.height + 1))))
        for pressed in (True, False):
            self._send("NotifyPointerButton", GLib.Variant("(ib)", (BUTTON_LEFT, pressed)))

    def key(self, name):
        for pressed in (True, False):
            self._send("NotifyKeyboardKeycode", GLib.Variant("(ub)", (KEYCODES[name], pressed)))

    def type(self, text):
        for character in text:
            self.key(character)

    def _screenshots_allowed(self):
        try:
            self.grab()
            return True
        except GLib.Error as error:
            if "AccessDenied" not in str(error):
                raise
            return False

    def screenshot(self, name, path=None):
        path = os.path.abspath(path or os.path.join(self.screenshots, f"{self.name}-{name}.png"))
        session_call("org.gnome.Shell.Screenshot", "/org/gnome/Shell/Screenshot", "org.gnome.Shell.Screenshot",
                     "Screenshot", GLib.Variant("(bbs)", (False, False, path)))
        return path

    def grab(self):
        pixbuf = GdkPixbuf.Pixbuf.new_from_file(
            self.screenshot(None, os.path.join(self.environment["XDG_CACHE_HOME"], "screen.png")))
        pixels, stride, channels = pixbuf.get_pixels(), pixbuf.get_rowstride(), pixbuf.get_n_channels()

        def at(x, y):
            offset = y * stride + x * channels
            return tuple(pixels[offset:offset + 3])
        return at


def descendants_of(accessible, depth=0):
    """Every accessible below one, the shell's tree being a few dozen levels deep at most."""
    if depth > 40:
        return
    yield accessible
    try:
        children = [accessible.get_child_at_index(i) for i in range(accessible.get_child_count())]
    except GLib.Error:  # a part the shell removed while it was read
        return
    for child in children:
        if child is not None:
            yield from descendants_of(child, depth + 1)


def shell_accessible():
    desktop = Atspi.get_desktop(0)
    for index in range(desktop.get_child_count()):
        application = desktop.get_child_at_index(index)
        if application is not None and application.get_name() == "gnome-shell":
            return application
    return None


def box(accessible):
    """(x, y, width, height) on the screen of a part the shell shows, or None."""
    try:
        extents = accessible.get_extents(Atspi.CoordType.SCREEN)
    except GLib.Error:
        return None
    if extents.x < -10000 or extents.width <= 0 or extents.height <= 0:
        return None
    return extents.x, extents.y, extents.width, extents.height


def top_bar_buttons():
    """The boxes of the shell's top-bar buttons that open a menu (the tray icons among them)."""
    shell = shell_accessible()
    found = set()
    for accessible in descendants_of(shell) if shell else ():
        if accessible.get_role() == Atspi.Role.MENU:
            place = box(accessible)
            if place and place[1] == 0:
                found.add(place)
    return found


def open_menu_entries():
    """The entries of the menus the shell shows now, by label: {label: box}."""
    shell = shell_accessible()
    entries = {}
    for accessible in descendants_of(shell) if shell else ():
        if accessible.get_role() not in (Atspi.Role.MENU_ITEM, Atspi.Role.CHECK_MENU_ITEM):
            continue
        if not accessible.get_state_set().contains(Atspi.StateType.SHOWING):
            continue
        place = box(accessible)
        # An entry holds its ornament (a check mark, or empty) and then its text.
        labels = [part.get_name() for part in descendants_of(accessible) if part.get_role() == Atspi.Role.LABEL]
        if place and len(labels) >= 2 and labels[1]:
            entries[labels[1]] = place
    return entries


def centre(place):
    x, y, w, h = place
    return x + w // 2, y + h // 2


def drawn(shell, point, before):
    """Waits until the shell's compositor has drawn something new at a point (the X window is
    mapped a moment before it shows on the screen), so that a screenshot shows it."""
    try:
        wait_until(lambda: shell.grab()(*point) != before(*point), 5, interval=0.1, what="the screen to show it")
    except TimeoutError:
        return False
    return True


def placed(window):
    """(x, y, width, height) of a window's own area on the screen. xdotool counts the offset of a
    window inside the frame of a reparenting window manager twice (the notice, which mutter frames,
    would be 38 px too low); xwininfo's absolute corner is right."""
    text = subprocess.run(["xwininfo", "-id", window], capture_output=True, text=True).stdout
    values = dict(line.strip().split(":", 1) for line in text.splitlines() if ":" in line)
    return tuple(int(values[key]) for key in ("Absolute upper-left X", "Absolute upper-left Y", "Width", "Height"))


def takes_focus(shell, window):
    """Whether the window gets the focus within a few seconds; if not, what the window manager
    says of it and of the window that has the focus instead."""
    try:
        wait_until(lambda: shell.active_window() == window, 5, what="the focus")
        return True, ""
    except TimeoutError:
        state = subprocess.run(["xprop", "-id", window, "_NET_WM_STATE", "_NET_WM_USER_TIME"], capture_output=True,
                               text=True).stdout.strip().replace("\n", "; ")
        return False, f" (focused: {shell.active_window()}; {window}: {state})"


def quits(check, hub, port, how):
    code = hub.process.wait(20)
    check.that(code == 0, f"{how} ends the hub with exit code 0 (got {code})")
    check.that(health(port) is None, f"{how} stops the companion")


def hub_with_setup_done(shell, executable, root, name):
    """A hub from empty folders whose setup is done, so that nothing shows by itself: (hub, port)."""
    port = free_port()
    environment = fresh_environment(os.path.join(root, f"{name}-{shell.name}"), port)
    environment.update(shell.clients())
    data_folder = os.path.join(environment["XDG_DATA_HOME"], "com.corvane.stable")
    os.makedirs(data_folder)
    open(os.path.join(data_folder, "setup-complete"), "w").close()
    hub = Hub(executable, environment)
    hub.start()
    return hub, port


def with_extension(check, shell, executable, root):
    """The AppIndicator extension's tray: icon, one click, the menu, its entries."""
    before = top_bar_buttons()
    hub, port = hub_with_setup_done(shell, executable, root, "hub-tray")
    typing = None
    try:
        icon = wait_until(lambda: next(iter(top_bar_buttons() - before), None), 20, what="the icon in the top bar")
        check.that(any(name.startswith("org.kde.StatusNotifierItem-") for name in registered_items()),
                   "the extension's watcher holds the hub's item")
        top = work_area()[1]
        check.that(icon[1] + icon[3] <= top, f"the icon sits in the top bar ({icon}, work area from y = {top})")
        wait_until(lambda: hub.page_ready("tray-menu"), 20, what="the popup's page")
        wait_until(lambda: health(port), 20, what="the companion's health answer")
        # The mark's white body on the dark bar: the shell draws the item's image, not an empty slot.
        at = shell.grab()
        bright = sum(1 for x in range(icon[0], icon[0] + icon[2]) for y in range(icon[1], icon[1] + icon[3])
                     if min(at(x, y)) > 200)
        check.that(bright >= 20, f"the top bar draws the icon ({bright} bright pixels in its button)")
        shell.screenshot("1-top-bar")

        # One real click on the icon shows the item's menu; it opens no window of the hub's.
        shell.click(*centre(icon))
        entries = wait_until(lambda: (lambda found: found if "Quit" in found else None)(open_menu_entries()), 10,
                             what="the menu")
        check.that(list(entries)[:3] == ["Open Corvane", "Companion is ready", "Stop companion"] and "Quit" in entries,
                   f"one click on the icon shows the hub's menu ({list(entries)})")
        shell.screenshot("2-menu")
        check.that(shell.visible_window(POPUP_TITLE) is None, "the click opens the menu only, not the popup as well")

        # Its first entry opens the popup beside the icon, below the top bar, with the focus.
        before = shell.grab()
        shell.click(*centre(entries["Open Corvane"]))
        popup = wait_until(lambda: shell.visible_window(POPUP_TITLE), 5, what="the popup from the menu")
        focused, why = takes_focus(shell, popup)
        x, y, w, h = shell.geometry(popup)
        check.that(drawn(shell, (x + w // 4, y + h // 2), before), "the popup shows on the screen")
        try:
            wait_until(lambda: "Quit" not in open_menu_entries(), 5, what="the menu to close")
        except TimeoutError:
            pass
        check.that("Quit" not in open_menu_entries(), "choosing the entry closes the menu")
        shell.screenshot("3-popup")
        check.that(y >= top, f"the popup opens below the top bar (at y = {y}, the top bar ends at {top})")
        near = x - 40 <= icon[0] + icon[2] and icon[0] <= x + w + 40
        check.that(near, f"the popup opens beside the icon (popup {x}..{x + w}, icon {icon[0]}..{icon[0] + icon[2]})")
        check.that(focused, "the popup has the focus" + why)

        shell.key("Escape")
        wait_until(lambda: shell.visible_window(POPUP_TITLE) is None, 5, what="Escape to close the popup")
        check.that(True, "Escape closes the popup")

        # The toast: bottom-right, and keys typed while it shows reach the window that had the focus.
        # An X window, on Wayland through Xwayland, whose title and focus the test reads.
        typing = subprocess.Popen([sys.executable, "-c", TYPING_PROGRAM],
                                  env=dict(os.environ, **shell.clients(), GDK_BACKEND="x11"))
        field = wait_until(lambda: shell.visible_window(TYPING_TITLE), 10, what="the typing window")
        shell.xdotool("windowactivate", "--sync", field)
        wait_until(lambda: shell.active_window() == field, 5, what="the typing window's focus")
        before = shell.grab()
        post_job(port, "https://media.example/clip")
        toast = wait_until(lambda: shell.visible_window(TOAST_TITLE), 5, what="the toast")
        tx, ty, tw, th = shell.geometry(toast)
        drawn(shell, (tx + tw // 2, ty + th // 2), before)
        expected = (shell.width - tw - 20, shell.height - th - 64)  # the core's margins; GNOME has no bottom panel
        check.that((tx, ty) == expected, f"the toast sits at the bottom-right {expected} (at {tx}, {ty})")
        shell.type("abc")
        typed = wait_until(lambda: shell.visible_window(TYPING_TITLE + ":abc"), 5, what="the typed keys") is not None
        shell.screenshot("4-toast")
        check.that(typed and shell.visible_window(TOAST_TITLE) is not None,
                   "keys typed while the toast shows reach the window that had the focus")
        check.that(shell.active_window() == field, "the toast leaves the focus where it was")

        # A second click on the icon while the popup is open shows the menu and hides the popup
        # (on X11 the popup loses the focus to the menu; on Wayland it is not told of the menu).
        # That menu's Quit then ends hub and companion.
        shell.click(*centre(icon))
        entries = wait_until(lambda: (lambda found: found if "Quit" in found else None)(open_menu_entries()), 10,
                             what="the menu again")
        shell.click(*centre(entries["Open Corvane"]))
        popup = wait_until(lambda: shell.visible_window(POPUP_TITLE), 5, what="the popup again")
        check.that(shell.geometry(popup)[:2] == (x, y), f"the popup opens at the same place again ({x}, {y})")
        shell.click(*centre(icon))
        entries = wait_until(lambda: (lambda found: found if "Quit" in found else None)(open_menu_entries()), 10,
                             what="the menu over the popup")
        try:
            wait_until(lambda: shell.visible_window(POPUP_TITLE) is None, 5, what="the popup to hide")
        except TimeoutError:
            pass
        shell.screenshot("5-second-click")
        check.that(shell.visible_window(POPUP_TITLE) is None,
                   "a second click on the icon shows the menu and hides the popup")
        shell.click(*centre(entries["Quit"]))
        quits(check, hub, port, "the menu's Quit")
    finally:
        terminate(typing, 5)
        terminate(hub.process, 15)
        output = hub.process.stdout.read().decode(errors="replace")
        if output.strip():
            print("--- hub output (with the extension) ---\n" + output, flush=True)


class Output:
    """What a process writes, read on a thread of its own while it runs."""

    def __init__(self, process):
        self._chunks = []
        self._lock = threading.Lock()
        self._thread = threading.Thread(target=self._read, args=(process.stdout,), daemon=True)
        self._thread.start()

    def _read(self, stream):
        for chunk in iter(lambda: stream.read1(4096), b""):
            with self._lock:
                self._chunks.append(chunk)

    def text(self):
        with self._lock:
            return b"".join(self._chunks).decode(errors="replace")

    def rest(self):
        self._thread.join(10)
        return self.text()


def overlap(a, b):
    """Whether two (x, y, width, height) rectangles share any pixel."""
    return a[0] < b[0] + b[2] and b[0] < a[0] + a[2] and a[1] < b[1] + b[3] and b[1] < a[1] + a[3]


def without_tray(check, shell, executable, root):
    """No tray at all, on a first run: the setup window first, the notice once it has gone, then the
    popup from a second launch at the work area's top-right."""
    port = free_port()
    environment = fresh_environment(os.path.join(root, f"hub-no-tray-{shell.name}"), port)
    environment.update(shell.clients())
    hub = Hub(executable, environment)
    hub.start()
    output = Output(hub.process)
    try:
        setup = wait_until(lambda: shell.visible_window(SETUP_TITLE), 20, what="the first run's setup window")
        wait_until(lambda: hub.page_ready("setup"), 20, what="the setup page")
        wait_until(lambda: "no notification area" in output.text(), 15, what="the hub to find no tray")
        # The notice would come at once now; it waits while the setup window is up.
        try:
            notice = wait_until(lambda: shell.visible_window(NOTICE_TITLE), 2, what="a notice over the setup window")
        except TimeoutError:
            notice = None
        covered = notice is not None and overlap(placed(notice), placed(setup))
        shell.screenshot("5-no-tray-setup")
        check.that(not covered, "the no-tray notice does not cover the first run's setup window"
                                + (f" (notice {placed(notice)}, setup {placed(setup)})" if covered else ""))
        before = shell.grab()
        # Closed as its close button does (its guide may be open over the button: the machine's own
        # browsers are found).
        hub.evaluate("setup", "await hub.invoke('finish_setup'); return true;")
        wait_until(lambda: shell.visible_window(SETUP_TITLE) is None, 5, what="the setup window to close")

        notice = wait_until(lambda: shell.visible_window(NOTICE_TITLE), 15, what="the no-tray notice")
        nx, ny, nw, nh = placed(notice)
        drawn(shell, (nx + nw // 2, ny + nh // 2), before)
        shell.screenshot("5-no-tray-notice")
        shown = shell.xdotool("search", "--onlyvisible", "--name", "^" + NOTICE_TITLE + "$") or ""
        check.that(len(shown.splitlines()) == 1 and shell.visible_window(SETUP_TITLE) is None,
                   "the notice shows once the setup window has closed, once")
        shell.click(nx + nw // 2, ny + nh - 16)  # its Close button, across the bottom
        wait_until(lambda: shell.visible_window(NOTICE_TITLE) is None, 5, what="the notice to close")
        wait_until(lambda: hub.page_ready("tray-menu"), 20, what="the popup's page")
        wait_until(lambda: health(port), 20, what="the companion's health answer")

        second = subprocess.run([hub.executable], env=hub.environment, capture_output=True, timeout=20)
        check.that(second.returncode == 0, f"a second launch exits 0 (got {second.returncode})")
        popup = wait_until(lambda: shell.visible_window(POPUP_TITLE), 5, what="the popup from a second launch")
        focused, why = takes_focus(shell, popup)
        area_x, area_y, area_w, _ = work_area()
        x, y, w, _ = shell.geometry(popup)
        shell.screenshot("6-no-tray-popup")
        expected = (area_x + area_w - w - 12, area_y + 12)
        check.that((x, y) == expected, f"the popup opens at the work area's top-right {expected} (at {x}, {y})")
        check.that(focused, "the popup from a second launch has the focus" + why)
        # Quit with a real click inside the popup.
        button = hub.evaluate("tray-menu", "const r = document.querySelector('#quitApp').getBoundingClientRect();"
                                           " return [r.left + r.width / 2, r.top + r.height / 2];")
        shell.click(int(x + button[0]), int(y + button[1]))
        quits(check, hub, port, "Quit in the popup")
    finally:
        terminate(hub.process, 15)
        text = output.rest()
        if text.strip():
            print("--- hub output (no tray) ---\n" + text, flush=True)


def main():
    options = run_options()
    missing = [part for part, there in (("gnome-shell", shutil.which("gnome-shell")),
                                        (EXTENSION, os.path.isdir(EXTENSION_FOLDER))) if not there]
    if missing:
        print(f"skipped: {', '.join(missing)} not installed", flush=True)
        return 77
    check = Check()
    root = tempfile.mkdtemp(prefix="hub-gnome-")
    try:
        with SystemBus(root) as system_bus:
            environment = shell_environment(os.path.join(root, "shell"), system_bus)
            # The shell's parts are read through its accessibility tree, which it builds only then.
            gsettings(environment, "org.gnome.desktop.interface", "toolkit-accessibility", "true")
            log = os.path.join(root, "gnome-shell.log")
            try:
                for kind, extension, round_ in ((GnomeShell, True, with_extension), (GnomeShell, False, without_tray),
                                                (WaylandShell, True, with_extension)):
                    with kind(options.screenshots, environment, extension, log) as shell:
                        round_(check, shell, options.hub, root)
            except TimeoutError:
                with open(log, errors="replace") as output:
                    print("--- gnome-shell output ---\n" + output.read()[-6000:], flush=True)
                raise
    finally:
        shutil.rmtree(root, ignore_errors=True)
    return check.summary()


if __name__ == "__main__":
    sys.exit(main())
