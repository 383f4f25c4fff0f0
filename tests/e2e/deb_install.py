"""The Debian package installed for real: lintian accepts it, `dpkg -i` puts the hub, its
companion and extension, the menu entry, the software centres' metadata (valid under Debian's
appstreamcli) and the icons in place (the icon cache is refreshed by the theme's trigger), the
installed hub started with --hidden brings up the companion of its own
bundle, stops it on SIGTERM, and `dpkg -r` leaves none of the package's files and no user file
touched. The installed hub also starts with a read-only data folder and says why the companion
could not start. Prints the package's figures beside a plain unpack of the same files.

Needs root (dpkg) and a D-Bus session: dbus-run-session -- python3 deb_install.py --deb FILE.
Exits with 77 when the machine is not fit for it (not root, the package already installed, the
companion port taken), so as not to remove or disturb what is there."""

import argparse
import json
import os
import pwd
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import time
import urllib.error
import urllib.request
from xml.etree import ElementTree

import gi

gi.require_version("Gio", "2.0")
from gi.repository import Gio  # noqa: E402

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from desktop import Check, Desktop, closed_connections, wait_until  # noqa: E402
from hub_e2e import alive, process_name  # noqa: E402
from sni_watcher import Watcher  # noqa: E402

PACKAGE = "brenvik-hub"
HUB_FOLDER = "/usr/lib/brenvik-hub"
COMMAND = "/usr/bin/brenvik-hub"
PORT = 8765  # a shipped build always uses the companion's own port
ICON_CACHE = "/usr/share/icons/hicolor/icon-theme.cache"
ICON_NAME = b"com.corvane.stable"
METAINFO = "/usr/share/metainfo/com.corvane.stable.metainfo.xml"
SKIP = 77


def health():
    try:
        with urllib.request.urlopen(f"http://127.0.0.1:{PORT}/health", timeout=2) as answer:
            return json.load(answer) if answer.status == 200 else None
    except (urllib.error.URLError, OSError, ValueError):
        return None


def port_taken():
    with socket.socket() as probe:
        probe.settimeout(2)
        return probe.connect_ex(("127.0.0.1", PORT)) == 0


def installed():
    status = subprocess.run(["dpkg-query", "-W", "-f=${Status}", PACKAGE], capture_output=True, text=True)
    return status.returncode == 0 and "installed" in status.stdout.split()


def children(pid, name):
    """The live child processes of pid with this name."""
    found = []
    for entry in os.listdir("/proc"):
        if entry.isdigit():
            try:
                with open(f"/proc/{entry}/stat") as stat:
                    if int(stat.read().rsplit(")", 1)[1].split()[1]) == pid:
                        found.append(int(entry))
            except OSError:
                continue
    return [child for child in found if alive(child) and process_name(child) == name]


def desktop_accepts(entry):
    """Whether GIO's desktop entry loader takes the entry (it refuses one whose TryExec is gone)."""
    try:
        return Gio.DesktopAppInfo.new_from_filename(entry) is not None
    except TypeError:  # PyGObject's answer to a constructor that returned NULL
        return False


def icon_cached():
    try:
        with open(ICON_CACHE, "rb") as cache:
            return ICON_NAME in cache.read()
    except OSError:
        return False


def user_folders(root, owner=None):
    """A fresh home with its XDG folders; the data home is left for the hub to create."""
    environment = {key: value for key, value in os.environ.items() if not key.startswith("XDG_")}
    for name, folder in (("HOME", "home"), ("XDG_CONFIG_HOME", "config"), ("XDG_CACHE_HOME", "cache"),
                         ("XDG_RUNTIME_DIR", "run")):
        path = os.path.join(root, folder)
        os.makedirs(path, mode=0o700)
        environment[name] = path
    environment["XDG_DATA_HOME"] = os.path.join(root, "data")
    if owner:
        for folder, _, files in os.walk(root):
            for path in [folder, *(os.path.join(folder, name) for name in files)]:
                os.chown(path, owner.pw_uid, owner.pw_gid)
        os.chmod(root, 0o755)
    return environment


class HubRun:
    """One hub process; stopped with SIGTERM, its output kept."""

    def __init__(self, command, environment, prefix=()):
        self.output = tempfile.TemporaryFile()
        self.process = subprocess.Popen([*prefix, command, "--hidden"], env=environment, stdout=self.output,
                                        stderr=subprocess.STDOUT)

    def text(self):
        self.output.seek(0)
        return self.output.read().decode(errors="replace")

    def stop(self, pid=None):
        """SIGTERM to the hub (or pid) and the wait for the process; returns the exit status."""
        if self.process.poll() is None:
            os.kill(pid or self.process.pid, signal.SIGTERM)
        try:
            return self.process.wait(30)
        except subprocess.TimeoutExpired:
            self.process.kill()
            return self.process.wait()


