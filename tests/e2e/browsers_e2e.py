"""The whole setup flow with Debian's own browsers: the hub, the development companion on its
fixed port and the development extension loaded into real Chromium and real Firefox ESR.

Run it through isolated.sh --own-network (the companion and the extension use 127.0.0.1:8765, so
the run has a network namespace of its own) and under dbus-run-session started inside that
namespace. It starts Xvfb and openbox itself and reads the setup page through the test build's
page automation:

1. Chromium with the current copy (--load-extension): the page flips to "Corvane is running in
   your browser · v<version>" within one poll of the extension's connection, plus a margin;
   the Chromium row's primary action makes the hub start Chromium with chrome://extensions/,
   which the running Chromium takes over (a new tab). Chromium opens no chrome:// address
   given on its command line, on a first start or handed over alike (only web, file and
   about:blank addresses), so that tab shows its new-tab page, not the extensions page; the
   check says which page it shows, and that the page put the address on the clipboard for the
   user to paste.
2. Chromium with an older copy (version 4.0.0): reopening the window shows the amber text.
3. Firefox ESR with the current copy installed as a temporary add-on over its remote-debugging
   protocol, against a companion started afresh: the page flips to the connected state.

The figures it prints (connect time after the browser starts, page flip after the connection)
are the ones docs/browsers.md quotes."""

import argparse
import json
import os
import shutil
import socket
import subprocess
import sys
import tempfile
import time
import urllib.error
import urllib.request

import gi

gi.require_version("Gio", "2.0")
gi.require_version("Gdk", "3.0")
gi.require_version("Gtk", "3.0")
from gi.repository import Gdk, Gio, GLib, Gtk  # noqa: E402

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from desktop import Check, Desktop, free_port, fresh_environment, terminate, wait_until  # noqa: E402

COMPANION = "http://127.0.0.1:8765"
CONNECT_POLL_S = 2.5
# What a loaded page may add to one poll: the snapshot call itself and the repaint.
FLIP_MARGIN_S = 1.5
RUNNING = "Corvane is running in your browser"
OLDER_VERSION = "4.0.0"


def health():
    try:
        with urllib.request.urlopen(COMPANION + "/health", timeout=2) as answer:
            return json.load(answer) if answer.status == 200 else None
    except (urllib.error.URLError, OSError, ValueError):
        return None


def extension_version():
    """The extension version the companion has heard, or None while no extension has called."""
    extension = (health() or {}).get("extension") or {}
    return extension.get("version") if extension.get("connected") else None


class Hub:
    def __init__(self, executable, environment):
        self.process = subprocess.Popen([executable], env=environment,
                                        stdout=subprocess.PIPE, stderr=subprocess.STDOUT)

    @staticmethod
    def evaluate(body):
        """Runs body as an async function in the setup page; returns its JSON result."""
        bus = Gio.bus_get_sync(Gio.BusType.SESSION, None)
        answer = bus.call_sync("com.corvane.stable.TestAutomation", "/com/corvane/stable/TestAutomation",
                               "com.corvane.stable.TestAutomation", "Evaluate", GLib.Variant("(ss)", ("setup", body)),
                               None, Gio.DBusCallFlags.NONE, 10000, None)
        return json.loads(answer.unpack()[0])

    def ready(self):
        try:
            return self.evaluate("return document.readyState === 'complete' && !!window.hub;")
        except GLib.Error:
            return False

    def text(self, selector):
        return self.evaluate(f"const e = document.querySelector({json.dumps(selector)});"
                             " return e && !e.closest('[hidden]') ? e.textContent.trim() : null;")

    def invoke(self, command):
        return self.evaluate(f"return await hub.invoke({json.dumps(command)});")

    def reopen_window(self):
        """Closes the setup window as "Done" does and opens it again, as the tray does."""
        self.invoke("finish_setup")
        self.invoke("open_extension_setup")


def clipboard_text():
    """The desktop's clipboard as text, read as any program on it would."""
    Gtk.init_check(None)
    return Gtk.Clipboard.get(Gdk.SELECTION_CLIPBOARD).wait_for_text()


