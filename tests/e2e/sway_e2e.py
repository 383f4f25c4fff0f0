"""The hub on sway (Wayland, wlroots), through Xwayland, with waybar's tray as the item's host.

sway refuses to run as root, so it runs headless as an unprivileged user (nobody) with a HOME
and runtime folder of its own, on a session bus of the test's own whose policy lets every
local user in (waybar as that user, the hub as root). The pointer is sway's own (`swaymsg seat
- cursor`), keys go through wayvnc's virtual keyboard. Exits 77 without root or without sway,
waybar, Xwayland, grim or wayvnc. Screenshots go to the folder given with
--screenshots."""

import argparse
import json
import os
import pwd
import shutil
import signal
import socket
import struct
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from desktop import Check, fresh_environment, free_port, ppm_pixels, terminate, wait_until  # noqa: E402

SKIP = 77
WIDTH, HEIGHT = 1280, 800
BAR_HEIGHT = 30
USER = "nobody"
WAYLAND_TARGET = "Wayland window"
X11_TARGET = "X11 window"
TOOLS = ("sway", "swaymsg", "waybar", "Xwayland", "grim", "wayvnc", "xhost", "xdotool", "setpriv", "dbus-daemon",
         "dbus-monitor")

# Every local user may connect: sway's user for waybar, root for the hub and the test.
BUS_CONFIG = """<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>unix:dir={folder}</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow user="*"/>
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
"""

# wayvnc is there for its virtual pointer and keyboard: the headless seat has neither, sway's
# cursor commands reach clients only through a seat that has a pointer, and a keyboard that
# stays (unlike wtype's, made anew for each call, on which sway hands the keyboard back to the
# focused window) lets keys reach the unmanaged window that has it.
SWAY_CONFIG = """xwayland force
focus_follows_mouse no
output HEADLESS-1 resolution {width}x{height} position 0 0
bar {{
  swaybar_command waybar
}}
exec wayvnc --unix-socket {vnc}
"""

WAYBAR_CONFIG = {"position": "top", "height": BAR_HEIGHT, "modules-right": ["tray"],
                 "tray": {"icon-size": 22, "spacing": 4}}

# An ordinary window with a text field that writes what it holds to a file on each change, as a
# native Wayland client or through Xwayland (GDK_BACKEND): the windows that have the focus
# before the hub's windows show.
TARGET_PROGRAM = """
import sys
import gi
gi.require_version("Gtk", "3.0")
from gi.repository import Gtk
window = Gtk.Window(title=sys.argv[2])
entry = Gtk.Entry()
def changed(field):
    with open(sys.argv[1], "w") as out:
        out.write(field.get_text())
entry.connect("changed", changed)
window.add(entry)
window.connect("destroy", Gtk.main_quit)
window.show_all()
Gtk.main()
"""


def skip_reason():
    if os.geteuid() != 0:
        return "not root (sway runs as another user, which needs root to start)"
    missing = [tool for tool in TOOLS if shutil.which(tool) is None]
    if missing:
        return "missing " + ", ".join(missing)
    try:
        pwd.getpwnam(USER)
    except KeyError:
        return f"no user {USER}"
    return None