def run_until_companion(check, command, environment, watcher, what):
    """Starts a hub, waits for the tray item and the companion; returns (hub, companion pid, ms)."""
    items = len(watcher.registered())
    started = time.monotonic()
    hub = HubRun(command, environment)
    try:
        answer = wait_until(lambda: health() or hub.process.poll() is not None, 60, what=f"the companion of {what}")
    except TimeoutError:
        print("--- hub output ---\n" + hub.text(), flush=True)
        hub.stop()
        raise
    elapsed = 1000 * (time.monotonic() - started)
    check.that(hub.process.poll() is None, f"{what} is running")
    check.that(isinstance(answer, dict), f"the companion of {what} answers GET /health")
    wait_until(lambda: len(watcher.registered()) > items or hub.process.poll() is not None, 30, what="the tray item")
    check.that(len(watcher.registered()) > items, f"{what} registered its tray item")
    # The development companion's runtime is the system's node, started through the bundle's script
    # under the hub's keeper.
    companions = [companion for keeper in children(hub.process.pid, "brenvik-keeper")
                  for companion in children(keeper, "node")]
    check.that(len(companions) == 1, f"{what} started one companion ({companions})")
    return hub, companions, elapsed


def stop_and_check(check, hub, companions, what):
    code = hub.stop()
    check.that(code == 0, f"{what} exits with 0 on SIGTERM (got {code})")
    wait_until(lambda: not any(alive(pid) for pid in companions) and not health(), 30, what="the companion to stop")
    check.that(health() is None, f"the companion of {what} is stopped with it")