def wait_for_flip(hub, expected, timeout=15):
    """Seconds until the page's extension line reads expected."""
    start = time.monotonic()
    wait_until(lambda: hub.text("#extensionStateText") == expected, timeout, interval=0.05,
               what=f"the extension line to read {expected!r} (it reads {hub.text('#extensionStateText')!r})")
    return time.monotonic() - start


def older_copy(extension, root):
    """The same extension with an older version, as an earlier install would have left it."""
    folder = os.path.join(root, "older-extension")
    shutil.copytree(extension, folder)
    manifest_path = os.path.join(folder, "manifest.json")
    with open(manifest_path) as source:
        manifest = json.load(source)
    manifest["version"] = OLDER_VERSION
    with open(manifest_path, "w") as target:
        json.dump(manifest, target)
    return folder


def private_chromium_settings(root, arguments_log):
    """Debian's launcher sources /etc/chromium.d; a private copy (in this run's mount namespace)
    records the arguments it was started with and, as root, adds --no-sandbox: Chromium refuses
    to run as root without it, and the hub starts the browser with one argument only."""
    folder = os.path.join(root, "chromium.d")
    shutil.copytree("/etc/chromium.d", folder)
    with open(os.path.join(folder, "zz-record-arguments"), "w") as record:
        record.write('if [ -n "${BRENVIK_BROWSER_ARGUMENTS:-}" ]; then\n'
                     '  printf "%s\\n" "$0" "$@" >> "$BRENVIK_BROWSER_ARGUMENTS"\nfi\n')
    if os.geteuid() == 0:
        with open(os.path.join(folder, "zz-no-sandbox"), "w") as flags:
            flags.write('export CHROMIUM_FLAGS="$CHROMIUM_FLAGS --no-sandbox"\n')
    subprocess.run(["mount", "--bind", folder, "/etc/chromium.d"], check=True)
    return arguments_log


def stop_session(process):
    """Ends a browser started in a session of its own, with the helpers it started there."""
    if process.poll() is None:
        os.killpg(process.pid, 15)
        try:
            process.wait(15)
        except subprocess.TimeoutExpired:
            os.killpg(process.pid, 9)
            process.wait()


class Chromium:
    """Debian's chromium on its default profile (the private HOME's), as the user runs it, with
    the extension loaded unpacked and a debugging port to read its tabs."""

    def __init__(self, environment, extension):
        self.port = free_port()
        # The sandbox flag comes from the private settings above when running as root.
        self.started_at = time.monotonic()
        self.process = subprocess.Popen(
            ["/usr/bin/chromium", "--no-first-run", "--password-store=basic", f"--remote-debugging-port={self.port}",
             f"--load-extension={extension}", "about:blank"],
            env=environment, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, start_new_session=True)

    def tabs(self):
        try:
            with urllib.request.urlopen(f"http://127.0.0.1:{self.port}/json/list", timeout=2) as answer:
                return [target["url"] for target in json.load(answer) if target.get("type") == "page"]
        except (urllib.error.URLError, OSError, ValueError):
            return []

    def stop(self):
        stop_session(self.process)


