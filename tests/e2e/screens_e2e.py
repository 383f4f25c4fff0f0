"""End-to-end runs of brenvik-hub on screens other than one monitor at scale 1: a 200 % screen
(Xvfb at 2560 x 1600 with the XSETTINGS scale of 2, set the way xfce sets it) and two monitors
(Xorg with the dummy video driver: the primary on the left, the tray's monitor on the right, of
another size). In each the setup window comes up centred on the primary monitor, every tray
activation opens the popup beside its point within that point's monitor, whichever unit the host
hands the point in, the toast sits at the primary monitor's bottom-right and the menu's Quit ends
the hub. Run under dbus-run-session. Xorg runs only as root; without root the two-monitor run is
left out and says so."""

import argparse
import os
import shutil
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from desktop import Check, Desktop, free_port, fresh_environment, terminate, wait_until  # noqa: E402
from hub_e2e import POPUP_TITLE, SETUP_TITLE, TOAST_TITLE, Hub, health, menu_by_label, post_job  # noqa: E402
from sni_watcher import Watcher, call_item, item_property, menu_event  # noqa: E402
from xsettings import XSettings  # noqa: E402

# Two outputs of the dummy driver side by side: DUMMY0 (primary) 1280 x 800 at the left, DUMMY1
# 1440 x 900 to its right.
TWO_MONITORS_CONF = """
Section "Device"
  Identifier "dummy"
  Driver "dummy"
  VideoRam 65536
  Option "Monitor-DUMMY0" "left"
  Option "Monitor-DUMMY1" "right"
EndSection
Section "Monitor"
  Identifier "left"
  HorizSync 5-1000
  VertRefresh 5-200
  Modeline "1280x800" 83.50 1280 1352 1480 1680 800 803 809 831
  Option "PreferredMode" "1280x800"
  Option "Position" "0 0"
  Option "Primary" "true"
EndSection
Section "Monitor"
  Identifier "right"
  HorizSync 5-1000
  VertRefresh 5-200
  Modeline "1440x900" 106.50 1440 1520 1672 1904 900 903 909 934
  Option "PreferredMode" "1440x900"
  Option "Position" "1280 0"
  Option "Enable" "true"
EndSection
Section "Screen"
  Identifier "screen"
  Device "dummy"
  Monitor "left"
  DefaultDepth 24
  SubSection "Display"
    Depth 24
    Virtual 2720 900
  EndSubSection
EndSection
"""

# Each screen: the X server, its size, the XSETTINGS scale, and what the run expects, all in
# physical pixels. An activation is (what, the point the host hands or None for the menu's entry
# that opens the popup, where the pointer is, the popup's top-left): the popup's placement is the
# core's, for the point in physical pixels.
SCREENS = {
    "scale 2": {
        "size": (2560, 1600),
        "server": ["Xvfb", "-screen", "0", "2560x1600x24", "-dpi", "192", "-nolisten", "tcp", "-noreset"],
        "scale": 2,
        "setup": (780, 84, 1000, 1432),
        "popup size": (584, 520),
        "activations": [
            ("a top panel's host that hands logical pixels (xfce)", (1155, 13), (2310, 26), (1766, 24)),
            ("a top panel's host that hands physical pixels", (2310, 26), (2310, 26), (1766, 24)),
            ("a bottom panel's host that hands logical pixels", (1200, 790), (2400, 1580), (1856, 952)),
            ("a host that opens the item's menu (GNOME's extension)", None, (2310, 26), (1766, 24)),
        ],
        "toast": (1840, 1304, 680, 168),
    },
    "two monitors": {
        "size": (2720, 900),
        # Sharing the console's VT, without switching: a machine's own console stays as it was.
        "server": ["Xorg", "-noreset", "-nolisten", "tcp", "-novtswitch", "-sharevts"],
        "scale": 1,
        "setup": (390, 42, 500, 716),
        "popup size": (292, 260),
        "activations": [
            ("the right monitor's top-right", (2690, 12), (2690, 12), (2416, 12)),
            ("the right monitor's bottom-left, by the primary's edge", (1300, 880), (1300, 880), (1292, 576)),
            ("the primary's top-right, by the right monitor's edge", (1270, 12), (1270, 12), (976, 12)),
        ],
        "toast": (920, 652, 340, 84),
    },
}