class Sway:
    """sway headless with waybar, as USER, on the given session bus."""

    def __init__(self, root, bus_address):
        self.root = root
        entry = pwd.getpwnam(USER)
        self.uid, self.gid = entry.pw_uid, entry.pw_gid
        self.home = os.path.join(root, "sway-home")
        self.runtime = os.path.join(root, "sway-run")
        self.bus_address = bus_address
        self.process = None
        self.log = os.path.join(root, "sway.log")
        self.display = None

    def _own(self, path, mode=0o755):
        os.makedirs(path, mode=mode, exist_ok=True)
        os.chmod(path, mode)
        os.chown(path, self.uid, self.gid)

    def _write(self, path, text):
        self._own(os.path.dirname(path))
        with open(path, "w") as out:
            out.write(text)
        os.chown(path, self.uid, self.gid)

    def __enter__(self):
        os.chmod(self.root, 0o755)
        # Xwayland, started as USER, puts its socket there; on a fresh machine no X server has
        # made the folder yet.
        if not os.path.isdir("/tmp/.X11-unix"):
            os.makedirs("/tmp/.X11-unix")
            os.chmod("/tmp/.X11-unix", 0o1777)
        self._own(self.home, 0o700)
        self._own(self.runtime, 0o700)
        self._own(os.path.join(self.home, ".config"))
        self._write(os.path.join(self.home, ".config", "sway", "config"), SWAY_CONFIG.format(
            width=WIDTH, height=HEIGHT, vnc=os.path.join(self.runtime, "vnc")))
        self._write(os.path.join(self.home, ".config", "waybar", "config"), json.dumps(WAYBAR_CONFIG))
        environment = {"PATH": os.environ.get("PATH", "/usr/bin:/bin"), "HOME": self.home, "USER": USER,
                       "XDG_RUNTIME_DIR": self.runtime, "DBUS_SESSION_BUS_ADDRESS": self.bus_address,
                       "WLR_BACKENDS": "headless", "WLR_LIBINPUT_NO_DEVICES": "1", "WLR_RENDERER": "pixman",
                       "NO_AT_BRIDGE": "1"}
        with open(self.log, "w") as log:
            self.process = subprocess.Popen(
                ["setpriv", f"--reuid={self.uid}", f"--regid={self.gid}", "--clear-groups", "sway"],
                env=environment, stdout=log, stderr=subprocess.STDOUT, start_new_session=True)
        os.environ["SWAYSOCK"] = wait_until(self._ipc_socket, 15, what="sway's IPC socket")
        os.environ["WAYLAND_DISPLAY"] = os.path.join(self.runtime, "wayland-1")
        # Commands sway runs get its Xwayland's display once that is up; root's clients are let in.
        marker = os.path.join(self.home, "display")

        def xwayland_open():
            if not os.path.exists(marker):
                self.msg("exec", f"[ -n \"$DISPLAY\" ] && xhost +SI:localuser:root && echo $DISPLAY > {marker}")
                time.sleep(0.2)
            return os.path.exists(marker) and open(marker).read().strip()
        self.display = wait_until(xwayland_open, 15, interval=0.1, what="Xwayland")
        return self

    def _ipc_socket(self):
        if self.process.poll() is not None:
            raise RuntimeError("sway ended at start: " + open(self.log).read()[-2000:])
        found = [name for name in os.listdir(self.runtime) if name.startswith("sway-ipc.")]
        return os.path.join(self.runtime, found[0]) if found else None

    def __exit__(self, *exc):
        if self.process and self.process.poll() is None:
            self.msg("exit")
            try:
                self.process.wait(10)
            except subprocess.TimeoutExpired:
                pass
        # waybar and Xwayland are in sway's own process group.
        try:
            os.killpg(self.process.pid, signal.SIGKILL)
        except ProcessLookupError:
            pass

    @staticmethod
    def msg(*arguments, kind=None):
        command = ["swaymsg", *(["-t", kind] if kind else []), "--", *arguments]
        answer = subprocess.run(command, capture_output=True, text=True, timeout=10)
        return json.loads(answer.stdout) if answer.stdout.strip() else None

    def focused(self):
        """The name of the window sway has focused, or None."""
        def walk(node):
            if node.get("focused"):
                return node
            for child in node.get("nodes", []) + node.get("floating_nodes", []):
                found = walk(child)
                if found:
                    return found
            return None
        node = walk(self.msg(kind="get_tree"))
        return node.get("name") if node and node.get("type") in ("con", "floating_con") else None

    def click_icon(self, icon):
        """A click on the tray icon, each a few pixels beside the last: sway's cursor commands
        carry no time, so waybar's toolkit takes two presses at one spot as a double click and
        waybar then activates the item twice, which opens and at once hides the popup."""
        self.icon_clicks = getattr(self, "icon_clicks", 0) + 1
        self.click(icon[0] + 8 * (self.icon_clicks % 3 - 1), icon[1])

    def click(self, x, y):
        """A real click of the first button, through sway's own seat."""
        self.msg("seat", "-", "cursor", "set", str(x), str(y))
        self.msg("seat", "-", "cursor", "press", "button1")
        self.msg("seat", "-", "cursor", "release", "button1")

    def keyboard(self):
        return Keyboard(os.path.join(self.runtime, "vnc"))

    def grab(self):
        """The whole output as it shows now: a function from a point to (r, g, b)."""
        return ppm_pixels(subprocess.run(["grim", "-t", "ppm", "-"], capture_output=True, check=True, timeout=10,
                                         env={**os.environ, "XDG_RUNTIME_DIR": self.runtime}).stdout)

    def screenshot(self, folder, name):
        subprocess.run(["grim", os.path.join(folder, name + ".png")], check=True, timeout=10,
                       env={**os.environ, "XDG_RUNTIME_DIR": self.runtime})


