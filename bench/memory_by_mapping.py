"""Where the memory of hub builds and of the bare WebKitGTK program goes, mapping by mapping,
measured in turns on one private desktop (Xvfb, openbox, the test tray watcher).

Run under dbus-run-session, naming each program to measure as label=path; a label starting with
"floor" is the bare WebKitGTK program of bench/webkit_floor, any other a hub build:
  dbus-run-session -- python3 bench/memory_by_mapping.py --rounds 2 \\
      before=old-build/src/shell/linux/brenvik-hub after=build/default/src/shell/linux/brenvik-hub \\
      floor=build/default/bench/webkit_floor

Each hub starts with --hidden and setup done (every window hidden, the development companion
running); after --wait seconds the UI process and its web process are read from
/proc/<pid>/smaps. It prints, per round, PSS of the UI, web and network processes and their
private pages (Private_Clean + Private_Dirty), then PSS by mapping of the first round. PSS splits
every shared page among all the processes of the machine that map it, so it moves with whatever
else runs there; private pages do not, which makes them the figure to compare on a shared
machine."""

import argparse
import collections
import os
import shutil
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
sys.path.insert(0, os.path.join(HERE, "..", "tests", "e2e"))
from desktop import Desktop, free_port, terminate, wait_until  # noqa: E402
from hub_e2e import descendants, health  # noqa: E402
from shell_bench import command, environment_for, pss, running_floor  # noqa: E402
from sni_watcher import Watcher  # noqa: E402

KIB = 1024
PRIVATE = "(private pages)"


def by_mapping(pid):
    """{mapping's file name or [heap]/[anon]...: PSS KiB}, and PRIVATE: private KiB in all."""
    found = collections.Counter()
    name = None
    with open(f"/proc/{pid}/smaps") as smaps:
        for line in smaps:
            parts = line.split()
            if "-" in parts[0] and len(parts) >= 5 and ":" in parts[3]:
                name = parts[5] if len(parts) > 5 else "[anon]"
                name = os.path.basename(name) if name.startswith("/") else name
            elif parts[0] == "Pss:":
                found[name] += int(parts[1])
            elif parts[0] in ("Private_Clean:", "Private_Dirty:"):
                found[PRIVATE] += int(parts[1])
    return found


def engine_of(pid):
    web = collections.Counter()
    network = collections.Counter()
    for child in descendants(pid):
        if command(child) == "WebKitWebProcess":
            web += by_mapping(child)
        elif command(child) == "WebKitNetworkProcess":
            network += by_mapping(child)
    return web, network


def measure_hub(path, desktop, wait):
    home = tempfile.mkdtemp(prefix="hub-mappings-")
    port = free_port()
    environment = environment_for(home, port, desktop.display)
    data = os.path.join(environment["XDG_DATA_HOME"], "com.corvane.stable")
    os.makedirs(data)
    open(os.path.join(data, "setup-complete"), "w").close()
    watcher = Watcher().start()
    process = subprocess.Popen([path, "--hidden"], env=environment, stdout=subprocess.DEVNULL,
                               stderr=subprocess.DEVNULL)
    try:
        watcher.wait_for_item(30)
        wait_until(lambda: health(port), 30, what="the companion")
        time.sleep(wait)
        return (by_mapping(process.pid), *engine_of(process.pid))
    finally:
        terminate(process, 20)
        watcher.stop()
        shutil.rmtree(home, ignore_errors=True)


def measure_floor(path, desktop, wait):
    with running_floor(path, desktop) as process:
        time.sleep(wait)
        return (by_mapping(process.pid), *engine_of(process.pid))


def total(mappings):
    return sum(value for name, value in mappings.items() if name != PRIVATE)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("programs", nargs="+", help="label=path")
    parser.add_argument("--rounds", type=int, default=1)
    parser.add_argument("--wait", type=float, default=12.0, help="seconds after start-up before reading")
    parser.add_argument("--least", type=float, default=0.08, help="MiB a mapping must differ by to be listed")
    options = parser.parse_args()
    if not os.environ.get("DBUS_SESSION_BUS_ADDRESS"):
        sys.exit("run this under dbus-run-session")
    programs = [spec.split("=", 1) for spec in options.programs]
    results = collections.defaultdict(list)
    with Desktop(tempfile.mkdtemp(prefix="hub-mappings-shots-")) as desktop:
        for _ in range(options.rounds):
            for label, path in programs:
                measure = measure_floor if label.startswith("floor") else measure_hub
                results[label].append(measure(path, desktop, options.wait))

    print("per round, MiB: PSS of the UI, web and network processes and their sum; private pages of each")
    for label, _ in programs:
        for ui, web, network in results[label]:
            print(f"  {label:<10} PSS {total(ui) / KIB:6.1f} {total(web) / KIB:6.1f} {total(network) / KIB:6.1f} "
                  f"= {(total(ui) + total(web) + total(network)) / KIB:6.1f}   private {ui[PRIVATE] / KIB:6.1f} "
                  f"{web[PRIVATE] / KIB:6.1f} {network[PRIVATE] / KIB:6.1f} "
                  f"= {(ui[PRIVATE] + web[PRIVATE] + network[PRIVATE]) / KIB:6.1f}")
    labels = [label for label, _ in programs]
    for part, title in ((0, "UI process"), (1, "web process")):
        print(f"{title}, PSS by mapping in the first round (MiB)")
        maps = [results[label][0][part] for label in labels]
        names = sorted(set().union(*maps), key=lambda name: -max(found.get(name, 0) for found in maps))
        print("  " + " " * 40 + "".join(f"{label:>10}" for label in labels))
        for name in names:
            values = [found.get(name, 0) for found in maps]
            if max(values) - min(values) >= options.least * KIB:
                print(f"  {name[:40]:<40}" + "".join(f"{value / KIB:10.2f}" for value in values))


if __name__ == "__main__":
    main()
