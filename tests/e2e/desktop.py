"""A private X desktop for end-to-end tests: Xvfb (or another X server) on a free display,
openbox, screenshots and window queries through xdotool."""

import argparse
import os
import random
import re
import shutil
import socket
import subprocess
import sys
import tempfile
import time


def wait_until(condition, timeout, interval=0.05, what="condition"):
    """Polls condition until it returns a true value or the deadline passes."""
    deadline = time.monotonic() + timeout
    while True:
        value = condition()
        if value:
            return value
        if time.monotonic() >= deadline:
            raise TimeoutError(f"timed out after {timeout} s waiting for {what}")
        time.sleep(interval)


TIME_WAIT = "06"  # the state column of /proc/net/tcp


def closed_connections(port):
    """Loopback TCP connections to or from port that are in TIME_WAIT: every finished exchange
    stays there for a minute, so sampling more often than that sees each one."""
    seen = set()
    for table in ("/proc/net/tcp", "/proc/net/tcp6"):
        try:
            with open(table) as rows:
                next(rows)
                for row in rows:
                    fields = row.split()
                    local, remote, state = fields[1], fields[2], fields[3]
                    ports = {int(local.rsplit(":", 1)[1], 16), int(remote.rsplit(":", 1)[1], 16)}
                    if state == TIME_WAIT and port in ports:
                        seen.add((local, remote))
        except OSError:
            continue
    return seen


def free_port():
    """A port on which nothing listens now, for a program that binds it a moment later: below the
    kernel's range for outgoing connections (32768 and up), from which any client socket of the
    machine's could take it meanwhile."""
    for _ in range(200):
        port = random.randrange(20000, 32000)
        with socket.socket(socket.AF_INET, socket.SOCK_STREAM) as probe:
            try:
                probe.bind(("127.0.0.1", port))
            except OSError:
                continue
            return port
    raise RuntimeError("no free loopback port below 32768")


def terminate(process, timeout):
    """SIGTERM to a process that still runs, and SIGKILL if it has not ended within timeout seconds."""
    if process and process.poll() is None:
        process.terminate()
        try:
            process.wait(timeout)
        except subprocess.TimeoutExpired:
            process.kill()


def ppm_pixels(shot):
    """A function from a point to (r, g, b) of a binary PPM image: "P6", width, height, the
    largest value, one white-space byte, then the pixels."""
    fields = shot.split(maxsplit=4)
    width = int(fields[1])
    pixels = fields[4]

    def at(x, y):
        offset = 3 * (y * width + x)
        return tuple(pixels[offset:offset + 3])
    return at


class Check:
    """Collects failed checks so that one run reports every fault, not just the first."""

    def __init__(self):
        self.failures = []

    def that(self, condition, message):
        print(("ok   " if condition else "FAIL ") + message, flush=True)
        if not condition:
            self.failures.append(message)
        return condition

    def summary(self):
        """Prints the outcome and returns the script's exit code."""
        if self.failures:
            print(f"{len(self.failures)} check(s) failed", flush=True)
            return 1
        print("all checks passed", flush=True)
        return 0


def run_options(*, with_version=False):
    """The options of a desktop run (the hub, the screenshots' folder, emptied, and optionally the
    project's version), once it is sure to have a session bus of its own."""
    parser = argparse.ArgumentParser()
    parser.add_argument("--hub", required=True)
    parser.add_argument("--screenshots", required=True)
    if with_version:
        parser.add_argument("--version", required=True,
                            help="the project's version, which the development companion reports")
    options = parser.parse_args()
    if not os.environ.get("DBUS_SESSION_BUS_ADDRESS"):
        sys.exit("run this under dbus-run-session")
    shutil.rmtree(options.screenshots, ignore_errors=True)
    return options


def fresh_environment(root, port=None):
    """The environment with empty per-user folders under root and, given a port, the companion on it."""
    environment = dict(os.environ)
    for name, folder in (("HOME", "home"), ("XDG_DATA_HOME", "data"), ("XDG_CONFIG_HOME", "config"),
                         ("XDG_CACHE_HOME", "cache"), ("XDG_RUNTIME_DIR", "run")):
        path = os.path.join(root, folder)
        os.makedirs(path, mode=0o700)
        environment[name] = path
    if port is not None:
        environment["BRENVIK_TEST_COMPANION_PORT"] = str(port)
    # The hub speaks the desktop's language; the runs compare its English texts.
    for name in ("LANGUAGE", "LC_ALL", "LC_MESSAGES"):
        environment.pop(name, None)
    environment["LANG"] = "C.UTF-8"
    return environment


