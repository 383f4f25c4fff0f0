"""Idle cost of the hub beside another tray program, on one private desktop.

Run under dbus-run-session with a test build of brenvik-hub:
  dbus-run-session -- python3 bench/idle_bench.py --hub build/default/src/shell/linux/brenvik-hub

One after the other, on the same Xvfb, openbox and test tray watcher, it measures:
  * the hub started with --hidden (every window hidden), the development companion running, the
    extension not connected, so the setup page keeps polling;
  * the same hub once the companion has heard from the extension, so no poll is left;
  * syncthingtray, another tray program that supervises a local service (installed with apt when
    it is missing), as the yardstick for what idling in the tray costs;
  * the bare WebKitGTK program of bench/webkit_floor.
With --windows N the polling state is measured in N consecutive windows: on a virtual machine
the same hub's cost per poll moves severalfold from minute to minute, together with the
companion's, so one window alone says little. With --poll-floor the bench also measures, once
the extension has connected, what the hidden setup page costs with only a bare timer every 2.5 s
and with a call that the hub answers without any work (an unknown command), through the test
build's page automation: the least a poll through the bridge can cost on this machine.
For each: CPU time per process over the window (from the threads' schedstat, in nanoseconds),
PSS, wake-ups per second (voluntary context switches of every thread) and, for the hub, the
companion connections it made. The machine may be busy with other work: compare the ratios of one
run, not figures of different runs."""

import argparse
import json
import os
import shutil
import subprocess
import sys
import tempfile
import time
import urllib.request

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
sys.path.insert(0, os.path.join(HERE, "..", "tests", "e2e"))
from desktop import Desktop, closed_connections, free_port, terminate, wait_until  # noqa: E402
from hub_e2e import Hub, descendants, health  # noqa: E402
from shell_bench import command, environment_for, pss, running_floor  # noqa: E402
from sni_watcher import Watcher  # noqa: E402

MIB = 1024 * 1024
PEER = "syncthingtray"
# Seconds between readings of every thread within a window.
SCAN = 0.2


def threads(pid):
    """{tid: (name, cpu ns, voluntary switches)} for every thread of pid still alive."""
    found = {}
    try:
        tids = os.listdir(f"/proc/{pid}/task")
    except OSError:
        return found
    for tid in tids:
        base = f"/proc/{pid}/task/{tid}"
        try:
            with open(f"{base}/schedstat") as stat:
                cpu = int(stat.read().split()[0])
            with open(f"{base}/comm") as comm:
                name = comm.read().strip()
            if tid == str(pid):
                # Helper threads often keep the program's name; the main thread is told apart.
                name += " (main)"
            switches = 0
            with open(f"{base}/status") as status:
                for line in status:
                    if line.startswith("voluntary_ctxt_switches:"):
                        switches = int(line.split()[1])
        except OSError:
            continue
        found[int(tid)] = (name, cpu, switches)
    return found


class Sample:
    """CPU, wake-ups and PSS of a set of processes over one window."""

    def __init__(self, processes, seconds, port=None):
        self.processes = processes  # {label: pid}
        self.seconds = seconds
        self.port = port
        self.cpu = {}
        self.wakeups = {}
        self.pss = {}
        self.by_thread = {}
        self.connections = None

    def run(self):
        # The engine's helper threads (its allocator's scavenger, its compiler's workers) end
        # after a second or so of idleness and are started again by the next bit of work, so a
        # reading at both ends of the window alone would miss them: every thread is read again
        # every SCAN seconds and counted up to its last reading.
        before = {label: threads(pid) for label, pid in self.processes.items()}
        latest = {label: dict(seen) for label, seen in before.items()}
        connections_before = closed_connections(self.port) if self.port else set()
        connections = set()
        deadline = time.monotonic() + self.seconds
        next_connections = time.monotonic() + 20.0
        while (left := deadline - time.monotonic()) > 0:
            time.sleep(min(left, SCAN))
            for label, pid in self.processes.items():
                latest[label].update(threads(pid))
            if self.port and time.monotonic() >= next_connections:
                connections |= closed_connections(self.port)
                next_connections += 20.0
        if self.port:
            connections |= closed_connections(self.port)
        for label, pid in self.processes.items():
            cpu = wakeups = 0
            rows = {}
            for tid, (name, ns, switches) in latest[label].items():
                _, ns_before, switches_before = before[label].get(tid, (name, 0, 0))
                cpu += ns - ns_before
                wakeups += switches - switches_before
                row = rows.setdefault(name, [0, 0])
                row[0] += ns - ns_before
                row[1] += switches - switches_before
            self.cpu[label] = cpu
            self.wakeups[label] = wakeups
            self.by_thread[label] = rows
            self.pss[label] = pss(pid)
        if self.port:
            self.connections = len(connections - connections_before)
        return self

    def share(self, label):
        return 100.0 * self.cpu[label] / 1e9 / self.seconds