class Firefox:
    """firefox-esr on a fresh profile with its remote-debugging server, through which the
    extension folder is installed as a temporary add-on, as about:debugging does."""

    PREFS = {
        "devtools.debugger.remote-enabled": True,
        "devtools.chrome.enabled": True,
        "devtools.debugger.prompt-connection": False,
        "browser.shell.checkDefaultBrowser": False,
        "browser.aboutwelcome.enabled": False,
        "datareporting.policy.dataSubmissionEnabled": False,
        "toolkit.telemetry.reportingpolicy.firstRun": False,
    }

    def __init__(self, environment, root):
        self.port = free_port()
        profile = os.path.join(root, "firefox-profile")
        os.makedirs(profile)
        with open(os.path.join(profile, "user.js"), "w") as prefs:
            for name, value in self.PREFS.items():
                prefs.write(f"user_pref({json.dumps(name)}, {json.dumps(value)});\n")
        self.started_at = time.monotonic()
        self.process = subprocess.Popen(
            ["firefox-esr", "--profile", profile, "--no-remote", "--start-debugger-server", str(self.port),
             "about:blank"],
            env=environment, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, start_new_session=True)

    def install_temporary_addon(self, folder):
        """Installs folder as a temporary add-on; returns the add-on's id."""
        connection = wait_until(self._connect, 60, interval=0.2, what="Firefox's debugger server")
        with connection:
            reader = connection.makefile("rb")
            self._read(reader)  # the server's greeting
            root = self._request(connection, reader, {"to": "root", "type": "getRoot"}, "root")
            addons = root["addonsActor"]
            answer = self._request(connection, reader, {"to": addons, "type": "installTemporaryAddon",
                                                        "addonPath": folder, "openDevTools": False}, addons)
            if "addon" not in answer:
                raise RuntimeError(f"Firefox refused the add-on: {answer}")
            return answer["addon"]["id"]

    def _connect(self):
        try:
            return socket.create_connection(("127.0.0.1", self.port), timeout=30)
        except OSError:
            return None

    @staticmethod
    def _read(reader):
        """One packet of the protocol: its length in decimal, a colon, then that many bytes of JSON."""
        length = b""
        while not length.endswith(b":"):
            byte = reader.read(1)
            if not byte:
                raise RuntimeError("Firefox closed the debugging connection")
            length += byte
        return json.loads(reader.read(int(length[:-1])))

    def _request(self, connection, reader, packet, actor):
        body = json.dumps(packet).encode()
        connection.sendall(str(len(body)).encode() + b":" + body)
        while True:
            answer = self._read(reader)
            if answer.get("from") == actor:
                return answer

    def stop(self):
        stop_session(self.process)


def wait_for_connection(browser, version, timeout=60):
    """Seconds from the browser's start until the companion has heard the extension's version."""
    wait_until(lambda: extension_version() == version, timeout, interval=0.05,
               what=f"the extension {version} to reach the companion (it has heard {extension_version()!r})")
    return time.monotonic() - browser.started_at


def check_connected(check, hub, browser, name, version):
    """The current copy's hello reaches the companion, and the page shows it within one poll."""
    current = f"{RUNNING} · v{version}"
    connected = wait_for_connection(browser, version)
    flip = wait_for_flip(hub, current)
    print(f"{name}: the extension reached the companion {connected:.1f} s after the browser started; "
          f"the page flipped {1000 * flip:.0f} ms later", flush=True)
    check.that(flip <= CONNECT_POLL_S + FLIP_MARGIN_S,
               f"{name}: the page reads {current!r} within one poll plus {FLIP_MARGIN_S} s ({flip:.2f} s)")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--hub", required=True)
    parser.add_argument("--version", required=True, help="the project's version, which the extension carries")
    parser.add_argument("--screenshots", required=True)
    options = parser.parse_args()
    if not os.environ.get("DBUS_SESSION_BUS_ADDRESS"):
        sys.exit("run this under dbus-run-session")
    if health() is not None:
        sys.exit("something already answers on 127.0.0.1:8765: run this through isolated.sh --own-network")
    shutil.rmtree(options.screenshots, ignore_errors=True)

    check = Check()
    root = tempfile.mkdtemp(prefix="browsers-e2e-")
    # The companion's own port: the extension calls 127.0.0.1:8765 and nothing else.
    environment = fresh_environment(root)
    environment.pop("BRENVIK_TEST_COMPANION_PORT", None)
    arguments_log = private_chromium_settings(root, os.path.join(root, "browser-arguments"))
    extension = os.path.realpath(os.path.join(os.path.dirname(options.hub), "extension"))

    with Desktop(options.screenshots) as desktop:
        environment["DISPLAY"] = desktop.display
        browser_environment = dict(environment)
        # Only the hub's starts are recorded.
        hub_environment = dict(environment, BRENVIK_BROWSER_ARGUMENTS=arguments_log)
        hub = Hub(options.hub, hub_environment)
        browsers = []
        try:
            run_steps(check, desktop, hub, browsers, browser_environment, extension, root, arguments_log,
                      options.version)
        finally:
            for browser in browsers:
                browser.stop()
            terminate(hub.process, 15)
            output = hub.process.stdout.read().decode(errors="replace") if hub.process.stdout else ""
            if output.strip():
                print("--- hub output ---\n" + output, flush=True)
    shutil.rmtree(root, ignore_errors=True)
    return check.summary()


