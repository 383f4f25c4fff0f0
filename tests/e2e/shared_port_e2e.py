"""The companion's port on a computer shared between accounts, end to end, on 127.0.0.1:8765 in a
network namespace of its own (with a private X desktop and D-Bus session):

- a health listener run as another account (`nobody`) holds the port: the hub launches nothing, its
  status is "error" with the message that says what to do, the popup shows that message, and the
  setup snapshot reports no extension although the listener says one is connected;
- once that listener has gone, the status is "stopped" and Start launches the companion;
- the same listener run as this user is "external", as before.

It needs root, for the namespace and to run the listener as another account; otherwise it is
skipped (exit code 77).

    python3 shared_port_e2e.py --hub build/default/src/shell/linux/brenvik-hub"""

import argparse
import json
import os
import shutil
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

SKIPPED = 77
PORT = 8765
OTHER_ACCOUNT = 65534  # nobody / nogroup
REFUSAL = ("Another account on this computer is using the companion's port (8765). "
           "Quit Corvane Stable in that account, then start the companion here.")

# A health answer that claims a connected extension, so that a snapshot that used it would show.
LISTENER = r"""
import socket
body = b'{"version":"9.9.9","ytdlp":"2025.01.01","ffmpeg":true,"extension":{"connected":true,"version":"4.1.1"}}'
server = socket.socket()
server.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
server.bind(("127.0.0.1", %d))
server.listen(16)
print("listening", flush=True)
while True:
    connection, _ = server.accept()
    with connection:
        request = b""
        while b"\r\n\r\n" not in request:
            chunk = connection.recv(4096)
            if not chunk:
                break
            request += chunk
        connection.sendall(b"HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nConnection: close\r\n\r\n" + body)
""" % PORT


def enter_namespace():
    """Runs this script again in a network namespace of its own, under a D-Bus session."""
    if os.geteuid() != 0:
        print("skipped: a network namespace and a listener of another account need root", flush=True)
        sys.exit(SKIPPED)
    command = ["unshare", "--net", "--", "dbus-run-session", "--", sys.executable, os.path.abspath(__file__),
               "--in-namespace", *sys.argv[1:]]
    sys.exit(subprocess.run(command).returncode)


class HealthListener:
    """The listener above, as its own process under the given account (None: this user's)."""

    def __init__(self, uid=None):
        command = [sys.executable, "-c", LISTENER]
        if uid is not None:
            command = ["setpriv", f"--reuid={uid}", f"--regid={uid}", "--clear-groups", *command]
        self.process = subprocess.Popen(command, cwd="/", stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
        line = self.process.stdout.readline().decode().strip()
        if line != "listening":
            raise RuntimeError(f"the health listener did not start: {line}")

    def uid(self):
        with open(f"/proc/{self.process.pid}/status") as status:
            for line in status:
                if line.startswith("Uid:"):
                    return int(line.split()[1])
        return None

    def close(self):
        self.process.kill()
        self.process.wait(10)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--hub", required=True)
    parser.add_argument("--screenshots", default=None)
    parser.add_argument("--in-namespace", action="store_true")
    options = parser.parse_args()
    if not options.in_namespace:
        enter_namespace()
    subprocess.run(["ip", "link", "set", "lo", "up"], check=True)

    # Imported here: outside the namespace the script only starts itself again.
    from desktop import Check, Desktop, fresh_environment, terminate, wait_until
    from hub_e2e import POPUP_TITLE, Hub, descendants, health, process_name
    from sni_watcher import Watcher, call_item

    check = Check()
    home = tempfile.mkdtemp(prefix="hub-shared-port-")
    screenshots = options.screenshots or os.path.join(home, "screenshots")
    # The default port: no test override, so the hub probes 127.0.0.1:8765 as it ships.
    environment = fresh_environment(home)

    foreign = HealthListener(OTHER_ACCOUNT)
    with Desktop(screenshots) as desktop:
        environment["DISPLAY"] = desktop.display
        watcher = Watcher().start()
        hub = Hub(options.hub, environment)
        process = hub.start("--hidden")

        def invoke(command):
            return hub.evaluate("tray-menu", f"return await hub.invoke({json.dumps(command)});")

        def companions():
            return [pid for pid in descendants(process.pid) if process_name(pid) in ("brenvik-keeper", "node")]

        try:
            check.that(foreign.uid() == OTHER_ACCOUNT, "the listener runs as another account")
            name, path, _ = watcher.wait_for_item(30)
            wait_until(lambda: hub.page_ready("tray-menu") and hub.page_ready("setup"), 30, what="the pages")

            status = invoke("companion_status_command")
            check.that(status == {"state": "error", "version": None, "ytdlp": None, "ffmpeg": None, "error": REFUSAL},
                       f"another account's listener gives the error state with what to do ({status})")
            check.that(not companions(), "the hub launched no companion beside it")
            snapshot = hub.evaluate("setup", "return await hub.invoke('setup_snapshot');")
            check.that(snapshot["extensionConnected"] is False and snapshot["extensionVersion"] is None,
                       "the setup snapshot reports no extension from another account's companion")
            check.that(snapshot["companion"]["state"] == "error", "the snapshot's companion is in the error state")
            started = invoke("start_companion")
            check.that(started["state"] == "error" and not companions(),
                       f"Start launches nothing while the other account holds the port ({started['state']})")

            call_item(name, path, "Activate", 1200, 780)
            wait_until(lambda: desktop.visible_window(POPUP_TITLE), 10, what="the tray popup")
            shown = wait_until(lambda: hub.text("tray-menu", "#statusMeta") == REFUSAL and
                               hub.text("tray-menu", "#statusPillText"), 10, what="the popup's message")
            check.that(shown == "Issue", f"the popup shows the issue and its message (pill {shown!r})")
            desktop.screenshot("popup-other-account")

            foreign.close()
            foreign = None
            status = invoke("companion_status_command")
            check.that(status["state"] == "stopped", f"once the other account's listener has gone: stopped ({status})")
            started = invoke("start_companion")
            check.that(started["state"] in ("starting", "running"), f"Start launches the companion ({started})")
            running = wait_until(lambda: invoke("companion_status_command")["state"] == "running", 30,
                                 what="the companion to run")
            check.that(running and health(PORT) is not None, "the hub's own companion answers on the port")
            stopped = invoke("stop_companion")
            check.that(stopped["state"] == "stopped", f"Stop ends it ({stopped['state']})")

            own = HealthListener()
            try:
                status = invoke("companion_status_command")
                check.that(status["state"] == "external" and status["version"] == "9.9.9",
                           f"the same listener as this user is external, as before ({status})")
                snapshot = hub.evaluate("setup", "return await hub.invoke('setup_snapshot');")
                check.that(snapshot["extensionConnected"] is True and snapshot["extensionVersion"] == "4.1.1",
                           "and its extension state is read")
            finally:
                own.close()
        finally:
            terminate(process, 15)
            output = process.stdout.read().decode(errors="replace") if process.stdout else ""
            check.that(REFUSAL in output, "the start-up says in the session's log why no companion was started")
            if output.strip():
                print("--- hub output ---\n" + output, flush=True)
            watcher.stop()
            if foreign:
                foreign.close()
    shutil.rmtree(home, ignore_errors=True)
    return check.summary()


if __name__ == "__main__":
    sys.exit(main())