def cpu_ns(sample, labels):
    """CPU nanoseconds of these processes over the window."""
    return sum(sample.cpu[label] for label in labels)


def print_table(title, sample, groups):
    """groups: [(row label, [process labels])]"""
    print(f"\n{title} ({sample.seconds:g} s)")
    print(f"  {'process':<34}{'CPU %':>8}{'wake-ups/s':>12}{'PSS MiB':>10}")
    for name, labels in groups:
        cpu = cpu_ns(sample, labels)
        wakeups = sum(sample.wakeups[label] for label in labels)
        memory = sum(sample.pss[label] for label in labels)
        print(f"  {name:<34}{100.0 * cpu / 1e9 / sample.seconds:>8.3f}"
              f"{wakeups / sample.seconds:>12.2f}{memory / MIB:>10.1f}")
    if sample.connections is not None:
        print(f"  companion connections made in the window: {sample.connections} "
              f"({sample.connections / sample.seconds * 60:.1f} a minute)")
        # Each snapshot probes the companion twice: per poll, the figures compare across runs
        # better than shares of a core, which move with the machine's load.
        polls = sample.connections / 2
        if polls >= 1:
            for name, labels in groups:
                cpu = cpu_ns(sample, labels)
                wakeups = sum(sample.wakeups[label] for label in labels)
                if cpu or wakeups:
                    print(f"  per poll, {name}: {cpu / 1e6 / polls:.2f} ms CPU, {wakeups / polls:.1f} wake-ups")


def print_threads(sample, labels):
    print("  busiest threads (CPU ms, wake-ups):")
    rows = []
    for label in labels:
        for name, (ns, switches) in sample.by_thread[label].items():
            rows.append((switches, ns, f"{label}/{name}"))
    for switches, ns, name in sorted(rows, reverse=True)[:12]:
        if switches or ns:
            print(f"    {name:<44}{ns / 1e6:>9.1f}{switches:>7}")


def start_hub(hub_path, desktop, home, log):
    port = free_port()
    environment = environment_for(home, port, desktop.display)
    watcher = Watcher().start()
    hub = Hub(hub_path, environment)
    hub.started_at = time.monotonic()
    hub.process = subprocess.Popen([hub_path, "--hidden"], env=environment, stdout=log, stderr=subprocess.STDOUT)
    _, _, registered = watcher.wait_for_item(30)
    start_ms = (registered - hub.started_at) * 1000
    # The pages are not read through the test build's page automation here: that would start a
    # script engine inside the hub, which a shipped hub never runs. The setup page's polls, seen
    # as the hub's probes of the companion, tell that the pages have loaded.
    wait_until(lambda: health(port), 30, what="the companion")
    seen = closed_connections(port)
    wait_until(lambda: len(closed_connections(port) - seen) >= 4, 30, interval=0.2,
               what="the setup page to poll")
    return hub, watcher, port, start_ms


def hub_processes(hub):
    processes = {"hub": hub.process.pid}
    for pid in descendants(hub.process.pid):
        name = command(pid)
        if name.startswith("WebKit"):
            processes[name] = pid
        elif name.startswith("node"):
            processes["companion"] = pid
    return processes


