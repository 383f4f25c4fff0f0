"""An install of the hub into an empty prefix: the command on the PATH reaches the executable in
its own folder, the companion's keeper and the web pages module sit beside it, the menu entry
names an icon the theme has at every size, each icon file has the pixel size of its folder, and
the software centres' metadata names the menu entry and passes appstreamcli's strict validation.
The menu entry passes desktop-file-validate and, read by GIO in each language of the catalogues
(web/messages), shows that catalogue's name, comment and keywords, as does the metadata's summary.

    python3 install_layout.py --build build/default"""

import argparse
import configparser
import json
import os
import struct
import subprocess
import sys
import tempfile
from pathlib import Path
from xml.etree import ElementTree

SOURCE = Path(__file__).resolve().parents[2]
sys.path.insert(0, str(SOURCE / "dist" / "texts"))
import catalogue  # noqa: E402
from desktop_files import LOCALES  # noqa: E402

# The validator of Debian 12 (desktop-file-utils 0.26) predates version 1.5 of the format, whose
# key SingleMainWindow the entry uses; anything else it says is a fault.
NEWER_THAN_THE_VALIDATOR = ('value "1.5" for key "Version" in group "Desktop Entry" is not a known version',
                            'file contains key "SingleMainWindow" in group "Desktop Entry", but keys extending '
                            'the format should start with "X-"')

# Prints the entry's name, comment and keywords as GIO shows them in the language of LANGUAGE.
READ_ENTRY = """
import json, sys
import gi
gi.require_version("Gio", "2.0")
from gi.repository import Gio
entry = Gio.DesktopAppInfo.new_from_filename(sys.argv[1])
print(json.dumps([entry.get_name(), entry.get_description(), entry.get_keywords()]))
"""


def localised_entry(path, language, prefix):
    environment = {key: value for key, value in os.environ.items()
                   if key not in ("LANGUAGE", "LC_ALL", "LC_MESSAGES", "LANG")}
    environment["LANGUAGE"] = language
    # GIO skips an entry whose command is not on the PATH.
    environment["PATH"] = os.path.join(prefix, "bin") + os.pathsep + environment.get("PATH", "")
    result = subprocess.run(["/usr/bin/python3", "-c", READ_ENTRY, path], env=environment, capture_output=True,
                            text=True, check=True)
    return json.loads(result.stdout)


def check_languages(check, prefix, entry_path, metainfo):
    """Each catalogue's texts where GIO and software centres look for that language's."""
    catalogues = catalogue.read_all(SOURCE / "web" / "messages")
    check(sorted(catalogues) == sorted(["en", *LOCALES]),
          f"every catalogue has a desktop locale and every locale a catalogue ({sorted(catalogues)})")
    summaries = {item.get("{http://www.w3.org/XML/1998/namespace}lang", "en"): item.text
                 for item in metainfo.iterfind("summary")} if metainfo is not None else {}
    for tag, texts in catalogues.items():
        locale = LOCALES.get(tag, "C")
        english = catalogues["en"].texts
        wanted = [texts.texts.get(key, english[key]) for key in ("desktop.name", "desktop.comment", "desktop.keywords")]
        wanted[2] = wanted[2].rstrip(";").split(";")
        shown = localised_entry(entry_path, locale, prefix)
        check(shown == wanted, f"in {tag} ({locale}) GIO shows {tag}.txt's name, comment and keywords"
              + ("" if shown == wanted else f" ({shown}, not {wanted})"))
        summary = summaries.get("en" if tag == "en" else locale)
        check(summary == texts.texts.get("metainfo.summary"), f"the {tag} summary of the metadata is {tag}.txt's")


def png_size(path):
    with open(path, "rb") as image:
        header = image.read(24)
    if header[:8] != b"\x89PNG\r\n\x1a\n":
        raise ValueError(f"{path} is no PNG")
    return struct.unpack(">II", header[16:24])


