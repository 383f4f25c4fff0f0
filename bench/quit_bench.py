"""Quit while page calls probe a companion port held by a listener that drips: the time from the
quit (SIGTERM, the way out a log-out takes) to the hub's end, with every process it started gone.

Run under dbus-run-session with a test build of brenvik-hub:
  dbus-run-session -- python3 bench/quit_bench.py --hub build/default/src/shell/linux/brenvik-hub
It starts its own Xvfb, openbox and test tray watcher, like the end-to-end test."""

import argparse
import os
import shutil
import socket
import statistics
import sys
import tempfile
import threading
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "tests", "e2e"))
sys.path.insert(0, HERE)
from desktop import Desktop, free_port, terminate, wait_until  # noqa: E402
from hub_e2e import Hub, descendants  # noqa: E402
from shell_bench import command, environment_for  # noqa: E402
from sni_watcher import Watcher  # noqa: E402


class DrippingListener:
    """Takes every connection, answers the start of a head and then one byte a second."""

    def __init__(self, port):
        self.server = socket.create_server(("127.0.0.1", port))
        self.connections = 0
        self.stopped = threading.Event()
        threading.Thread(target=self.serve, daemon=True).start()

    def serve(self):
        while not self.stopped.is_set():
            try:
                client, _ = self.server.accept()
            except OSError:
                return
            self.connections += 1
            threading.Thread(target=self.drip, args=(client,), daemon=True).start()

    def drip(self, client):
        with client:
            try:
                client.recv(4096)
                client.sendall(b"HTTP/1.1 200 OK\r\n")
                while not self.stopped.wait(1):
                    client.sendall(b" ")
            except OSError:
                pass

    def close(self):
        self.stopped.set()
        self.server.close()


def running(pid):
    """Still running: neither gone nor a zombie that only waits to be reaped."""
    try:
        with open(f"/proc/{pid}/stat") as stat:
            return stat.read().rsplit(")", 1)[1].split()[0] != "Z"
    except OSError:
        return False


def one_quit(hub_path, desktop, calls):
    """Starts the hub, puts `calls` status calls in flight, quits; returns (ms, processes left)."""
    home = tempfile.mkdtemp(prefix="hub-bench-quit-")
    port = free_port()
    listener = DrippingListener(port)
    watcher = Watcher().start()
    hub = Hub(hub_path, environment_for(home, port, desktop.display))
    process = hub.start("--hidden")
    try:
        watcher.wait_for_item(60)
        wait_until(lambda: hub.page_ready("tray-menu"), 60, what="the popup's page")
        before = listener.connections
        hub.evaluate("tray-menu", "for (let i = 0; i < %d; i++) hub.invoke('companion_status_command');"
                                  " return true;" % calls)
        wait_until(lambda: listener.connections >= before + calls, 10, what="the probes in flight")
        below = descendants(process.pid)
        asked = time.monotonic()
        process.terminate()
        process.wait(30)
        took = (time.monotonic() - asked) * 1000
        # What the hub started is gone half a second after the request, the companion's tree
        # and the web engine's processes alike.
        time.sleep(max(0.0, asked + 0.5 - time.monotonic()))
        left = [command(pid) for pid in below if running(pid)]
        return took, left
    finally:
        terminate(process, 20)
        watcher.stop()
        listener.close()
        shutil.rmtree(home, ignore_errors=True)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--hub", required=True)
    parser.add_argument("--runs", type=int, default=5)
    parser.add_argument("--calls", type=int, default=4)
    options = parser.parse_args()
    with Desktop(tempfile.mkdtemp(prefix="hub-bench-shots-")) as desktop:
        times, left = [], []
        for _ in range(options.runs):
            took, remaining = one_quit(options.hub, desktop, options.calls)
            times.append(took)
            left += remaining
        print(f"quit to end with {options.calls} probes in flight on a dripping port: median "
              f"{statistics.median(times):.0f} ms (min {min(times):.0f}, max {max(times):.0f}, "
              f"{len(times)} quits; expected under 500 ms); processes still there 500 ms after the quit: "
              f"{', '.join(left) if left else 'none'}")


if __name__ == "__main__":
    main()
