"""The hub under rough handling, on a private X desktop and D-Bus session:

- killed with SIGKILL while the companion has a child and a grandchild that left its process
  group: nothing of the companion's tree survives;
- with a listener on the companion port that answers "HTTP/1.1 200 OK" and then drips a byte a
  second: the hub starts, shows its tray icon and still ends at once on SIGTERM;
- under a file-size limit below what it writes: the hub keeps running and answers a second
  launch, and the companion.log that exists keeps every byte;
- twenty launches at the same instant with no hub running: one hub runs with one companion, the
  others hand over and end with 0. Prints the time from the launches to the tray icon;
- with a web pages module that does not load: the tray icon comes first, then the hub says why,
  stops the companion it started and ends with 1.

    dbus-run-session -- python3 reliability_e2e.py --hub build/default/src/shell/linux/brenvik-hub"""

import argparse
import os
import resource
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import threading
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from desktop import Check, Desktop, free_port, fresh_environment, terminate, wait_until  # noqa: E402
from hub_e2e import SETUP_TITLE, Hub, alive, descendants, health, post_job, process_name  # noqa: E402
from sni_watcher import Watcher  # noqa: E402

CROWD = 20


def data_folder(environment):
    return os.path.join(environment["XDG_DATA_HOME"], "com.corvane.stable")


def end(process):
    if process.poll() is None:
        process.kill()
        process.wait(15)


def wait_for_new_item(watcher, before, timeout):
    return wait_until(lambda: len(watcher.registered()) > before and watcher.registered()[before], timeout,
                      what="the tray icon")


def install_with_tree_companion(root, hub):
    """A copy of the hub beside a companion folder: the development companion under the system's
    Node, with a video tool that starts a child in its group and a grandchild in a session of its
    own and records their process ids (its own first) in the file `pids` of root."""
    folder = os.path.join(root, "install")
    bin_folder = os.path.join(folder, "companion", "server", "bin")
    os.makedirs(bin_folder)
    copy = os.path.join(folder, "brenvik-hub")
    shutil.copy2(hub, copy)
    # The executable's own modules: its web pages, and the module of their page process.
    for part in ("web-pages", "page-modules"):
        os.symlink(os.path.join(os.path.dirname(os.path.realpath(hub)), part), os.path.join(folder, part))
    node = shutil.which("node")
    os.symlink(node, os.path.join(folder, "companion", "node"))
    companion_source = os.path.join(os.path.dirname(os.path.realpath(hub)), "companion", "server", "server.js")
    shutil.copy2(companion_source, os.path.join(folder, "companion", "server", "server.js"))
    pids = os.path.join(root, "pids")
    tool = os.path.join(bin_folder, "yt-dlp")
    with open(tool, "w") as script:
        script.write("#!/bin/sh\n"
                     "case \"$1\" in --version) echo 2025.01.01; exit 0;; esac\n"
                     f"echo $$ >> '{pids}'\n"
                     "sleep 300 &\n"
                     f"echo $! >> '{pids}'\n"
                     f"setsid sh -c 'echo $$ >> \"$0\"; exec sleep 301' '{pids}' &\n"
                     "wait\n")
    os.chmod(tool, 0o755)
    return copy, pids


def read_pids(path):
    try:
        with open(path) as lines:
            return [int(line) for line in lines if line.strip()]
    except OSError:
        return []


def crash(check, hub, root, watcher):
    """SIGKILL the hub: the companion's tree ends with it."""
    port = free_port()
    environment = fresh_environment(os.path.join(root, "crash"), port)
    executable, pids = install_with_tree_companion(os.path.join(root, "crash"), hub)
    process = subprocess.Popen([executable, "--hidden"], env=environment, stdout=subprocess.DEVNULL,
                               stderr=subprocess.DEVNULL)
    try:
        wait_until(lambda: health(port), 30, what="the companion's health answer")
        post_job(port, "clip")
        wait_until(lambda: len(read_pids(pids)) == 3, 15, what="the video tool's processes")
        keepers = [pid for pid in descendants(process.pid) if process_name(pid) == "brenvik-keeper"]
        check.that(len(keepers) == 1, f"one keeper runs between the hub and the companion ({keepers})")
        tree = keepers + descendants(keepers[0]) if keepers else []
        tool, child, grandchild = read_pids(pids)
        check.that({tool, child, grandchild} <= set(tree), "the companion's tree is below the keeper")
        check.that(os.getpgid(grandchild) != os.getpgid(tool), "the grandchild left the tool's process group")
        os.kill(process.pid, signal.SIGKILL)
        process.wait(15)
        try:
            wait_until(lambda: not any(alive(pid) for pid in tree), 10, what="the companion's tree to end")
        except TimeoutError:
            pass
        left = [(pid, process_name(pid)) for pid in tree if alive(pid)]
        check.that(tree and not left, f"no process of the companion's tree outlives a killed hub ({left})")
        check.that(health(port) is None, "the companion no longer answers")
    finally:
        end(process)