def xorg_arguments(folder):
    """Xorg's own options for the two-monitor screen: its configuration and log in folder."""
    conf = os.path.join(folder, "two-monitors.conf")
    with open(conf, "w") as out:
        out.write(TWO_MONITORS_CONF)
    return ["-config", conf, "-configdir", folder, "-logfile", os.path.join(folder, "xorg.log")]


def run_screen(check, label, screen, executable, screenshots):
    home = tempfile.mkdtemp(prefix="hub-screens-")
    port = free_port()
    environment = fresh_environment(home, port)
    server = list(screen["server"])
    if server[0] == "Xorg":
        server += xorg_arguments(home)
    prefix = label.replace(" ", "-")
    with Desktop(os.path.join(screenshots, prefix), server=server, size=screen["size"]) as desktop:
        environment["DISPLAY"] = desktop.display
        settings = XSettings(desktop.display, {"Gdk/WindowScalingFactor": screen["scale"]})
        watcher = Watcher().start()
        hub = Hub(executable, environment)
        process = hub.start()
        try:
            name, path, _ = watcher.wait_for_item(15)
            setup = wait_until(lambda: desktop.visible_window(SETUP_TITLE), 15, what="the setup window")
            wait_until(lambda: hub.page_ready("setup"), 15, what="the setup page")
            geometry = desktop.geometry(setup)
            check.that(geometry == screen["setup"], f"{label}: the setup window is centred on the primary "
                                                    f"monitor at {screen['setup']} (at {geometry})")
            desktop.screenshot("01-setup")

            menu_path = item_property(name, path, "Menu")
            _, entries = menu_by_label(name, menu_path)

            def activate(host_point):
                if host_point is None:
                    menu_event(name, menu_path, entries["Open Corvane"][0])
                else:
                    call_item(name, path, "Activate", *host_point)

            for number, (what, host_point, pointer, expected) in enumerate(screen["activations"], 1):
                desktop.xdotool("mousemove", "--sync", str(pointer[0]), str(pointer[1]))
                activate(host_point)
                popup = wait_until(lambda: desktop.visible_window(POPUP_TITLE), 5, what="the tray popup")
                x, y, w, h = desktop.geometry(popup)
                how = f"Activate{host_point}" if host_point else "the menu's Open Corvane"
                check.that((x, y) == expected and (w, h) == screen["popup size"],
                           f"{label}, {what}: {how} with the pointer at {pointer} opens the popup "
                           f"beside it at {expected} (at {x}, {y}, {w} x {h})")
                desktop.screenshot(f"02-popup-{number}")
                activate(host_point)
                wait_until(lambda: desktop.visible_window(POPUP_TITLE) is None, 5, what="the popup to hide")

            wait_until(lambda: health(port), 20, what="the companion")
            post_job(port, "https://media.example/clip")
            toast = wait_until(lambda: desktop.visible_window(TOAST_TITLE), 5, what="the toast")
            geometry = desktop.geometry(toast)
            check.that(geometry == screen["toast"], f"{label}: the toast sits at the primary monitor's "
                                                    f"bottom-right at {screen['toast']} (at {geometry})")
            desktop.screenshot("03-toast")

            menu_event(name, menu_path, entries["Quit"][0])
            code = process.wait(20)
            check.that(code == 0, f"{label}: Quit from the menu ends the hub with exit code 0 (got {code})")
        finally:
            terminate(process, 15)
            output = process.stdout.read().decode(errors="replace") if process.stdout else ""
            if output.strip():
                print(f"--- hub output, {label} ---\n" + output, flush=True)
            watcher.stop()
            settings.close()
    shutil.rmtree(home, ignore_errors=True)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--hub", required=True)
    parser.add_argument("--screenshots", required=True)
    options = parser.parse_args()
    if not os.environ.get("DBUS_SESSION_BUS_ADDRESS"):
        sys.exit("run this under dbus-run-session")
    shutil.rmtree(options.screenshots, ignore_errors=True)
    check = Check()
    for label, screen in SCREENS.items():
        if screen["server"][0] == "Xorg" and os.geteuid() != 0:
            print(f"skip {label}: Xorg runs only as root here", flush=True)
            continue
        run_screen(check, label, screen, options.hub, options.screenshots)
    return check.summary()


if __name__ == "__main__":
    sys.exit(main())
