"""The hub beside an XEmbed-only system tray (tint2, no StatusNotifierWatcher), as light desktops
run it: the icon docks, a click on it opens the popup, and the toolkit reports nothing amiss on
the way. Run under dbus-run-session."""

import os
import shutil
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from desktop import Check, Desktop, free_port, fresh_environment, run_options, terminate, wait_until  # noqa: E402
from hub_e2e import POPUP_TITLE, Hub  # noqa: E402


def docked_icon(desktop):
    """The hub's tray window once the tray shows it: setup is done, so it is the hub's only
    mapped window."""
    found = desktop.xdotool("search", "--onlyvisible", "--classname", "^brenvik-hub$")
    return found.splitlines()[0] if found else None


def main():
    options = run_options()
    check = Check()
    home = tempfile.mkdtemp(prefix="hub-xembed-")
    environment = fresh_environment(home, free_port())
    # This run is about the docking; the screen reader's view is read in the other runs. A hub
    # ended while its first call to the accessibility bus is still unanswered (a slow machine
    # starting the bus's registry) warns that it could not register, which says nothing of the tray.
    environment["NO_AT_BRIDGE"] = "1"
    data_folder = os.path.join(environment["XDG_DATA_HOME"], "com.corvane.stable")
    os.makedirs(data_folder)
    open(os.path.join(data_folder, "setup-complete"), "w").close()
    with Desktop(options.screenshots) as desktop:
        environment["DISPLAY"] = desktop.display
        # The panel with its system tray, from its packaged configuration.
        tray = subprocess.Popen(["tint2"], env=environment, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        wait_until(lambda: desktop.xdotool("search", "--onlyvisible", "--classname", "^tint2$"), 10, what="tint2")
        hub = Hub(options.hub, environment)
        hub.start()
        output = ""
        try:
            icon = wait_until(lambda: docked_icon(desktop), 15, what="the icon in the system tray")
            x, y, w, h = desktop.geometry(icon)
            check.that(w > 0 and h > 0, f"the system tray shows the icon ({w} x {h} at {x}, {y})")
            desktop.screenshot("xembed-tray")
            # GTK leaves a plug out of the hub's own accessible tree (its embedder would carry it),
            # so the name reaches a tray host as the docked window's title.
            title = desktop.xdotool("getwindowname", icon).strip()
            check.that(title == "Corvane Stable", f"the docked icon is named for screen readers ({title!r})")
            wait_until(lambda: hub.page_ready("tray-menu"), 20, what="the popup's page")
            desktop.click(x + w // 2, y + h // 2)
            popup = wait_until(lambda: desktop.visible_window(POPUP_TITLE), 5, what="the popup")
            check.that(bool(popup), "a click on the docked icon opens the popup")
            desktop.screenshot("xembed-popup")
            time.sleep(1)  # the toolkit's complaint came a moment after the icon docked
        finally:
            terminate(hub.process, 15)
            output = hub.process.stdout.read().decode(errors="replace") if hub.process.stdout else ""
            terminate(tray, 5)
            shutil.rmtree(home, ignore_errors=True)
        complaints = [line for line in output.splitlines() if "-CRITICAL" in line or "-WARNING" in line]
        check.that(not complaints, f"the toolkit reports nothing amiss ({complaints})")
        if output.strip():
            print("--- hub output ---\n" + output, flush=True)
    return check.summary()


if __name__ == "__main__":
    sys.exit(main())
