#!/usr/bin/env python3
"""Builds the Windows setup program the same way on every machine: stages what it installs with
the file times of SOURCE_DATE_EPOCH (NSIS stores each file's time), lists the companion and
extension files in sorted order (NSIS's File /r follows the file system's order), writes the
languages and texts from the catalogues (dist/texts/installer_texts.py) and runs makensis.

With BRENVIK_SIGNING_CERTIFICATE (a PKCS#12 file) and BRENVIK_SIGNING_PASSWORD_FILE set,
brenvik-hub.exe, the uninstaller and the setup program are signed (dist/windows/sign.py);
without them the build says once that nothing is signed.
"""

import argparse
import os
import shutil
import subprocess
import sys
from pathlib import Path

SIGN_SCRIPT = Path(__file__).with_name("sign.py")
sys.path.insert(0, str(Path(__file__).resolve().parents[1] / "texts"))
import catalogue  # noqa: E402
import installer_texts  # noqa: E402


def source_date_epoch(source):
    epoch = os.environ.get("SOURCE_DATE_EPOCH")
    if epoch:
        return int(epoch)
    result = subprocess.run(["git", "-C", str(source), "log", "-1", "--format=%ct"],
                            check=True, capture_output=True, text=True)
    return int(result.stdout.strip())


def nsis_path(path):
    return str(path).replace("/", "\\")


def file_list(tree, install_folder):
    """NSIS lines that install every file of tree under install_folder, in a fixed order."""
    lines = []
    for folder, folders, files in os.walk(tree):
        folders.sort()
        relative = Path(folder).relative_to(tree)
        target = install_folder if relative == Path(".") else f"{install_folder}\\{nsis_path(relative)}"
        if files:
            lines.append(f'SetOutPath "{target}"')
        for name in sorted(files):
            lines.append(f'File "{Path(folder) / name}"')
    return "\n".join(lines) + "\n"


def fix_times(tree, epoch):
    for folder, folders, files in os.walk(tree):
        for name in folders + files:
            os.utime(Path(folder) / name, (epoch, epoch), follow_symlinks=False)
    os.utime(tree, (epoch, epoch))


def main():
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("--makensis", required=True)
    parser.add_argument("--script", type=Path, required=True)
    parser.add_argument("--strip", default="")
    parser.add_argument("--hub", type=Path, required=True)
    parser.add_argument("--loader-dll", type=Path, required=True)
    parser.add_argument("--loader-licence", type=Path, required=True)
    parser.add_argument("--notice", type=Path, required=True)
    parser.add_argument("--companion", type=Path, required=True)
    parser.add_argument("--extension", type=Path, required=True)
    parser.add_argument("--icon", type=Path, required=True)
    parser.add_argument("--messages", type=Path, required=True, help="the text catalogues (web/messages)")
    parser.add_argument("--staging", type=Path, required=True)
    parser.add_argument("--source", type=Path, required=True)
    parser.add_argument("--version", required=True)
    parser.add_argument("--development", action="store_true")
    parser.add_argument("--out", type=Path, required=True)
    args = parser.parse_args()

    epoch = source_date_epoch(args.source)
    certificate = os.environ.get("BRENVIK_SIGNING_CERTIFICATE", "")
    if not certificate:
        print("installer: not signed (no BRENVIK_SIGNING_CERTIFICATE given): brenvik-hub.exe, "
              "the uninstaller and the setup program carry no Authenticode signature")

    shutil.rmtree(args.staging, ignore_errors=True)
    files = args.staging / "files"
    files.mkdir(parents=True)
    # The installed executable carries no debug information.
    hub = files / "brenvik-hub.exe"
    if args.strip:
        # strip writes a new PE time stamp: SOURCE_DATE_EPOCH's.
        subprocess.run([args.strip, "--strip-debug", "-o", str(hub), str(args.hub)], check=True,
                       env=dict(os.environ, SOURCE_DATE_EPOCH=str(epoch)))
    else:
        shutil.copyfile(args.hub, hub)
    if certificate:
        subprocess.run([sys.executable, str(SIGN_SCRIPT), str(hub)], check=True)
    shutil.copyfile(args.loader_dll, files / "WebView2Loader.dll")
    shutil.copyfile(args.loader_licence, files / "WebView2Loader.LICENSE.txt")
    shutil.copyfile(args.notice, files / "THIRD-PARTY-NOTICES.txt")
    ignore = shutil.ignore_patterns(".gitkeep")
    shutil.copytree(args.companion, files / "companion", ignore=ignore)
    shutil.copytree(args.extension, files / "extension", ignore=ignore)
    fix_times(files, epoch)

    companion_list = args.staging / "companion-files.nsh"
    extension_list = args.staging / "extension-files.nsh"
    # Unpacked into the new files' folder, which the setup program swaps in once it is complete.
    companion_list.write_text(file_list(files / "companion", "${NEW_FILES}\\companion"), encoding="utf-8")
    extension_list.write_text(file_list(files / "extension", "${NEW_FILES}\\extension"), encoding="utf-8")
    texts = args.staging / "installer-texts.nsh"
    try:
        texts.write_text(installer_texts.installer_texts(catalogue.read_all(args.messages)), encoding="utf-8")
    except catalogue.CatalogueError as error:
        sys.exit(f"installer: {error}")

    command = [args.makensis, "-V2", "-INPUTCHARSET", "UTF8",
               f"-DVERSION={args.version}", f"-DOUTFILE={args.out}", f"-DFILES={files}",
               f"-DCOMPANION_FILES={companion_list}", f"-DEXTENSION_FILES={extension_list}",
               f"-DICON={args.icon}", f"-DTEXTS={texts}"]
    if args.development:
        command.append("-DDEVELOPMENT_BUILD")
    if certificate:
        # makensis runs it on the uninstaller before packing it and on the setup program once
        # written; it finds the certificate in the environment it passes on.
        command.append(f'-DSIGN_COMMAND="{sys.executable}" "{SIGN_SCRIPT}"')
    command.append(str(args.script))
    subprocess.run(command, check=True)


if __name__ == "__main__":
    main()
