"""End-to-end test of brenvik-hub on a private X desktop and D-Bus session.

Run under dbus-run-session: it starts Xvfb, openbox and a test StatusNotifierWatcher itself,
starts the hub from an empty data folder, and drives the real pages with real pointer clicks
(xdotool) while reading them through the test build's page automation. Screenshots of every
window go to the folder given with --screenshots."""

import json
import math
import os
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import time
import urllib.error
import urllib.request

import gi

gi.require_version("Gio", "2.0")
from gi.repository import Gio, GLib  # noqa: E402

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from desktop import Check, Desktop, free_port, fresh_environment, run_options, terminate, wait_until  # noqa: E402
from sni_watcher import Watcher, call_item, item_property, menu_about_to_show, menu_entries, menu_event  # noqa: E402
from notification_service import NotificationService  # noqa: E402
from xsettings import XSettings  # noqa: E402
import reading  # noqa: E402

SETUP_TITLE = "Corvane \u2014 Browser setup"
POPUP_TITLE = "Corvane"
TOAST_TITLE = "Download started"
NOTICE_TITLE = "Corvane Stable"

# What a screen reader must read, by case: the window (page label and title) and how the case is
# reached from the state before it (a function body run in that page, or nothing). The texts come
# from the page itself: every text it shows must be in the window's AT-SPI tree, in order, and no
# text drawn only for decoration.
READING_CASES = {
    "setup on first start, no browser": ("setup", SETUP_TITLE, None),
    "tray popup, running": ("tray-menu", POPUP_TITLE, None),
    "toast": ("toast", TOAST_TITLE, None),
    "tray popup, stopped": ("tray-menu", POPUP_TITLE, None),
    "setup guide, step 1": ("setup", SETUP_TITLE, None),
    "setup guide, step 2": ("setup", SETUP_TITLE, "document.getElementById('guideNext').click();"),
    "setup guide, step 3": ("setup", SETUP_TITLE, "document.getElementById('guideNext').click();"),
    "setup with browsers": ("setup", SETUP_TITLE, "document.getElementById('guideNext').click();"),
    "setup with a manual browser's steps open": (
        "setup", SETUP_TITLE, "document.querySelector('.browser.is-manual .browser-head').click();"),
}

# The windows' designed sizes, which grow with the desktop's text size.
DESIGNED = {"tray-menu": (292, 260), "toast": (340, 84), "setup": (500, 716)}

# What of a page lies outside its window, measured by the page's own boxes once its animations
# have ended: the document beyond the viewport, the panel beyond the viewport, and any element
# beyond the panel (inside a scrolling area only across, as that area scrolls down).
PAGE_OUTSIDE = r"""
await Promise.all(document.getAnimations()
    .filter(a => a.effect && a.effect.getComputedTiming().endTime !== Infinity).map(a => a.finished));
const width = innerWidth, height = innerHeight, slack = 0.5;
const outside = [];
const root = document.documentElement;
// The viewport is whole CSS pixels; a window of 800 px at 1.5 gives a page of 533.33.
if (root.scrollWidth > width + 1 || root.scrollHeight > height + 1)
    outside.push(`the document (${root.scrollWidth} x ${root.scrollHeight})`);
const panel = document.querySelector('[data-panel]');
const p = panel.getBoundingClientRect();
if (p.left < -slack || p.top < -slack || p.right > width + slack || p.bottom > height + slack)
    outside.push(`the panel (${p.left}, ${p.top}, ${p.right}, ${p.bottom})`);
for (const element of panel.querySelectorAll('*')) {
    const r = element.getBoundingClientRect();
    if (r.width <= 1 || r.height <= 1 || getComputedStyle(element).visibility === 'hidden') continue;
    let scrolls = false;
    for (let up = element.parentElement; up && up !== panel; up = up.parentElement)
        scrolls = scrolls || ['auto', 'scroll'].includes(getComputedStyle(up).overflowY);
    const across = r.left < p.left - slack || r.right > p.right + slack;
    const down = !scrolls && (r.top < p.top - slack || r.bottom > p.bottom + slack);
    if (across || down)
        outside.push((element.id ? '#' + element.id : element.tagName.toLowerCase() + '.' + element.classList[0]) +
                     ` (${Math.round(r.left)}, ${Math.round(r.top)}, ${Math.round(r.right)}, ${Math.round(r.bottom)})`);
}
return {viewport: [width, height], outside: outside.slice(0, 6)};
"""

# Browsers the second part of the run finds: one without a store listing, so the guide opens,
# and one with; stand-ins that do nothing when the page opens them.
FAKE_BROWSERS = ("com.brave.Browser", "org.mozilla.firefox")


def health(port):
    try:
        with urllib.request.urlopen(f"http://127.0.0.1:{port}/health", timeout=2) as answer:
            return json.load(answer) if answer.status == 200 else None
    except (urllib.error.URLError, OSError, ValueError):
        return None


def post_job(port, text):
    request = urllib.request.Request(f"http://127.0.0.1:{port}/jobs", data=json.dumps({"text": text}).encode(),
                                     headers={"Content-Type": "application/json"}, method="POST")
    with urllib.request.urlopen(request, timeout=5) as answer:
        return answer.status


def descendants(pid):
    """Every process below pid, from /proc."""
    children = {}
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open(f"/proc/{entry}/stat") as stat:
                fields = stat.read().rsplit(")", 1)[1].split()
            children.setdefault(int(fields[1]), []).append(int(entry))
        except OSError:
            continue
    found, pending = [], [pid]
    while pending:
        for child in children.get(pending.pop(), []):
            found.append(child)
            pending.append(child)
    return found


def environment_names(pid):
    """The names in a process's environment, or None once it has gone."""
    try:
        with open(f"/proc/{pid}/environ", "rb") as environ:
            return {entry.split(b"=", 1)[0].decode() for entry in environ.read().split(b"\0") if entry}
    except OSError:
        return None


def process_name(pid):
    try:
        with open(f"/proc/{pid}/comm") as comm:
            return comm.read().strip()
    except OSError:
        return "?"


