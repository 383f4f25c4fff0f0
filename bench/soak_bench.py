"""A month of use in minutes: the real hub driven through the ways a user and the system use it,
with its memory, descriptors, threads and popup opening time read after a warm-up and at the end.

Run under dbus-run-session with a test build of brenvik-hub (the page automation drives the pages'
own commands through the bridge):
  dbus-run-session -- python3 bench/soak_bench.py --hub build/default/src/shell/linux/brenvik-hub

On its own Xvfb and openbox, with the stand-in tray host (tests/e2e/sni_watcher.py, run as a
process of its own so that it can be ended) and the development companion, the hub (setup done,
started with --hidden) gets at once, from threads of this script:
  * popup openings: the tray item's Activate, and now and then the menu's "Open Corvane"; each
    opening makes the popup's page ask for the companion's status; closed by a second activation
    and now and then by the page's own hide command;
  * setup snapshots: the setup page's own command, called in a loop inside that page;
  * toasts: download-start lines appended to companion.log in bursts;
  * companion stops and starts: the popup page's commands, the tray menu's entries, and the
    companion's process killed and then started again from the page;
  * tray-host restarts: the tray host ended (SIGTERM or SIGKILL) and started again, the item
    registering with each new one;
  * web-process ends: the engine's web process killed; the hub loads its pages again.
A warm-up does a twentieth of each first. After it and at the end, once the hub has been left
alone for a while, the figures are read, and a timed block of popup openings (nothing else
running) gives the time from the activation to the popup's window being mapped."""

import argparse
import ctypes
import faulthandler
import os
import select
import signal
import statistics
import subprocess
import sys
import tempfile
import threading
import time

import gi

gi.require_version("Gio", "2.0")
from gi.repository import Gio, GLib  # noqa: E402

HERE = os.path.dirname(os.path.abspath(__file__))
E2E = os.path.join(HERE, "..", "tests", "e2e")
sys.path.insert(0, HERE)
sys.path.insert(0, E2E)
from desktop import Desktop, free_port, fresh_environment, terminate, wait_until  # noqa: E402
from hub_e2e import POPUP_TITLE, descendants, health  # noqa: E402
from shell_bench import command, pss  # noqa: E402
from sni_watcher import WATCHER, WATCHER_PATH, call_item, menu_about_to_show, menu_entries, menu_event  # noqa: E402

MIB = 1024 * 1024
CLICK = (1200, 790)
PAGES = ("setup", "tray-menu", "toast")

MAP_NOTIFY = 19
UNMAP_NOTIFY = 18
STRUCTURE_NOTIFY_MASK = 1 << 17