class Keyboard:
    """Keys through wayvnc's virtual keyboard: an RFB client on its socket (no security), sending
    only key events."""
    KEYSYMS = {"Tab": 0xff09, "Return": 0xff0d, "Escape": 0xff1b}

    def __init__(self, path):
        self.connection = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
        wait_until(lambda: self._connect(path), 10, what="wayvnc's socket")
        self.connection.settimeout(10)
        self._read(12)  # the server's version
        self.connection.sendall(b"RFB 003.008\n")
        kinds = self._read(self._read(1)[0])
        if 1 not in kinds:
            raise RuntimeError(f"wayvnc asks for security {list(kinds)}")
        self.connection.sendall(b"\x01")
        if struct.unpack(">I", self._read(4))[0] != 0:
            raise RuntimeError("wayvnc refused the connection")
        self.connection.sendall(b"\x01")  # shared
        self._read(20)  # size and pixel format
        self._read(struct.unpack(">I", self._read(4))[0])  # the desktop's name

    def _connect(self, path):
        try:
            self.connection.connect(path)
            return True
        except OSError:
            return False

    def _read(self, count):
        data = b""
        while len(data) < count:
            chunk = self.connection.recv(count - len(data))
            if not chunk:
                raise RuntimeError("wayvnc closed the connection")
            data += chunk
        return data

    def press(self, key):
        """One named key (KEYSYMS) or each character of a text."""
        for keysym in [self.KEYSYMS[key]] if key in self.KEYSYMS else [ord(c) for c in key]:
            for down in (1, 0):
                self.connection.sendall(struct.pack(">BBHI", 4, down, 0, keysym))

    def close(self):
        self.connection.close()


def x11(*arguments):
    answer = subprocess.run(["xdotool", *arguments], capture_output=True, text=True)
    return answer.stdout.strip() if answer.returncode == 0 else None


def visible_window(title):
    found = x11("search", "--onlyvisible", "--name", f"^{title}$")
    return found.splitlines()[0] if found else None


def geometry(window):
    values = dict(line.split("=", 1) for line in (x11("getwindowgeometry", "--shell", window) or "").splitlines()
                  if "=" in line)
    return tuple(int(values[key]) for key in ("X", "Y", "WIDTH", "HEIGHT"))