def check_metainfo(check, version):
    """The software centres' metadata: valid for Debian's appstream without a single remark, and
    naming the menu entry, the command and the package's version."""
    if not check.that(os.path.isfile(METAINFO), f"the software centres' metadata is at {METAINFO}"):
        return
    validation = subprocess.run(["appstreamcli", "validate", "--no-net", "--strict", METAINFO],
                                capture_output=True, text=True)
    if validation.returncode != 0:
        print("--- appstreamcli validate ---\n" + validation.stdout.rstrip(), flush=True)
    check.that(validation.returncode == 0, "appstreamcli validates the metadata strictly")
    component = ElementTree.parse(METAINFO).getroot()
    entry = component.findtext("launchable[@type='desktop-id']")
    check.that(os.path.isfile(os.path.join("/usr/share/applications", entry or "-")) and
               entry == component.findtext("id") + ".desktop",
               f"its id and launchable name the installed menu entry ({entry})")
    binaries = [item.text for item in component.iterfind("provides/binary")]
    check.that(binaries == ["brenvik-hub"] and os.path.isfile(COMMAND), f"it provides the command ({binaries})")
    releases = [item.get("version") for item in component.iterfind("releases/release")]
    check.that(releases[:1] == [version], f"its newest release is the package's version ({releases})")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--deb", required=True)
    options = parser.parse_args()
    deb = os.path.abspath(options.deb)
    for unfit, reason in ((os.geteuid() != 0, "dpkg needs root"),
                          (not os.environ.get("DBUS_SESSION_BUS_ADDRESS"), "no D-Bus session (run under dbus-run-session)"),
                          (installed(), f"{PACKAGE} is installed on this machine; this test would replace and remove it"),
                          (os.path.exists(HUB_FOLDER), f"{HUB_FOLDER} exists outside the package database"),
                          (port_taken(), f"something already listens on 127.0.0.1:{PORT}")):
        if unfit:
            print(f"SKIPPED: {reason}", flush=True)
            return SKIP

    check = Check()
    figures = {"deb": os.path.getsize(deb)}
    work = tempfile.mkdtemp(prefix="hub-deb-")
    os.chmod(work, 0o755)
    installed_by_us = False
    try:
        # What the package says of itself.
        fields = {}
        for line in subprocess.run(["dpkg-deb", "-f", deb], check=True, capture_output=True, text=True).stdout.splitlines():
            if ":" in line and not line.startswith(" "):
                key, value = line.split(":", 1)
                fields[key] = value.strip()
        check.that((fields.get("Package"), fields.get("Version"), fields.get("Architecture")) == (PACKAGE, "4.1.1", "amd64"),
                   "the package is brenvik-hub 4.1.1 for amd64")
        depends = [item.strip().split(" ")[0] for item in fields.get("Depends", "").split(",")]
        check.that("nodejs" in depends and "libwebkit2gtk-4.1-0" in depends and "libgtk-3-0" in depends,
                   f"it depends on nodejs and the shared libraries it links ({fields.get('Depends')})")
        recommends = [item.strip().split(" ")[0] for item in fields.get("Recommends", "").split(",")]
        check.that(recommends == ["fonts-noto-cjk", "fonts-noto-core"],
                   f"it recommends the fonts the pages name for Japanese, Chinese and Arabic ({recommends})")
        figures["field"] = int(fields.get("Installed-Size", "0")) * 1024
        control = subprocess.run(["dpkg-deb", "--ctrl-tarfile", deb], check=True, capture_output=True).stdout
        members = subprocess.run(["tar", "-t"], input=control, check=True, capture_output=True).stdout.decode().split()
        scripts = [name for name in members if os.path.basename(name) in ("preinst", "postinst", "prerm", "postrm")]
        check.that(not scripts, f"it carries no maintainer scripts ({scripts})")
        contents = subprocess.run(["dpkg-deb", "-c", deb], check=True, capture_output=True, text=True).stdout
        check.that("./usr/share/man/man1/brenvik-hub.1.gz" in contents, "it carries the manual page")
        lintian = subprocess.run(["lintian", "--fail-on", "error", deb], capture_output=True, text=True)
        if lintian.stdout.strip():
            print("--- lintian ---\n" + lintian.stdout.rstrip(), flush=True)
        check.that(lintian.returncode == 0, "lintian reports no error")

        with Desktop(os.path.join(work, "screenshots")):
            watcher = Watcher().start()
            try:
                # A plain unpack of the same files, run from where it lies: the figure to compare.
                plain = os.path.join(work, "plain")
                started = time.monotonic()
                subprocess.run(["dpkg-deb", "-x", deb, plain], check=True)
                unpacked_ms = 1000 * (time.monotonic() - started)
                hub, companions, run_ms = run_until_companion(
                    check, os.path.join(plain, "usr", "bin", "brenvik-hub"), user_folders(os.path.join(work, "u1")),
                    watcher, "the unpacked hub")
                figures["plain"] = unpacked_ms + run_ms
                stop_and_check(check, hub, companions, "the unpacked hub")

                # The real install.
                started = time.monotonic()
                dpkg = subprocess.run(["dpkg", "-i", deb], capture_output=True, text=True,
                                      env=dict(os.environ, DEBIAN_FRONTEND="noninteractive"))
                install_ms = 1000 * (time.monotonic() - started)
                installed_by_us = True
                print(dpkg.stdout.rstrip(), flush=True)
                if not check.that(dpkg.returncode == 0, "dpkg -i installs the package"):
                    print(dpkg.stderr, flush=True)
                    return 1
                listing = subprocess.run(["dpkg", "-L", PACKAGE], check=True, capture_output=True,
                                         text=True).stdout.splitlines()
                figures["installed"] = sum(os.path.getsize(path) for path in listing
                                           if os.path.isfile(path) and not os.path.islink(path))
                check.that(os.path.realpath(COMMAND) == os.path.join(HUB_FOLDER, "brenvik-hub"),
                           "/usr/bin/brenvik-hub leads to the hub in its own folder")
                for part in ("companion/server/server.js", "companion/node", "extension/manifest.json"):
                    check.that(os.path.isfile(os.path.join(HUB_FOLDER, part)), f"the bundle holds {part}")
                check.that(os.path.isfile("/usr/share/applications/com.corvane.stable.desktop"), "the menu entry is there")
                check_metainfo(check, fields.get("Version"))
                check.that(icon_cached(), "the icon theme's trigger put the icon in the theme cache")
                check.that("Processing triggers for desktop-file-utils" in dpkg.stdout, "the menu's trigger ran")

                user = os.path.join(work, "u2")
                environment = user_folders(user)
                hub, companions, run_ms = run_until_companion(check, COMMAND, environment, watcher, "the installed hub")
                figures["install"] = install_ms + run_ms
                working = [os.readlink(f"/proc/{pid}/cwd") for pid in companions]
                check.that(working == [os.path.join(HUB_FOLDER, "companion")],
                           f"the companion is the installed bundle's ({working})")
                # The pages reach the hub through its module in the web engine's page process: the
                # setup page's polls (two probes each, every 2.5 s) show as the hub's probes of the
                # companion. A hub whose pages cannot call makes only its start-up probe.
                seen = closed_connections(PORT)
                try:
                    wait_until(lambda: len(closed_connections(PORT) - seen) >= 4, 20, interval=0.2,
                               what="the setup page's polls")
                    polled = True
                except TimeoutError:
                    polled = False
                check.that(polled, "the installed hub's setup page calls the hub (its polls probe the companion)")
                check.that(os.listdir(os.path.join(HUB_FOLDER, "page-modules")) == ["brenvik-page-port.so"],
                           "the page module is alone in its folder")
                data = os.path.join(environment["XDG_DATA_HOME"], "com.corvane.stable")
                check.that(os.path.isfile(os.path.join(data, "companion.log")),
                           "the missing data folder was created and holds companion.log")
                entry = os.path.join(environment["XDG_CONFIG_HOME"], "autostart", "com.corvane.stable.desktop")
                check.that(desktop_accepts(entry),
                           "the desktop accepts the autostart entry while the hub is installed")
                stop_and_check(check, hub, companions, "the installed hub")

                read_only_data_folder(check, work)
            finally:
                watcher.stop()

        removal = subprocess.run(["dpkg", "-r", PACKAGE], capture_output=True, text=True)
        print(removal.stdout.rstrip(), flush=True)
        check.that(removal.returncode == 0, "dpkg -r removes the package")
        installed_by_us = removal.returncode != 0
        check.that(not installed(), "dpkg no longer lists the package as installed")
        left = [path for path in listing if path != "/." and os.path.lexists(path) and not (
            os.path.isdir(path) and not os.path.islink(path) and shared_folder(path))]
        check.that(not left, f"nothing of the package is left ({left})")
        check.that(not os.path.exists(HUB_FOLDER), f"{HUB_FOLDER} is gone")
        check.that(not icon_cached(), "the icon left the theme cache")
        check.that(os.path.isfile(os.path.join(data, "companion.log")) and os.path.isfile(entry),
                   "the user's data folder and autostart entry are untouched")
        check.that(not desktop_accepts(entry),
                   "the desktop now skips the old autostart entry (its TryExec program is gone)")
    finally:
        if installed_by_us and installed():
            subprocess.run(["dpkg", "-r", PACKAGE], capture_output=True)
        shutil.rmtree(work, ignore_errors=True)

    mib = 1024 * 1024
    print(f"figures: .deb {figures['deb'] / mib:.2f} MiB, installed files {figures.get('installed', 0) / mib:.2f} MiB "
          f"(Installed-Size field {figures['field'] / mib:.2f} MiB); "
          f"to the companion answering: dpkg -i {figures.get('install', 0):.0f} ms, "
          f"plain unpack {figures.get('plain', 0):.0f} ms", flush=True)
    return check.summary()