def trace_calls(label, pid, seconds):
    """System calls of every thread of one process over a separate window (strace slows what it
    traces, so this window is not the one measured)."""
    tracer = subprocess.Popen(["strace", "-c", "-f", "-p", str(pid)], stdout=subprocess.DEVNULL,
                              stderr=subprocess.PIPE, text=True)
    time.sleep(seconds)
    tracer.send_signal(2)
    _, summary = tracer.communicate(timeout=30)
    print(f"\n  system calls of {label} over {seconds:g} s (strace -c -f):")
    for line in summary.splitlines():
        if line.strip() and not line.startswith("strace:"):
            print("    " + line)


def profile_calls(label, pid, seconds):
    """Where one process spends its CPU over a separate window: perf samples of every thread,
    printed by thread, library and function (functions of libraries without symbols show as
    addresses)."""
    data = tempfile.mktemp(prefix="hub-idle-", suffix=".perf")
    subprocess.run(["perf", "record", "-q", "-F", "4999", "-g", "-p", str(pid), "-o", data, "--", "sleep",
                    str(seconds)], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, check=False)
    report = subprocess.run(["perf", "report", "-i", data, "--stdio", "--no-children", "-g", "none",
                             "--sort", "comm,dso,sym", "--percent-limit", "1.5"],
                            capture_output=True, text=True, check=False).stdout
    os.unlink(data)
    print(f"\n  where {label} spends its CPU over {seconds:g} s (perf, share of its samples):")
    for line in report.splitlines():
        if line.strip() and not line.startswith("#"):
            print("    " + line.strip())


def per_poll_line(sample, total):
    """One line of a window's figures per poll (two companion connections per snapshot)."""
    polls = (sample.connections or 0) / 2
    if polls < 1:
        return "no poll seen"
    hub = sample.cpu["hub"] / 1e6 / polls
    web = cpu_ns(sample, [label for label in total if label != "hub"]) / 1e6 / polls
    companion = sample.cpu.get("companion", 0) / 1e6 / polls
    share = 100.0 * cpu_ns(sample, total) / 1e9 / sample.seconds
    return (f"{share:.3f} %, per poll {hub + web:.2f} ms (hub {hub:.2f}, engine {web:.2f}); "
            f"the companion {companion:.2f} ms per poll")


