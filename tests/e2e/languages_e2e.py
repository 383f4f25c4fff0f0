"""The hub in the user's language on a private X desktop and D-Bus session: for each case of a
table (the language environment the desktop gives), the tray item's menu and its description read
over D-Bus, the setup window's title, the texts each page got from the bridge and its direction,
and the command line's answers, all compared with the catalogue files the hub embeds; and on a
desktop without any tray, the notice that says so, in German. The locales
named are not generated on the test machine: the choice must not depend on them. Run under
dbus-run-session."""

import os
import re
import shutil
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from desktop import Check, Desktop, free_port, fresh_environment, run_options, terminate, wait_until  # noqa: E402
from hub_e2e import SEPARATOR, Hub, command, enable_accessibility, health, menu_by_label  # noqa: E402
import reading  # noqa: E402
import pyatspi  # noqa: E402
from sni_watcher import Watcher, item_property, menu_about_to_show, menu_event  # noqa: E402

MESSAGES = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "web", "messages")

# The environment of each case, the catalogue it must choose and the pages' direction.
CASES = [
    ("German, its locale not generated", {"LANG": "de_DE.UTF-8"}, "de", "ltr"),
    ("Arabic", {"LANG": "ar_EG.UTF-8"}, "ar", "rtl"),
    ("Brazilian Portuguese by LANGUAGE", {"LANGUAGE": "pt_BR:pt", "LANG": "C.UTF-8"}, "pt-BR", "ltr"),
    ("English before German", {"LANGUAGE": "en_US:de", "LANG": "de_DE.UTF-8"}, "en", "ltr"),
]
LANGUAGE_VARIABLES = ("LANGUAGE", "LC_ALL", "LC_MESSAGES", "LANG")

PAGE_TEXTS = ("const texts = window.hub && window.hub.texts;"
              " return {lang: texts ? texts.lang : null, dir: texts ? texts.dir : null,"
              " quit: texts ? texts.messages['traymenu.quit'] : null,"
              " documentDir: document.documentElement.dir, documentLang: document.documentElement.lang};")


def catalogue(tag):
    """A catalogue file read as its header says: English under the language's texts."""
    def read(name):
        texts = {}
        with open(os.path.join(MESSAGES, f"{name}.txt"), encoding="utf-8") as file:
            for line in file.read().splitlines():
                line = line.strip()
                if not line or line.startswith("#") or line.startswith("@") or " = " not in line:
                    continue
                key, text = line.split(" = ", 1)
                texts.setdefault(key.strip(), re.sub(r"\\(n|\\)", lambda m: "\n" if m[1] == "n" else "\\",
                                                     text.strip()))
        return texts
    return {**read("en"), **read(tag)}


def visible_titled(desktop, title):
    """The hub's mapped window whose _NET_WM_NAME is title. Its WM_NAME cannot carry the text
    where the locale is not generated: the toolkit falls back to the C locale, whose ASCII holds
    no "—" or Arabic letter, and window managers read _NET_WM_NAME."""
    found = desktop.xdotool("search", "--onlyvisible", "--classname", "^brenvik-hub$") or ""
    for window in found.splitlines():
        answer = subprocess.run(["xprop", "-display", desktop.display, "-id", window, "-notype", "_NET_WM_NAME"],
                                capture_output=True, text=True, env={**os.environ, "LANG": "C.UTF-8"})
        named = re.fullmatch(r'_NET_WM_NAME = "(.*)"', answer.stdout.strip())
        if named and named[1] == title:
            return window
    return None


def fill(text, **values):
    return re.sub(r"\{(\w+)\}", lambda m: values.get(m[1], m[0]), text)