class WindowEvents:
    """Map and unmap events of one X window, read on a connection of our own (libX11 through
    ctypes: no binding beyond what the desktop already has), and its map state on demand."""

    x = None

    def __init__(self, display, window):
        if WindowEvents.x is None:
            WindowEvents.x = ctypes.CDLL("libX11.so.6")
            # Each driver thread opens its own connection; the library must know of threads.
            WindowEvents.x.XInitThreads()
        x = WindowEvents.x
        x.XOpenDisplay.restype = ctypes.c_void_p
        x.XOpenDisplay.argtypes = [ctypes.c_char_p]
        for name in ("XPending", "XConnectionNumber", "XFlush", "XCloseDisplay"):
            getattr(x, name).argtypes = [ctypes.c_void_p]
        x.XSelectInput.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_long]
        x.XNextEvent.argtypes = [ctypes.c_void_p, ctypes.c_void_p]
        x.XGetWindowAttributes.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_void_p]
        self.window = window
        self.display = x.XOpenDisplay(display.encode())
        if not self.display:
            raise RuntimeError(f"cannot open {display}")
        x.XSelectInput(self.display, window, STRUCTURE_NOTIFY_MASK)
        x.XFlush(self.display)
        self.fd = x.XConnectionNumber(self.display)
        self.event = (ctypes.c_long * 24)()

    def close(self):
        WindowEvents.x.XCloseDisplay(self.display)

    def viewable(self):
        """Whether the window is mapped now (XWindowAttributes.map_state, at byte 92 on 64-bit
        systems, is IsViewable)."""
        attributes = (ctypes.c_long * 32)()
        WindowEvents.x.XGetWindowAttributes(self.display, self.window, ctypes.byref(attributes))
        return ctypes.cast(attributes, ctypes.POINTER(ctypes.c_int))[92 // 4] == 2

    def wait(self, kind, timeout):
        """The monotonic time of the next event of this kind, or None after timeout seconds."""
        x = WindowEvents.x
        deadline = time.monotonic() + timeout
        while True:
            while x.XPending(self.display):
                x.XNextEvent(self.display, ctypes.byref(self.event))
                if ctypes.cast(self.event, ctypes.POINTER(ctypes.c_int))[0] == kind:
                    return time.monotonic()
            left = deadline - time.monotonic()
            if left <= 0:
                return None
            select.select([self.fd], [], [], min(left, 0.5))


class Bus:
    """Calls on the session bus, from any thread."""

    def __init__(self):
        self.bus = Gio.bus_get_sync(Gio.BusType.SESSION, None)

    def evaluate(self, label, body, timeout_ms=30000):
        answer = self.bus.call_sync("com.corvane.stable.TestAutomation", "/com/corvane/stable/TestAutomation",
                                    "com.corvane.stable.TestAutomation", "Evaluate",
                                    GLib.Variant("(ss)", (label, body)), None, Gio.DBusCallFlags.NONE, timeout_ms,
                                    None)
        text = answer.unpack()[0]
        return None if text == "null" else __import__("json").loads(text)

    def try_evaluate(self, label, body, timeout_ms=30000):
        try:
            return self.evaluate(label, body, timeout_ms)
        except GLib.Error:
            return None

    def registered_items(self):
        try:
            answer = self.bus.call_sync(WATCHER, WATCHER_PATH, "org.freedesktop.DBus.Properties", "Get",
                                        GLib.Variant("(ss)", (WATCHER, "RegisteredStatusNotifierItems")), None,
                                        Gio.DBusCallFlags.NO_AUTO_START, 2000, None)
            return answer.unpack()[0]
        except GLib.Error:
            return []


class TrayHost:
    """The stand-in tray host as a process of its own."""

    def __init__(self, environment):
        self.environment = environment
        self.process = None

    def start(self):
        self.process = subprocess.Popen([sys.executable, os.path.join(E2E, "sni_watcher.py")], env=self.environment,
                                        stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
        if self.process.stdout.readline().strip() != "watching":
            raise RuntimeError("the stand-in tray host did not start")

    def end(self, sig):
        self.process.send_signal(sig)
        self.process.wait(10)
        self.process.stdout.close()


def anonymous_bytes(pid):
    """The process's anonymous pages (heap, thread stacks, the engine's own): where a leak
    shows, and, unlike PSS, unmoved when other programs on the machine map or unmap the same
    libraries (which also turns shared pages private)."""
    with open(f"/proc/{pid}/smaps_rollup") as rollup:
        for line in rollup:
            if line.startswith("Anonymous:"):
                return int(line.split()[1]) * 1024
    return 0


def figures(hub_pid):
    """What the hub holds now: its RSS, PSS and anonymous pages, its engine processes' PSS,
    descriptors, threads."""
    rss = 0
    with open(f"/proc/{hub_pid}/status") as status:
        for line in status:
            if line.startswith("VmRSS:"):
                rss = int(line.split()[1]) * 1024
    engine = {}
    for pid in descendants(hub_pid):
        name = command(pid)
        if name.startswith("WebKit"):
            engine[name] = engine.get(name, 0) + pss(pid)
    return {
        "rss": rss,
        "pss": pss(hub_pid),
        "anonymous": anonymous_bytes(hub_pid),
        "engine": engine,
        "fds": len(os.listdir(f"/proc/{hub_pid}/fd")),
        "threads": len(os.listdir(f"/proc/{hub_pid}/task")),
    }


class Soak:
    def __init__(self, options, desktop, environment, port):
        self.options = options
        self.desktop = desktop
        self.environment = environment
        self.port = port
        self.bus = Bus()
        self.data_folder = os.path.join(environment["XDG_DATA_HOME"], "com.corvane.stable")
        self.host = TrayHost(environment)
        self.hub = None
        self.item = None
        self.popup = None
        self.counts = {name: 0 for name in ("openings", "snapshots", "toasts", "companion cycles", "tray-host restarts",
                                            "web-process ends")}
        self.lock = threading.Lock()
        # Companion cycles and web-process ends each wait for the pages or the companion; they
        # take turns so that one never reads the other's outcome.
        self.system_lock = threading.Lock()
        self.failures = []
        self.job = 0
        self.companion = None
        self.blank = set()

    # -- start-up --------------------------------------------------------------------------

    def start(self):
        os.makedirs(self.data_folder, exist_ok=True)
        open(os.path.join(self.data_folder, "setup-complete"), "w").close()  # a month-old install
        self.host.start()
        self.hub = subprocess.Popen([self.options.hub, "--hidden"], env=self.environment, stdout=subprocess.DEVNULL,
                                    stderr=open(os.path.join(self.data_folder, "..", "soak-hub.log"), "wb"))
        wait_until(lambda: self.bus.registered_items(), 30, what="the tray item")
        name_path = self.bus.registered_items()[-1]
        name, path = name_path.split("/", 1)
        self.item = (name, "/" + path)
        wait_until(lambda: health(self.port), 30, what="the companion")
        self.wait_for_pages()
        window = wait_until(lambda: self.desktop.xdotool("search", "--name", "^" + POPUP_TITLE + "$"), 15,
                            what="the popup's window")
        self.popup = int(window.splitlines()[0])

    def page_ready(self, label):
        return self.bus.try_evaluate(label, "return document.readyState === 'complete' && !!window.hub;", 5000)

    def wait_for_pages(self, timeout=60):
        for label in PAGES:
            if label in self.blank:
                continue
            try:
                wait_until(lambda: self.page_ready(label), timeout, interval=0.2, what=f"the {label} page")
            except TimeoutError:
                where = self.bus.try_evaluate(label, "return location.href;", 5000)
                if where is not None and not where.startswith("corvane://"):
                    # Lost for good: noted once, and not waited for again.
                    self.blank.add(label)
                    self.fail(f"the {label} page did not come back after a web-process end (it shows {where})")
                    continue
                raise

    def add(self, name, count=1):
        with self.lock:
            self.counts[name] += count

    def fail(self, text):
        with self.lock:
            self.failures.append(text)
        print("  note: " + text, flush=True)

    # -- the drivers -----------------------------------------------------------------------

    def open_popups(self, count, stop, times=None):
        """count openings, each closed again; times, when given, gets each opening's seconds
        from the activation to the popup's window mapped and to the companion's answer to the
        status call the opening makes (nothing else may probe the companion meanwhile)."""
        events = WindowEvents(self.desktop.display, self.popup)
        name, path = self.item
        done = 0
        try:
            while done < count and not stop.is_set():
                if events.viewable():
                    # Left open by a close that did not take (or shown by another driver's step).
                    call_item(name, path, "Activate", *CLICK)
                    events.wait(UNMAP_NOTIFY, 2)
                    continue
                through_menu = times is None and done % 20 == 19
                answers = self.companion_answers()
                asked = time.monotonic()
                if through_menu:
                    self.open_menu()
                    menu_event(name, "/MenuBar", self.menu_entry("Open Corvane"))
                    menu_event(name, "/MenuBar", 0, "closed")
                else:
                    call_item(name, path, "Activate", *CLICK)
                mapped = events.wait(MAP_NOTIFY, 3)
                if mapped is None and not events.viewable():
                    self.fail(f"{'the menu' if through_menu else 'an activation'} showed no popup within 3 s "
                              f"(opening {done})")
                    continue
                if times is not None:
                    wait_until(lambda: self.companion_answers() > answers, 5, interval=0.001,
                               what="the status call's probe")
                    times.append((mapped - asked if mapped else None, time.monotonic() - asked))
                done += 1
                self.add("openings")
                if times is None and done % 50 == 25:
                    self.bus.try_evaluate("tray-menu", "await hub.invoke('hide_tray_menu'); return true;")
                else:
                    call_item(name, path, "Activate", *CLICK)
                if events.wait(UNMAP_NOTIFY, 3) is None and events.viewable():
                    self.fail("the popup did not hide within 3 s")
                if times is not None:
                    # The page drops a status call while its last one is still being drawn: a
                    # timed opening waits for that, as a user's next click would.
                    time.sleep(0.05)
        finally:
            events.close()

    def companion_answers(self):
        """Bytes the companion has written so far (each answer adds its own): a status call's
        probe shows as a rise."""
        for _ in range(2):
            try:
                with open(f"/proc/{self.companion}/io") as io:
                    for line in io:
                        if line.startswith("wchar:"):
                            return int(line.split()[1])
            except (OSError, TypeError):
                self.companion = self.companion_pid()  # started again since
        return 0

    def open_menu(self):
        """What a host does before it shows the item's menu."""
        name, _ = self.item
        menu_about_to_show(name, "/MenuBar")
        menu_event(name, "/MenuBar", 0, "opened")

    SNAPSHOT_LOOP = """
window.__soak = { done: 0, failed: 0 };
(async () => {
  for (let i = 0; i < %d; i++) {
    try { await hub.invoke('setup_snapshot'); window.__soak.done++; } catch { window.__soak.failed++; }
  }
  window.__soak.over = true;
})();
return true;"""

    def take_snapshots(self, count, stop):
        """count snapshots through the setup page's own command, in chunks run inside the page."""
        left = count
        while left > 0 and not stop.is_set() and "setup" not in self.blank:
            chunk = min(left, 500)
            if not self.bus.try_evaluate("setup", self.SNAPSHOT_LOOP % chunk):
                time.sleep(0.5)
                continue
            seen = 0
            while not stop.is_set():
                time.sleep(0.5)
                state = self.bus.try_evaluate("setup", "return window.__soak || null;", 5000)
                if state is None:
                    break  # the page was loaded again: its loop has gone with it
                seen = state["done"]
                if state.get("over"):
                    break
            self.add("snapshots", seen)
            left -= seen

    def append_toasts(self, count, stop, burst):
        log = os.path.join(self.data_folder, "companion.log")
        left = count
        while left > 0 and not stop.is_set():
            lines = min(burst, left)
            with open(log, "a") as output:
                for _ in range(lines):
                    self.job += 1
                    output.write(f"[job {self.job}] preparing https://media.example/soak/{self.job}\n")
            self.add("toasts", lines)
            left -= lines
            stop.wait(self.options.toast_interval)

    def companion_pid(self):
        for pid in descendants(self.hub.pid):
            if command(pid).startswith("node"):
                return pid
        return None

    def menu_entry(self, label):
        name, _ = self.item
        for entry, props in menu_entries(name, "/MenuBar"):
            if props.get("label") == label:
                return entry
        return None

    def cycle_companion(self, count, stop):
        """Stops and starts the companion count times, the three ways in turn."""
        done = 0
        name, _ = self.item
        while done < count and not stop.is_set():
            way = done % 3
            with self.system_lock:
                try:
                    if way == 0:
                        self.bus.evaluate("tray-menu", "await hub.invoke('stop_companion'); return true;")
                    elif way == 1:
                        self.open_menu()
                        wait_until(lambda: self.menu_entry("Stop companion"), 10, interval=0.1,
                                   what="the menu's Stop entry")
                        menu_event(name, "/MenuBar", self.menu_entry("Stop companion"))
                    else:
                        pid = wait_until(self.companion_pid, 10, interval=0.1, what="the companion's process")
                        os.kill(pid, signal.SIGKILL)
                    wait_until(lambda: health(self.port) is None, 20, interval=0.05, what="the companion to stop")
                    # The user starts it again once the hub shows it stopped: its own process
                    # tree (the keeper that ran it) is gone.
                    wait_until(lambda: not any(command(pid).startswith(("brenvik-keeper", "node"))
                                               for pid in descendants(self.hub.pid)), 10, interval=0.05,
                               what="the companion's processes to end")
                    if way == 1:
                        wait_until(lambda: self.menu_entry("Start companion"), 10, interval=0.1,
                                   what="the menu's Start entry")
                        menu_event(name, "/MenuBar", self.menu_entry("Start companion"))
                        menu_event(name, "/MenuBar", 0, "closed")
                    else:
                        self.bus.evaluate("tray-menu", "await hub.invoke('start_companion'); return true;")
                    wait_until(lambda: health(self.port), 30, interval=0.05, what="the companion to start")
                except (GLib.Error, TimeoutError) as error:
                    self.fail(f"companion cycle {done} ({['page', 'menu', 'kill'][way]}): {error}")
                    self.restore_companion()
            done += 1
            self.add("companion cycles")

    def restore_companion(self):
        if health(self.port):
            return
        self.bus.try_evaluate("tray-menu", "await hub.invoke('start_companion'); return true;")
        wait_until(lambda: health(self.port), 30, interval=0.1, what="the companion back")

    def restart_tray_host(self, count, stop):
        done = 0
        while done < count and not stop.is_set():
            self.host.end(signal.SIGKILL if done % 2 else signal.SIGTERM)
            self.host.start()
            try:
                wait_until(self.bus.registered_items, 10, interval=0.02, what="the item at the new host")
            except TimeoutError as error:
                self.fail(f"tray-host restart {done}: {error}")
            done += 1
            self.add("tray-host restarts")
            stop.wait(self.options.host_pause)

    def end_web_process(self, count, stop):
        done = 0
        while done < count and not stop.is_set():
            with self.system_lock:
                web = [pid for pid in descendants(self.hub.pid) if command(pid) == "WebKitWebProcess"]
                if web:
                    os.kill(web[0], signal.SIGKILL if done % 2 else signal.SIGTERM)
                    try:
                        wait_until(lambda: not os.path.exists(f"/proc/{web[0]}/stat") or
                                   open(f"/proc/{web[0]}/stat").read().rsplit(")", 1)[1].split()[0] == "Z", 10)
                        self.wait_for_pages(20)
                    except (TimeoutError, OSError) as error:
                        self.fail(f"web-process end {done}: {error}")
            done += 1
            self.add("web-process ends")
            stop.wait(self.options.web_pause)

    # -- phases ----------------------------------------------------------------------------

    def run_all(self, share):
        """Every driver at once, each with its share of the month; returns the seconds taken."""
        o = self.options
        stop = threading.Event()
        plan = [
            (self.open_popups, (round(o.openings * share), stop)),
            (self.take_snapshots, (round(o.snapshots * share), stop)),
            (self.append_toasts, (round(o.toasts * share), stop, o.toast_burst)),
            (self.cycle_companion, (round(o.companion_cycles * share), stop)),
            (self.restart_tray_host, (round(o.host_restarts * share), stop)),
            (self.end_web_process, (round(o.web_ends * share), stop)),
        ]
        errors = []

        def run(function, arguments):
            try:
                function(*arguments)
            except Exception as error:  # noqa: BLE001 - a driver's fault is reported, the others go on
                errors.append(f"{function.__name__}: {error!r}")

        threads = [threading.Thread(target=run, args=step, daemon=True) for step in plan]
        started = time.monotonic()
        for thread in threads:
            thread.start()
        last_report = started
        while any(thread.is_alive() for thread in threads):
            time.sleep(1)
            if time.monotonic() - last_report >= 15:
                last_report = time.monotonic()
                with self.lock:
                    progress = ", ".join(f"{name} {value}" for name, value in self.counts.items())
                print(f"  {last_report - started:5.0f} s: {progress}", flush=True)
            if self.hub.poll() is not None:
                stop.set()
                raise RuntimeError(f"the hub ended (exit code {self.hub.returncode})")
        for error in errors:
            self.fail(error)
        return time.monotonic() - started

    def settle_and_read(self, what):
        """Figures once the hub has been left alone: the last toast hidden, the engine idle."""
        self.restore_companion()
        time.sleep(self.options.settle)
        times = []
        self.open_popups(self.options.timed_openings, threading.Event(), times)
        time.sleep(self.options.settle)
        numbers = figures(self.hub.pid)
        numbers["opening"] = [shown for shown, _ in times if shown is not None]
        numbers["answered"] = [answered for _, answered in times]
        engine = ", ".join(f"{name} {value / MIB:.1f}" for name, value in sorted(numbers["engine"].items()))
        print(f"\n{what}: hub RSS {numbers['rss'] / MIB:.1f} MiB, PSS {numbers['pss'] / MIB:.1f} MiB, anonymous "
              f"{numbers['anonymous'] / MIB:.1f} MiB; engine PSS: "
              f"{engine}; descriptors {numbers['fds']}, threads {numbers['threads']}; popup opening, "
              f"{len(times)} openings: activation to map median {median_ms(numbers['opening'])}, 90th percentile "
              f"{percentile_ms(numbers['opening'], 0.9)}; to the status call's probe answered median "
              f"{median_ms(numbers['answered'])}, 90th percentile {percentile_ms(numbers['answered'], 0.9)}", flush=True)
        return numbers


def median_ms(times):
    return f"{statistics.median(times) * 1000:.1f} ms" if times else "-"


def percentile_ms(times, share):
    return f"{sorted(times)[int(len(times) * share)] * 1000:.1f} ms" if times else "-"


def print_comparison(warm, end, seconds, soak):
    def mib(value):
        return f"{value / MIB:.1f} MiB"

    def ms(times):
        return f"{statistics.median(times) * 1000:.1f} ms"

    rows = [
        ("hub RSS", mib(warm["rss"]), mib(end["rss"]), f"{(end['rss'] - warm['rss']) / MIB:+.2f} MiB"),
        ("hub PSS", mib(warm["pss"]), mib(end["pss"]), f"{(end['pss'] - warm['pss']) / MIB:+.2f} MiB"),
        ("hub anonymous pages", mib(warm["anonymous"]), mib(end["anonymous"]),
         f"{(end['anonymous'] - warm['anonymous']) / MIB:+.2f} MiB"),
    ]
    for name in sorted(set(warm["engine"]) | set(end["engine"])):
        before, after = warm["engine"].get(name, 0), end["engine"].get(name, 0)
        rows.append((f"{name} PSS", mib(before), mib(after), f"{(after - before) / MIB:+.2f} MiB"))
    rows += [
        ("hub descriptors", str(warm["fds"]), str(end["fds"]), f"{end['fds'] - warm['fds']:+d}"),
        ("hub threads", str(warm["threads"]), str(end["threads"]), f"{end['threads'] - warm['threads']:+d}"),
        ("popup opening to map, median", ms(warm["opening"]), ms(end["opening"]),
         f"{(statistics.median(end['opening']) - statistics.median(warm['opening'])) * 1000:+.1f} ms"),
        ("opening to status answered", ms(warm["answered"]), ms(end["answered"]),
         f"{(statistics.median(end['answered']) - statistics.median(warm['answered'])) * 1000:+.1f} ms"),
    ]
    print(f"\nafter the warm-up and at the end ({seconds:.0f} s of soak)")
    print(f"  {'figure':<32}{'warm-up':>14}{'end':>14}{'change':>14}")
    for name, before, after, change in rows:
        print(f"  {name:<32}{before:>14}{after:>14}{change:>14}")
    print("  done: " + ", ".join(f"{name} {value}" for name, value in soak.counts.items()))
    flat = (end["anonymous"] - warm["anonymous"] <= 2 * MIB and end["rss"] - warm["rss"] <= 2 * MIB
            and end["fds"] == warm["fds"] and end["threads"] == warm["threads"])
    print(f"  flat: {'yes' if flat else 'no'}; notes: {len(soak.failures)}")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--hub", required=True)
    parser.add_argument("--openings", type=int, default=20000)
    parser.add_argument("--snapshots", type=int, default=50000)
    parser.add_argument("--toasts", type=int, default=5000)
    parser.add_argument("--companion-cycles", type=int, default=500)
    parser.add_argument("--host-restarts", type=int, default=200)
    parser.add_argument("--web-ends", type=int, default=50)
    parser.add_argument("--warm-up", type=float, default=0.05, help="share of every count done as the warm-up")
    parser.add_argument("--toast-burst", type=int, default=12, help="lines appended to companion.log at once")
    parser.add_argument("--toast-interval", type=float, default=1.0)
    parser.add_argument("--host-pause", type=float, default=1.5, help="seconds between tray-host restarts")
    parser.add_argument("--web-pause", type=float, default=8.0, help="seconds between web-process ends")
    parser.add_argument("--timed-openings", type=int, default=200)
    parser.add_argument("--settle", type=float, default=10.0)
    options = parser.parse_args()
    if not os.environ.get("DBUS_SESSION_BUS_ADDRESS"):
        sys.exit("run this under dbus-run-session")
    # kill -USR1 prints where every driver is, should one of them seem stuck.
    faulthandler.register(signal.SIGUSR1, all_threads=True)

    home = tempfile.mkdtemp(prefix="hub-soak-")
    port = free_port()
    environment = fresh_environment(home, port)
    with Desktop(tempfile.mkdtemp(prefix="hub-soak-shots-")) as desktop:
        environment["DISPLAY"] = desktop.display
        soak = Soak(options, desktop, environment, port)
        try:
            soak.start()
            print("warm-up", flush=True)
            soak.run_all(options.warm_up)
            warm = soak.settle_and_read("after the warm-up")
            print("\nthe month", flush=True)
            seconds = soak.run_all(1.0 - options.warm_up)
            end = soak.settle_and_read("at the end")
            print_comparison(warm, end, seconds, soak)
        finally:
            terminate(soak.hub, 20)
            if soak.host.process:
                terminate(soak.host.process, 5)


if __name__ == "__main__":
    main()