class DrippingListener:
    """Answers every connection with "HTTP/1.1 200 OK" and then one byte a second, for ever."""

    def __init__(self):
        self.socket = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        self.socket.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        self.socket.bind(("127.0.0.1", 0))
        self.socket.listen(16)
        self.port = self.socket.getsockname()[1]
        self.connections = 0
        self.stopping = threading.Event()
        threading.Thread(target=self._accept, daemon=True).start()

    def _accept(self):
        while not self.stopping.is_set():
            try:
                connection, _ = self.socket.accept()
            except OSError:
                return
            self.connections += 1
            threading.Thread(target=self._drip, args=(connection,), daemon=True).start()

    def _drip(self, connection):
        with connection:
            try:
                connection.sendall(b"HTTP/1.1 200 OK\r\n")
                while not self.stopping.wait(1):
                    connection.sendall(b"x")
            except OSError:
                pass

    def close(self):
        self.stopping.set()
        self.socket.close()


def dripping_listener(check, hub, root, watcher):
    """A listener that drips its answer holds the hub neither at start-up nor at SIGTERM."""
    listener = DrippingListener()
    environment = fresh_environment(os.path.join(root, "drip"), listener.port)
    before = len(watcher.registered())
    process = subprocess.Popen([hub, "--hidden"], env=environment, stdout=subprocess.DEVNULL,
                               stderr=subprocess.DEVNULL)
    try:
        wait_for_new_item(watcher, before, 30)
        # The signal arrives while a probe is held in the drip (the start-up's, on the UI thread).
        wait_until(lambda: listener.connections >= 1, 30, what="the hub's probe")
        sent = time.monotonic()
        process.send_signal(signal.SIGTERM)
        try:
            code = process.wait(10)
        except subprocess.TimeoutExpired:
            code = None
        took = time.monotonic() - sent
        print(f"the hub ended {1000 * took:.0f} ms after SIGTERM with a dripping listener", flush=True)
        check.that(code == 0, f"SIGTERM ends the hub despite the dripping listener (code {code})")
        # Without the note of the signal the start-up's probe runs to its deadline and the launch
        # probes a second time, 3 s in all. Either sign shows the probe gave up: no second
        # connection, or an end well before those 3 s (on a machine too busy for the first).
        check.that(listener.connections == 1 or took < 2.0,
                   f"it ends without waiting for the probes ({listener.connections} connections, {took:.1f} s)")
    finally:
        end(process)
        listener.close()


def size_limit(check, hub, root, watcher):
    """Under a file-size limit the hub keeps running, answers and loses nothing of the log."""
    port = free_port()
    environment = fresh_environment(os.path.join(root, "limit"), port)
    folder = data_folder(environment)
    os.makedirs(folder)
    log = os.path.join(folder, "companion.log")
    earlier = "".join(f"earlier line {number}\n" for number in range(200)).encode()
    with open(log, "wb") as existing:
        existing.write(earlier)
    limit = 64  # below the autostart entry the start-up writes and every line of the companion

    def limited():
        resource.setrlimit(resource.RLIMIT_FSIZE, (limit, limit))

    before = len(watcher.registered())
    process = subprocess.Popen([hub, "--hidden"], env=environment, preexec_fn=limited, stdout=subprocess.DEVNULL,
                               stderr=subprocess.DEVNULL)
    try:
        wait_for_new_item(watcher, before, 30)
        # The hand-over runs on the hub's loop once the start-up (autostart entry, companion
        # launch) is through: a second launch that ends with 0 found the hub alive and answering.
        second = subprocess.run([hub], env=environment, capture_output=True, timeout=30)
        check.that(second.returncode == 0 and process.poll() is None,
                   f"the hub keeps running under the limit and takes a second launch (code {second.returncode})")
        autostart = os.path.join(environment["XDG_CONFIG_HOME"], "autostart")
        entries = os.listdir(autostart) if os.path.isdir(autostart) else []
        check.that(not entries, f"the autostart entry beyond the limit was refused, nothing half-written ({entries})")
        with open(log, "rb") as current:
            check.that(current.read().startswith(earlier), "the existing companion.log keeps every byte")
    finally:
        end(process)