def tray_icon_centre(before, after):
    """The centre of what changed in the bar between two grabs: the one icon in its tray."""
    changed = [(x, y) for y in range(BAR_HEIGHT) for x in range(WIDTH // 2, WIDTH)
               if sum(abs(a - b) for a, b in zip(before(x, y), after(x, y))) > 60]
    if len(changed) < 20:
        return None
    xs, ys = [x for x, _ in changed], [y for _, y in changed]
    return (min(xs) + max(xs)) // 2, (min(ys) + max(ys)) // 2


def activation_point(log):
    """The point of the first Activate call dbus-monitor wrote, or None."""
    with open(log) as lines:
        text = lines.read()
    if "member=Activate" not in text:
        return None
    numbers = [line.split()[1] for line in text.split("member=Activate", 1)[1].splitlines()
               if line.strip().startswith("int32")]
    return (int(numbers[0]), int(numbers[1])) if len(numbers) >= 2 else None


def popup_place(click, size):
    """Where the core puts the popup for a click on the monitor (see core/placement.cpp)."""
    gap, overhang, reserve = 12, 20, 64
    width, height = size
    left = max(gap, min(click[0] - width + overhang, WIDTH - width - gap))
    top = max(gap, min(click[1] - height - gap, HEIGHT - height - reserve))
    return left, top


def run(check, sway, options, root):
    # Imported only once the test's own bus is in the environment.
    from hub_e2e import POPUP_TITLE, TOAST_TITLE, Hub, health, post_job

    # The bar as waybar first draws it (sway's own background is black), before the item comes.
    before = wait_until(lambda: (lambda at: at if at(WIDTH // 2, BAR_HEIGHT // 2) != (0, 0, 0) else None)(
        sway.grab()), 10, what="waybar's bar")

    # Side by side: the X11 window at the left, the native one at the right, which has the focus.
    typed = {title: os.path.join(root, f"typed-{backend}.txt")
             for title, backend in ((X11_TARGET, "x11"), (WAYLAND_TARGET, "wayland"))}
    targets = []
    for title, backend in ((X11_TARGET, "x11"), (WAYLAND_TARGET, "wayland")):
        targets.append(subprocess.Popen([sys.executable, "-c", TARGET_PROGRAM, typed[title], title],
                                        env={**os.environ, "GDK_BACKEND": backend, "NO_AT_BRIDGE": "1",
                                             "XDG_RUNTIME_DIR": sway.runtime}))
        wait_until(lambda: sway.focused() == title, 10, what=f"the {title}'s focus")

    def text_in(title):
        return open(typed[title]).read() if os.path.exists(typed[title]) else ""
    keyboard = sway.keyboard()
    port = free_port()
    environment = fresh_environment(os.path.join(root, "hub"), port)
    environment.pop("WAYLAND_DISPLAY", None)
    environment["NO_AT_BRIDGE"] = "1"
    data_folder = os.path.join(environment["XDG_DATA_HOME"], "com.corvane.stable")
    os.makedirs(data_folder)
    open(os.path.join(data_folder, "setup-complete"), "w").close()  # nothing shows by itself
    hub = Hub(options.hub, environment)
    try:
        hub.start()
        wait_until(lambda: health(port), 20, what="the companion")
        wait_until(lambda: hub.page_ready("tray-menu"), 20, what="the popup's page")
        icon = wait_until(lambda: tray_icon_centre(before, sway.grab()), 10, what="the icon in waybar's tray")
        sway.screenshot(options.screenshots, "01-tray")

        # A real click on the icon: waybar activates the item, and the popup opens beside it.
        monitor_log = os.path.join(root, "activations.txt")
        with open(monitor_log, "w") as out:
            monitor = subprocess.Popen(["dbus-monitor", "type='method_call',interface='org.kde.StatusNotifierItem',"
                                        "member='Activate'"], stdout=out, stderr=subprocess.DEVNULL)
        # dbus-monitor writes the bus's NameLost for its own name once it has become a monitor with
        # its match in place: a click before that would go unseen.
        wait_until(lambda: "member=NameLost" in open(monitor_log).read(), 5, what="dbus-monitor in place")
        sway.click_icon(icon)
        popup = wait_until(lambda: visible_window(POPUP_TITLE), 5, what="the popup")
        point = wait_until(lambda: activation_point(monitor_log), 5, what="waybar's Activate call")
        terminate(monitor, 5)
        # Waybar before 0.9.22 (Debian 12 has 0.9.17) gives the point inside the icon, not on
        # the screen: such a point (within one tray slot of the origin) stands for the work
        # area's corner on the panels' side, here (no work area through Xwayland) the top-right.
        # A point on the screen is kept.
        print(f"waybar activated the item at {point} for a click at {icon} on the screen", flush=True)
        x, y, w, h = geometry(popup)
        inside_icon = 0 <= point[0] < 48 and 0 <= point[1] < 48
        stands_for = (WIDTH - 1, 0) if inside_icon else point
        place = popup_place(stands_for, (w, h))
        # Xwayland is told of no bar: the popup keeps one tray slot (48 px) clear of the top, so
        # that it does not take the bar's clicks.
        expected = (place[0], max(place[1], 48))
        centred = ((WIDTH - w) // 2, BAR_HEIGHT + (HEIGHT - BAR_HEIGHT - h) // 2)  # sway's place, below the bar
        check.that((x, y) == expected and (x, y) != centred,
                   f"the popup opens at {expected}, the place for {stands_for} (waybar's point {point}): "
                   f"at ({x}, {y}) (sway would centre it at {centred})")
        check.that(x + w > WIDTH // 2 and y >= BAR_HEIGHT,
                   f"the popup opens on the tray's side of the screen below the bar, not at its left (at {x}, {y})")
        inside = (x + w // 2, y + h // 2)
        wait_until(lambda: sway.grab()(*inside) != before(*inside), 5, what="the popup drawn")
        sway.screenshot(options.screenshots, "02-popup")
        # A second click on the icon hides it.
        sway.click_icon(icon)
        try:
            wait_until(lambda: visible_window(POPUP_TITLE) is None, 5, what="a second click to hide the popup")
        except TimeoutError:
            pass
        check.that(visible_window(POPUP_TITLE) is None, "a second click on the icon hides the popup")
        sway.click_icon(icon)
        popup = wait_until(lambda: visible_window(POPUP_TITLE), 5, what="the popup once more")
        # Its page has the keyboard, taken from the native window that had it: Tab moves the
        # page's focus, Escape closes the popup.
        hub.evaluate("tray-menu", "document.activeElement && document.activeElement.blur(); return true;")
        keyboard.press("Tab")
        focused = wait_until(lambda: hub.evaluate("tray-menu", "return document.activeElement &&"
                                                  " document.activeElement !== document.body ?"
                                                  " document.activeElement.id || document.activeElement.tagName"
                                                  " : null;"), 5, what="Tab in the popup")
        check.that(bool(focused), f"Tab reaches the popup's page (focus on {focused})")
        keyboard.press("Escape")
        try:
            wait_until(lambda: visible_window(POPUP_TITLE) is None, 5, what="Escape to close the popup")
        except TimeoutError:
            pass
        check.that(visible_window(POPUP_TITLE) is None, "Escape closes the popup")
        check.that(not text_in(WAYLAND_TARGET), f"the popup's keys stay out of the native window "
                                                f"({text_in(WAYLAND_TARGET)!r})")
        wait_until(lambda: sway.focused() == WAYLAND_TARGET, 5, what="the focus back on the native window")

        # A click outside the open popup, in an X11 window, closes it. (A click in a native
        # window never reaches Xwayland.)
        sway.click_icon(icon)
        popup = wait_until(lambda: visible_window(POPUP_TITLE), 5, what="the popup again")
        sway.click(WIDTH // 4, HEIGHT // 2)  # the X11 window
        try:
            wait_until(lambda: visible_window(POPUP_TITLE) is None, 5, what="a click outside to close the popup")
        except TimeoutError:
            pass
        check.that(visible_window(POPUP_TITLE) is None, "a click outside the popup closes it")
        wait_until(lambda: sway.focused() == X11_TARGET, 5, what="the focus on the X11 window clicked")

        # A download start: the toast at the bottom-right, the focus and the typing left alone.
        post_job(port, "https://media.example/clip")
        toast = wait_until(lambda: visible_window(TOAST_TITLE), 5, what="the toast")
        keyboard.press("typed")
        tx, ty, tw, th = geometry(toast)
        expected = (WIDTH - tw - 20, HEIGHT - th - 64)
        check.that((tx, ty) == expected, f"the toast sits at the bottom-right {expected} (at {tx}, {ty})")
        check.that(sway.focused() == X11_TARGET, f"the toast leaves sway's focus on the X11 window "
                                                  f"(focused: {sway.focused()})")
        try:
            wait_until(lambda: text_in(X11_TARGET) == "typed", 5, what="the typed text")
        except TimeoutError:
            pass
        check.that(text_in(X11_TARGET) == "typed",
                   f"keys typed while the toast shows reach the focused window ({text_in(X11_TARGET)!r})")
        time.sleep(0.5)  # the toast's entrance and the typed text drawn, for the screenshot only
        sway.screenshot(options.screenshots, "03-toast")

        # Quit from the popup, with the keyboard: hub and companion end.
        sway.click_icon(icon)
        wait_until(lambda: visible_window(POPUP_TITLE), 5, what="the popup for Quit")
        hub.evaluate("tray-menu", "document.getElementById('quitApp').focus(); return true;")
        keyboard.press("Return")
        code = hub.process.wait(20)
        check.that(code == 0, f"Enter on Quit ends the hub (exit code {code})")
        check.that(health(port) is None, "Quit stopped the companion")
    finally:
        terminate(hub.process, 15)
        output = hub.process.stdout.read().decode(errors="replace") if hub.process and hub.process.stdout else ""
        if output.strip():
            print("--- hub output ---\n" + output, flush=True)
        keyboard.close()
        for target in targets:
            terminate(target, 5)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--hub", required=True)
    parser.add_argument("--screenshots", required=True)
    options = parser.parse_args()
    reason = skip_reason()
    if reason:
        print(f"skipped: {reason}", flush=True)
        return SKIP
    shutil.rmtree(options.screenshots, ignore_errors=True)
    os.makedirs(options.screenshots)
    root = tempfile.mkdtemp(prefix="hub-sway-")
    check = Check()
    bus = None
    try:
        bus_folder = os.path.join(root, "bus")
        os.makedirs(bus_folder, mode=0o755)
        config = os.path.join(root, "bus.conf")
        with open(config, "w") as out:
            out.write(BUS_CONFIG.format(folder=bus_folder))
        bus = subprocess.Popen(["dbus-daemon", f"--config-file={config}", "--nofork", "--print-address"],
                               stdout=subprocess.PIPE, text=True)
        os.environ["DBUS_SESSION_BUS_ADDRESS"] = bus.stdout.readline().strip()
        for name in os.listdir(bus_folder):
            os.chmod(os.path.join(bus_folder, name), 0o777)
        with Sway(root, os.environ["DBUS_SESSION_BUS_ADDRESS"]) as sway:
            os.environ["DISPLAY"] = sway.display
            run(check, sway, options, root)
    finally:
        terminate(bus, 5)
        shutil.rmtree(root, ignore_errors=True)
    return check.summary()


if __name__ == "__main__":
    sys.exit(main())