def shared_folder(path):
    """True when another package also owns this folder (so removal rightly keeps it)."""
    owners = subprocess.run(["dpkg-query", "-S", path], capture_output=True, text=True)
    return owners.returncode == 0


def read_only_data_folder(check, work):
    """The installed hub run by an ordinary user whose data folder cannot be written: it keeps
    running, says why the companion could not start, and exits cleanly."""
    try:
        owner = pwd.getpwnam("nobody")
    except KeyError:
        check.that(False, "an unprivileged user (nobody) exists for the read-only data folder case")
        return
    user = os.path.join(work, "u3")
    environment = user_folders(user, owner)
    os.makedirs(environment["XDG_DATA_HOME"])
    os.chown(environment["XDG_DATA_HOME"], owner.pw_uid, owner.pw_gid)
    os.chmod(environment["XDG_DATA_HOME"], 0o555)
    # Its own session bus: the test's bus admits only root.
    hub = HubRun(COMMAND, environment,
                 prefix=("setpriv", f"--reuid={owner.pw_uid}", f"--regid={owner.pw_gid}", "--clear-groups",
                         "dbus-run-session", "--"))
    reason = "the companion could not be started: Could not create the hub data folder: Permission denied (os error 13)"
    try:
        wait_until(lambda: reason in hub.text() or hub.process.poll() is not None, 60, what="the hub's report")
    except TimeoutError:
        pass
    check.that(reason in hub.text(), "with a read-only data folder the hub says why the companion did not start")
    check.that(hub.process.poll() is None and health() is None, "the hub keeps running and starts no companion")
    # dbus-run-session does not pass signals on: SIGTERM goes to the hub itself.
    hubs = children(hub.process.pid, "brenvik-hub")
    code = None
    if hubs:
        os.kill(hubs[0], signal.SIGTERM)
        try:
            code = hub.process.wait(30)  # dbus-run-session ends with its child's status
        except subprocess.TimeoutExpired:
            pass
    hub.stop()
    check.that(code == 0, f"it exits cleanly on SIGTERM (got {code})")
    if check.failures:
        print("--- hub output ---\n" + hub.text(), flush=True)


if __name__ == "__main__":
    sys.exit(main())
