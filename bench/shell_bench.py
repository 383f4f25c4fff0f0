"""Figures for the Linux shell: start to tray icon, memory (PSS) and idle CPU.

Run under dbus-run-session with a test build of brenvik-hub:
  dbus-run-session -- python3 bench/shell_bench.py --hub build/default/src/shell/linux/brenvik-hub
It starts its own Xvfb, openbox and test tray watcher, like the end-to-end test."""

import argparse
import contextlib
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "tests", "e2e"))
from desktop import Desktop, free_port, terminate, wait_until  # noqa: E402
from hub_e2e import Hub, descendants, health  # noqa: E402
from sni_watcher import Watcher  # noqa: E402

MIB = 1024 * 1024


def pss(pid):
    """Proportional set size of one process in bytes, from smaps_rollup."""
    try:
        with open(f"/proc/{pid}/smaps_rollup") as rollup:
            for line in rollup:
                if line.startswith("Pss:"):
                    return int(line.split()[1]) * 1024
    except OSError:
        pass
    return 0


def command(pid):
    try:
        with open(f"/proc/{pid}/cmdline", "rb") as text:
            return os.path.basename(text.read().split(b"\0")[0].decode())
    except OSError:
        return "?"


def cpu_ticks(pid):
    try:
        with open(f"/proc/{pid}/stat") as stat:
            fields = stat.read().rsplit(")", 1)[1].split()
        return int(fields[11]) + int(fields[12])
    except OSError:
        return 0


def environment_for(home, port, display):
    environment = dict(os.environ)
    for name, folder in (("HOME", "home"), ("XDG_DATA_HOME", "data"), ("XDG_CONFIG_HOME", "config"),
                         ("XDG_CACHE_HOME", "cache"), ("XDG_RUNTIME_DIR", "run")):
        path = os.path.join(home, folder)
        os.makedirs(path, mode=0o700, exist_ok=True)
        environment[name] = path
    environment["BRENVIK_TEST_COMPANION_PORT"] = str(port)
    environment["DISPLAY"] = display
    return environment


def one_start(hub_path, desktop, extra_env):
    """Starts the hub once (--hidden), returns (ms to tray registration, hub)."""
    home = tempfile.mkdtemp(prefix="hub-bench-")
    watcher = Watcher().start()
    environment = environment_for(home, free_port(), desktop.display)
    environment.update(extra_env)
    hub = Hub(hub_path, environment)
    process = hub.start("--hidden")
    _, _, registered = watcher.wait_for_item(30)
    return (registered - hub.started_at) * 1000, hub, process, watcher, home


def stop(process, watcher, home):
    terminate(process, 20)
    watcher.stop()
    shutil.rmtree(home, ignore_errors=True)


@contextlib.contextmanager
def running_floor(floor_path, desktop):
    """The bare WebKitGTK program on the desktop with its pages loaded; ended afterwards."""
    home = tempfile.mkdtemp(prefix="hub-bench-floor-")
    environment = environment_for(home, free_port(), desktop.display)
    process = subprocess.Popen([floor_path], env=environment, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL,
                               text=True)
    try:
        if process.stdout.readline().strip() != "ready":
            raise RuntimeError("the bare WebKitGTK program did not load its pages")
        yield process
    finally:
        terminate(process, 20)
        shutil.rmtree(home, ignore_errors=True)


def measure_floor(floor_path, desktop):
    """PSS of the bare WebKitGTK program and of it with its web engine processes, in bytes."""
    with running_floor(floor_path, desktop) as process:
        time.sleep(5)
        own = pss(process.pid)
        engine = [pid for pid in descendants(process.pid) if command(pid).startswith("WebKit")]
        return own, own + sum(pss(pid) for pid in engine)


def time_to_main(floor_path, runs):
    """Process start to the first line of main of the bare WebKitGTK program, in ms: the dynamic
    loading of the engine's libraries, which the hub pays before it runs any code."""
    times = []
    for _ in range(runs):
        started = time.monotonic()
        entered = subprocess.run([floor_path, "--print-main-time"], capture_output=True, text=True,
                                 check=True).stdout
        times.append((float(entered) - started) * 1000)
    return statistics.median(times)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--hub", required=True)
    parser.add_argument("--floor", help="the webkit_floor program (default: beside the hub's build folder)")
    parser.add_argument("--starts", type=int, default=5)
    parser.add_argument("--idle-seconds", type=int, default=60)
    options = parser.parse_args()

    with Desktop(tempfile.mkdtemp(prefix="hub-bench-shots-")) as desktop:
        # Start-up: process start to the tray item's registration with the watcher.
        times = []
        for _ in range(options.starts):
            elapsed, _, process, watcher, home = one_start(options.hub, desktop, {})
            times.append(elapsed)
            stop(process, watcher, home)
        print(f"start to tray icon registered: median {statistics.median(times):.0f} ms "
              f"(min {min(times):.0f}, max {max(times):.0f}, {len(times)} starts)")

        # Memory and idle CPU with all three pages loaded and the companion running.
        _, hub, process, watcher, home = one_start(options.hub, desktop, {})
        try:
            for label in ("setup", "tray-menu", "toast"):
                wait_until(lambda: hub.page_ready(label), 30, what=f"the {label} page")
            wait_until(lambda: health(int(hub.environment["BRENVIK_TEST_COMPANION_PORT"])), 20, what="companion")
            time.sleep(5)  # let start-up work settle before measuring the idle state
            own = pss(process.pid)
            children = [pid for pid in descendants(process.pid)]
            engine = [pid for pid in children if command(pid).startswith("WebKit")]
            engine_pss = sum(pss(pid) for pid in engine)
            print(f"hub process PSS at idle: {own / MIB:.1f} MiB")
            for pid in engine:
                print(f"  {command(pid)} PSS: {pss(pid) / MIB:.1f} MiB")
            print(f"hub + web engine processes PSS, three pages loaded: {(own + engine_pss) / MIB:.1f} MiB")

            watched = [process.pid, *engine]
            ticks_per_second = os.sysconf("SC_CLK_TCK")
            before = {pid: cpu_ticks(pid) for pid in watched}
            time.sleep(options.idle_seconds)
            used = {pid: cpu_ticks(pid) - before[pid] for pid in watched}
            hub_share = 100.0 * used[process.pid] / ticks_per_second / options.idle_seconds
            all_share = 100.0 * sum(used.values()) / ticks_per_second / options.idle_seconds
            print(f"idle CPU over {options.idle_seconds} s: hub {hub_share:.2f} %, hub + web engine {all_share:.2f} %")
        finally:
            stop(process, watcher, home)

        # The same engine with nothing of the hub: what any WebKitGTK program pays.
        floor = options.floor or os.path.join(os.path.dirname(options.hub), "..", "..", "..", "bench", "webkit_floor")
        if os.path.exists(floor):
            print(f"bare WebKitGTK program, process start to main: median {time_to_main(floor, options.starts):.0f} ms")
            own, total = measure_floor(floor, desktop)
            print(f"bare WebKitGTK program, three one-line pages: {own / MIB:.1f} MiB, "
                  f"with its web engine processes {total / MIB:.1f} MiB")


if __name__ == "__main__":
    main()