def run_case(check, desktop, options, name, variables, tag, direction):
    texts = catalogue(tag)
    failed_before = len(check.failures)
    home = tempfile.mkdtemp(prefix="hub-languages-")
    port = free_port()
    environment = fresh_environment(home, port)
    for variable in LANGUAGE_VARIABLES:
        environment.pop(variable, None)
    environment.update(variables)
    environment["DISPLAY"] = desktop.display
    watcher = Watcher().start()
    hub = Hub(options.hub, environment)
    hub.start()
    try:
        # The first start shows the setup window, titled in the language.
        setup_title = texts["window.title.setup"]
        check.that(bool(wait_until(lambda: visible_titled(desktop, setup_title), 20, what=f"{name}: {setup_title}")),
                   f"{name}: the setup window is titled {setup_title!r}")
        item, path, _ = watcher.wait_for_item(15)
        wait_until(lambda: health(port), 20, what=f"{name}: the companion")

        menu_path = item_property(item, path, "Menu")
        menu_about_to_show(item, menu_path)
        menu_event(item, menu_path, 0, "opened")
        wanted = [texts["traymenu.open"], texts["traymenu.state.running"], texts["traymenu.stop"], SEPARATOR,
                  texts["traymenu.downloads"], texts["traymenu.setup"], texts["traymenu.autostart"], SEPARATOR,
                  texts["traymenu.quit"]]
        try:
            labels = wait_until(lambda: (lambda found: found if found == wanted else None)(
                menu_by_label(item, menu_path)[0]), 10, what=f"{name}: the menu")
        except TimeoutError:
            labels = menu_by_label(item, menu_path)[0]
        check.that(labels == wanted, f"{name}: the tray menu reads {labels}")
        menu_event(item, menu_path, 0, "closed")
        description = fill(texts["trayicon.description"], product="Corvane Stable",
                           state=texts["trayicon.state.running"])
        found = wait_until(lambda: (lambda said: said if said == description else None)(
            item_property(item, path, "IconAccessibleDesc")), 10, what=f"{name}: the icon's description")
        check.that(found == description, f"{name}: the tray icon is described as {found!r}")

        for label in ("tray-menu", "toast", "setup"):
            wait_until(lambda: hub.page_ready(label), 20, what=f"{name}: the {label} page")
            page = hub.evaluate(label, PAGE_TEXTS)
            check.that(page["lang"] == tag and page["dir"] == direction and page["quit"] == texts["traymenu.quit"],
                       f"{name}: the {label} page got the texts of {tag} ({page})")
            check.that(page["documentDir"] == direction and page["documentLang"] == tag,
                       f"{name}: the {label} page's document is lang={tag} dir={direction} ({page})")
        # Once its page has loaded, so that the picture shows the page rather than the bare window.
        desktop.screenshot(f"{tag}-setup")

        code, out, _ = command(hub.executable, environment, "--status")
        state = fill(texts["cli.state_with_version"], state=texts["cli.state.running"], version=options.version)
        check.that((code, out) == (0, state + "\n"), f"{name}: --status answers {out!r} ({code})")
        code, out, _ = command(hub.executable, environment, "--quit")
        check.that((code, out) == (0, texts["cli.quit.done"] + "\n"), f"{name}: --quit answers {out!r} ({code})")
        code, out, _ = command(hub.executable, environment, "--quit")
        check.that((code, out) == (0, texts["cli.quit.no_hub"] + "\n"),
                   f"{name}: --quit without a hub answers {out!r} ({code})")
        # Said before the hub looks for another copy: the usage and a wrong argument's message.
        usage_line = fill(texts["cli.usage.line"], program="brenvik-hub")
        code, out, _ = command(hub.executable, environment, "--help")
        check.that(code == 0 and out.startswith(usage_line + "\n\n")
                   and f"\n  --setup               {texts['cli.usage.option.setup']}\n" in out,
                   f"{name}: --help prints the usage of {tag} ({code}, {out[:80]!r})")
        code, _, err = command(hub.executable, environment, "--no-such-option")
        wrong = fill(texts["cli.error.unknown_option"], argument="--no-such-option")
        check.that(code == 2 and err.startswith(f"brenvik-hub: {wrong}\n\n{usage_line}\n\n"),
                   f"{name}: a wrong argument is refused in {tag} ({code}, {err[:80]!r})")
    finally:
        terminate(hub.process, 15)
        output = hub.process.stdout.read().decode(errors="replace") if hub.process.stdout else ""
        watcher.stop()
        shutil.rmtree(home, ignore_errors=True)
    if len(check.failures) > failed_before and output.strip():
        print(f"--- hub output ({name}) ---\n" + output, flush=True)


def notice_frame(pid):
    """The hub's message dialog in the accessibility tree (named for its kind, not its title)."""
    for application in pyatspi.Registry.getDesktop(0):
        if application is None or application.get_process_id() != pid:
            continue
        for frame in application:
            if frame is not None and frame.getRole() in (pyatspi.ROLE_ALERT, pyatspi.ROLE_DIALOG):
                return frame
    return None


def run_trayless(check, desktop, options):
    """German on a desktop without any tray: the notice that says so, read as a screen reader
    reads it."""
    texts = catalogue("de")
    home = tempfile.mkdtemp(prefix="hub-languages-notray-")
    environment = fresh_environment(home, free_port())
    environment["LANG"] = "de_DE.UTF-8"
    environment["DISPLAY"] = desktop.display
    data_folder = os.path.join(environment["XDG_DATA_HOME"], "com.corvane.stable")
    os.makedirs(data_folder)
    open(os.path.join(data_folder, "setup-complete"), "w").close()
    enable_accessibility(environment)
    hub = Hub(options.hub, environment)
    hub.start()
    try:
        wait_until(lambda: visible_titled(desktop, "Corvane Stable"), 20, what="the no-tray notice")
        frame = wait_until(lambda: notice_frame(hub.process.pid), 10, what="the notice in the accessibility tree")
        desktop.screenshot("de-no-tray-notice")
        said = reading.normal(" ".join(text for text, _ in reading.read(frame)))
        for key in ("notice.notray.heading", "notice.notray.text"):
            check.that(reading.normal(texts[key]) in said, f"German, no tray: the notice says {key} ({said[:90]}...)")
    finally:
        terminate(hub.process, 15)
        shutil.rmtree(home, ignore_errors=True)


def main():
    options = run_options(with_version=True)
    check = Check()
    with Desktop(options.screenshots) as desktop:
        run_trayless(check, desktop, options)
        for name, variables, tag, direction in CASES:
            run_case(check, desktop, options, name, variables, tag, direction)
    return check.summary()


if __name__ == "__main__":
    sys.exit(main())
