"""The hub's windows on a desktop without a compositor (openbox alone, as light desktops run it).

Run under dbus-run-session. Behind the hub lies a desktop window of one known colour; around
each window's rounded panel the screen must show that colour, not the page's base colour, and
clicks inside the panel must still reach the page, while clicks just outside it reach the
desktop. Screenshots go to the folder given with --screenshots."""

import os
import shutil
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from desktop import Check, Desktop, free_port, fresh_environment, run_options, terminate, wait_until  # noqa: E402
from hub_e2e import POPUP_TITLE, SETUP_TITLE, TOAST_TITLE, Hub, end_run, health, post_job  # noqa: E402
from sni_watcher import Watcher, call_item  # noqa: E402

BACKDROP = (255, 0, 255)
BACKDROP_TITLE = "backdrop"

# A desktop window (kept below every other by the window manager) painted in BACKDROP.
BACKDROP_PROGRAM = f"""
import gi
gi.require_version("Gdk", "3.0")
gi.require_version("Gtk", "3.0")
from gi.repository import Gdk, Gtk
window = Gtk.Window(title={BACKDROP_TITLE!r})
window.set_type_hint(Gdk.WindowTypeHint.DESKTOP)
window.set_decorated(False)
window.move(0, 0)
window.set_default_size({Desktop.WIDTH}, {Desktop.HEIGHT})
window.override_background_color(Gtk.StateFlags.NORMAL, Gdk.RGBA({BACKDROP[0] / 255}, {BACKDROP[1] / 255}, {BACKDROP[2] / 255}, 1))
window.connect("destroy", Gtk.main_quit)
window.show_all()
Gtk.main()
"""

COMPOSITED_PROGRAM = """
import gi
gi.require_version("Gdk", "3.0")
from gi.repository import Gdk
Gdk.init([])
print(Gdk.Screen.get_default().is_composited())
"""


def composited():
    """Whether a compositor manages the screen now, as the toolkit sees it."""
    answer = subprocess.run([sys.executable, "-c", COMPOSITED_PROGRAM], capture_output=True, text=True)
    return answer.stdout.strip() == "True"


def panel_box(hub, label):
    """The panel's layout box and corner radius, as the page itself reports them."""
    return hub.evaluate(label, "const p = document.querySelector('[data-panel]');"
                               " return [p.offsetLeft, p.offsetTop, p.offsetWidth, p.offsetHeight,"
                               " parseFloat(getComputedStyle(p).borderTopLeftRadius)];")