class Desktop:
    WIDTH = 1280
    HEIGHT = 800

    def __init__(self, screenshots, server=None, size=None, window_manager=None, environment=None, log=None):
        """server: the X server's command line without a display, Xvfb at size (WIDTH x HEIGHT
        unless given) when none is; it must take -displayfd. window_manager: its command line
        (openbox unless given), started with environment (this process's unless given) and the
        display, its output into the file log (or nowhere)."""
        self.screenshots = screenshots
        self.window_manager = window_manager or ["openbox", "--sm-disable"]
        self.environment = environment
        self.log = log
        self.width, self.height = size or (self.WIDTH, self.HEIGHT)
        # -noreset: a server left by its last client resets, and a client connecting meanwhile
        # (the window manager while xprop polls for it) is refused.
        self.server = server or ["Xvfb", "-screen", "0", f"{self.width}x{self.height}x24", "-nolisten", "tcp",
                                 "-noreset"]
        self.display = None
        self._xvfb = None
        self._wm = None
        self._server_output = None

    def __enter__(self):
        read_end, write_end = os.pipe()
        # The server's own words, for a window manager that cannot reach it.
        self._server_output = tempfile.TemporaryFile()
        self._xvfb = subprocess.Popen([self.server[0], "-displayfd", str(write_end), *self.server[1:]],
                                      pass_fds=(write_end,), stdout=self._server_output, stderr=subprocess.STDOUT)
        os.close(write_end)
        number = b""
        with os.fdopen(read_end, "rb") as reader:
            while not number.endswith(b"\n"):
                chunk = reader.read(1)
                if not chunk:
                    raise RuntimeError(f"{self.server[0]} did not report its display")
                number += chunk
        self.display = ":" + number.decode().strip()
        os.environ["DISPLAY"] = self.display
        os.environ.pop("WAYLAND_DISPLAY", None)
        environment = dict(self.environment or os.environ, DISPLAY=self.display)
        environment.pop("WAYLAND_DISPLAY", None)
        # Without a log of the caller's, the output is kept until the window manager is up, so that
        # one that ends at start says why.
        output = open(self.log, "ab") if self.log else tempfile.TemporaryFile()
        with output:
            self._wm = subprocess.Popen(self.window_manager, env=environment, stdout=output, stderr=output)
            try:
                wait_until(lambda: self._wm_ready() or self._wm.poll() is not None, 30, what=self.window_manager[0])
                if self._wm.poll() is not None:
                    output.seek(0)
                    said = output.read().decode(errors="replace").strip() if not self.log else f"see {self.log}"
                    self._server_output.seek(0)
                    server_said = self._server_output.read().decode(errors="replace").strip()[-2000:]
                    raise RuntimeError(f"{self.window_manager[0]} ended at start (exit code {self._wm.returncode}, "
                                       f"display {self.display}, the server "
                                       f"{'running' if self._xvfb.poll() is None else 'ended'}): {said}\n"
                                       f"the server said: {server_said}")
            except BaseException:
                self.__exit__()
                raise
        os.makedirs(self.screenshots, exist_ok=True)
        return self

    def __exit__(self, *exc):
        for process in (self._wm, self._xvfb):
            terminate(process, 10)
        if self._server_output:
            self._server_output.close()
            self._server_output = None

    @staticmethod
    def _wm_ready():
        answer = subprocess.run(["xprop", "-root", "_NET_SUPPORTING_WM_CHECK"], capture_output=True, text=True)
        return "window id" in answer.stdout

    def screenshot(self, name):
        path = os.path.join(self.screenshots, name + ".png")
        subprocess.run(["import", "-window", "root", path], check=True, capture_output=True)
        return path

    @staticmethod
    def grab():
        """The whole screen as it shows now: a function from root coordinates to (r, g, b)."""
        shot = subprocess.run(["import", "-window", "root", "-depth", "8", "ppm:-"], check=True,
                              capture_output=True).stdout
        return ppm_pixels(shot)

    @staticmethod
    def xdotool(*arguments):
        answer = subprocess.run(["xdotool", *arguments], capture_output=True, text=True)
        return answer.stdout.strip() if answer.returncode == 0 else None

    def visible_window(self, title):
        """The id of the mapped window with exactly this title, or None."""
        found = self.xdotool("search", "--onlyvisible", "--name", "^" + re.escape(title) + "$")
        return found.splitlines()[0] if found else None

    def geometry(self, window):
        """(x, y, width, height) of a window in root coordinates."""
        text = self.xdotool("getwindowgeometry", "--shell", window) or ""
        values = dict(line.split("=", 1) for line in text.splitlines() if "=" in line)
        return tuple(int(values[key]) for key in ("X", "Y", "WIDTH", "HEIGHT"))

    def active_window(self):
        return self.xdotool("getactivewindow")

    def click(self, x, y):
        self.xdotool("mousemove", "--sync", str(x), str(y))
        self.xdotool("click", "1")