def crowd(check, hub, root, watcher):
    """Twenty launches at once: one hub, one companion, the others hand over and end with 0."""
    port = free_port()
    environment = fresh_environment(os.path.join(root, "crowd"), port)
    gate = os.path.join(root, "crowd", "gate")
    os.mkfifo(gate)
    before = len(watcher.registered())
    # Each launch reads the gate (a FIFO the test holds open) and runs the hub at its end of file,
    # when the test closes it: all at the same instant.
    holder = os.open(gate, os.O_RDWR)
    launches = [subprocess.Popen(["sh", "-c", 'cat "$0" > /dev/null; exec "$1"', gate, hub], env=environment,
                                 stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL) for _ in range(CROWD)]
    try:
        wait_until(lambda: all(any(process_name(child) == "cat" for child in descendants(launch.pid))
                               for launch in launches), 20, what="the launches to wait at the gate")
        os.close(holder)
        holder = None
        opened = time.monotonic()
        item = wait_for_new_item(watcher, before, 60)
        print(f"{CROWD} simultaneous launches: one hub with its tray icon after {1000 * (item[2] - opened):.0f} ms",
              flush=True)

        def settled():
            return sum(1 for launch in launches if launch.poll() is not None) >= CROWD - 1
        try:
            wait_until(settled, 60, what="the other launches to end")
        except TimeoutError:
            pass
        running = [launch for launch in launches if launch.poll() is None]
        codes = sorted(launch.returncode for launch in launches if launch.returncode is not None)
        check.that(len(running) == 1, f"exactly one hub runs ({len(running)})")
        check.that(codes == [0] * (CROWD - 1), f"the other launches hand over and end with 0 ({codes})")
        wait_until(lambda: health(port), 30, what="the companion's health answer")
        log = os.path.join(data_folder(environment), "companion.log")
        with open(log) as text:
            lines = text.read().splitlines()
        started = [line for line in lines if "listening on" in line]
        check.that(len(started) == 1 and not any(line.startswith("companion:") for line in lines),
                   f"exactly one companion was started ({lines})")
        keepers = [pid for pid in descendants(running[0].pid) if process_name(pid) == "brenvik-keeper"] \
            if running else []
        check.that(len(keepers) == 1, f"the running hub holds one companion ({keepers})")
        check.that(len(watcher.registered()) == before + 1, "one tray icon was registered")
    finally:
        if holder is not None:
            os.close(holder)
        for launch in launches:
            terminate(launch, 15)


def broken_web_pages(check, hub, root, watcher):
    """A web pages module that does not load: the hub says so, stops its companion and ends with 1."""
    port = free_port()
    environment = fresh_environment(os.path.join(root, "broken"), port)
    executable, _ = install_with_tree_companion(os.path.join(root, "broken"), hub)
    pages = os.path.join(os.path.dirname(executable), "web-pages")
    os.remove(pages)
    os.mkdir(pages)
    module = os.path.join(pages, "brenvik-web-pages.so")
    with open(module, "w") as broken:
        broken.write("not a module\n")
    before = len(watcher.registered())
    process = subprocess.Popen([executable, "--hidden"], env=environment, stdout=subprocess.DEVNULL,
                               stderr=subprocess.PIPE, text=True)
    try:
        _, errors = process.communicate(timeout=30)
        check.that(process.returncode == 1 and "error while building Corvane: Could not load the hub's web pages"
                   in errors and "Reinstall the hub." in errors,
                   f"the hub ends with 1 and says why (code {process.returncode}: {errors!r})")
        check.that(len(watcher.registered()) > before, "its tray icon had come up before")
        check.that(health(port) is None, "no companion answers once it has ended")
    finally:
        end(process)


def small_screen(check, hub, root):
    """On a screen shorter than the setup window, setup keeps its title bar on the screen."""
    # 1280 x 720 less a 20 px panel: what such a screen leaves for windows.
    with Desktop(os.path.join(root, "small-screenshots"), size=(1280, 700)) as desktop:
        watcher = Watcher().start()
        environment = fresh_environment(os.path.join(root, "small"), free_port())
        environment["DISPLAY"] = desktop.display
        runner = Hub(hub, environment)
        process = runner.start()
        try:
            setup = wait_until(lambda: desktop.visible_window(SETUP_TITLE), 30, what="the setup window")
            wait_until(lambda: runner.page_ready("setup"), 30, what="the setup page")
            geometry = desktop.geometry(setup)
            print(f"the setup window on a 1280 x 700 screen: {geometry}", flush=True)
            check.that(geometry == ((1280 - 500) // 2, 0, 500, 700),
                       f"the setup window sits at the top, cut to the screen's height ({geometry})")
            view = runner.evaluate("setup", "return document.documentElement.clientHeight;")
            check.that(view == 700, f"the page has the window's height, its main area scrolling ({view})")
        finally:
            end(process)
            watcher.stop()


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--hub", required=True)
    options = parser.parse_args()
    if not os.environ.get("DBUS_SESSION_BUS_ADDRESS"):
        sys.exit("run this under dbus-run-session")
    check = Check()
    root = tempfile.mkdtemp(prefix="hub-reliability-")
    screenshots = os.path.join(root, "screenshots")
    try:
        with Desktop(screenshots):
            watcher = Watcher().start()
            try:
                for scenario in (crash, dripping_listener, size_limit, crowd, broken_web_pages):
                    print(f"--- {scenario.__doc__}", flush=True)
                    scenario(check, options.hub, root, watcher)
            finally:
                watcher.stop()
        print(f"--- {small_screen.__doc__}", flush=True)
        small_screen(check, options.hub, root)
    finally:
        shutil.rmtree(root, ignore_errors=True)
    return check.summary()


if __name__ == "__main__":
    sys.exit(main())