def probes(geometry, panel):
    """Root points by name and whether each must show the desktop: the margin, the cut corner
    just outside the arc, and points just inside the panel's edges and in its middle."""
    x, y, w, h = geometry
    px, py, pw, ph, radius = panel
    left, top, right, bottom = x + px, y + py, x + px + pw, y + py + ph
    # Where the corner's diagonal leaves the arc: the point a quarter of the radius outside it.
    cut = int(radius * (1 - 0.7071) / 2)
    return {
        "the margin above the panel": ((x + w // 2, y + 2), True),
        "the margin left of the panel": ((x + 2, y + h // 2), True),
        "the top-left corner outside the arc": ((left + cut, top + cut), True),
        "the bottom-right corner outside the arc": ((right - 1 - cut, bottom - 1 - cut), True),
        "just inside the panel's left edge": ((left + 1, y + h // 2), False),
        "just inside the panel's top edge": ((x + w // 2, top + 1), False),
        "the panel's middle": ((x + w // 2, y + h // 2), False),
    }


def check_window(check, desktop, hub, window, label, name):
    geometry = desktop.geometry(window)
    points = probes(geometry, panel_box(hub, label))

    def shaped():
        at = desktop.grab()
        return all((at(*point) == BACKDROP) == outside for point, outside in points.values())

    try:
        wait_until(shaped, 5, interval=0.1, what=f"the {name}'s shape")
    except TimeoutError:
        pass
    at = desktop.grab()
    desktop.screenshot("uncomposited-" + label)
    for where, (point, outside) in points.items():
        colour = at(*point)
        if outside:
            check.that(colour == BACKDROP, f"the {name} shows the desktop at {where} {point} (got {colour})")
        else:
            check.that(colour != BACKDROP, f"the {name} draws its panel at {where} {point} (got {colour})")
    return points


def window_under(desktop, point):
    """The top-level window under a root point, as the pointer finds it."""
    desktop.xdotool("mousemove", "--sync", str(point[0]), str(point[1]))
    text = desktop.xdotool("getmouselocation", "--shell") or ""
    values = dict(line.split("=", 1) for line in text.splitlines() if "=" in line)
    return values.get("WINDOW")


def hub_run(desktop, executable, prefix):
    """A hub from empty folders on the desktop, with a tray watcher: (hub, watcher, port)."""
    port = free_port()
    environment = fresh_environment(tempfile.mkdtemp(prefix=prefix), port)
    environment["DISPLAY"] = desktop.display
    watcher = Watcher().start()
    hub = Hub(executable, environment)
    hub.start()
    return hub, watcher, port


def without_compositor(check, desktop, executable):
    """Started without a compositor: every window shaped to its panel, clicks inside it taken."""
    hub, watcher, port = hub_run(desktop, executable, "hub-uncomposited-")
    try:
        name, path, _ = watcher.wait_for_item(15)
        setup = wait_until(lambda: desktop.visible_window(SETUP_TITLE), 15, what="the setup window")
        wait_until(lambda: hub.page_ready("setup"), 15, what="the setup page")
        check_window(check, desktop, hub, setup, "setup", "setup window")

        wait_until(lambda: health(port), 20, what="the companion")
        post_job(port, "https://media.example/clip")
        toast = wait_until(lambda: desktop.visible_window(TOAST_TITLE), 5, what="the toast")
        check_window(check, desktop, hub, toast, "toast", "toast")
        wait_until(lambda: desktop.visible_window(TOAST_TITLE) is None, 10, what="the toast to hide")

        call_item(name, path, "Activate", 1200, 790)
        popup = wait_until(lambda: desktop.visible_window(POPUP_TITLE), 5, what="the tray popup")
        wait_until(lambda: hub.page_ready("tray-menu"), 10, what="the tray page")
        points = check_window(check, desktop, hub, popup, "tray-menu", "tray popup")
        # The pointer finds the desktop outside the outline and the popup inside it. The window
        # manager's frames answer the query, so the desktop is the one under a point that no
        # other window covers.
        backdrop_window = window_under(desktop, (5, 5))
        corner = points["the top-left corner outside the arc"][0]
        middle = points["the panel's middle"][0]
        check.that(window_under(desktop, corner) == backdrop_window,
                   "the pointer reaches the desktop through the popup's cut corner")
        check.that(window_under(desktop, middle) != backdrop_window, "the pointer finds the popup inside its panel")
        # A real click inside the panel: Quit.
        desktop.click(*hub.element_centre(desktop, popup, "tray-menu", "#quitApp"))
        code = hub.process.wait(20)
        check.that(code == 0, f"a click on Quit inside the panel ends the hub (exit code {code})")
    finally:
        end_run(hub.process, watcher)
        shutil.rmtree(os.path.dirname(hub.environment["HOME"]), ignore_errors=True)


def compositor_leaves(check, desktop, executable):
    """Started under a compositor, which then stops: the transparent windows take their shapes."""
    compositor = subprocess.Popen(["xcompmgr"], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    wait_until(lambda: composited() or compositor.poll() is not None, 10, what="the compositor")
    check.that(compositor.poll() is None, "the compositor runs")
    hub, watcher, _ = hub_run(desktop, executable, "hub-compositor-")
    try:
        setup = wait_until(lambda: desktop.visible_window(SETUP_TITLE), 15, what="the setup window")
        wait_until(lambda: hub.page_ready("setup"), 15, what="the setup page")
        points = probes(desktop.geometry(setup), panel_box(hub, "setup"))
        margin = points["the margin above the panel"][0]
        wait_until(lambda: desktop.grab()(*margin) == BACKDROP, 5, interval=0.1, what="the composited margin")
        check.that(True, "under a compositor the setup window's margin shows the desktop")
        terminate(compositor, 5)
        check_window(check, desktop, hub, setup, "setup", "setup window once the compositor stopped")
    finally:
        terminate(compositor, 5)
        end_run(hub.process, watcher)
        shutil.rmtree(os.path.dirname(hub.environment["HOME"]), ignore_errors=True)


def main():
    options = run_options()
    check = Check()
    with Desktop(options.screenshots) as desktop:
        backdrop = subprocess.Popen([sys.executable, "-c", BACKDROP_PROGRAM])
        try:
            wait_until(lambda: desktop.visible_window(BACKDROP_TITLE), 10, what="the backdrop")
            without_compositor(check, desktop, options.hub)
            compositor_leaves(check, desktop, options.hub)
        finally:
            terminate(backdrop, 5)
    return check.summary()


if __name__ == "__main__":
    sys.exit(main())