def measure_polling(processes, options, port, groups, engine):
    """The polling state over options.windows consecutive windows; returns the median window."""
    total = ["hub", *engine]
    windows = []
    for number in range(options.windows):
        windows.append(Sample(processes, options.seconds, port).run())
        if options.windows > 1:
            print(f"  window {number + 1} of {options.windows}: {per_poll_line(windows[-1], total)}")
    ordered = sorted(windows, key=lambda sample: cpu_ns(sample, total))
    median = ordered[len(ordered) // 2]
    if options.windows > 1:
        print(f"  lowest: {per_poll_line(ordered[0], total)}")
        print(f"  median: {per_poll_line(median, total)}")
        print(f"  highest: {per_poll_line(ordered[-1], total)}")
    return median


# Run in the hidden setup page once its own poll has stopped; each keeps a 2.5 s timer.
POLL_FLOORS = (
    ("a bare timer", "window.__benchTimer = setInterval(() => {}, 2500); return true;"),
    ("a call answered without work",
     "window.__benchTimer = setInterval(() => { hub.invoke('no_such_command').catch(() => {}); }, 2500);"
     " return true;"),
)


def measure_poll_floor(options, hub, processes, groups):
    """What a timer and a bridge round trip cost the hidden setup page, with no command work.
    The page automation starts a script engine inside the hub, which a shipped hub never runs,
    so this comes after the other windows."""
    automation = Hub(options.hub, None)
    automation.process = hub.process
    for name, body in POLL_FLOORS:
        automation.evaluate("setup", body)
        time.sleep(options.settle)
        sample = Sample(processes, options.seconds).run()
        automation.evaluate("setup", "clearInterval(window.__benchTimer); return true;")
        print_table(f"setup page with only {name} every 2.5 s", sample, groups)
        polls = sample.seconds / 2.5
        for group, labels in groups:
            cpu = cpu_ns(sample, labels)
            if cpu:
                print(f"  per 2.5 s, {group}: {cpu / 1e6 / polls:.2f} ms CPU")


def connect_extension(port):
    """Tells the companion that the extension has arrived, as the extension does, and waits for
    the setup page to notice: its polls, seen as the hub's probes of the companion, stop."""
    request = urllib.request.Request(f"http://127.0.0.1:{port}/extension/hello",
                                     data=json.dumps({"version": "0.0.1"}).encode(),
                                     headers={"Content-Type": "application/json"}, method="POST")
    with urllib.request.urlopen(request, timeout=5) as answer:
        answer.read()
    quiet_for = 6.0  # over two poll intervals
    seen = closed_connections(port)
    quiet_since = time.monotonic()
    deadline = quiet_since + 30
    while time.monotonic() - quiet_since < quiet_for:
        if time.monotonic() > deadline:
            raise RuntimeError("the setup page kept polling after the extension connected")
        time.sleep(0.2)
        now = closed_connections(port)
        if now - seen:
            seen |= now
            quiet_since = time.monotonic()


def measure_hub(options, desktop):
    home = tempfile.mkdtemp(prefix="hub-idle-")
    log = open(os.path.join(home, "hub.log"), "wb")
    hub, watcher, port, start_ms = start_hub(options.hub, desktop, home, log)
    try:
        print(f"hub: start to tray icon {start_ms:.0f} ms (one start; bench/shell_bench.py takes a median)")
        time.sleep(options.settle)
        processes = hub_processes(hub)
        engine = [label for label in processes if label.startswith("WebKit")]
        groups = [("hub", ["hub"])] + [(label, [label]) for label in engine] + \
                 [("hub + web engine", ["hub", *engine]), ("companion (not the hub's)", ["companion"])]
        waiting = measure_polling(processes, options, port, groups, engine)
        title = "hub, all windows hidden, extension not connected"
        print_table(title + (" (the median window)" if options.windows > 1 else ""), waiting, groups)
        print_threads(waiting, ["hub", *engine])
        if options.strace:
            for label in ("hub", *engine):
                trace_calls(label, processes[label], options.seconds)
        if options.perf:
            for label in ("hub", *engine):
                profile_calls(label, processes[label], options.seconds)
        connect_extension(port)
        time.sleep(options.settle)
        connected = Sample(processes, options.seconds, port).run()
        print_table("hub, all windows hidden, extension connected", connected, groups)
        print_threads(connected, ["hub", *engine])
        if options.poll_floor:
            measure_poll_floor(options, hub, processes, groups[:-1])
        return waiting, connected, engine
    finally:
        terminate(hub.process, 20)
        watcher.stop()
        log.close()
        shutil.rmtree(home, ignore_errors=True)


def ensure_peer(install):
    if shutil.which(PEER):
        return True
    if not install:
        return False
    print(f"installing {PEER} with apt for the comparison", flush=True)
    environment = dict(os.environ, DEBIAN_FRONTEND="noninteractive")
    subprocess.run(["apt-get", "install", "-y", "--no-install-recommends", PEER], env=environment, check=True,
                   stdout=subprocess.DEVNULL)
    return shutil.which(PEER) is not None


def measure_peer(options, desktop):
    home = tempfile.mkdtemp(prefix="hub-idle-peer-")
    environment = environment_for(home, free_port(), desktop.display)
    environment.pop("BRENVIK_TEST_COMPANION_PORT")
    watcher = Watcher().start()
    started = time.monotonic()
    process = subprocess.Popen([PEER], env=environment, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    try:
        _, _, registered = watcher.wait_for_item(60)
        print(f"\n{PEER}: start to tray icon {(registered - started) * 1000:.0f} ms (one start)")
        time.sleep(options.settle)
        processes = {PEER: process.pid}
        for pid in descendants(process.pid):
            processes[f"{command(pid)} ({pid})"] = pid
        sample = Sample(processes, options.seconds).run()
        print_table(f"{PEER}, idle in the tray", sample, [(label, [label]) for label in processes])
        print_threads(sample, list(processes))
        return sample
    finally:
        terminate(process, 20)
        watcher.stop()
        shutil.rmtree(home, ignore_errors=True)


def measure_floor(options, desktop):
    with running_floor(options.floor, desktop) as process:
        time.sleep(options.settle)
        processes = {"floor": process.pid}
        for pid in descendants(process.pid):
            if command(pid).startswith("WebKit"):
                processes[command(pid)] = pid
        sample = Sample(processes, options.seconds).run()
        engine = [label for label in processes if label != "floor"]
        print_table("bare WebKitGTK program, three one-line pages", sample,
                    [("UI process", ["floor"])] + [(label, [label]) for label in engine] +
                    [("with its web engine", list(processes))])
        return sample


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--hub", required=True)
    parser.add_argument("--floor", help="the webkit_floor program (default: beside the hub's build folder)")
    parser.add_argument("--seconds", type=float, default=60.0, help="length of each measuring window")
    parser.add_argument("--settle", type=float, default=5.0, help="wait after start-up before measuring")
    parser.add_argument("--windows", type=int, default=1,
                        help="consecutive windows of the polling state (the summary takes the median)")
    parser.add_argument("--poll-floor", action="store_true",
                        help="also measure a bare timer and a call answered without work in the setup page")
    parser.add_argument("--strace", action="store_true",
                        help="count the hub's and its engine's system calls in an extra window (polling)")
    parser.add_argument("--perf", action="store_true",
                        help="profile the hub and its engine with perf in an extra window (polling)")
    parser.add_argument("--no-peer", action="store_true", help=f"skip {PEER}")
    parser.add_argument("--no-install", action="store_true", help=f"do not install {PEER} when it is missing")
    options = parser.parse_args()
    if options.windows < 1:
        parser.error("--windows needs at least one window")
    if not os.environ.get("DBUS_SESSION_BUS_ADDRESS"):
        sys.exit("run this under dbus-run-session")
    options.floor = options.floor or os.path.join(os.path.dirname(options.hub), "..", "..", "..", "bench",
                                                  "webkit_floor")
    peer_ready = not options.no_peer and ensure_peer(not options.no_install)

    with Desktop(tempfile.mkdtemp(prefix="hub-idle-shots-")) as desktop:
        waiting, connected, engine = measure_hub(options, desktop)
        peer = measure_peer(options, desktop) if peer_ready else None
        floor = measure_floor(options, desktop) if os.path.exists(options.floor) else None

    print("\nsummary (CPU % of one core over the window, PSS MiB)")
    total = ["hub", *engine]
    rows = [("hub + engine, extension not connected", waiting, total),
            ("hub + engine, extension connected", connected, total)]
    if peer:
        rows.append((PEER + " and its children", peer, list(peer.processes)))
    if floor:
        rows.append(("bare WebKitGTK program + engine", floor, list(floor.processes)))
    for name, sample, labels in rows:
        cpu = 100.0 * cpu_ns(sample, labels) / 1e9 / sample.seconds
        memory = sum(sample.pss[label] for label in labels) / MIB
        print(f"  {name:<42}{cpu:>8.3f} %{memory:>9.1f} MiB")
    if peer:
        peer_cpu = sum(peer.cpu.values()) or 1
        for name, sample in (("not connected", waiting), ("connected", connected)):
            ratio = cpu_ns(sample, total) / peer_cpu
            print(f"  hub + engine CPU / {PEER}, {name}: {ratio:.1f}x")
    if floor:
        print(f"  hub PSS - floor UI process: {(connected.pss['hub'] - floor.pss['floor']) / MIB:+.1f} MiB; "
              f"hub + engine - floor with engine: "
              f"{(sum(connected.pss[label] for label in total) - sum(floor.pss.values())) / MIB:+.1f} MiB")


if __name__ == "__main__":
    main()
