"""Size figures of brenvik-hub.exe: with and without the built-in content, the brotli decoder's
share, and the WebView2 loader DLL that travels beside it.

  python3 bench/windows_size.py build/mingw-content

Needs a MinGW build folder in which brenvik-hub.exe is built. Relinks it from the build's own link
command into a temporary folder, with a linker map that tells which objects each part brings:
once with content::load kept as an undefined symbol (so the content is linked in), once as it
is. Sizes are of stripped copies (x86_64-w64-mingw32-strip); the shares are the parts' sections
without debug info."""

import collections
import glob
import os
import re
import shlex
import subprocess
import sys
import tempfile

LOAD = "_ZN11brenvik_hub7content4loadESt17basic_string_viewIcSt11char_traitsIcEE"
STRIP = "x86_64-w64-mingw32-strip"


def link_command(build):
    commands = subprocess.run(["ninja", "-C", build, "-t", "commands", "brenvik-hub"], check=True,
                              capture_output=True, text=True).stdout.strip().splitlines()
    return next(line for line in reversed(commands) if " -o src/shell/windows/brenvik-hub.exe " in line)


def relink(build, command, folder, name, extra):
    exe = os.path.join(folder, name + ".exe")
    map_file = os.path.join(folder, name + ".map")
    command = command.replace(" -o src/shell/windows/brenvik-hub.exe ",
                              f" -o {shlex.quote(exe)} -Wl,-Map,{shlex.quote(map_file)} {extra} ")
    command = re.sub(r"--out-implib,\S+", f"--out-implib,{shlex.quote(os.path.join(folder, name + '.dll.a'))}",
                     command)
    subprocess.run(["sh", "-c", command], cwd=build, check=True)
    stripped = exe + ".stripped"
    subprocess.run([STRIP, "-o", stripped, exe], check=True)
    return os.path.getsize(exe), os.path.getsize(stripped), map_file


def shares(map_file):
    """Non-debug bytes per part and output section, from the linker map's input sections."""
    parts = collections.defaultdict(collections.Counter)
    output = None
    pending = None
    with open(map_file) as text:
        lines = text.read().split("\n")
    start = next(i for i, line in enumerate(lines) if line.startswith("Linker script and memory map"))
    for line in lines[start:]:
        heading = re.match(r"^(\.\S+)", line)
        if heading:
            output = heading.group(1)
        alone = re.match(r"^ (\.\S+)\s*$", line)
        if alone:
            pending = alone.group(1)
            continue
        entry = re.match(r"^ (\.\S+)?\s+0x[0-9a-f]+\s+0x([0-9a-f]+)\s+(\S.*)$", line)
        pending = None
        if not entry or output is None or output.startswith(".debug"):
            continue
        source = entry.group(3)
        part = ("decoder" if "libbrenvik_brotlidec.a(" in source else
                "table" if "content_table.cpp.obj" in source else
                "load" if "builtin_content.cpp.obj" in source else None)
        if part:
            parts[part][output] += int(entry.group(2), 16)
    return parts


def table_figures(build):
    with open(os.path.join(build, "src/content/content_table.cpp")) as text:
        rows = re.findall(r'^\s+\{"(/[^"]*)", data_\d+, (\d+), (\d+)\},$', text.read(), re.M)
    return len(rows), sum(int(r[1]) for r in rows), sum(int(r[2]) for r in rows)


def deps_dir(build):
    with open(os.path.join(build, "CMakeCache.txt")) as cache:
        return re.search(r"^BRENVIK_DEPS_DIR:PATH=(.*)$", cache.read(), re.M).group(1)


def main():
    build = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else "build/mingw")
    command = link_command(build)
    with tempfile.TemporaryDirectory() as folder:
        with_size, with_stripped, with_map = relink(build, command, folder, "with", f"-Wl,-u,{LOAD}")
        as_is_size, as_is_stripped, as_is_map = relink(build, command, folder, "as-is", "")
        parts = shares(with_map)
        content_in_as_is = bool(shares(as_is_map))

    print(f"brenvik-hub.exe, stripped, with the built-in content: {with_stripped} bytes "
          f"(unstripped {with_size})")
    if content_in_as_is:
        print("brenvik-hub.exe without the content: not linked here, the shell calls content::load")
    else:
        print(f"brenvik-hub.exe, stripped, without it:               {as_is_stripped} bytes "
              f"(unstripped {as_is_size}); difference {with_stripped - as_is_stripped}")
    entries, compressed, plain = table_figures(build)
    names = {"decoder": "brotli decoder", "table": f"content table ({entries} entries, {compressed} bytes "
                                                    f"compressed from {plain})",
             "load": "content::load and content_type_for"}
    for part in ("decoder", "table", "load"):
        sections = parts[part]
        detail = ", ".join(f"{name} {size}" for name, size in sorted(sections.items()) if size)
        print(f"  {names[part]}: {sum(sections.values())} bytes ({detail})")
    loaders = glob.glob(os.path.join(deps_dir(build), "nuget/microsoft.web.webview2/*/build/native/x64/"
                                                      "WebView2Loader.dll"))
    for loader in sorted(loaders):
        print(f"{os.path.relpath(loader, deps_dir(build))}: {os.path.getsize(loader)} bytes")


if __name__ == "__main__":
    main()