def needed_libraries(path):
    dynamic = subprocess.run(["readelf", "--dynamic", path], check=True, capture_output=True, text=True).stdout
    return [line.split("[", 1)[1].rstrip("]") for line in dynamic.splitlines() if "(NEEDED)" in line]


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--build", required=True)
    options = parser.parse_args()
    failures = []

    def check(condition, message):
        print(("ok   " if condition else "FAIL ") + message)
        if not condition:
            failures.append(message)

    with tempfile.TemporaryDirectory(prefix="hub-install-") as prefix:
        subprocess.run(["cmake", "--install", options.build, "--prefix", prefix], check=True,
                       stdout=subprocess.DEVNULL)
        command = os.path.join(prefix, "bin", "brenvik-hub")
        target = os.path.realpath(command)
        check(os.path.islink(command) and target == os.path.join(prefix, "lib", "brenvik-hub", "brenvik-hub"),
              f"bin/brenvik-hub leads to the hub in its own folder ({target})")
        check(os.access(target, os.X_OK), "the installed hub is executable")
        keeper = os.path.join(prefix, "lib", "brenvik-hub", "brenvik-keeper")
        check(os.path.isfile(keeper) and os.access(keeper, os.X_OK), "the companion's keeper is beside the hub")
        web_pages = os.path.join(prefix, "lib", "brenvik-hub", "web-pages", "brenvik-web-pages.so")
        check(os.path.isfile(web_pages), "the web pages module is in web-pages beside the hub")
        engine = [name for name in needed_libraries(target) if "webkit" in name or "javascriptcore" in name]
        check(engine == [], f"the executable itself links no web engine library ({engine})")
        check(any("webkit2gtk" in name for name in needed_libraries(web_pages)), "the web pages module does")
        # Without it the hub says so and ends, before it needs a display.
        os.rename(web_pages, web_pages + ".gone")
        environment = {key: value for key, value in os.environ.items() if key != "DISPLAY"}
        environment["XDG_RUNTIME_DIR"] = environment["XDG_DATA_HOME"] = environment["HOME"] = prefix
        environment["DBUS_SESSION_BUS_ADDRESS"] = "unix:path=" + os.path.join(prefix, "no-bus")
        run = subprocess.run([target, "--hidden"], env=environment, capture_output=True, text=True, timeout=60)
        os.rename(web_pages + ".gone", web_pages)
        check(run.returncode == 1 and "The hub's web pages module is missing. Reinstall the hub." in run.stderr,
              f"without the web pages module the hub ends with its message (code {run.returncode}: {run.stderr!r})")
        modules = os.path.join(prefix, "lib", "brenvik-hub", "page-modules")
        check(os.path.isdir(modules) and os.listdir(modules) == ["brenvik-page-port.so"],
              "the page module is alone in page-modules beside the hub (the engine loads all it finds there)")

        entry = configparser.ConfigParser(interpolation=None)
        entry.optionxform = str
        entry.read(os.path.join(prefix, "share", "applications", "com.corvane.stable.desktop"))
        desktop = entry["Desktop Entry"] if entry.has_section("Desktop Entry") else {}
        check(desktop.get("Exec") == "brenvik-hub", "the menu entry starts the command on the PATH")
        entry_path = os.path.join(prefix, "share", "applications", "com.corvane.stable.desktop")
        validation = subprocess.run(["desktop-file-validate", entry_path], capture_output=True, text=True)
        remarks = [line.split(": ", 2)[-1] for line in (validation.stdout + validation.stderr).splitlines()]
        check(all(remark in NEWER_THAN_THE_VALIDATOR for remark in remarks),
              f"desktop-file-validate finds nothing else to say of the menu entry ({remarks})")
        icon = desktop.get("Icon", "")
        theme = os.path.join(prefix, "share", "icons", "hicolor")
        for size in (16, 24, 32, 48, 64, 128, 256):
            path = os.path.join(theme, f"{size}x{size}", "apps", f"{icon}.png")
            check(os.path.isfile(path) and png_size(path) == (size, size), f"the {size} px icon is {size} x {size}")
        check(os.path.isfile(os.path.join(theme, "scalable", "apps", f"{icon}.svg")), "the scalable icon is there")
        for size in (16, 22, 24, 32, 48, 64, 128, 256):
            path = os.path.join(theme, f"{size}x{size}", "apps", f"{icon}-tray.png")
            check(os.path.isfile(path) and png_size(path) == (size, size), f"the {size} px tray icon is {size} x {size}")

        # Software centres find the program by the metadata's id, which is the menu entry's name.
        metainfo = os.path.join(prefix, "share", "metainfo", "com.corvane.stable.metainfo.xml")
        component = ElementTree.parse(metainfo).getroot() if os.path.isfile(metainfo) else None
        check(component is not None and component.findtext("launchable") == component.findtext("id") + ".desktop"
              == "com.corvane.stable.desktop", "the software centres' metadata names the menu entry")
        validation = subprocess.run(["appstreamcli", "validate", "--no-net", "--strict", metainfo],
                                    capture_output=True, text=True)
        check(validation.returncode == 0, f"appstreamcli validates it strictly ({validation.stdout.strip()})")
        check_languages(check, prefix, entry_path, component)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