def same_named_threads(pid):
    """Threads of pid other than its main one that carry the main thread's name."""
    def name(tid):
        try:
            with open(f"/proc/{pid}/task/{tid}/comm") as comm:
                return comm.read().strip()
        except OSError:
            return None
    main = name(pid)
    return [tid for tid in os.listdir(f"/proc/{pid}/task") if tid != str(pid) and name(tid) == main]


def alive(pid):
    try:
        with open(f"/proc/{pid}/stat") as stat:
            return stat.read().rsplit(")", 1)[1].split()[0] != "Z"
    except OSError:
        return False


class Hub:
    def __init__(self, executable, environment):
        self.executable = executable
        self.environment = environment
        self.process = None
        self.started_at = None

    def start(self, *arguments):
        self.started_at = time.monotonic()
        self.process = subprocess.Popen([self.executable, *arguments], env=self.environment,
                                        stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
        return self.process

    def evaluate(self, label, body):
        """Runs body as an async function in the window's page; returns its JSON result."""
        bus = Gio.bus_get_sync(Gio.BusType.SESSION, None)
        answer = bus.call_sync("com.corvane.stable.TestAutomation", "/com/corvane/stable/TestAutomation",
                               "com.corvane.stable.TestAutomation", "Evaluate", GLib.Variant("(ss)", (label, body)),
                               None, Gio.DBusCallFlags.NONE, 10000, None)
        return json.loads(answer.unpack()[0])

    def page_ready(self, label):
        try:
            return self.evaluate(label, "return document.readyState === 'complete' && !!window.hub;")
        except GLib.Error:
            return False

    def text(self, label, selector):
        return self.evaluate(label, f"const e = document.querySelector({json.dumps(selector)});"
                                    " return e ? e.textContent.trim() : null;")

    def element_centre(self, desktop, window, label, selector):
        """Root coordinates of the centre of an element of a window's page."""
        box = self.evaluate(label, f"const r = document.querySelector({json.dumps(selector)}).getBoundingClientRect();"
                                   " return [r.left + r.width / 2, r.top + r.height / 2];")
        x, y, _, _ = desktop.geometry(window)
        return int(x + box[0]), int(y + box[1])


def enable_accessibility(environment):
    """Turns on the session's accessibility, as a running screen reader does; the web engine
    exposes its pages' trees only then. The services this session bus starts from here on (the
    accessibility bus, the settings service dconf) get the hub's configuration and runtime
    folders first: the accessibility bus's launcher puts its socket at one path per user and
    display under the runtime folder, so two such sessions of one user at once would share the
    machine's and the first to end would remove it under the other; and a setting the test changes
    must be the one the hub reads, never the machine's."""
    bus = Gio.bus_get_sync(Gio.BusType.SESSION, None)
    shared = {name: environment[name] for name in ("XDG_CONFIG_HOME", "XDG_RUNTIME_DIR")}
    bus.call_sync("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                  "UpdateActivationEnvironment", GLib.Variant("(a{ss})", (shared,)),
                  None, Gio.DBusCallFlags.NONE, 10000, None)
    bus.call_sync("org.a11y.Bus", "/org/a11y/bus", "org.freedesktop.DBus.Properties", "Set",
                  GLib.Variant("(ssv)", ("org.a11y.Status", "IsEnabled", GLib.Variant("b", True))),
                  None, Gio.DBusCallFlags.NONE, 10000, None)


def install_fake_browsers(data_home):
    folder = os.path.join(data_home, "flatpak", "exports", "bin")
    os.makedirs(folder, exist_ok=True)
    for app_id in FAKE_BROWSERS:
        path = os.path.join(folder, app_id)
        with open(path, "w") as script:
            script.write("#!/bin/sh\nexit 0\n")
        os.chmod(path, 0o755)


def check_reading(check, hub, case):
    """Compares what AT-SPI reads from the case's window with the texts its page shows. The tree
    follows the page a little later, so a difference counts only if it stays."""
    label, title, prepare = READING_CASES[case]
    if prepare:
        hub.evaluate(label, prepare)
    outcome = {}

    def settled():
        page = hub.evaluate(label, reading.PAGE_TEXTS)
        frame = reading.find_window(hub.process.pid, title)
        if frame is None:
            outcome.update(missing=["the window itself"], leaked=[])
            return False
        missing, leaked = reading.unread(reading.read(frame), page)
        outcome.update(missing=missing, leaked=leaked, count=len(page["shown"]))
        return not missing and not leaked

    try:
        wait_until(settled, 15, interval=0.5, what=f"the reading of {case}")
    except TimeoutError:
        pass
    check.that(not outcome["missing"], f"{case}: a screen reader reads every shown text "
                                       f"({outcome.get('count', 0)} texts; missing {outcome['missing']})")
    check.that(not outcome["leaked"], f"{case}: decoration stays out of the reading (read: {outcome['leaked']})")


def grown(label, dpi):
    """A window's designed size grown by the text factor, each side rounded up."""
    factor = dpi / 96
    return tuple(math.ceil(side * factor - 1e-6) for side in DESIGNED[label])


def fitted(size, width, height):
    """Where the setup window goes on a work area of the whole screen: centred where it fits,
    otherwise at the edge with its extent cut."""
    def span(length, area):
        return ((area - length) // 2, length) if length <= area else (0, area)
    (x, w), (y, h) = span(size[0], width), span(size[1], height)
    return x, y, w, h


def popup_place(click, size, width, height):
    """Where the core puts the popup for a click on a monitor at scale 1 (core/placement.cpp)."""
    gap, overhang, reserve = 12, 20, 64
    left = max(gap, min(click[0] - size[0] + overhang, width - size[0] - gap))
    top = max(gap, min(click[1] - size[1] - gap, height - size[1] - reserve))
    return left, top


def check_page_fits(check, hub, label, dpi, viewport):
    """The page lays out at the viewport asked for and nothing of it lies outside its window."""
    def measured():
        found = hub.evaluate(label, PAGE_OUTSIDE)
        return found if found["viewport"] == list(viewport) else None
    try:
        found = wait_until(measured, 10, interval=0.2, what=f"the {label} page at {dpi} dpi")
    except TimeoutError:
        found = hub.evaluate(label, PAGE_OUTSIDE)
    check.that(found["viewport"] == list(viewport) and not found["outside"],
               f"at {dpi} dpi the {label} page lays out in {found['viewport']} (expected {list(viewport)}) "
               f"with nothing outside its window {found['outside']}")


def shape_extents(window):
    """(width, height) of a window's bounding shape (X Shape), or None for an unshaped window."""
    text = subprocess.run(["xwininfo", "-id", window, "-shape"], capture_output=True, text=True).stdout
    found = re.search(r"Window shape extents:\s+(\d+)x(\d+)", text)
    return (int(found.group(1)), int(found.group(2))) if found else None


def check_shape(check, desktop, window, label, dpi):
    """Without a compositor the window is cut to its panel: the shape follows the zoomed page (the
    panel fills the window less its margin of 8 CSS pixels), not the page's CSS pixels."""
    _, _, width, height = desktop.geometry(window)
    margin = 2 * 8 * dpi / 96
    expected = (width - margin, height - margin)
    try:
        wait_until(lambda: (lambda extents: extents is None or (abs(extents[0] - expected[0]) <= 2 and abs(
            extents[1] - expected[1]) <= 2))(shape_extents(window)), 5, what=f"the {label} window's shape")
    except TimeoutError:
        pass
    extents = shape_extents(window)
    check.that(extents is None or (abs(extents[0] - expected[0]) <= 2 and abs(extents[1] - expected[1]) <= 2),
               f"at {dpi} dpi the {label} window's shape is its zoomed panel {expected} (is {extents})")


def check_text_sizes(check, desktop, hub, name, path, port, settings):
    """The desktop's text size (XSETTINGS Xft/DPI) grows every window by its factor, placed by the
    same arithmetic with that size, while the hub runs: the setup window follows a change while
    it shows; the popup and the toast show at their new size."""
    width, height = Desktop.WIDTH, Desktop.HEIGHT
    hub.evaluate("tray-menu", "await hub.invoke('open_extension_setup'); return true;")
    setup = wait_until(lambda: desktop.visible_window(SETUP_TITLE), 5, what="the setup window")
    click = (1200, 790)
    for dpi in (120, 144, 96):
        settings.change({"Xft/DPI": dpi * 1024})
        factor = dpi / 96
        expected = fitted(grown("setup", dpi), width, height)
        try:
            wait_until(lambda: desktop.geometry(setup) == expected, 10, what=f"the setup window at {dpi} dpi")
        except TimeoutError:
            pass
        check.that(desktop.geometry(setup) == expected, f"at {dpi} dpi the shown setup window becomes {expected[2:]}"
                                                        f" at {expected[:2]} (is {desktop.geometry(setup)})")
        check_page_fits(check, hub, "setup", dpi, (500, round(expected[3] / factor)))
        check_shape(check, desktop, setup, "setup", dpi)
        desktop.screenshot(f"10-text-{dpi}-setup")

        call_item(name, path, "Activate", *click)
        popup = wait_until(lambda: desktop.visible_window(POPUP_TITLE), 5, what=f"the popup at {dpi} dpi")
        size = grown("tray-menu", dpi)
        place = popup_place(click, size, width, height)
        check.that(desktop.geometry(popup) == (*place, *size),
                   f"at {dpi} dpi the popup is {size} at {place} (is {desktop.geometry(popup)})")
        wait_until(lambda: hub.text("tray-menu", "#statusTitle") == "Companion is ready", 10, what="the ready status")
        check_page_fits(check, hub, "tray-menu", dpi, DESIGNED["tray-menu"])
        check_shape(check, desktop, popup, "popup", dpi)
        desktop.screenshot(f"10-text-{dpi}-popup")
        call_item(name, path, "Activate", *click)
        wait_until(lambda: desktop.visible_window(POPUP_TITLE) is None, 5, what="the popup to hide")

        if dpi == 96:
            continue  # the toast at 96 dpi is the one the run checked first
        post_job(port, f"https://media.example/text-{dpi}")
        toast = wait_until(lambda: desktop.visible_window(TOAST_TITLE), 5, what=f"the toast at {dpi} dpi")
        size = grown("toast", dpi)
        place = (width - size[0] - 20, height - size[1] - 64)
        check.that(desktop.geometry(toast) == (*place, *size),
                   f"at {dpi} dpi the toast is {size} at {place} (is {desktop.geometry(toast)})")
        check_page_fits(check, hub, "toast", dpi, DESIGNED["toast"])
        desktop.screenshot(f"10-text-{dpi}-toast")
        hub.evaluate("toast", "await hub.invoke('dismiss_toast'); return true;")
        wait_until(lambda: desktop.visible_window(TOAST_TITLE) is None, 5, what="the toast to go")
    hub.evaluate("setup", "await hub.invoke('finish_setup'); return true;")
    wait_until(lambda: desktop.visible_window(SETUP_TITLE) is None, 5, what="the setup window to hide")


FULL_SCREEN_TITLE = "Full-screen program"
FULL_SCREEN_PROGRAM = """
import gi
gi.require_version("Gtk", "3.0")
from gi.repository import Gtk
window = Gtk.Window(title=%r)
window.connect("destroy", Gtk.main_quit)
window.show_all()
window.fullscreen()
Gtk.main()
""" % FULL_SCREEN_TITLE


def check_quiet(check, desktop, hub, port, service, environment):
    """Quiet hours and full-screen programs: the toast is counted, its card stays away."""
    def gnome_quiet(on):
        subprocess.run(["gsettings", "set", "org.gnome.desktop.notifications", "show-banners",
                        "false" if on else "true"], env=environment, check=True, timeout=10)

    full_screen = {}

    def program_quiet(on):
        if on:
            full_screen["process"] = subprocess.Popen([sys.executable, "-c", FULL_SCREEN_PROGRAM],
                                                      env={**environment, "NO_AT_BRIDGE": "1"})
            window = wait_until(lambda: desktop.visible_window(FULL_SCREEN_TITLE), 10, what="the full-screen window")
            wait_until(lambda: desktop.active_window() == window and "_NET_WM_STATE_FULLSCREEN" in subprocess.run(
                ["xprop", "-id", window, "_NET_WM_STATE"], capture_output=True, text=True).stdout, 10,
                what="the window active and full screen")
        else:
            terminate(full_screen["process"], 5)
            wait_until(lambda: desktop.visible_window(FULL_SCREEN_TITLE) is None, 10, what="the window to go")

    cases = (("GNOME's Do Not Disturb (show-banners off)", gnome_quiet),
             ("a notification service that reports Inhibited", service.set_inhibited),
             ("a full-screen active window", program_quiet))
    # One toast during each case in turn, then one after the last: the service is asked once per
    # toast, so until it has been asked for the one after, any card on the screen is a quiet one's
    # (which would stay up for 5 s, while the next toast comes a watcher poll later at the soonest).
    asked = service.asked()
    shown_in = []

    def watch(until, owner):
        """Until the hub has been asked about toast number until, a card on the screen is owner's."""
        while True:
            # Looked at before the count: a card seen while the hub had not yet asked about toast
            # number until was there before that toast's decision.
            seen = desktop.visible_window(TOAST_TITLE) is not None
            if service.asked() >= until:
                return
            if seen and owner and owner not in shown_in:
                shown_in.append(owner)
            time.sleep(0.05)

    previous = None
    for count, (case, quiet) in enumerate(cases, 1):
        quiet(True)
        if previous:
            previous[1](False)
        post_job(port, "https://media.example/during-quiet")
        watch(asked + count, previous[0] if previous else None)
        previous = (case, quiet)
    previous[1](False)
    post_job(port, "https://media.example/after-quiet")
    watch(asked + len(cases) + 1, previous[0])
    for case, _ in cases:
        check.that(case not in shown_in, f"no toast card shows during {case}")
    toast = wait_until(lambda: desktop.visible_window(TOAST_TITLE), 5, what="the toast after the quiet")
    check.that(bool(toast), "once the desktop no longer asks for quiet, the next toast shows")
    hub.evaluate("toast", "await hub.invoke('dismiss_toast'); return true;")
    wait_until(lambda: desktop.visible_window(TOAST_TITLE) is None, 5, what="the toast to go")

SEPARATOR = "-"
MENU_LABELS = ["Open Corvane", "Companion is ready", "Stop companion", SEPARATOR, "Open Downloads", "Browser setup",
               "Start at log-in", SEPARATOR, "Quit"]


def menu_by_label(name, menu_path):
    """The menu's entries by label (separators as "-"), each (id, properties)."""
    entries = menu_entries(name, menu_path)
    labels = [SEPARATOR if props.get("type") == "separator" else props.get("label") for _, props in entries]
    return labels, dict(zip(labels, entries))


def autostart_entries(home):
    folder = os.path.join(home, "config", "autostart")
    return os.listdir(folder) if os.path.isdir(folder) else []


def check_menu(check, desktop, hub, name, path, port, home):
    """The item's menu as a host that opens menus on a click reads and uses it."""
    menu_path = item_property(name, path, "Menu")
    check.that(menu_path == "/MenuBar" and item_property(name, path, "ItemIsMenu") is False,
               f"the tray item names its menu ({menu_path}) and is not only a menu")
    menu_about_to_show(name, menu_path)
    menu_event(name, menu_path, 0, "opened")
    labels, entries = wait_until(lambda: (lambda found: found if found[0] == MENU_LABELS else None)(
        menu_by_label(name, menu_path)), 10, what="the menu's entries")
    check.that(labels == MENU_LABELS, f"the menu holds the popup's controls ({labels})")
    autostart = entries["Start at log-in"][1]
    check.that(autostart.get("toggle-type") == "checkmark" and autostart.get("toggle-state") == 1,
               f"\"Start at log-in\" is a check item, checked while the entry exists ({autostart})")
    check.that("enabled" in entries["Companion is ready"][1] and not entries["Companion is ready"][1]["enabled"],
               "the state line is not an action")

    # The first entry opens the popup, focused.
    menu_event(name, menu_path, entries["Open Corvane"][0])
    popup = wait_until(lambda: desktop.visible_window(POPUP_TITLE), 5, what="the popup from the menu")
    check.that(wait_until(lambda: desktop.active_window() == popup, 5, what="popup focus") is True,
               "the menu's first entry opens the popup with the focus")
    hub.evaluate("tray-menu", "await hub.invoke('hide_tray_menu'); return true;")
    wait_until(lambda: desktop.visible_window(POPUP_TITLE) is None, 5, what="the popup to hide")

    # Stop and Start, and the entry follows the state while the menu shows.
    menu_event(name, menu_path, entries["Stop companion"][0])
    wait_until(lambda: health(port) is None, 15, what="the companion to stop")
    labels, entries = wait_until(lambda: (lambda found: found if "Start companion" in found[1] else None)(
        menu_by_label(name, menu_path)), 10, what="the Start entry")
    check.that("Companion is off" in labels, f"Stop from the menu ends the companion and the menu says so ({labels})")
    menu_event(name, menu_path, entries["Start companion"][0])
    wait_until(lambda: health(port), 20, what="the companion to start again")
    labels, entries = wait_until(lambda: (lambda found: found if found[0] == MENU_LABELS else None)(
        menu_by_label(name, menu_path)), 15, what="the ready state in the menu")
    check.that(labels == MENU_LABELS, "Start from the menu brings the companion back and the menu reads ready")

    # While it shows, the menu follows a change made elsewhere (here the popup's page).
    hub.evaluate("tray-menu", "await hub.invoke('stop_companion'); return true;")
    try:
        wait_until(lambda: "Companion is off" in menu_by_label(name, menu_path)[0], 5, what="the menu to follow")
    except TimeoutError:
        pass
    check.that("Companion is off" in menu_by_label(name, menu_path)[0],
               "the open menu follows a stop made in the popup")
    hub.evaluate("tray-menu", "await hub.invoke('start_companion'); return true;")
    labels, entries = wait_until(lambda: (lambda found: found if found[0] == MENU_LABELS else None)(
        menu_by_label(name, menu_path)), 20, what="the ready state in the menu again")

    # The check item turns the log-in entry off and on again.
    before = autostart_entries(home)
    menu_event(name, menu_path, entries["Start at log-in"][0])
    wait_until(lambda: menu_by_label(name, menu_path)[1]["Start at log-in"][1].get("toggle-state") == 0, 10,
               what="the check item to clear")
    check.that(before and not autostart_entries(home), f"unchecking removes the log-in entry ({before})")
    menu_event(name, menu_path, entries["Start at log-in"][0])
    wait_until(lambda: menu_by_label(name, menu_path)[1]["Start at log-in"][1].get("toggle-state") == 1, 10,
               what="the check item to return")
    check.that(autostart_entries(home) == before, "checking it again writes the log-in entry back")

    # Browser setup brings the setup window up.
    menu_event(name, menu_path, entries["Browser setup"][0])
    setup = wait_until(lambda: desktop.visible_window(SETUP_TITLE), 5, what="the setup window from the menu")
    check.that(bool(setup), "Browser setup from the menu shows the setup window")
    menu_event(name, menu_path, 0, "closed")
    desktop.screenshot("07-menu-setup")
    wait_until(lambda: desktop.active_window() == setup, 5, what="setup focus")
    desktop.xdotool("key", "alt+F4")
    wait_until(lambda: desktop.visible_window(SETUP_TITLE) is None, 5, what="the setup window to hide")


def end_run(process, watcher):
    """Ends the hub if it still runs, prints what it wrote and stops the tray watcher."""
    terminate(process, 15)
    output = process.stdout.read().decode(errors="replace") if process.stdout else ""
    if output.strip():
        print("--- hub output ---\n" + output, flush=True)
    watcher.stop()


def main():
    options = run_options(with_version=True)
    check = Check()
    home = tempfile.mkdtemp(prefix="hub-e2e-")
    port = free_port()
    environment = fresh_environment(home, port)

    with Desktop(options.screenshots) as desktop, XSettings(desktop.display, {"Xft/DPI": 96 * 1024}) as settings:
        environment["DISPLAY"] = desktop.display
        enable_accessibility(environment)
        service = NotificationService().start()
        watcher = Watcher().start()
        hub = Hub(options.hub, environment)
        process = hub.start()
        try:
            run_steps(check, desktop, watcher, hub, process, port, environment, options.version, service, settings)
        finally:
            end_run(process, watcher)
            service.stop()
        run_trayless(check, desktop, options.hub, options.version)
    shutil.rmtree(home, ignore_errors=True)
    return check.summary()


def command(executable, environment, *arguments):
    """The hub's command line: its exit code, standard output and standard error."""
    done = subprocess.run([executable, *arguments], env=environment, capture_output=True, timeout=60)
    return done.returncode, done.stdout.decode(errors="replace"), done.stderr.decode(errors="replace")


def check_command_line_without_hub(check, executable, environment, port):
    """Without a hub: an unknown option starts nothing, --status probes alone, --quit has nothing
    to quit."""
    code, out, err = command(executable, environment, "--no-such-option")
    check.that(code == 2 and err.startswith("brenvik-hub: unknown option: --no-such-option") and "--status" in err,
               f"an unknown option prints the usage on standard error and exits 2 (got {code}, {err[:60]!r})")
    instance = os.path.join(environment["XDG_RUNTIME_DIR"], "com.corvane.stable")
    check.that(not os.path.exists(instance) and health(port) is None, "an unknown option starts nothing")
    code, out, _ = command(executable, environment, "--status")
    check.that((code, out) == (3, "stopped\n"), f"--status without a hub probes alone: stopped, 3 (got {code}, {out!r})")
    code, out, _ = command(executable, environment, "--quit")
    check.that(code == 0 and "nothing to quit" in out, f"--quit without a hub has nothing to quit (got {code}, {out!r})")


def hub_log_events(data_folder):
    try:
        with open(os.path.join(data_folder, "hub.log")) as log:
            return [line.split(" ", 1)[1] for line in log.read().splitlines()]
    except OSError:
        return []


def check_web_process_end(check, hub, data_folder):
    """The web process the pages share is killed: hub.log has one line for its end and one for
    the pages' return."""
    web = [child for child in descendants(hub.process.pid) if process_name(child).startswith("WebKitWebProces")]
    check.that(len(web) == 1, f"the pages share one web process ({web})")
    if len(web) != 1:
        return
    os.kill(web[0], signal.SIGKILL)
    ended = "web engine failed: the web process crashed or was killed; reloading the pages"
    back = "web engine recovered: the pages are back"
    wait_until(lambda: back in hub_log_events(data_folder), 20, what="the pages back in hub.log")
    events = hub_log_events(data_folder)
    check.that(events.count(ended) == 1 and events.index(ended) < events.index(back),
               f"hub.log has the web process's end once, then the pages' return ({events[-3:]})")


def check_command_line_with_hub(check, desktop, hub, port, version, data_folder):
    """Against a running hub: --status and its record, --setup, then --quit, which ends the hub
    and its companion before it returns."""
    code, out, _ = command(hub.executable, hub.environment, "--status")
    check.that((code, out) == (0, f"running, companion {version}\n"),
               f"--status against the hub: running, 0 (got {code}, {out!r})")
    code, out, _ = command(hub.executable, hub.environment, "--status", "--json")
    record = json.loads(out) if code == 0 else {}
    check.that(list(record) == ["state", "version", "ytdlp", "ffmpeg", "error"] and record["state"] == "running",
               f"--status --json prints the status record ({out.strip()!r})")
    code, _, _ = command(hub.executable, hub.environment, "--setup")
    check.that(code == 0 and wait_until(lambda: desktop.visible_window(SETUP_TITLE), 5, what="--setup's window"),
               "--setup shows the setup window")
    desktop.xdotool("key", "alt+F4")
    wait_until(lambda: desktop.visible_window(SETUP_TITLE) is None, 5, what="the setup window to hide")
    check_web_process_end(check, hub, data_folder)
    asked = time.monotonic()
    code, out, _ = command(hub.executable, hub.environment, "--quit")
    took = time.monotonic() - asked
    print(f"--quit returned after {1000 * took:.0f} ms", flush=True)
    check.that(code == 0 and hub.process.poll() is not None and hub.process.returncode == 0,
               f"--quit ends the hub with 0 before it returns (got {code}, {out!r}, hub {hub.process.poll()})")
    check.that(health(port) is None, "--quit stopped the companion")
    with open(os.path.join(data_folder, "hub.log")) as log:
        events = [line.split(" ", 1)[1] for line in log.read().splitlines()]
    check.that(events and events[0].startswith("start: Corvane Stable ") and "WebKitGTK" in events[0],
               f"hub.log starts with the start, system and engine ({events[:1]})")
    check.that(any(event.startswith("companion launched: ") for event in events)
               and any(event.startswith("companion ended: ") for event in events)
               and events[-1] == "quit: the hub ends", f"hub.log has the launch, the end and the quit ({events[-4:]})")
    check.that(not any("://" in event for event in events), "hub.log holds no address")
    # This hub runs on a desktop without any tray.
    check.that("tray icon: no StatusNotifierWatcher answers; the XEmbed icon stands in" in events
               and any(event.startswith("tray icon failed: no StatusNotifierWatcher and no system tray")
                       for event in events), f"hub.log says that no tray shows the icon ({events[:4]})")


def run_trayless(check, desktop, executable, version):
    """A desktop without any tray (no watcher, no system tray, as GNOME without its extension):
    the first start says so once, a second launch opens the popup at the work area's top-right,
    and a tray that comes later gets the icon at once. The command line is tried here, before
    and after the first start."""
    home = tempfile.mkdtemp(prefix="hub-e2e-notray-")
    port = free_port()
    environment = fresh_environment(home, port)
    environment["DISPLAY"] = desktop.display
    data_folder = os.path.join(environment["XDG_DATA_HOME"], "com.corvane.stable")
    os.makedirs(data_folder)
    open(os.path.join(data_folder, "setup-complete"), "w").close()  # setup is done: nothing shows by itself
    hub = Hub(executable, environment)
    watcher = None
    output = ""
    try:
        check_command_line_without_hub(check, executable, environment, port)
        hub.start()
        notice = wait_until(lambda: desktop.visible_window(NOTICE_TITLE), 15, what="the no-tray notice")
        desktop.screenshot("08-no-tray-notice")
        check.that(bool(notice), "without any tray the first start says so in a window")
        desktop.xdotool("windowactivate", "--sync", notice)
        desktop.xdotool("key", "Return")
        wait_until(lambda: desktop.visible_window(NOTICE_TITLE) is None, 5, what="the notice to close")
        wait_until(lambda: health(port), 20, what="the companion")
        wait_until(lambda: hub.page_ready("tray-menu"), 15, what="the popup's page")

        second = subprocess.run([executable], env=environment, capture_output=True, timeout=20)
        check.that(second.returncode == 0, f"a second launch without a tray exits 0 (got {second.returncode})")
        popup = wait_until(lambda: desktop.visible_window(POPUP_TITLE), 5, what="the popup from a second launch")
        x, y, w, h = desktop.geometry(popup)
        expected = (Desktop.WIDTH - 292 - 12, 12)  # no panel: the work area is the whole screen
        check.that((x, y) == expected, f"the popup opens at the work area's top-right {expected} (at {x}, {y})")
        check.that(wait_until(lambda: desktop.active_window() == popup, 5, what="popup focus") is True,
                   "the popup from a second launch has the focus")
        desktop.screenshot("09-no-tray-second-launch")

        check_command_line_with_hub(check, desktop, hub, port, version, data_folder)

        # Once told, later starts on the same desktop stay quiet.
        output += hub.process.stdout.read().decode(errors="replace")
        hub.start()
        wait_until(lambda: hub.page_ready("tray-menu"), 20, what="the restarted hub")
        time.sleep(4)  # past the tray's patience, when the notice would come
        check.that(desktop.visible_window(NOTICE_TITLE) is None, "a later start without a tray says nothing again")

        # A tray that appears later gets the icon at once; its menu's Quit ends hub and companion.
        watcher = Watcher().start()
        name, path, _ = watcher.wait_for_item(10)
        check.that(True, "a tray that appears later gets the icon")
        _, entries = menu_by_label(name, item_property(name, path, "Menu"))
        menu_event(name, item_property(name, path, "Menu"), entries["Quit"][0])
        code = hub.process.wait(20)
        check.that(code == 0, f"Quit from the menu ends the hub with exit code 0 (got {code})")
        check.that(health(port) is None, "Quit from the menu stopped the companion")
        check.that("tray icon registered again with the StatusNotifierWatcher" in hub_log_events(data_folder),
                   "hub.log has the icon taken by the tray that appeared later")
    finally:
        terminate(hub.process, 15)
        output += hub.process.stdout.read().decode(errors="replace") if hub.process.stdout else ""
        if watcher:
            watcher.stop()
        shutil.rmtree(home, ignore_errors=True)
    check.that("no notification area" in output, "standard error also names the missing tray")
    if output.strip():
        print("--- trayless hub output ---\n" + output, flush=True)


def run_steps(check, desktop, watcher, hub, process, port, environment, version, service, settings):
    width, height = Desktop.WIDTH, Desktop.HEIGHT
    data_home = environment["XDG_DATA_HOME"]
    data_folder = os.path.join(data_home, "com.corvane.stable")

    # Start-up: the tray item registers and the setup window comes up centred and focused.
    name, path, registered_at = watcher.wait_for_item(15)
    print(f"tray icon registered {1000 * (registered_at - hub.started_at):.0f} ms after the hub started", flush=True)
    check.that(item_property(name, path, "Id") == "com.corvane.stable", "the tray item carries the identifier")
    check.that(len(item_property(name, path, "IconPixmap")) >= 3, "the tray item carries the icon at several sizes")
    check.that(item_property(name, path, "Title") == "Corvane Stable" and item_property(name, path, "ToolTip")[0] == "",
               "the tray item is named for screen readers and keeps no tooltip")
    setup = wait_until(lambda: desktop.visible_window(SETUP_TITLE), 15, what="the setup window")
    wait_until(lambda: hub.page_ready("setup"), 15, what="the setup page")
    x, y, w, h = desktop.geometry(setup)
    check.that((w, h) == (500, 716), f"the setup window is 500 x 716 (got {w} x {h})")
    check.that((x, y) == ((width - 500) // 2, (height - 716) // 2), f"the setup window is centred (at {x}, {y})")
    check.that(wait_until(lambda: desktop.active_window() == setup, 5, what="focus") is True,
               "the setup window has the focus")
    check.that(desktop.visible_window(POPUP_TITLE) is None and desktop.visible_window(TOAST_TITLE) is None,
               "the popup and the toast start hidden")

    # The development companion is launched on the test's own port.
    status = wait_until(lambda: health(port), 20, what="the companion's health answer")
    check.that(status.get("version") == version, "the hub launched the development companion")
    wait_until(lambda: "ready" in (hub.text("setup", "#companionText") or "").lower(), 10,
               what="the setup page's companion indicator")
    desktop.screenshot("01-setup")
    check_reading(check, hub, "setup on first start, no browser")
    described = wait_until(lambda: item_property(name, path, "IconAccessibleDesc") == "Corvane Stable, Companion is ready",
                           10, what="the item's description")
    check.that(described, "the tray item's accessible description carries the companion's state")

    # The pages have called the hub by now. The engine's allocator inside the hub has no scavenger
    # thread, which would wake ten times after every call: besides the main thread, no thread of
    # the hub's carries the program's name (the engine's unnamed helpers inherit it).
    check.that(not same_named_threads(process.pid), "the hub runs no allocator scavenger thread "
               f"(threads named like the main one: {same_named_threads(process.pid)})")

    # The GL driver stays out of the hub (its pages are drawn in software), and the variable that
    # keeps it out is gone again before any child starts: the web process needs EGL.
    with open(f"/proc/{process.pid}/maps") as maps:
        mapped = maps.read()
    check.that("_dri.so" not in mapped and "libLLVM" not in mapped, "the hub process loads no GL driver")
    children = [names for names in map(environment_names, descendants(process.pid)) if names is not None]
    check.that(children and not any("__EGL_VENDOR_LIBRARY_DIRS" in names for names in children),
               "no child of the hub inherits the hidden EGL vendors")

    # The page's title bar moves the window: once the move has started, the window follows the
    # pointer step by step.
    pointer = [x + 200, y + 20]
    desktop.xdotool("mousemove", "--sync", str(pointer[0]), str(pointer[1]))
    desktop.xdotool("mousedown", "1")

    def nudge():
        pointer[0] += 10
        pointer[1] += 8
        desktop.xdotool("mousemove", "--sync", str(pointer[0]), str(pointer[1]))
        return desktop.geometry(setup)[:2] != (x, y)

    started = wait_until(nudge, 5, interval=0.05, what="the window to start following the drag")
    before = desktop.geometry(setup)[:2]
    for _ in range(3):
        nudge()
    expected = (before[0] + 30, before[1] + 24)
    try:
        wait_until(lambda: desktop.geometry(setup)[:2] == expected, 5, what="the window to follow the pointer")
    except TimeoutError:
        pass
    after = desktop.geometry(setup)[:2]
    desktop.xdotool("mouseup", "1")
    check.that(started and after == expected, f"dragging the title bar moves the window with the pointer "
                                              f"({before} -> {after}, expected {expected})")

    # A tray activation opens the popup at the core's placement; the page then reads ready.
    click = (1200, 790)
    call_item(name, path, "Activate", *click)
    popup = wait_until(lambda: desktop.visible_window(POPUP_TITLE), 5, what="the tray popup")
    px, py, pw, ph = desktop.geometry(popup)
    expected = (click[0] - 292 + 20, height - 260 - 64)
    check.that((px, py) == expected, f"the popup sits beside the click point at {expected} (at {px}, {py})")
    check.that((pw, ph) == (292, 260), f"the popup is 292 x 260 (got {pw} x {ph})")
    check.that(wait_until(lambda: desktop.active_window() == popup, 5, what="popup focus") is True,
               "the popup has the focus")
    wait_until(lambda: hub.text("tray-menu", "#statusTitle") == "Companion is ready", 10, what="the ready status")
    meta = hub.text("tray-menu", "#statusMeta") or ""
    check.that(version in meta, f"the tray page shows the companion's version ({meta!r})")
    desktop.screenshot("02-tray-popup")
    check_reading(check, hub, "tray popup, running")

    call_item(name, path, "Activate", *click)
    wait_until(lambda: desktop.visible_window(POPUP_TITLE) is None, 5, what="the popup to hide")
    check.that(True, "a second activation hides the popup")

    # Closed and at once opened again (two quick clicks on the icon), the popup stays open: the
    # focus leaving the earlier showing reaches the hub after the new one, and must not hide it.
    reopened = 0
    missed = []  # what showed instead, for each opening that did not stay open
    for _ in range(20):
        call_item(name, path, "Activate", *click)
        shown = wait_until(lambda: desktop.visible_window(POPUP_TITLE), 5, what="the popup")
        wait_until(lambda: desktop.active_window() == shown, 5, what="popup focus")
        call_item(name, path, "Activate", *click)
        call_item(name, path, "Activate", *click)
        try:
            wait_until(lambda: desktop.visible_window(POPUP_TITLE) and
                       desktop.active_window() == desktop.visible_window(POPUP_TITLE), 5, interval=0.02,
                       what="the popup opened again")
            reopened += 1
        except TimeoutError:
            shown = desktop.visible_window(POPUP_TITLE)
            missed.append(f"shown, the focus on {desktop.active_window()}" if shown else "hidden")
        if desktop.visible_window(POPUP_TITLE):
            call_item(name, path, "Activate", *click)
            wait_until(lambda: desktop.visible_window(POPUP_TITLE) is None, 5, what="the popup to hide")
    seen = "".join(f"; {what}" for what in missed)
    check.that(reopened == 20, f"a close and a quick opening again leave the popup open ({reopened} of 20{seen})")

    # A download start shows the toast bottom-right without taking the focus, for 5 s.
    focused_before = desktop.active_window()
    post_job(port, "https://media.example/clip")
    posted = time.monotonic()
    toast = wait_until(lambda: desktop.visible_window(TOAST_TITLE), 5, what="the toast")
    shown_after = time.monotonic() - posted
    check.that(shown_after <= 1.5, f"the toast appears within 1.5 s ({shown_after:.2f} s)")
    tx, ty, tw, th = desktop.geometry(toast)
    check.that((tx, ty) == (width - 340 - 20, height - 84 - 64), f"the toast sits bottom-right (at {tx}, {ty}, {tw}x{th})")
    check.that(desktop.active_window() == focused_before, "the toast leaves the focus where it was")
    wait_until(lambda: hub.text("toast", "#body") == "The browser download starts on its own.", 5,
               what="the toast's text from the \"toast\" event")
    desktop.screenshot("03-toast")
    wait_until(lambda: desktop.visible_window(TOAST_TITLE) is None, 8, what="the toast to hide")
    hidden_after = time.monotonic() - posted
    check.that(4.5 <= hidden_after <= 7.0, f"the toast hides about 5 s later ({hidden_after:.1f} s)")
    # A screen reader sees only shown windows: a second toast is read while it is up, apart from
    # the timing above.
    post_job(port, "https://media.example/second-clip")
    wait_until(lambda: desktop.visible_window(TOAST_TITLE), 5, what="the second toast")
    check_reading(check, hub, "toast")
    wait_until(lambda: desktop.visible_window(TOAST_TITLE) is None, 30, what="the second toast to hide")
    check_quiet(check, desktop, hub, port, service, environment)

    # Stop and start from the tray page with real clicks.
    call_item(name, path, "Activate", *click)
    popup = wait_until(lambda: desktop.visible_window(POPUP_TITLE), 5, what="the tray popup")
    wait_until(lambda: hub.text("tray-menu", "#secondaryLabel") == "Stop", 10, what="the Stop button")
    desktop.click(*hub.element_centre(desktop, popup, "tray-menu", "#secondaryAction"))
    wait_until(lambda: hub.text("tray-menu", "#statusTitle") == "Companion is off", 15, what="the stopped status")
    check.that(health(port) is None, "Stop ends the companion")
    desktop.screenshot("04-tray-stopped")
    check_reading(check, hub, "tray popup, stopped")
    desktop.click(*hub.element_centre(desktop, popup, "tray-menu", "#primaryAction"))
    wait_until(lambda: hub.text("tray-menu", "#statusTitle") == "Companion is ready", 20, what="the ready status")
    check.that(health(port) is not None, "Start brings the companion back")

    # A second launch hands over, exits 0 and raises the setup window.
    second = subprocess.run([hub.executable], env=hub.environment, capture_output=True, timeout=20)
    check.that(second.returncode == 0, f"a second launch exits 0 (got {second.returncode})")
    wait_until(lambda: desktop.active_window() == setup, 5, what="the setup window to come forward")
    check.that(desktop.visible_window(POPUP_TITLE) is None, "the second launch hid the popup and raised setup")
    setup_geometry = desktop.geometry(setup)
    check.that(setup_geometry[:2] == ((width - 500) // 2, (height - 716) // 2),
               f"showing the setup window centres it again (at {setup_geometry[:2]})")
    desktop.screenshot("05-second-launch")

    # With browsers found, the page offers them and its guide opens by itself on the manual one.
    install_fake_browsers(data_home)
    hub.evaluate("setup", "setTimeout(() => location.reload(), 0); return true;")
    wait_until(lambda: hub.evaluate("setup", "return document.getElementById('guide').classList.contains('is-open');"),
               15, what="the guide to open on the reloaded setup page")
    for case in ("setup guide, step 1", "setup guide, step 2", "setup guide, step 3", "setup with browsers",
                 "setup with a manual browser's steps open"):
        check_reading(check, hub, case)
    desktop.screenshot("06-setup-browsers")

    # A close request (Alt+F4) hides the setup window and records that setup was shown. The window
    # manager sends it to the window with the focus, which the second launch gave the setup window.
    wait_until(lambda: desktop.active_window() == setup, 5, what="the setup window to keep the focus for Alt+F4")
    desktop.xdotool("key", "alt+F4")
    wait_until(lambda: desktop.visible_window(SETUP_TITLE) is None, 5, what="the setup window to hide")
    check.that(os.path.exists(os.path.join(data_folder, "setup-complete")), "Alt+F4 writes the setup-complete marker")
    check.that(process.poll() is None, "closing the setup window leaves the hub running")

    check_menu(check, desktop, hub, name, path, port, os.path.dirname(data_home))
    check_text_sizes(check, desktop, hub, name, path, port, settings)

    # Quit from the tray page stops the companion and leaves no process behind.
    children = descendants(process.pid)
    call_item(name, path, "Activate", *click)
    popup = wait_until(lambda: desktop.visible_window(POPUP_TITLE), 5, what="the tray popup")
    desktop.click(*hub.element_centre(desktop, popup, "tray-menu", "#quitApp"))
    code = process.wait(20)
    check.that(code == 0, f"Quit ends the hub with exit code 0 (got {code})")
    check.that(health(port) is None, "Quit stopped the companion")
    # The web engine's processes end by themselves once the hub's connection to them closes;
    # on a loaded machine that can take a moment after the hub has gone.
    try:
        wait_until(lambda: not any(alive(pid) for pid in children), 10, what="the hub's processes to end")
    except TimeoutError:
        pass
    left = [(pid, process_name(pid)) for pid in children if alive(pid)]
    check.that(not left, f"no process of the hub is left behind ({left})")
    check.that(os.path.isdir(os.path.join(data_folder, "webkit")), "the web engine keeps its data in the hub's folder")


if __name__ == "__main__":
    sys.exit(main())