def run_steps(check, desktop, hub, browsers, environment, extension, root, arguments_log, version):
    wait_until(hub.ready, 30, what="the setup page")
    wait_until(lambda: hub.text("#companionText") == "Companion ready", 30, what="the companion")
    rows = hub.evaluate("return [...document.querySelectorAll('#browserList .browser')].map((r) => r.dataset.id);")
    check.that("chromium" in rows and "firefox" in rows, f"the page lists Debian's Chromium and Firefox ({rows})")
    check.that(hub.text("#extensionStateText") is None, "no extension line before a browser has the extension")

    # 1. Chromium with the current copy.
    chromium = Chromium(environment, extension)
    browsers.append(chromium)
    check_connected(check, hub, chromium, "chromium", version)
    check.that("is-stale" not in hub.evaluate("return document.getElementById('extensionState').className;"),
               "the current copy is not shown as stale")
    desktop.screenshot("01-chromium-connected")

    # Its row's primary action: the hub starts Chromium with the extensions page alone, and the
    # running Chromium takes the start over in a new tab.
    before = chromium.tabs()
    hub.evaluate("document.querySelector('.browser[data-id=\"chromium\"] .browser-head').click(); return true;")
    wait_until(lambda: os.path.exists(arguments_log), 10, what="the hub to start Chromium")
    try:
        wait_until(lambda: len(chromium.tabs()) > len(before), 20, what="a new tab in Chromium")
    except TimeoutError:
        pass
    with open(arguments_log) as log:
        started = log.read().splitlines()
    check.that(started == ["/usr/bin/chromium", "chrome://extensions/"],
               f"the hub starts /usr/bin/chromium with chrome://extensions/ alone ({started})")
    tabs = chromium.tabs()
    check.that(len(tabs) == len(before) + 1, f"the running Chromium opens one new tab for it ({before} -> {tabs})")
    opened = [url for url in tabs if url not in before] or [""]
    print(f"chromium: the tab the hub's start opened shows {opened[0]!r} (a chrome:// address from the command line "
          "is not opened)", flush=True)
    check.that(clipboard_text() == "chrome://extensions/",
               "the page put chrome://extensions/ on the clipboard, to paste into that tab")
    check.that(chromium.process.poll() is None, "the running Chromium is still the one the extension runs in")
    check.that(hub.text("#alert") is None, "the page shows no error")
    chromium.stop()

    # 2. An older copy in Chromium: the user reopens the window and sees the amber text.
    shutil.rmtree(os.path.join(environment["XDG_CONFIG_HOME"], "chromium"), ignore_errors=True)
    chromium = Chromium(environment, older_copy(extension, root))
    browsers.append(chromium)
    connected = wait_for_connection(chromium, OLDER_VERSION)
    print(f"chromium, older copy: the extension reached the companion {connected:.1f} s after the browser started",
          flush=True)
    hub.reopen_window()
    stale = (f"An older copy (v{OLDER_VERSION}) is still loaded. Remove it from the browser's extensions page, then "
             f"install the current build from your add-on store or load the folder above — this build is v{version}.")
    flip = wait_for_flip(hub, stale)
    print(f"chromium, older copy: the reopened window showed the amber text after {1000 * flip:.0f} ms", flush=True)
    check.that(flip <= FLIP_MARGIN_S, f"the reopened window reads the amber text at once ({flip:.2f} s)")
    check.that("is-stale" in hub.evaluate("return document.getElementById('extensionState').className;"),
               "the older copy is shown in amber")
    desktop.screenshot("02-chromium-older-copy")
    chromium.stop()

    # 3. Firefox ESR against a companion that has heard from no extension yet.
    hub.invoke("stop_companion")
    hub.invoke("start_companion")
    wait_until(lambda: health() is not None, 30, what="the companion to answer again")
    hub.reopen_window()
    wait_until(lambda: hub.text("#extensionStateText") is None, 5, what="the extension line to go")
    firefox = Firefox(environment, root)
    browsers.append(firefox)
    addon = firefox.install_temporary_addon(extension)
    print(f"firefox-esr: the add-on ({addon}) was installed {time.monotonic() - firefox.started_at:.1f} s after "
          "the browser started", flush=True)
    check_connected(check, hub, firefox, "firefox-esr", version)
    desktop.screenshot("03-firefox-connected")


if __name__ == "__main__":
    sys.exit(main())
