#!/usr/bin/env bash
# Builds the Debian package (package preset: a release build with the development companion and
# extension) and tests it for real: lintian, dpkg -i, the installed hub on a private X desktop and
# D-Bus session, dpkg -r. Needs root for dpkg; exits with 77 when the machine is not fit for the
# test (see tests/e2e/deb_install.py), without touching what is installed.
set -euo pipefail
cd "$(dirname "$0")/.."

# A copy of its own: build/package may be rebuilt beside this test.
work=$(mktemp -d "${TMPDIR:-/tmp}/brenvik-deb-test.XXXXXX")
trap 'rm -rf "$work"' EXIT
chmod 755 "$work"
deb=$(tools/build-deb.sh "$work")
echo "built $deb"
dbus-run-session -- /usr/bin/python3 tests/e2e/deb_install.py --deb "$deb"
